/*
 * Shows a paged grid of labelled pictures with a row of buttons below, and turns pointer events
 * into a chosen code or a page change. Drawing and hit testing both derive their rectangles afresh
 * from the panel size, the layout sizes and m_FirstItem, so callers must pass the same width and
 * height to both. The background and the finished page are cached separately: a press rebuilds
 * only the page, while a new background or text drops the background too. A page change moves
 * m_FirstItem at once and leaves a pending start, which the next Render turns into a slide between
 * two page pictures.
 */
#include "core/menulistview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

const uint32_t kPageSlideMs = 500;

// Truncates toward zero and does not round: 2.9 gives 2 and -2.9 gives -2.
int32_t Cut(double value)
{
    return static_cast<int32_t>(value);
}

void PaintSurface(cairo_t* context, cairo_surface_t* surface)
{
    cairo_save(context);
    cairo_set_source_surface(context, surface, 0, 0);
    cairo_paint(context);
    cairo_restore(context);
}

}  // namespace

// Sets what all labels share; DrawItems sets the string, size, colour and position for each one.
// The centre and top alignment fit the point it passes, which is the middle of the label's upper
// edge.
MenuListView::MenuListView() : m_Transition(new PScreenTransition)
{
    m_LabelText.GetFont().SetBold(true);
    m_LabelText.SetHorzAlignment(PGTEXT_ALIGN_CENTER);
    m_LabelText.SetVertAlignment(PGTEXT_ALIGN_TOP);
    m_LabelText.GetFont().SetLayoutMethod(PGFONT_LAYOUT_PLAIN);
}

// The two caches are raw cairo references, so they have to be released by hand.
MenuListView::~MenuListView()
{
    DropBackgroundCache();
    DropPageCache();
}

// ---- background ----

void MenuListView::SetBackgroundImage(const PGImage& image)
{
    // A usable image takes precedence over the colour when the background cache is built; the
    // colour is kept and serves when the image is not usable.
    m_BackgroundImage = image;
    DropBackgroundCache();
    MarkDirty();
}

void MenuListView::SetBackgroundColour(const PGColor& colour)
{
    m_BackgroundColour = colour;
    DropBackgroundCache();
    MarkDirty();
}

// The texts live in the background cache, so a new text must rebuild it.
void MenuListView::AddText(const PGText& text)
{
    m_Texts.push_back(text);
    DropBackgroundCache();
    MarkDirty();
}

void MenuListView::RemoveAllTexts()
{
    m_Texts.clear();
    DropBackgroundCache();
    MarkDirty();
}

// ---- items and buttons ----

void MenuListView::AddItem(const PGImage& normal, const PGImage& pressed, const PString& label, uint32_t code)
{
    Item item;
    item.picture.normal = normal;
    item.picture.pressed = pressed;
    item.label = label;
    item.code = code;
    m_Items.push_back(std::move(item));
    MarkDirty();
}

void MenuListView::RemoveItem(uint32_t index)
{
    if (index >= m_Items.size())
        return;
    m_Items.erase(m_Items.begin() + index);
    // When the shown page has lost its last item the view goes back to the first page. Otherwise
    // m_FirstItem stays, and the items behind the removed one move up by one place.
    if (m_FirstItem >= m_Items.size())
        m_FirstItem = 0;
    // The indexes behind it moved: a press on one of them is void.
    ClearPointer();
    MarkDirty();
}

void MenuListView::RemoveAllItems()
{
    m_Items.clear();
    m_FirstItem = 0;
    ClearPointer();
    MarkDirty();
}

const PString& MenuListView::GetItemLabel(uint32_t index) const
{
    // Gives a bad index something lasting to refer to. For a good index the reference points into
    // m_Items, so it must not be kept across adding or removing items.
    static const PString kNone;
    return index < m_Items.size() ? m_Items[index].label : kNone;
}

uint32_t MenuListView::GetItemCode(uint32_t index) const
{
    return index < m_Items.size() ? m_Items[index].code : 0;
}

void MenuListView::SetPageBackImages(const PGImage& normal, const PGImage& pressed)
{
    m_PageBack.normal = normal;
    m_PageBack.pressed = pressed;
    MarkDirty();
}

void MenuListView::SetPageForwardImages(const PGImage& normal, const PGImage& pressed)
{
    m_PageForward.normal = normal;
    m_PageForward.pressed = pressed;
    MarkDirty();
}

void MenuListView::AddExtraButton(const PGImage& normal, const PGImage& pressed, uint32_t code)
{
    ExtraButton button;
    button.picture.normal = normal;
    button.picture.pressed = pressed;
    button.code = code;
    m_ExtraButtons.push_back(std::move(button));
    MarkDirty();
}

void MenuListView::RemoveAllExtraButtons()
{
    m_ExtraButtons.clear();
    // The pressed button is held as an index into the list just emptied, so it must be forgotten
    // along with the buttons.
    ClearPointer();
    MarkDirty();
}

void MenuListView::SetExtraButtonSize(int32_t width, int32_t height)
{
    m_ExtraButtonWidth = width;
    m_ExtraButtonHeight = height;
    MarkDirty();
}

void MenuListView::SetSpreadExtraButtons(bool spread)
{
    m_SpreadExtraButtons = spread;
    MarkDirty();
}

void MenuListView::SetMaxItems(uint32_t count)
{
    m_MaxItems = count;
    MarkDirty();
}

void MenuListView::HideLabels()
{
    m_LabelHeight = 0;
    m_ShowLabels = false;
    MarkDirty();
}

// ---- layout ----

void MenuListView::ApplyScale(double scale)
{
    // Each size is computed from its base value and not from the current one, so the cuts of
    // earlier steps do not add up. A base of 40 gives 60 at scale 1.5, whatever scale was applied
    // before. The button margins are not scaled.
    m_ItemWidth = Cut(m_BaseItemWidth * scale);
    m_ItemHeight = Cut(m_BaseItemHeight * scale);
    m_HorizontalSpacing = Cut(m_BaseHorizontalSpacing * scale);
    m_VerticalSpacing = Cut(m_BaseVerticalSpacing * scale);
    m_LabelHeight = Cut(m_BaseLabelHeight * scale);
    m_PageButtonWidth = Cut(m_BasePageButtonWidth * scale);
    m_PageButtonHeight = Cut(m_BasePageButtonHeight * scale);
    m_ExtraButtonWidth = Cut(m_BaseExtraButtonWidth * scale);
    m_ExtraButtonHeight = Cut(m_BaseExtraButtonHeight * scale);
}

// Stores the base sizes, then enlarges them in steps of 0.01 for as long as itemCount items still
// fit on one page. Returns the items per page at the final size, which is below itemCount when
// even the base size is too large. Sizes or spacings that are not positive are refused with 0 and
// leave the former layout in place.
uint32_t MenuListView::SetLayout(uint32_t itemCount, int32_t width, int32_t height, int32_t itemWidth,
                                 int32_t itemHeight, int32_t horizontalSpacing, int32_t verticalSpacing,
                                 int32_t labelHeight, int32_t pageButtonWidth, int32_t pageButtonHeight,
                                 int32_t extraButtonWidth, int32_t extraButtonHeight)
{
    if (itemWidth <= 0 || itemHeight <= 0 || horizontalSpacing <= 0 || verticalSpacing <= 0)
        return 0;
    m_BaseItemWidth = itemWidth;
    m_BaseItemHeight = itemHeight;
    m_BaseHorizontalSpacing = horizontalSpacing;
    m_BaseVerticalSpacing = verticalSpacing;
    m_BaseLabelHeight = labelHeight;
    m_BasePageButtonWidth = pageButtonWidth;
    m_BasePageButtonHeight = pageButtonHeight;
    m_BaseExtraButtonWidth = extraButtonWidth;
    m_BaseExtraButtonHeight = extraButtonHeight;
    // The cap is lifted during the search, because GetItemsPerPage would otherwise limit its
    // result to the old maximum and no step could be seen to fit a larger itemCount.
    m_MaxItems = 0;
    ApplyScale(1.0);
    // With fewer than two items the base size is kept, so a single item does not grow to fill the
    // panel.
    if (itemCount >= 2) {
        double scale = 1.0;
        uint32_t steps = 0;
        bool fits = GetItemsPerPage(width, height) >= itemCount;
        while (fits && steps < kMaxScaleSteps) {
            scale += 0.01;
            ++steps;
            ApplyScale(scale);
            fits = GetItemsPerPage(width, height) >= itemCount;
        }
        // One step back to the last size that fitted.
        if (steps > 0 && !fits)
            ApplyScale(scale - 0.01);
    }
    // Set only after the search: from here on a page holds at most itemCount items, even where the
    // grid has room for more.
    m_MaxItems = itemCount;
    MarkDirty();
    return GetItemsPerPage(width, height);
}

uint32_t MenuListView::GetColumns(int32_t width) const
{
    // One column takes an item and its spacing. With items 100 wide, a spacing of 20 and a panel
    // of 800, 800 / 120 gives 6 columns. The sum is made in 64 bits so that large sizes cannot
    // overflow.
    int64_t pitch = static_cast<int64_t>(m_ItemWidth) + m_HorizontalSpacing;
    if (pitch <= 0 || width <= 0)
        return 0;
    return static_cast<uint32_t>(width / pitch);
}

uint32_t MenuListView::GetRows(int32_t height) const
{
    // The button row and its margin are taken off first. With a height of 480, buttons 60 high and
    // a margin of 20, 400 remain; a row of label 20, spacing 10 and item 100 takes 130, which
    // gives 3 rows.
    int64_t usable = static_cast<int64_t>(height) - m_PageButtonHeight - m_ButtonMarginY;
    int64_t pitch = static_cast<int64_t>(m_LabelHeight) + m_VerticalSpacing + m_ItemHeight;
    if (usable <= 0 || pitch <= 0)
        return 0;
    return static_cast<uint32_t>(usable / pitch);
}

uint32_t MenuListView::GetItemsPerPage(int32_t width, int32_t height) const
{
    // The product of two 32-bit counts fits in 64 bits; it is limited by m_MaxItems, where 0 means
    // no limit, before it is narrowed again.
    uint64_t count = static_cast<uint64_t>(GetColumns(width)) * GetRows(height);
    if (m_MaxItems != 0 && count > m_MaxItems)
        count = m_MaxItems;
    return static_cast<uint32_t>(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
}

uint32_t MenuListView::GetItemsOnPage(int32_t width, int32_t height) const
{
    uint32_t count = GetItemCount();
    if (m_FirstItem >= count)
        return 0;
    // The last page may be short: with 8 items, 6 per page and m_FirstItem at 6, this gives min(2,
    // 6) = 2.
    return std::min(count - m_FirstItem, GetItemsPerPage(width, height));
}

// Spreads the n cells of a page over the whole area above the buttons, so a page with few items
// gets larger cells instead of gaps at the end. The first line may hold a different number of
// cells from the others. Returns an empty rectangle when the position is not on the page or there
// is no room.
MenuListRect MenuListView::CellRect(int32_t width, int32_t height, uint32_t position, uint32_t n) const
{
    MenuListRect cell;
    if (position >= n)
        return cell;
    int64_t usable = static_cast<int64_t>(height) - m_PageButtonHeight - m_ButtonMarginY;
    int64_t columns = GetColumns(width), rows = GetRows(height);
    int64_t count = n;
    int64_t pitch = static_cast<int64_t>(m_ItemHeight) + m_VerticalSpacing;
    // Items wider than tall are stacked in columns and taller ones run in rows. For square items
    // the panel decides: the division is an integer one, so while the label is lower than the
    // pitch the factor is 1 and the test is simply whether the panel is taller than wide.
    bool stackInColumns = m_ItemWidth > m_ItemHeight ||
                          (m_ItemWidth == m_ItemHeight && pitch > 0 &&
                           height > (m_LabelHeight / pitch + 1) * static_cast<int64_t>(width));
    // The lines (columns, or rows) across the page: the first holds
    // firstCount cells, every other one otherCount.
    int64_t across = stackInColumns ? columns : rows;
    int64_t along = stackInColumns ? rows : columns;
    int64_t lines, firstCount, otherCount;
    if (count < 4) {
        lines = std::min(across, count);
        firstCount = otherCount = std::min(along, count);
    } else {
        // The number of lines grows with the root of the item count but stays within what fits
        // across. For 7 items and 3 lines across, the root of 3 + 7 - 1 is 3, so there are 3
        // lines.
        lines = std::min(static_cast<int64_t>(std::sqrt(static_cast<double>(across + count - 1))), across);
        if (lines <= 0)
            return cell;
        int64_t q = count / lines;
        // The first line takes the remainder of an even split. 7 items in 3 lines give q = 2 and a
        // first line of 7 - 2 * 2 = 3, so the lines hold 3, 2 and 2.
        firstCount = count - (lines - 1) * q;
        otherCount = q;
        // If the first line would stand out by two or more, the others take one more each. 8 items
        // in 3 lines first give 4, 2 and 2; the difference of 2 turns that into 2, 3 and 3.
        if (std::llabs(firstCount - q) >= 2) {
            otherCount = q + 1;
            firstCount = count - (lines - 1) * (q + 1);
        }
        firstCount = std::max<int64_t>(firstCount, 0);
    }
    if (lines <= 0)
        return cell;
    int64_t line, index, cellsInLine;
    if (static_cast<int64_t>(position) < firstCount) {
        line = 0;
        index = position;
        cellsInLine = firstCount;
    } else {
        if (otherCount <= 0)
            return cell;
        int64_t rest = static_cast<int64_t>(position) - firstCount;
        line = 1 + rest / otherCount;
        index = rest % otherCount;
        cellsInLine = otherCount;
    }
    if (line >= lines)
        return cell;
    if (stackInColumns) {
        // Whole pixels only: three columns on a panel 800 wide are 266 each, and the 2 pixels left
        // over stay unused at the right edge.
        int64_t columnWidth = width / lines;
        int64_t cellHeight = usable / cellsInLine;
        cell.x = static_cast<int32_t>(line * columnWidth);
        cell.y = static_cast<int32_t>(index * cellHeight);
        cell.width = static_cast<int32_t>(columnWidth);
        cell.height = static_cast<int32_t>(cellHeight);
    } else {
        int64_t rowHeight = usable / lines;
        int64_t cellWidth = width / cellsInLine;
        cell.x = static_cast<int32_t>(index * cellWidth);
        cell.y = static_cast<int32_t>(line * rowHeight);
        cell.width = static_cast<int32_t>(cellWidth);
        cell.height = static_cast<int32_t>(rowHeight);
    }
    if (cell.IsEmpty())
        return MenuListRect();
    return cell;
}

// Centres the picture in its cell after setting the label height aside. In a cell of 200 x 160 at
// the origin, an item of 100 x 80 with a label of 20 lands at x = 100 - 50 = 50 and y = 70 - 40 =
// 30.
MenuListRect MenuListView::ItemRect(int32_t width, int32_t height, uint32_t position) const
{
    MenuListRect cell = CellRect(width, height, position, GetItemsOnPage(width, height));
    if (cell.IsEmpty())
        return cell;
    MenuListRect rect;
    rect.x = Cut(cell.x + cell.width / 2.0 - m_ItemWidth / 2);
    rect.y = Cut(cell.y + (cell.height - m_LabelHeight) / 2.0 - m_ItemHeight / 2);
    rect.width = m_ItemWidth;
    rect.height = m_ItemHeight;
    return rect;
}

MenuListRect MenuListView::ItemHitRect(int32_t width, int32_t height, uint32_t position) const
{
    MenuListRect rect = ItemRect(width, height, position);
    // DrawItems puts the label half a label height below the picture, so it ends about one and a
    // half label heights down. Two label heights cover it, and a touch on the label counts as one
    // on the item.
    if (!rect.IsEmpty())
        rect.height = m_ItemHeight + 2 * m_LabelHeight;
    return rect;
}

// Gives the place of a button whether or not it is shown; callers ask IsButtonShown first. The
// page buttons sit at the two ends of the row and the extra buttons between them. An unknown
// button gives an empty rectangle.
MenuListRect MenuListView::ButtonRect(int32_t width, int32_t height, int32_t button) const
{
    MenuListRect rect;
    double rowY = height - m_ButtonMarginY / 2.0 - m_PageButtonHeight;
    double gapLeft = m_ButtonMarginX / 2.0 + m_PageButtonWidth;
    double gapRight = width - m_PageButtonWidth - m_ButtonMarginX / 2.0;
    if (button == kPageBackButton || button == kPageForwardButton) {
        rect.x = Cut(button == kPageBackButton ? m_ButtonMarginX / 2.0 : gapRight);
        rect.y = Cut(rowY);
        rect.width = m_PageButtonWidth;
        rect.height = m_PageButtonHeight;
        return rect;
    }
    int64_t extra = static_cast<int64_t>(button) - kFirstExtraButton;
    int64_t extras = static_cast<int64_t>(m_ExtraButtons.size());
    if (extra < 0 || extra >= extras)
        return rect;
    double x;
    if (m_SpreadExtraButtons) {
        // The space between the page buttons is cut into equal slots and each extra button is
        // centred in its own.
        double slot = (gapRight - gapLeft) / extras;
        x = gapLeft + slot * extra + slot / 2.0 - m_ExtraButtonWidth / 2.0;
    } else {
        double pitch = static_cast<double>(m_ExtraButtonWidth) + m_ButtonMarginX;
        // Packs the extra buttons around the middle of the gap. With 3 buttons and a pitch of 60,
        // start is 60 + 30 = 90 left of the middle, so the button centres fall at -60, 0 and 60.
        // With 2 buttons start is 60 left of it and the centres are at -30 and 30.
        double start = (gapLeft + gapRight) / 2.0 - static_cast<double>(extras / 2) * pitch;
        if (extras % 2 != 0)
            start -= pitch / 2.0;
        x = start + pitch / 2.0 + extra * pitch - m_ExtraButtonWidth / 2.0;
    }
    rect.x = Cut(x);
    rect.y = Cut(rowY + m_PageButtonHeight / 2.0 - m_ExtraButtonHeight / 2.0);
    rect.width = m_ExtraButtonWidth;
    rect.height = m_ExtraButtonHeight;
    return rect;
}

// Back is offered only away from the first item, forward only while items remain behind the page.
// HitButton and DrawButtons both ask here, so a button that is not drawn cannot be pressed.
bool MenuListView::IsButtonShown(int32_t width, int32_t height, int32_t button) const
{
    if (button == kPageBackButton)
        return m_FirstItem != 0;
    if (button == kPageForwardButton)
        return m_FirstItem + GetItemsOnPage(width, height) < GetItemCount();
    return button >= kFirstExtraButton && button - kFirstExtraButton < static_cast<int32_t>(m_ExtraButtons.size());
}

int32_t MenuListView::HitItem(int32_t width, int32_t height, int32_t x, int32_t y) const
{
    uint32_t n = GetItemsOnPage(width, height);
    for (uint32_t position = 0; position < n; ++position) {
        MenuListRect rect = ItemHitRect(width, height, position);
        if (!rect.IsEmpty() && rect.Contains(x, y))
            return static_cast<int32_t>(m_FirstItem + position);
    }
    return -1;
}

int32_t MenuListView::HitButton(int32_t width, int32_t height, int32_t x, int32_t y) const
{
    int32_t buttons = kFirstExtraButton + static_cast<int32_t>(m_ExtraButtons.size());
    for (int32_t button = 0; button < buttons; ++button) {
        if (!IsButtonShown(width, height, button))
            continue;
        MenuListRect rect = ButtonRect(width, height, button);
        if (!rect.IsEmpty() && rect.Contains(x, y))
            return button;
    }
    return -1;
}

// ---- pointer and paging ----

void MenuListView::ClearChoice()
{
    m_ItemChosen = false;
    m_ButtonChosen = false;
    m_ChosenCode = -1;
}

void MenuListView::ClearPointer()
{
    m_Pressed = false;
    m_PressedItem = -1;
    m_ItemUnderPointer = -1;
    m_PressedButton = -1;
    m_ButtonUnderPointer = -1;
}

bool MenuListView::OnPointerDown(int32_t width, int32_t height, int32_t x, int32_t y)
{
    int32_t item = HitItem(width, height, x, y);
    // An item takes precedence over a button at the same point, so a press holds at most one of
    // the two.
    int32_t button = item < 0 ? HitButton(width, height, x, y) : -1;
    m_PressedItem = m_ItemUnderPointer = item;
    m_PressedButton = m_ButtonUnderPointer = button;
    m_Pressed = true;
    ClearChoice();
    MarkDirty();
    return item >= 0 || button >= 0;
}

bool MenuListView::OnPointerMove(int32_t width, int32_t height, int32_t x, int32_t y)
{
    // Without a press there is nothing to track. A true result means that the pressed picture has
    // to be redrawn: with item 3 pressed, moving from 3 to 4 returns true, while moving on from 4
    // to 5 returns false.
    if (!m_Pressed)
        return false;
    int32_t item = HitItem(width, height, x, y);
    int32_t button = HitButton(width, height, x, y);
    // Only the pressed one changes its look.
    bool itemLook = item != m_ItemUnderPointer && m_PressedItem >= 0 &&
                    (m_ItemUnderPointer == m_PressedItem || item == m_PressedItem);
    bool buttonLook = button != m_ButtonUnderPointer && m_PressedButton >= 0 &&
                      (m_ButtonUnderPointer == m_PressedButton || button == m_PressedButton);
    m_ItemUnderPointer = item;
    m_ButtonUnderPointer = button;
    if (!itemLook && !buttonLook)
        return false;
    MarkDirty();
    return true;
}

void MenuListView::OnPointerUp(int32_t width, int32_t height, int32_t x, int32_t y)
{
    // Clearing first means that a choice found afterwards comes from this release alone.
    ClearChoice();
    if (m_Pressed) {
        // A press counts only when it is released on the same target; sliding off before the
        // release abandons it. Page buttons turn the page here and leave no choice behind, while
        // items and extra buttons leave their code.
        if (m_PressedItem >= 0 && HitItem(width, height, x, y) == m_PressedItem) {
            m_ItemChosen = true;
            m_ChosenCode = GetItemCode(static_cast<uint32_t>(m_PressedItem));
        } else if (m_PressedButton >= 0 && HitButton(width, height, x, y) == m_PressedButton) {
            if (m_PressedButton == kPageBackButton) {
                PageBack(width, height);
            } else if (m_PressedButton == kPageForwardButton) {
                PageForward(width, height);
            } else {
                m_ButtonChosen = true;
                m_ChosenCode = m_ExtraButtons[static_cast<size_t>(m_PressedButton - kFirstExtraButton)].code;
            }
        }
    }
    ClearPointer();
    MarkDirty();
}

void MenuListView::CancelPointer()
{
    ClearChoice();
    ClearPointer();
    MarkDirty();
}

bool MenuListView::PageBack(int32_t width, int32_t height)
{
    if (m_FirstItem == 0)
        return false;
    m_OldFirstItem = m_FirstItem;
    uint32_t perPage = GetItemsPerPage(width, height);
    // Stops at the first item, since the unsigned subtraction would wrap below zero: from item 4
    // with 6 per page the result is 0, from item 12 it is 6.
    m_FirstItem = m_FirstItem > perPage ? m_FirstItem - perPage : 0;
    m_NewFirstItem = m_FirstItem;
    m_PageKind = PSCREEN_TRANSITION_SLIDE_RIGHT;
    m_PageStartPending = true;
    MarkDirty();
    return true;
}

bool MenuListView::PageForward(int32_t width, int32_t height)
{
    uint32_t onPage = GetItemsOnPage(width, height);
    // A page with no room for any item would "page" forever on the spot.
    if (onPage == 0 || m_FirstItem + onPage >= GetItemCount())
        return false;
    m_OldFirstItem = m_FirstItem;
    // Advances by what the page really shows, so no item is skipped. Hit testing uses the new page
    // from this point, even before the slide is drawn.
    m_FirstItem += onPage;
    m_NewFirstItem = m_FirstItem;
    m_PageKind = PSCREEN_TRANSITION_SLIDE_LEFT;
    m_PageStartPending = true;
    MarkDirty();
    return true;
}

bool MenuListView::IsPaging()
{
    // A page change counts from the request on, not only from the Render that starts its slide.
    return m_PageStartPending || !m_Transition->IsFinished();
}

void MenuListView::SetTransitionClock(PScreenTransition::Clock clock)
{
    // The old transition goes together with a slide it was running. A page start still pending is
    // kept and begins on the new clock at the next Render.
    m_Transition.reset(new PScreenTransition(clock));
}

// ---- drawing ----

void MenuListView::DropBackgroundCache()
{
    if (m_BackgroundCache)
        cairo_surface_destroy(m_BackgroundCache);
    m_BackgroundCache = nullptr;
}

void MenuListView::DropPageCache()
{
    if (m_PageCache)
        cairo_surface_destroy(m_PageCache);
    m_PageCache = nullptr;
}

// Decides whether the caches need an alpha channel: a colour that is partly transparent must let
// through what lies beneath when the cache is painted.
bool MenuListView::IsBackgroundOpaque() const
{
    return m_BackgroundImage.IsOk() || m_BackgroundColour.m_Alpha == 255;
}

void MenuListView::RenderBackground(cairo_t* context, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    // Rebuilt only after a drop or a change of size. Every setter that changes the background or
    // the texts must therefore call DropBackgroundCache; marking the view dirty does not refresh
    // this cache.
    if (!m_BackgroundCache || m_BackgroundCacheWidth != width || m_BackgroundCacheHeight != height) {
        DropBackgroundCache();
        cairo_content_t content = IsBackgroundOpaque() ? CAIRO_CONTENT_COLOR : CAIRO_CONTENT_COLOR_ALPHA;
        m_BackgroundCache = cairo_surface_create_similar(cairo_get_target(context), content, width, height);
        m_BackgroundCacheWidth = width;
        m_BackgroundCacheHeight = height;
        cairo_t* cache = cairo_create(m_BackgroundCache);
        if (m_BackgroundImage.IsOk()) {
            m_BackgroundImage.Draw(cache, 0, 0, width, height, 255);
        } else {
            m_BackgroundColour.SetCairoSource(cache);
            cairo_rectangle(cache, 0, 0, width, height);
            cairo_fill(cache);
        }
        for (PGText& text : m_Texts)
            text.Draw(cache);
        cairo_destroy(cache);
    }
    PaintSurface(context, m_BackgroundCache);
}

void MenuListView::DrawItems(cairo_t* context, int32_t width, int32_t height)
{
    uint32_t n = GetItemsOnPage(width, height);
    for (uint32_t position = 0; position < n; ++position) {
        MenuListRect rect = ItemRect(width, height, position);
        if (rect.IsEmpty())
            continue;
        int32_t index = static_cast<int32_t>(m_FirstItem + position);
        Item& item = m_Items[static_cast<size_t>(index)];
        // The pressed look needs the pointer to be still over the item, so it goes away when the
        // finger slides off and returns when it slides back.
        bool pressed = m_Pressed && m_PressedItem == index && m_ItemUnderPointer == index;
        double dx = pressed ? m_PressOffsetX : 0, dy = pressed ? m_PressOffsetY : 0;
        PGImage& picture = pressed ? item.picture.pressed : item.picture.normal;
        cairo_save(context);
        picture.Draw(context, rect.x + dx, rect.y + dy, rect.width, rect.height, 255);
        cairo_restore(context);
        if (!m_ShowLabels || m_LabelHeight <= 0)
            continue;
        m_LabelText.SetText(item.label);
        m_LabelText.GetFont().SetSize(m_LabelHeight, 0);
        double x = rect.x + rect.width / 2.0 + dx;
        double y = rect.y + rect.height + m_LabelHeight / 2.0 + dy;
        // The shadow lies further off than the press moves the label, so a
        // pressed label seems to sink towards it.
        double shadowX = pressed ? m_PressOffsetX / 2.0 : m_PressOffsetX;
        double shadowY = pressed ? m_PressOffsetY / 2.0 : m_PressOffsetY;
        // The shadow is drawn first so that the label covers it; the same text object serves for
        // both.
        m_LabelText.GetBrush().SetColor(m_LabelShadowColour);
        m_LabelText.SetPosition(x + shadowX, y + shadowY);
        m_LabelText.Draw(context);
        m_LabelText.GetBrush().SetColor(m_LabelColour);
        m_LabelText.SetPosition(x, y);
        m_LabelText.Draw(context);
    }
}

void MenuListView::DrawButtons(cairo_t* context, int32_t width, int32_t height)
{
    int32_t buttons = kFirstExtraButton + static_cast<int32_t>(m_ExtraButtons.size());
    for (int32_t button = 0; button < buttons; ++button) {
        if (!IsButtonShown(width, height, button))
            continue;
        MenuListRect rect = ButtonRect(width, height, button);
        if (rect.IsEmpty())
            continue;
        Picture& picture = button == kPageBackButton      ? m_PageBack
                           : button == kPageForwardButton ? m_PageForward
                                                          : m_ExtraButtons[static_cast<size_t>(button - kFirstExtraButton)].picture;
        bool pressed = m_Pressed && m_PressedButton == button && m_ButtonUnderPointer == button;
        double dx = pressed ? m_PressOffsetX : 0, dy = pressed ? m_PressOffsetY : 0;
        cairo_save(context);
        (pressed ? picture.pressed : picture.normal).Draw(context, rect.x + dx, rect.y + dy, rect.width, rect.height, 255);
        cairo_restore(context);
    }
}

void MenuListView::DrawPage(cairo_t* context, int32_t width, int32_t height, bool withBackground)
{
    if (width <= 0 || height <= 0)
        return;
    // m_Dirty covers changes in content, the other tests a change of size or of the background
    // setting. Without the last one, a page made for a slide could be painted later with no
    // background.
    if (!m_PageCache || m_PageCacheWidth != width || m_PageCacheHeight != height || m_Dirty ||
        m_PageCacheWithBackground != withBackground) {
        DropPageCache();
        cairo_content_t content =
            withBackground && IsBackgroundOpaque() ? CAIRO_CONTENT_COLOR : CAIRO_CONTENT_COLOR_ALPHA;
        m_PageCache = cairo_surface_create_similar(cairo_get_target(context), content, width, height);
        m_PageCacheWidth = width;
        m_PageCacheHeight = height;
        m_PageCacheWithBackground = withBackground;
        cairo_t* page = cairo_create(m_PageCache);
        if (withBackground)
            RenderBackground(page, width, height);
        DrawItems(page, width, height);
        DrawButtons(page, width, height);
        cairo_destroy(page);
    }
    PaintSurface(context, m_PageCache);
    m_Dirty = false;
}

// Draws the page that starts at first, without background, into a new surface that the caller must
// destroy. It leaves m_FirstItem changed, and Render puts it right afterwards. Marking dirty is
// needed because the page cache does not record which item it starts with.
cairo_surface_t* MenuListView::PageSurface(cairo_t* context, int32_t width, int32_t height, uint32_t first)
{
    cairo_surface_t* surface =
        cairo_surface_create_similar(cairo_get_target(context), CAIRO_CONTENT_COLOR_ALPHA, width, height);
    cairo_t* page = cairo_create(surface);
    m_FirstItem = first;
    MarkDirty();
    DrawPage(page, width, height, false);
    cairo_destroy(page);
    return surface;
}

void MenuListView::Render(cairo_t* context, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    if (m_PageStartPending) {
        cairo_surface_t* oldPage = PageSurface(context, width, height, m_OldFirstItem);
        cairo_surface_t* newPage = PageSurface(context, width, height, m_NewFirstItem);
        // Render gives up its own references right after Start, so the transition has to hold the
        // surfaces itself for as long as the slide runs.
        m_Transition->Start(m_PageKind, kPageSlideMs, oldPage, newPage);
        cairo_surface_destroy(oldPage);
        cairo_surface_destroy(newPage);
        m_PageStartPending = false;
        m_FirstItem = m_NewFirstItem;
    }
    if (m_Transition->IsFinished()) {
        DrawPage(context, width, height, true);
        return;
    }
    // During a slide the background stands still and only the items and buttons move across it,
    // which is why the two page pictures were made without one.
    RenderBackground(context, width, height);
    m_Transition->Render(context, width, height);
    // Keeps the view due for repainting, so the slide goes on and the finished page is drawn after
    // it.
    MarkDirty();
}

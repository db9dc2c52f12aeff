#pragma once
// The touch list of picture buttons drawn into the dashboard panel: the main
// menu, and the list inside the on-screen menu. A page of items (picture,
// pressed picture, label, command code) in a grid, a page-back and a
// page-forward button and optional extra buttons along the bottom, a
// pressed look that follows the pointer, paging with a slide, and two
// caches: the background (picture or colour with texts over it) and the
// whole page, so that a paint without changes is one surface copy.
//
// Sizes are in the panel's pixels. Buttons are numbered 0 page back,
// 1 page forward, 2 onwards the extra buttons in the order added.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <cairo.h>

#include "core/pscreentransition.h"
#include "foundation/pstring.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgimage.h"
#include "pgraphics/pgtext.h"

struct MenuListRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
    // Edges included.
    bool Contains(int32_t px, int32_t py) const
    {
        return px >= x && px <= x + width && py >= y && py <= y + height;
    }
};

class MenuListView {
public:
    // The scaling of SetLayout stops after this many 1 % steps whatever the
    // sizes, so a huge panel cannot keep it going.
    enum : uint32_t { kMaxScaleSteps = 10000 };
    enum : int32_t { kPageBackButton = 0, kPageForwardButton = 1, kFirstExtraButton = 2 };

    MenuListView();
    ~MenuListView();
    MenuListView(const MenuListView&) = delete;
    MenuListView& operator=(const MenuListView&) = delete;

    // Background: the picture scaled over the view (an empty picture leaves
    // the colour), else the colour; the texts over either, in the order
    // added (copies).
    void SetBackgroundImage(const PGImage& image);
    const PGImage& GetBackgroundImage() const { return m_BackgroundImage; }
    void SetBackgroundColour(const PGColor& colour);
    const PGColor& GetBackgroundColour() const { return m_BackgroundColour; }
    void AddText(const PGText& text);
    void RemoveAllTexts();
    uint32_t GetTextCount() const { return static_cast<uint32_t>(m_Texts.size()); }
    PGText* GetText(uint32_t index) { return index < m_Texts.size() ? &m_Texts[index] : nullptr; }

    // Items (copies of the pictures).
    void AddItem(const PGImage& normal, const PGImage& pressed, const PString& label, uint32_t code);
    void RemoveItem(uint32_t index);
    void RemoveAllItems();
    uint32_t GetItemCount() const { return static_cast<uint32_t>(m_Items.size()); }
    const PString& GetItemLabel(uint32_t index) const;
    // 0 for an index out of range.
    uint32_t GetItemCode(uint32_t index) const;
    int32_t GetItemWidth() const { return m_ItemWidth; }
    int32_t GetItemHeight() const { return m_ItemHeight; }
    int32_t GetHorizontalSpacing() const { return m_HorizontalSpacing; }
    int32_t GetVerticalSpacing() const { return m_VerticalSpacing; }
    int32_t GetLabelHeight() const { return m_LabelHeight; }
    int32_t GetPageButtonWidth() const { return m_PageButtonWidth; }
    int32_t GetPageButtonHeight() const { return m_PageButtonHeight; }

    // Buttons.
    void SetPageBackImages(const PGImage& normal, const PGImage& pressed);
    void SetPageForwardImages(const PGImage& normal, const PGImage& pressed);
    void AddExtraButton(const PGImage& normal, const PGImage& pressed, uint32_t code);
    void RemoveAllExtraButtons();
    uint32_t GetExtraButtonCount() const { return static_cast<uint32_t>(m_ExtraButtons.size()); }
    // 0 for an index out of range.
    uint32_t GetExtraButtonCode(uint32_t index) const
    {
        return index < m_ExtraButtons.size() ? m_ExtraButtons[index].code : 0;
    }
    void SetExtraButtonSize(int32_t width, int32_t height);
    int32_t GetExtraButtonWidth() const { return m_ExtraButtonWidth; }
    int32_t GetExtraButtonHeight() const { return m_ExtraButtonHeight; }
    // Spread over the row between the page buttons, or packed in its middle.
    void SetSpreadExtraButtons(bool spread);
    bool GetSpreadExtraButtons() const { return m_SpreadExtraButtons; }
    // Items on one page at most; 0 lets the page hold as many as fit.
    void SetMaxItems(uint32_t count);
    uint32_t GetMaxItems() const { return m_MaxItems; }
    // Label height 0, labels off.
    void HideLabels();
    bool GetShowLabels() const { return m_ShowLabels; }

    // Takes the sizes as the base and, from two items on, scales them all up
    // in 1 % steps to the largest size at which every item still fits on
    // one page of width x height; then the page holds at most itemCount
    // items. Returns the items per page. Item sizes or spacings of 0 or less
    // are refused (nothing changes, the result is 0): the page geometry
    // divides by them.
    uint32_t SetLayout(uint32_t itemCount, int32_t width, int32_t height, int32_t itemWidth, int32_t itemHeight,
                       int32_t horizontalSpacing, int32_t verticalSpacing, int32_t labelHeight,
                       int32_t pageButtonWidth, int32_t pageButtonHeight, int32_t extraButtonWidth,
                       int32_t extraButtonHeight);

    // Page geometry for a view of width x height.
    uint32_t GetColumns(int32_t width) const;
    uint32_t GetRows(int32_t height) const;
    uint32_t GetItemsPerPage(int32_t width, int32_t height) const;
    uint32_t GetItemsOnPage(int32_t width, int32_t height) const;
    uint32_t GetFirstItem() const { return m_FirstItem; }
    // The cell of a position (0 to n - 1) among n items on the page; empty
    // outside the cells.
    MenuListRect CellRect(int32_t width, int32_t height, uint32_t position, uint32_t n) const;
    // The picture of the item at a position of the shown page, and the
    // rectangle a touch hits (the picture with its label below).
    MenuListRect ItemRect(int32_t width, int32_t height, uint32_t position) const;
    MenuListRect ItemHitRect(int32_t width, int32_t height, uint32_t position) const;
    MenuListRect ButtonRect(int32_t width, int32_t height, int32_t button) const;
    // Page back only after the first page, page forward only before the
    // last; extra buttons always.
    bool IsButtonShown(int32_t width, int32_t height, int32_t button) const;
    // The item index (not the position) under the point, or -1.
    int32_t HitItem(int32_t width, int32_t height, int32_t x, int32_t y) const;
    // The shown button under the point, lowest number first, or -1.
    int32_t HitButton(int32_t width, int32_t height, int32_t x, int32_t y) const;

    // Pointer input. Down: whether an item or a button is under it. Move:
    // whether the pressed look changed (a repaint is needed). Up: chooses
    // the pressed item or extra button when released over it, or pages.
    bool OnPointerDown(int32_t width, int32_t height, int32_t x, int32_t y);
    bool OnPointerMove(int32_t width, int32_t height, int32_t x, int32_t y);
    void OnPointerUp(int32_t width, int32_t height, int32_t x, int32_t y);
    void CancelPointer();
    // Whether the page changed; the next paint slides to it.
    bool PageBack(int32_t width, int32_t height);
    bool PageForward(int32_t width, int32_t height);

    bool IsItemChosen() const { return m_ItemChosen; }
    bool IsButtonChosen() const { return m_ButtonChosen; }
    // -1 when nothing is chosen.
    int64_t GetChosenCode() const { return m_ChosenCode; }
    void ClearChoice();
    bool IsDirty() const { return m_Dirty; }
    // Whether a page slide is running (or waits for its first paint).
    bool IsPaging();

    void Render(cairo_t* context, int32_t width, int32_t height);
    // The background alone (picture or colour, then the texts), from its
    // cache.
    void RenderBackground(cairo_t* context, int32_t width, int32_t height);

    // The clock of the page slide; for tests.
    void SetTransitionClock(PScreenTransition::Clock clock);

private:
    struct Picture {
        PGImage normal;
        PGImage pressed;
    };
    struct Item {
        Picture picture;
        PString label;
        uint32_t code = 0;
    };
    struct ExtraButton {
        Picture picture;
        uint32_t code = 0;
    };

    void MarkDirty() { m_Dirty = true; }
    void DropBackgroundCache();
    void DropPageCache();
    bool IsBackgroundOpaque() const;
    void ApplyScale(double scale);
    // The page of m_FirstItem, from the page cache (rebuilt when needed).
    void DrawPage(cairo_t* context, int32_t width, int32_t height, bool withBackground);
    void DrawItems(cairo_t* context, int32_t width, int32_t height);
    void DrawButtons(cairo_t* context, int32_t width, int32_t height);
    // The page of first into a new surface of width x height without
    // background.
    cairo_surface_t* PageSurface(cairo_t* context, int32_t width, int32_t height, uint32_t first);
    void ClearPointer();

    PGImage m_BackgroundImage;
    PGColor m_BackgroundColour{0, 0, 192, 255};
    std::vector<PGText> m_Texts;

    int32_t m_ItemWidth = 96;
    int32_t m_ItemHeight = 96;
    int32_t m_HorizontalSpacing = 10;
    int32_t m_VerticalSpacing = 10;
    int32_t m_PressOffsetX = 2;
    int32_t m_PressOffsetY = 2;
    int32_t m_PageButtonWidth = 32;
    int32_t m_PageButtonHeight = 32;
    int32_t m_ExtraButtonWidth = 32;
    int32_t m_ExtraButtonHeight = 32;
    int32_t m_ButtonMarginX = 10;
    int32_t m_ButtonMarginY = 10;
    bool m_SpreadExtraButtons = false;
    uint32_t m_MaxItems = 0;
    int32_t m_LabelHeight = 20;
    PGColor m_LabelColour{255, 255, 255, 255};
    PGColor m_LabelShadowColour{0, 0, 0, 255};
    bool m_ShowLabels = true;
    PGText m_LabelText;

    // The base sizes of the last SetLayout.
    int32_t m_BaseItemWidth = 96;
    int32_t m_BaseItemHeight = 96;
    int32_t m_BaseHorizontalSpacing = 10;
    int32_t m_BaseVerticalSpacing = 10;
    int32_t m_BaseLabelHeight = 20;
    int32_t m_BasePageButtonWidth = 32;
    int32_t m_BasePageButtonHeight = 32;
    int32_t m_BaseExtraButtonWidth = 32;
    int32_t m_BaseExtraButtonHeight = 32;

    std::vector<Item> m_Items;
    Picture m_PageBack;
    Picture m_PageForward;
    std::vector<ExtraButton> m_ExtraButtons;
    uint32_t m_FirstItem = 0;

    bool m_Pressed = false;
    int32_t m_PressedItem = -1;
    int32_t m_ItemUnderPointer = -1;
    int32_t m_PressedButton = -1;
    int32_t m_ButtonUnderPointer = -1;

    bool m_ItemChosen = false;
    bool m_ButtonChosen = false;
    int64_t m_ChosenCode = -1;

    bool m_PageStartPending = false;
    int32_t m_PageKind = PSCREEN_TRANSITION_NONE;
    uint32_t m_OldFirstItem = 0;
    uint32_t m_NewFirstItem = 0;
    std::unique_ptr<PScreenTransition> m_Transition;

    cairo_surface_t* m_BackgroundCache = nullptr;
    int32_t m_BackgroundCacheWidth = 0;
    int32_t m_BackgroundCacheHeight = 0;
    cairo_surface_t* m_PageCache = nullptr;
    int32_t m_PageCacheWidth = 0;
    int32_t m_PageCacheHeight = 0;
    bool m_PageCacheWithBackground = false;
    bool m_Dirty = true;
};

/*
 * Paints a horizontal strip of lamps, centred text and icons into a cached surface, and copies
 * that surface to the caller's context when drawn. Draw asks IsDirty, which first refreshes the
 * displayed text and then polls the bar's flag and the items. If something changed, Render
 * measures the parts, replaces the surface when its size differs, and repaints background, text
 * and items in that order. Lamps and icons size themselves from the bar's thickness and clear
 * their own dirty flags as they are drawn, while Draw clears the bar's flag after a successful
 * render. A replaceable clock drives both the lamp fade and the time text.
 */
#include "pwidgets/pwstatusbar.h"

#include <algorithm>
#include <cmath>

#include "foundation/ptime.h"
#include "pgraphics/pgfont.h"
#include "pgraphics/pgfontcache.h"

namespace {

// Colour channels run from 0 to 255 here but from 0.0 to 1.0 in cairo, so 128 becomes about 0.502.
constexpr double kByteToUnit = 1.0 / 255.0;
constexpr double kPi = 3.14159265358979323846;

void AddColorStop(cairo_pattern_t* pattern, double offset, const PGColor& c)
{
    cairo_pattern_add_color_stop_rgba(pattern, offset, c.m_Red * kByteToUnit, c.m_Green * kByteToUnit,
                                      c.m_Blue * kByteToUnit, c.m_Alpha * kByteToUnit);
}

void AddGrayStop(cairo_pattern_t* pattern, double offset, int gray)
{
    double v = gray * kByteToUnit;
    cairo_pattern_add_color_stop_rgb(pattern, offset, v, v, v);
}

// Fills the current path keeping it, then outlines it in black.
void FillAndOutline(cairo_t* cr, double r, double g, double b)
{
    cairo_set_source_rgb(cr, r, g, b);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_set_line_width(cr, 1.0);
    // cairo_stroke clears the path when it is done, so the caller gets back a context without a
    // current path.
    cairo_stroke(cr);
}

}  // namespace

// ---------------------------------------------------------------------------
// PWStatusBarItem

int PWStatusBarItem::GetWidth(PWStatusBar*, cairo_t*, int, int)
{
    // An item that does not override this takes up no room, and its neighbours close up around it.
    return 0;
}

void PWStatusBarItem::Draw(PWStatusBar*, cairo_t*, int, int, double, double) {}

bool PWStatusBarItem::IsDirty()
{
    return true;
}

// ---------------------------------------------------------------------------
// PWStatusBarItemLed

PWStatusBarItemLed::PWStatusBarItemLed(const PGColor& onColor, uint32_t transitionMs, uint32_t onMs,
                                       uint32_t offMs)
    : m_OnColor(onColor),
      m_OffColor(onColor.ToGray()),
      m_CurrentColor(onColor),
      m_TransitionMs(transitionMs),
      m_OnMs(onMs),
      m_OffMs(offMs),
      m_Dirty(true),
      m_Clock(PTimeGetLocalMs)
{
}

// Restarts from the full colour even in the middle of a fade; the next UpdateColor moves it back
// to the present phase of the cycle. The early return needs all three colours to match, so setting
// the same colour on a half-faded lamp still marks it dirty.
void PWStatusBarItemLed::SetColor(const PGColor& color)
{
    PGColor gray = color.ToGray();
    if (color == m_OnColor && gray == m_OffColor && m_CurrentColor == m_OnColor)
        return;
    m_OnColor = color;
    m_OffColor = gray;
    m_CurrentColor = color;
    m_Dirty = true;
}

// The on time is split around the start of the cycle: half comes before the fade to grey, the rest
// after the fade back. With transition 100, on 200 and off 300 the cycle is 700 ms: full colour up
// to t = 100, fading to 200, grey to 500, fading back to 600, full again to 699. At t = 150 the
// fade is at 0.5.
void PWStatusBarItemLed::UpdateColor()
{
    // Also the result for the tail of the cycle, which none of the branches below matches.
    PGColor color = m_OnColor;
    // With no transition the on and off times are ignored. The test also guards the modulo: a
    // nonzero transition makes the cycle at least 2, so it never divides by zero.
    if (m_TransitionMs != 0) {
        // 64 bits: the cycle of durations near 2^32 must not wrap.
        uint64_t a = m_TransitionMs;
        uint64_t halfOn = m_OnMs / 2;
        uint64_t off = m_OffMs;
        uint64_t t = m_Clock() % (2 * a + m_OnMs + off);
        if (t <= halfOn)
            color = m_OnColor;
        else if (t <= a + halfOn)
            color = PGColorInterpolate(static_cast<double>(t - halfOn) / a, m_OnColor, m_OffColor);
        else if (t <= a + halfOn + off)
            color = m_OffColor;
        else if (t <= 2 * a + halfOn + off)
            color = PGColorInterpolate(static_cast<double>(t - (a + halfOn + off)) / a, m_OffColor, m_OnColor);
    }
    // The flag is only raised here, not lowered. During the steady stretches the colour stays
    // equal, so the lamp asks for no repaint.
    if (color != m_CurrentColor) {
        m_CurrentColor = color;
        m_Dirty = true;
    }
}

int PWStatusBarItemLed::GetWidth(PWStatusBar* bar, cairo_t*, int, int)
{
    return static_cast<int>(bar->GetThickness());
}

void PWStatusBarItemLed::Draw(PWStatusBar* bar, cairo_t* cr, int, int, double cx, double cy)
{
    // Needed although IsDirty does the same: the bar stops polling at the first dirty thing it
    // finds, so this lamp may not have been asked and could hold an old colour.
    UpdateColor();
    // Leaves 3 pixels free on each side: a bar 16 thick gives a radius of 5.
    double r = (static_cast<double>(bar->GetThickness()) - 6.0) * 0.5;
    // A bar too thin for a lamp (thinner than 7) leaves the cell empty; a
    // negative radius would put the render context into cairo's error state.
    if (r > 0.0) {
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, r, 0.0, 2.0 * kPi);
        // The bright spot lies up and left of the centre, as if lit from there. Its distance from
        // the centre is about 0.47 r, inside the outer circle, so the gradient still covers the
        // whole disc.
        cairo_pattern_t* gradient = cairo_pattern_create_radial(cx - r / 3.0, cy - r / 3.0, 0.0, cx, cy, r);
        AddColorStop(gradient, 0.0, m_CurrentColor);
        AddColorStop(gradient, 0.4, m_CurrentColor);
        // Dividing by 510 instead of 255 halves the brightness (red 200 becomes about 0.39) while
        // alpha keeps its full value.
        cairo_pattern_add_color_stop_rgba(gradient, 0.8, m_CurrentColor.m_Red / 510.0, m_CurrentColor.m_Green / 510.0,
                                          m_CurrentColor.m_Blue / 510.0, m_CurrentColor.m_Alpha * kByteToUnit);
        cairo_pattern_add_color_stop_rgb(gradient, 1.0, 0.0, 0.0, 0.0);
        cairo_set_source(cr, gradient);
        cairo_fill(cr);
        // cairo_set_source holds its own reference, so this one has to be released here.
        cairo_pattern_destroy(gradient);
    }
    m_Dirty = false;
}

bool PWStatusBarItemLed::IsDirty()
{
    // The lamp has no timer: its fade moves on when it is polled here or drawn.
    UpdateColor();
    return m_Dirty;
}

// ---------------------------------------------------------------------------
// PWStatusBarItemIndicatorIcon

PWStatusBarItemIndicatorIcon::PWStatusBarItemIndicatorIcon(uint32_t kind) : m_Kind(kind), m_Dirty(true) {}

void PWStatusBarItemIndicatorIcon::SetKind(uint32_t kind)
{
    if (kind == m_Kind)
        return;
    m_Kind = kind;
    m_Dirty = true;
}

int PWStatusBarItemIndicatorIcon::GetWidth(PWStatusBar* bar, cairo_t*, int, int)
{
    double t = bar->GetThickness();
    // The cell is the symbol (0.45 of the thickness) plus 8 pixels, until 0.65 of the thickness
    // overtakes that at 40. At 16 the larger of 10.4 and 15.2 is cut to 15.
    return static_cast<int>(std::max(t * 0.65, t * 0.45 + 8.0));
}

void PWStatusBarItemIndicatorIcon::Draw(PWStatusBar* bar, cairo_t* cr, int, int, double cx, double cy)
{
    double s = bar->GetThickness() * 0.45;
    // A path left over from earlier drawing would otherwise be filled together with the icon.
    cairo_new_path(cr);
    switch (m_Kind) {
    case PWICON_STOP:
        cairo_rectangle(cr, cx - s / 2.0, cy - s / 2.0, s, s);
        FillAndOutline(cr, 0.5, 0.5, 0.5);
        break;
    case PWICON_PAUSE:
        // The side is split into thirds and the bars take the outer two. With s = 9 they run from
        // cx - 4.5 to cx - 1.5 and from cx + 1.5 to cx + 4.5.
        cairo_rectangle(cr, cx - 1.5 * (s / 3.0), cy - s / 2.0, s / 3.0, s);
        cairo_rectangle(cr, cx + 0.5 * (s / 3.0), cy - s / 2.0, s / 3.0, s);
        FillAndOutline(cr, 0.5, 0.5, 0.5);
        break;
    case PWICON_PLAY:
        cairo_move_to(cr, cx - s / 2.0, cy - s / 2.0);
        cairo_line_to(cr, cx + s / 2.0, cy);
        cairo_line_to(cr, cx - s / 2.0, cy + s / 2.0);
        // The fill would close the triangle by itself, but the outline needs this to get its left
        // edge.
        cairo_close_path(cr);
        FillAndOutline(cr, 0.0, 1.0, 0.0);
        break;
    case PWICON_RECORD:
        cairo_arc(cr, cx, cy, s / 2.0, 0.0, 2.0 * kPi);
        FillAndOutline(cr, 1.0, 0.0, 0.0);
        break;
    default:
        break;
    }
    // Cleared for kinds that draw nothing as well, or such an icon would keep the bar dirty for
    // good.
    m_Dirty = false;
}

// ---------------------------------------------------------------------------
// PWStatusBar

PWStatusBar::PWStatusBar()
    : m_Thickness(16),
      m_MinTextWidth(70),
      m_Cached(nullptr),
      m_CachedWidth(-1),
      m_CachedHeight(-1),
      m_Dirty(true),
      m_Clock(PTimeGetLocalMs)
{
    m_Text.GetBrush().SetColor(PGColor(0, 0, 0, 255));
    // The carried face, so the bar looks the same on every machine.
    m_Text.GetFont().SetFaceName(PGFONT_FACE_DEFAULT_INTERNAL);
    m_Text.GetFont().SetBold(true);
    m_Text.GetFont().SetLayoutMethod(PGFONT_LAYOUT_PLAIN);
    m_Text.SetHorzAlignment(PGTEXT_ALIGN_CENTER);
    m_Text.SetVertAlignment(PGTEXT_ALIGN_CENTER);
    m_Text.SetText(m_DisplayedText);
    m_BorderPen.SetWidth(1.0);
    m_BorderPen.SetColor(PGColor(128, 128, 128, 255));
}

PWStatusBar::~PWStatusBar()
{
    if (m_Cached)
        cairo_surface_destroy(m_Cached);
    DeleteItems(m_Leds);
    DeleteItems(m_Icons);
}

// The array holds untyped pointers, so each is cast back to the item base for its virtual
// destructor to run. Emptying the array afterwards drops the dangling pointers.
void PWStatusBar::DeleteItems(PArrayPointer& items)
{
    for (uint32_t i = 0; i < items.GetCount(); i++)
        delete static_cast<PWStatusBarItem*>(items.GetPtr(i));
    items.RemoveAll();
}

PWStatusBarItem* PWStatusBar::ItemAt(const PArrayPointer& items, uint32_t index)
{
    if (index >= items.GetCount())
        return nullptr;
    return static_cast<PWStatusBarItem*>(items.GetPtr(index));
}

void PWStatusBar::SetThickness(uint32_t thickness)
{
    if (thickness == m_Thickness)
        return;
    m_Thickness = thickness;
    // The old surface stays for now; Render compares sizes at the next draw and replaces it then.
    m_Dirty = true;
}

void PWStatusBar::SetText(const PString& text)
{
    if (text.Compare(m_StatusText) == 0)
        return;
    m_StatusText = text;
    // The displayed text is left alone here; UpdateText brings it over at the next IsDirty.
    // Setting an empty text brings the time back.
    m_Dirty = true;
}

int PWStatusBar::AddLed(PWStatusBarItem* item)
{
    if (!item)
        return -1;
    m_Dirty = true;
    // Add yields the count after adding, so the first item gets index 0.
    return static_cast<int>(m_Leds.Add(item)) - 1;
}

int PWStatusBar::AddIcon(PWStatusBarItem* item)
{
    if (!item)
        return -1;
    m_Dirty = true;
    return static_cast<int>(m_Icons.Add(item)) - 1;
}

// Pointers obtained earlier from GetLed are dangling after this call.
void PWStatusBar::RemoveAllLeds()
{
    DeleteItems(m_Leds);
    m_Dirty = true;
}

void PWStatusBar::RemoveAllIcons()
{
    DeleteItems(m_Icons);
    m_Dirty = true;
}

PWStatusBarItem* PWStatusBar::GetLed(uint32_t index) const
{
    return ItemAt(m_Leds, index);
}

PWStatusBarItem* PWStatusBar::GetIcon(uint32_t index) const
{
    return ItemAt(m_Icons, index);
}

PString PWStatusBar::ComposeText() const
{
    if (!m_StatusText.IsEmpty())
        return m_StatusText;
    PTimeOfDay tod;
    PTimeSplitMs(m_Clock(), &tod);
    PString text;
    // The hour is not padded but the minute has two digits: five past nine in the morning reads
    // "9:05 AM".
    text.Format(u"%u:%02u %s", tod.hour12, tod.minute, tod.hour24 < 12 ? u"AM" : u"PM");
    return text;
}

// The one place that changes m_DisplayedText, which keeps it in step with m_Text. Measure and
// DrawText use both and do not refresh them.
void PWStatusBar::UpdateText()
{
    PString text = ComposeText();
    if (text.Compare(m_DisplayedText) == 0)
        return;
    m_DisplayedText = text;
    m_Text.SetText(m_DisplayedText);
    m_Dirty = true;
}

bool PWStatusBar::IsDirty()
{
    UpdateText();
    // Tested after UpdateText, which may just have raised this flag.
    if (m_Dirty)
        return true;
    // One dirty item settles the matter, since the bar is always repainted as a whole.
    for (uint32_t i = 0; i < m_Leds.GetCount(); i++)
        if (static_cast<PWStatusBarItem*>(m_Leds.GetPtr(i))->IsDirty())
            return true;
    for (uint32_t i = 0; i < m_Icons.GetCount(); i++)
        if (static_cast<PWStatusBarItem*>(m_Icons.GetPtr(i))->IsDirty())
            return true;
    return false;
}

// Called before measuring as well as before drawing, so the text is drawn at the size it was
// measured at. A thickness of 16 gives 13 and 11.2.
void PWStatusBar::ApplyFontSize()
{
    m_Text.GetFont().SetSize(static_cast<double>(m_Thickness) - 3.0, m_Thickness * 0.7);
}

PWStatusBarLayout PWStatusBar::Measure(cairo_t* cr, int w, int h)
{
    PWStatusBarLayout layout;
    if (!m_DisplayedText.IsEmpty()) {
        m_Text.SetRotation(0.0);
        ApplyFontSize();
        double width = 0.0;
        double height = 0.0;
        m_Text.GetExtents(cr, &width, &height);
        // The minimum keeps the bar from changing length with every short text. At thickness 16 a
        // text 42 wide counts as 70, plus 16 / 3 = 5, giving 75.
        layout.text = std::max(static_cast<int>(width), m_MinTextWidth) + static_cast<int>(m_Thickness / 3);
    }
    for (uint32_t i = 0; i < m_Leds.GetCount(); i++)
        layout.leds += static_cast<PWStatusBarItem*>(m_Leds.GetPtr(i))->GetWidth(this, cr, w, h);
    for (uint32_t i = 0; i < m_Icons.GetCount(); i++)
        layout.icons += static_cast<PWStatusBarItem*>(m_Icons.GetPtr(i))->GetWidth(this, cr, w, h);
    layout.total = layout.text + layout.leds + layout.icons;
    return layout;
}

bool PWStatusBar::Render(cairo_t* cr, int w, int h)
{
    PWStatusBarLayout layout = Measure(cr, w, h);
    int width = layout.total;
    int height = static_cast<int>(m_Thickness);
    if (m_Cached && (width != m_CachedWidth || height != m_CachedHeight)) {
        cairo_surface_destroy(m_Cached);
        m_Cached = nullptr;
    }
    if (!m_Cached) {
        // Reset before the attempt, so a failure leaves no old size beside a null surface.
        m_CachedWidth = -1;
        m_CachedHeight = -1;
        cairo_surface_t* surface = cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR, width, height);
        // A size the target cannot make (beyond cairo's 32767 a side) leaves
        // the bar without an image rather than painting an error surface.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            // Cairo returns a non-null surface even on failure, so it is released like any other.
            cairo_surface_destroy(surface);
            return false;
        }
        m_Cached = surface;
        m_CachedWidth = width;
        m_CachedHeight = height;
    }
    cairo_t* icr = cairo_create(m_Cached);
    // Must come first: a reused surface is not cleared, and the background paints over the
    // previous image.
    DrawBackground(icr, width, height);
    DrawText(icr, layout);
    DrawItems(icr, width, height);
    cairo_destroy(icr);
    return true;
}

void PWStatusBar::DrawBackground(cairo_t* cr, int w, int h)
{
    // Half a pixel inwards, so that the one-pixel border on the same outline fills whole pixels
    // instead of straddling two.
    cairo_rectangle(cr, 0.5, 0.5, w - 1.0, h - 1.0);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0.0, 0.5, 0.0, h - 1.0);
    AddGrayStop(gradient, 0.0, 200);
    AddGrayStop(gradient, 0.4, 212);
    AddGrayStop(gradient, 0.7, 236);
    AddGrayStop(gradient, 1.0, 255);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_rectangle(cr, 0.5, 0.5, w - 1.0, h - 1.0);
    m_BorderPen.Stroke(cr, false);
}

void PWStatusBar::DrawText(cairo_t* cr, const PWStatusBarLayout& layout)
{
    if (m_DisplayedText.IsEmpty())
        return;
    m_Text.SetRotation(0.0);
    ApplyFontSize();
    // The middle of the text region, not of the bar. With LEDs 16, icons 15 and text 75 the total
    // is 106 and x is 37.5 + 16 = 53.5.
    double x = (layout.total - layout.leds - layout.icons) / 2.0 + layout.leds;
    m_Text.SetPosition(x, m_Thickness / 2.0);
    m_Text.Draw(cr);
}

void PWStatusBar::DrawItems(cairo_t* cr, int w, int h)
{
    double offset = 0.0;
    for (uint32_t i = 0; i < m_Leds.GetCount(); i++) {
        auto* item = static_cast<PWStatusBarItem*>(m_Leds.GetPtr(i));
        // Has to match what Measure got for the same item, although w and h are the surface's here
        // and the caller's area there; otherwise the cells no longer fill the measured total.
        int q = item->GetWidth(this, cr, w, h);
        cairo_save(cr);
        item->Draw(this, cr, w, h, offset + q / 2.0, h / 2.0);
        cairo_restore(cr);
        offset += q;
    }
    offset = 0.0;
    for (uint32_t i = 0; i < m_Icons.GetCount(); i++) {
        auto* item = static_cast<PWStatusBarItem*>(m_Icons.GetPtr(i));
        int q = item->GetWidth(this, cr, w, h);
        cairo_save(cr);
        // Icons are placed from the right end inwards, so index 0 is the rightmost. On a bar 106
        // long, a first icon 15 wide is centred at 98.5.
        item->Draw(this, cr, w, h, w - (offset + q / 2.0), h / 2.0);
        cairo_restore(cr);
        offset += q;
    }
}

void PWStatusBar::Draw(cairo_t* cr, int w, int h)
{
    // Whole device pixels whatever the caller's scale, but from where the
    // caller's origin lies: a GTK paint context carries the widget's offset
    // in its matrix, and a plain identity would draw at the toplevel's corner.
    cairo_matrix_t matrix;
    // Read before the matrix is replaced, because its translation is still needed afterwards.
    cairo_get_matrix(cr, &matrix);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, std::round(matrix.x0), std::round(matrix.y0));
    // A render that found no surface to draw into (a target not yet or no
    // longer usable) stays due: clearing it would leave the bar blank until
    // its next change.
    if (IsDirty() && Render(cr, w, h))
        m_Dirty = false;
    // Null after a failed render, in which case nothing is painted.
    if (m_Cached) {
        // Integer halves keep the image on whole pixels. A bar 106 long in an area 100 wide starts
        // at 50 - 53 = -3.
        cairo_set_source_surface(cr, m_Cached, w / 2 - m_CachedWidth / 2, 0);
        cairo_paint(cr);
    }
    cairo_restore(cr);
}

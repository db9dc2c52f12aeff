#pragma once
// The status strip the program draws itself over the dashboard view and in
// the title strip: one line of text in the middle (the status message, or a
// 12-hour clock when there is none), LEDs from the left end and indicator
// icons from the right end, over a grey-to-white gradient with a grey border.
//
// The whole bar is kept in one cached surface and rendered again only when
// something in it changed, because it is drawn on every repaint of the
// dashboard. Owners ask IsDirty to decide whether a repaint is needed at all.
//
// UI thread only: the bar, its items, its font and its cached surface belong
// to the thread that draws them.

#include <cairo.h>

#include <cstdint>
#include <functional>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgpen.h"
#include "pgraphics/pgtext.h"

class PWStatusBar;

// Local wall-clock milliseconds (PTimeGetLocalMs unless a test sets its own).
typedef std::function<uint64_t()> PWStatusBarClock;

class PWStatusBarItem {
public:
    virtual ~PWStatusBarItem() {}
    // The item's cell width along the bar; w and h are those of the surface
    // being drawn.
    virtual int GetWidth(PWStatusBar* bar, cairo_t* cr, int w, int h);
    // Draws the item around (cx, cy); the bar saves and restores cr around it.
    virtual void Draw(PWStatusBar* bar, cairo_t* cr, int w, int h, double cx, double cy);
    // An item that cannot tell always asks for a render.
    virtual bool IsDirty();
};

// A round lamp. With a transition time of 0 it shows its colour steadily;
// otherwise it fades between the colour and its grey in a cycle of
// 2 x transition + on + off milliseconds.
class PWStatusBarItemLed : public PWStatusBarItem {
public:
    PWStatusBarItemLed(const PGColor& onColor, uint32_t transitionMs, uint32_t onMs, uint32_t offMs);

    void SetColor(const PGColor& color);
    const PGColor& GetColor() const { return m_OnColor; }
    const PGColor& GetOffColor() const { return m_OffColor; }
    const PGColor& GetCurrentColor() const { return m_CurrentColor; }
    // Picks the colour of the present moment of the cycle; a change of any
    // of its four bytes marks the item dirty.
    void UpdateColor();
    void SetClock(PWStatusBarClock clock) { m_Clock = std::move(clock); }

    int GetWidth(PWStatusBar* bar, cairo_t* cr, int w, int h) override;
    void Draw(PWStatusBar* bar, cairo_t* cr, int w, int h, double cx, double cy) override;
    bool IsDirty() override;

private:
    PGColor m_OnColor;
    PGColor m_OffColor;
    PGColor m_CurrentColor;
    uint32_t m_TransitionMs;
    uint32_t m_OnMs;
    uint32_t m_OffMs;
    bool m_Dirty;
    PWStatusBarClock m_Clock;
};

// Icon kinds.
enum : uint32_t {
    PWICON_NONE = 0,
    PWICON_STOP = 1,    // grey square
    PWICON_PAUSE = 2,   // two grey bars
    PWICON_PLAY = 3,    // green triangle pointing right
    PWICON_RECORD = 4,  // red circle
};

class PWStatusBarItemIndicatorIcon : public PWStatusBarItem {
public:
    explicit PWStatusBarItemIndicatorIcon(uint32_t kind);

    uint32_t GetKind() const { return m_Kind; }
    void SetKind(uint32_t kind);

    int GetWidth(PWStatusBar* bar, cairo_t* cr, int w, int h) override;
    // Kinds outside PWICON_* draw nothing, like PWICON_NONE.
    void Draw(PWStatusBar* bar, cairo_t* cr, int w, int h, double cx, double cy) override;
    bool IsDirty() override { return m_Dirty; }

private:
    uint32_t m_Kind;
    bool m_Dirty;
};

// Lengths along the bar, in pixels, as Measure finds them.
struct PWStatusBarLayout {
    int text = 0;   // text region, 0 without text
    int leds = 0;   // sum of the LED widths
    int icons = 0;  // sum of the icon widths
    int total = 0;  // the bar's whole length
};

class PWStatusBar {
public:
    PWStatusBar();
    // Deletes every item and the cached surface.
    ~PWStatusBar();
    PWStatusBar(const PWStatusBar&) = delete;
    PWStatusBar& operator=(const PWStatusBar&) = delete;

    uint32_t GetThickness() const { return m_Thickness; }
    void SetThickness(uint32_t thickness);
    const PString& GetText() const { return m_StatusText; }
    // Only a different text (compared with case) marks the bar dirty.
    void SetText(const PString& text);

    // The bar takes ownership; the result is the item's index in its row,
    // or -1 for a null item (nothing is added).
    int AddLed(PWStatusBarItem* item);
    int AddIcon(PWStatusBarItem* item);
    void RemoveAllLeds();
    void RemoveAllIcons();
    uint32_t GetLedCount() const { return m_Leds.GetCount(); }
    uint32_t GetIconCount() const { return m_Icons.GetCount(); }
    // Null when index is out of range.
    PWStatusBarItem* GetLed(uint32_t index) const;
    PWStatusBarItem* GetIcon(uint32_t index) const;

    // Brings the displayed text up to date first (so the clock dirties the
    // bar once a minute); then the bar's own flag, or any LED's, or any
    // icon's.
    bool IsDirty();
    void SetDirty(bool dirty) { m_Dirty = dirty; }

    // Draws the bar at the top of a w x h area, centred across it (a bar
    // longer than the area starts left of it and is cut at both ends),
    // rendering the cached surface first when it is dirty.
    void Draw(cairo_t* cr, int w, int h);

    // The steps of Draw.
    PString ComposeText() const;
    void UpdateText();
    void ApplyFontSize();
    PWStatusBarLayout Measure(cairo_t* cr, int w, int h);
    // Renders the whole bar into the cached surface, made similar to cr's
    // target with colour content only; false when no surface could be made
    // (the bar is then rendered again at the next draw).
    bool Render(cairo_t* cr, int w, int h);
    void DrawBackground(cairo_t* cr, int w, int h);
    void DrawText(cairo_t* cr, const PWStatusBarLayout& layout);
    void DrawItems(cairo_t* cr, int w, int h);

    const PString& GetDisplayedText() const { return m_DisplayedText; }
    // The last rendering, null before the first; owned by the bar.
    cairo_surface_t* GetCachedSurface() const { return m_Cached; }
    int GetCachedWidth() const { return m_CachedWidth; }
    int GetCachedHeight() const { return m_CachedHeight; }
    void SetClock(PWStatusBarClock clock) { m_Clock = std::move(clock); }

private:
    static void DeleteItems(PArrayPointer& items);
    static PWStatusBarItem* ItemAt(const PArrayPointer& items, uint32_t index);

    uint32_t m_Thickness;
    int m_MinTextWidth;
    PString m_StatusText;
    PString m_DisplayedText;
    PGText m_Text;
    PGPen m_BorderPen;
    PArrayPointer m_Leds;
    PArrayPointer m_Icons;
    cairo_surface_t* m_Cached;
    int m_CachedWidth;
    int m_CachedHeight;
    bool m_Dirty;
    PWStatusBarClock m_Clock;
};

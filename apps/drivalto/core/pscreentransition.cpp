/*
 * Blends one cairo surface into another over a set time. Start takes references to both surfaces
 * and fixes the start and end times; Render then turns the clock into a progress from 0 to 1 and
 * passes it to the slide, fade or shutter drawing. The owner polls IsFinished, which drops the
 * surfaces once the time is up. Rendering after that paints plain black, so the owner must draw
 * the final picture itself from then on.
 */
#include "core/pscreentransition.h"

#include <algorithm>
#include <cmath>

#include "foundation/ptime.h"
#include "pgraphics/pggeometry.h"

namespace {

struct KindName {
    const PChar* name;
    int32_t kind;
};

const KindName kKinds[] = {
    {u"", PSCREEN_TRANSITION_UNKNOWN},
    {u"Unknown", PSCREEN_TRANSITION_UNKNOWN},
    {u"None", PSCREEN_TRANSITION_NONE},
    {u"SlideLeft", PSCREEN_TRANSITION_SLIDE_LEFT},
    {u"SlideRight", PSCREEN_TRANSITION_SLIDE_RIGHT},
    {u"SlideUp", PSCREEN_TRANSITION_SLIDE_UP},
    {u"SlideDown", PSCREEN_TRANSITION_SLIDE_DOWN},
    {u"CrossFade", PSCREEN_TRANSITION_CROSS_FADE},
    {u"SwapFade", PSCREEN_TRANSITION_SWAP_FADE},
    {u"FadeOut", PSCREEN_TRANSITION_FADE_OUT},
    {u"FadeIn", PSCREEN_TRANSITION_FADE_IN},
    {u"RoundShutter", PSCREEN_TRANSITION_ROUND_SHUTTER},
    {u"SquareShutter", PSCREEN_TRANSITION_SQUARE_SHUTTER},
};

// Covers whatever the current clip leaves open, which is how the shutter blackens just the part
// around its hole.
void PaintBlack(cairo_t* context, double alpha)
{
    cairo_set_source_rgba(context, 0.0, 0.0, 0.0, alpha);
    cairo_paint(context);
}

void PaintSurface(cairo_t* context, cairo_surface_t* surface, double alpha)
{
    cairo_set_source_surface(context, surface, 0.0, 0.0);
    if (alpha >= 1.0)
        cairo_paint(context);
    else
        cairo_paint_with_alpha(context, alpha);
}

// Fills the rectangle at (x, y) with the picture placed there.
void PlaceSurface(cairo_t* context, cairo_surface_t* surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The source is shifted along with the rectangle, so the picture itself moves. With the source
    // left at 0, 0 a moving window would pass over a still picture. The fill also clears the path,
    // so a second call starts afresh.
    cairo_set_source_surface(context, surface, x, y);
    cairo_rectangle(context, x, y, width, height);
    cairo_fill(context);
}

}  // namespace

// Compares without regard to case, first match wins: "slideleft" finds the left slide. A name not
// in the table gives the unknown kind, not an error.
int32_t LookupTransitionKind(const PString& name)
{
    for (const KindName& entry : kKinds) {
        if (name.CompareNoCase(entry.name) == 0)
            return entry.kind;
    }
    return PSCREEN_TRANSITION_UNKNOWN;
}

// An empty clock is replaced by the monotonic one, so later code calls m_Clock without a check.
PScreenTransition::PScreenTransition(Clock clock) : m_Clock(clock ? clock : PTimeGetMonotonicMs) {}

PScreenTransition::~PScreenTransition()
{
    ReleaseSurfaces();
}

// Takes its own references, so the caller may drop its own afterwards. It must hold them during
// the call, because the surfaces of an earlier run are released before the new ones are
// referenced. Either surface may be null. The result is always 0.
uint32_t PScreenTransition::Start(int32_t kind, uint32_t durationMs, cairo_surface_t* from, cairo_surface_t* to)
{
    ReleaseSurfaces();
    m_From = from ? cairo_surface_reference(from) : nullptr;
    m_To = to ? cairo_surface_reference(to) : nullptr;
    m_Kind = kind;
    m_Duration = std::min<uint32_t>(durationMs, kMaxDurationMs);
    // With both times at 0, IsFinished is true at its first call.
    if (kind == PSCREEN_TRANSITION_NONE) {
        m_StartTime = 0;
        m_EndTime = 0;
        m_Duration = 0;
    } else {
        m_StartTime = m_Clock();
        m_EndTime = m_StartTime + m_Duration;
    }
    return 0;
}

// More than a query: at the end it also releases the surfaces. The end time itself counts as
// finished, so a start at 1000 with a duration of 300 is running at 1299 and done at 1300.
bool PScreenTransition::IsFinished()
{
    if (m_Clock() < m_EndTime)
        return false;
    ReleaseSurfaces();
    return true;
}

double PScreenTransition::GetProgress() const
{
    // Held between the start and the end: an injected clock may run behind
    // the start, and a slide must never run backwards.
    uint64_t now = std::max(std::min(m_Clock(), m_EndTime), m_StartTime);
    // A duration of 0 gives 0 / 0 here, which is not a number; the test below turns that into a
    // progress of 1.
    double t = (static_cast<double>(now) - static_cast<double>(m_StartTime)) / m_Duration;
    // Eases out, fast at first and slow at the end: t = 0 gives cos(-90°) = 0, t = 0.5 gives
    // cos(-45°), about 0.71, and t = 1 gives cos(0°) = 1.
    double p = std::cos((t * 90.0 - 90.0) * M_PI / 180.0);
    if (!std::isfinite(p) || !std::isfinite(t))
        return 1.0;
    return p;
}

// Nulling the pointers lets this run repeatedly: the destructor after IsFinished must not drop the
// same reference twice.
void PScreenTransition::ReleaseSurfaces()
{
    if (m_From)
        cairo_surface_destroy(m_From);
    if (m_To)
        cairo_surface_destroy(m_To);
    m_From = nullptr;
    m_To = nullptr;
}

void PScreenTransition::Render(cairo_t* context, int32_t width, int32_t height)
{
    // An effect needs both surfaces. With just one, it is shown unblended whatever the kind; with
    // none, the view is black.
    if (m_From && m_To) {
        double p = GetProgress();
        cairo_save(context);
        // cairo_save does not cover the path, so one left by the caller would otherwise join the
        // rectangles and the shutter's clip.
        cairo_new_path(context);
        // The range tests rely on the kinds of a group having neighbouring values. A kind inserted
        // within a range lands in that group's default branch.
        if (m_Kind >= PSCREEN_TRANSITION_SLIDE_LEFT && m_Kind <= PSCREEN_TRANSITION_SLIDE_DOWN)
            RenderSlide(context, width, height, p);
        else if (m_Kind >= PSCREEN_TRANSITION_CROSS_FADE && m_Kind <= PSCREEN_TRANSITION_FADE_IN)
            RenderFade(context, p);
        else if (m_Kind == PSCREEN_TRANSITION_ROUND_SHUTTER || m_Kind == PSCREEN_TRANSITION_SQUARE_SHUTTER)
            RenderShutter(context, width, height, p);
        cairo_restore(context);
        return;
    }
    cairo_save(context);
    if (m_From || m_To)
        PaintSurface(context, m_From ? m_From : m_To, 1.0);
    else
        PaintBlack(context, 1.0);
    cairo_restore(context);
}

void PScreenTransition::RenderSlide(cairo_t* context, int32_t width, int32_t height, double p)
{
    int32_t dx = static_cast<int32_t>(p * width);
    int32_t dy = static_cast<int32_t>(p * height);
    switch (m_Kind) {
    case PSCREEN_TRANSITION_SLIDE_LEFT:
        PlaceSurface(context, m_From, -dx, 0, width, height);
        // Width 800 and p = 0.25 put the old picture at -200 and the new one at 600. Rounding the
        // new position down can overlap the old picture by a pixel but never leaves a gap: width
        // 101 at p = 0.5 gives 50, while the old one ends at 51.
        PlaceSurface(context, m_To, static_cast<int32_t>(width - p * width), 0, width, height);
        break;
    case PSCREEN_TRANSITION_SLIDE_RIGHT:
        PlaceSurface(context, m_From, dx, 0, width, height);
        PlaceSurface(context, m_To, dx - width, 0, width, height);
        break;
    case PSCREEN_TRANSITION_SLIDE_UP:
        PlaceSurface(context, m_From, 0, -dy, width, height);
        PlaceSurface(context, m_To, 0, static_cast<int32_t>(height - p * height), width, height);
        break;
    default:
        PlaceSurface(context, m_From, 0, dy, width, height);
        PlaceSurface(context, m_To, 0, dy - height, width, height);
        break;
    }
}

void PScreenTransition::RenderFade(cairo_t* context, double p)
{
    switch (m_Kind) {
    case PSCREEN_TRANSITION_CROSS_FADE:
        PaintSurface(context, m_From, 1.0 - p);
        PaintSurface(context, m_To, p);
        break;
    case PSCREEN_TRANSITION_SWAP_FADE:
        // Through black: out on the old picture, in on the new one.
        if (p <= 0.5) {
            // Black rises to full at p = 0.5, where the pictures change unseen, then falls again:
            // p = 0.25 and p = 0.75 both give 0.5. As p is eased, the change comes after a third
            // of the duration, not half.
            PaintSurface(context, m_From, 1.0);
            PaintBlack(context, 2.0 * p);
        } else {
            PaintSurface(context, m_To, 1.0);
            PaintBlack(context, 1.0 - 2.0 * (p - 0.5));
        }
        break;
    // Uses only the old picture, and the fade-in below only the new one, yet Render comes here
    // only when both are set.
    case PSCREEN_TRANSITION_FADE_OUT:
        PaintSurface(context, m_From, 1.0);
        PaintBlack(context, p);
        break;
    default:
        PaintSurface(context, m_To, 1.0);
        PaintBlack(context, 1.0 - p);
        break;
    }
}

void PScreenTransition::RenderShutter(cairo_t* context, int32_t width, int32_t height, double p)
{
    double s0 = m_Kind == PSCREEN_TRANSITION_ROUND_SHUTTER ? 0.66 : 0.5;
    // The hole shrinks from s0 to nothing at p = 0.5, where the pictures change, and then grows
    // back. The factor is a half-size: the square at p = 0.25 has f = 0.25, a hole 400 wide in a
    // view of 800. At 0.5 it fills the view.
    double f = p >= 0.5 ? s0 * 2.0 * (p - 0.5) : s0 * (1.0 - 2.0 * p);
    PaintSurface(context, p >= 0.5 ? m_To : m_From, 1.0);
    // The frame turns one way and the hole the other, so under the non-zero
    // rule the hole is left out of the path and stays uncovered.
    cairo_move_to(context, -1.0, -1.0);
    cairo_line_to(context, -1.0, height + 1.0);
    cairo_line_to(context, width + 1.0, height + 1.0);
    cairo_line_to(context, width + 1.0, -1.0);
    cairo_close_path(context);
    double cx = width / 2.0, cy = height / 2.0;
    double rx = f * width, ry = f * height;
    if (m_Kind == PSCREEN_TRANSITION_SQUARE_SHUTTER) {
        cairo_move_to(context, cx - rx, cy - ry);
        cairo_line_to(context, cx + rx, cy - ry);
        cairo_line_to(context, cx + rx, cy + ry);
        cairo_line_to(context, cx - rx, cy + ry);
        cairo_close_path(context);
    } else {
        // The ellipse has to turn the same way as the square above, against the frame, or the hole
        // would be covered too.
        PGAddEllipsePath(context, cx, cy, rx, ry);
    }
    // The fill rule applies to cairo_clip as well, so it must be set before it. Render's
    // cairo_restore undoes both the rule and the clip.
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    cairo_clip(context);
    PaintBlack(context, 1.0);
}

// Dashboards from downloaded skin sets hand file values to the drawing
// helpers. None of them may leave the context in cairo's error state (every
// later drawing would vanish) or make cairo loop for ever.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "canvas.h"
#include "pgraphics/pgbrush.h"
#include "pgraphics/pggeometry.h"
#include "pgraphics/pghatch.h"
#include "pgraphics/pgimage.h"
#include "pgraphics/pgpen.h"

namespace {

using pgtest::Canvas;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Besides values that are not finite, zero and a negative, the list holds extremes that are valid
// doubles but break in arithmetic: 1e300 squared overflows to infinity, and 1e-300 squared
// underflows to zero.
const double kHostile[] = {kNaN, kInf, -kInf, 0.0, -5.0, 1e-300, 1e300, -1e300};

PArrayFloat64 Values(std::initializer_list<double> values)
{
    PArrayFloat64 out;
    for (double v : values)
        out.Add(v);
    return out;
}

// One call pattern to try, with a name for the failure message. The second argument of draw is the
// value under test, which some steps ignore.
struct Step {
    std::string name;
    std::function<void(cairo_t*, double)> draw;
};

// Each step puts the value into different parameters, often several at once, and keeps the others
// ordinary so that the call is not refused for another reason. Steps may leave a path behind, as
// the test clears it after each call.
std::vector<Step> Steps()
{
    return {
        {"ellipse", [](cairo_t* cr, double v) { PGAddEllipsePath(cr, v, 5, v, v); }},
        {"svg arc radii", [](cairo_t* cr, double v) {
             // The SVG arc starts at the current point, so one has to exist before the call.
             cairo_move_to(cr, 1, 1);
             PGAddSvgArcPath(cr, v, v, v, true, true, 9, 9);
         }},
        {"svg arc end", [](cairo_t* cr, double v) {
             cairo_move_to(cr, 1, 1);
             PGAddSvgArcPath(cr, 5, 5, 0, false, true, v, v);
         }},
        {"elliptical arc radius", [](cairo_t* cr, double v) { PGAddEllipticalArcPath(cr, 5, 5, v, 3, 0, 1, false); }},
        {"elliptical arc ratio", [](cairo_t* cr, double v) {
             // fabs turns the negative entries into usable radii, which pairs huge and infinite
             // values with a second radius of 1e-300 for the most extreme ratios.
             PGAddEllipticalArcPath(cr, 5, 5, std::fabs(v), 1e-300, 0, 1, true);
         }},
        {"elliptical arc centre", [](cairo_t* cr, double v) { PGAddEllipticalArcPath(cr, v, v, 4, 3, 0, 1, false); }},
        {"elliptical arc angles", [](cairo_t* cr, double v) {
             // The opposite angle of 1e15 is about 1.6e14 turns away. Bringing the angles into
             // order one turn at a time would practically never finish, and the second call tries
             // the same in the negative direction.
             PGAddEllipticalArcPath(cr, 5, 5, 4, 3, v, 1e15, false);
             PGAddEllipticalArcPath(cr, 5, 5, 4, 3, 1e15, v, true);
         }},
        {"round rect", [](cairo_t* cr, double v) { PGAddRoundRectPath(cr, 1, 1, v, 8, v, v, false, 15); }},
        {"uniform round rect", [](cairo_t* cr, double v) { PGAddUniformRoundRectPath(cr, v, 1, 8, 8, v, true, 15); }},
        {"tapered dashes", [](cairo_t* cr, double v) {
             PGAddTaperedDashPath(cr, PGPoint(0, 0), PGPoint(v, 9), Values({v, 2}), Values({v, 1}), Values({1, v}));
         }},
        {"tapered segment", [](cairo_t* cr, double v) {
             PGAddTaperedSegmentPath(cr, PGPoint(0, 0), PGPoint(9, 9), v, 50, Values({v, 2, v}));
         }},
        {"pen width and dashes", [](cairo_t* cr, double v) {
             cairo_rectangle(cr, 1, 1, 8, 8);
             PGPen pen;
             pen.SetWidth(v);
             // cairo_set_dash puts the context into an error state when a length is negative or
             // when all are zero, so such entries must not reach it unchanged.
             pen.SetDashes(Values({v, 3, -1}), Values({2, v, -4}));
             pen.Stroke(cr, true);
             // The same pen is stroked again without uniform width, so both ways of handling the
             // width meet the value.
             pen.SetUniformWidth(false);
             pen.Stroke(cr, false);
         }},
        {"hatch scale", [](cairo_t* cr, double v) {
             cairo_rectangle(cr, 0, 0, 10, 10);
             PGBrush brush;
             brush.m_Style = PGBRUSH_STYLE_HATCH;
             brush.m_HatchScale = v;
             brush.Fill(cr, false);
         }},
        {"hatch kinds", [](cairo_t* cr, double) {
             // The nearest kinds outside 0 to 60 and both ends of int, where arithmetic on the
             // index could overflow.
             for (int kind : {-1, 61, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
                 cairo_rectangle(cr, 0, 0, 10, 10);
                 PGBrush brush;
                 brush.m_Style = PGBRUSH_STYLE_HATCH;
                 brush.m_HatchStyle = kind;
                 brush.Fill(cr, false);
             }
         }},
        {"hatch pattern as source", [](cairo_t* cr, double v) {
             cairo_pattern_t* pattern = PGHatchPattern(cr, 3, PGColor(), PGColor(255, 255, 255, 255), v);
             // Null is a proper answer to an unusable scale. A pattern that does come back has to
             // work as a source, which the paint below tries out.
             if (pattern != nullptr) {
                 cairo_save(cr);
                 cairo_set_source(cr, pattern);
                 cairo_paint(cr);
                 // Restoring drops the hatch as source, so later steps do not draw with it. The
                 // context's reference goes with it, and the destroy below gives up the caller's
                 // own.
                 cairo_restore(cr);
                 cairo_pattern_destroy(pattern);
             }
         }},
        {"image placeholder", [](cairo_t* cr, double v) { PGImage().Draw(cr, v, v, v, v, 255); }},
        {"marching ants", [](cairo_t* cr, double) {
             cairo_rectangle(cr, 1, 1, 8, 8);
             PGStrokeMarchingAnts(cr, PGColor(), PGColor(), 0, 0);
         }},
    };
}

TEST(PGHostileInput, EveryHelperLeavesTheContextUsable)
{
    // Under the identity, a stretched and a shrunken user space.
    const double scales[][2] = {{1, 1}, {3, 0.25}, {1e-3, 1e-3}};
    for (const auto& scale : scales) {
        Canvas canvas(200, 200);
        cairo_t* cr = canvas.cr();
        cairo_scale(cr, scale[0], scale[1]);
        // The steps share one context on purpose: whatever state one of them leaves behind meets
        // the next.
        for (const Step& step : Steps()) {
            for (double v : kHostile) {
                step.draw(cr, v);
                cairo_new_path(cr);
                // Checked after each single call because a cairo error stays in the context. The
                // first failure names the step and value responsible, and ASSERT stops there since
                // later checks would fail as well.
                ASSERT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS)
                    << step.name << " with " << v << " under scale " << scale[0] << ", " << scale[1];
            }
        }
        // The context still draws.
        cairo_identity_matrix(cr);
        // The source operator replaces what the steps painted, so the pixel read below shows the
        // new fill alone. With the identity matrix the rectangle covers device pixels 150 to 169.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_rectangle(cr, 150, 150, 20, 20);
        PGBrush brush;
        brush.SetColor(PGColor(0, 255, 0, 255));
        brush.Fill(cr, false);
        EXPECT_EQ(canvas.At(160, 160), 0xFF00FF00u);
    }
}

}  // namespace

/*
 * Turns a numbered hatch kind, two colours and a size factor into a repeating cairo pattern by
 * drawing one tile offscreen. PGHatchPattern checks the factor and passes at least 1 to
 * PGHatchBuildTile, which sizes the tile from the kKinds row, fills in a Tile and runs DrawRule;
 * factors below 1 are handled afterwards by a pattern matrix. DrawRule picks the drawing by kind
 * number, so the row order of kKinds, the case labels and the kind predicates must stay in step.
 * The rules work in tile pixels and let shapes run over the edges, where the surface cuts them
 * off. A failure on the way gives null, and a pattern that is returned belongs to the caller.
 */
#include "pgraphics/pghatch.h"

#include <cairo.h>

#include <cmath>
#include <utility>

#include "pgraphics/pgimage.h"

namespace {

// One row per kind, found by using the kind number as the index. Inserting or moving a row shifts
// the numbers that DrawRule, IsSmooth, HasSwappedColours and PGHatchTileContext test for.
struct HatchKind {
    const PChar* name;
    double width;      // tile size and line width in device pixels at factor 1
    double height;
    // Multiplied by the factor without truncation, unlike the tile size: at 1.5 a width of 1
    // becomes 1.5 while a 7-pixel tile becomes 10.
    double lineWidth;
};

// 24/25 and 48 are the doubles of 7 x 0.7 and 9 x 0.6, just below 4.9 and
// 5.4, so a factor of 10 truncates them to 48 and 53 pixels.
const HatchKind kKinds[PGHATCH_KIND_COUNT] = {
    {u"Horizontal", 7, 7, 1},
    {u"Vertical", 7, 7, 1},
    {u"Forward Diagonal", 8, 8, 1},
    {u"Backward Diagonal", 8, 8, 1},
    {u"Cross", 9, 9, 1},
    {u"Diagonal Cross", 7, 7, 1},
    {u"05 Percent", 8, 8, 1},
    {u"10 Percent", 8, 4, 1},
    {u"20 Percent", 4, 4, 1},
    {u"25 Percent", 4, 2, 1},
    {u"30 Percent", 4, 4, 1},
    {u"40 Percent", 8, 8, 1},
    {u"50 Percent", 2, 2, 1},
    {u"60 Percent", 4, 4, 1},
    {u"70 Percent", 4, 2, 1},
    {u"75 Percent", 4, 4, 1},
    {u"80 Percent", 8, 4, 1},
    {u"90 Percent", 8, 8, 1},
    {u"Light Downward Diagonal", 4, 4, 1},
    {u"Light Upward Diagonal", 4, 4, 1},
    {u"Dark Downward Diagonal", 4, 4, 1},
    {u"Dark Upward Diagonal", 4, 4, 1},
    {u"Wide Downward Diagonal", 8, 8, 2},
    {u"Wide Upward Diagonal", 8, 8, 2},
    {u"Light Vertical", 4.8999999999999995, 4.8999999999999995, 1},
    {u"Light Horizontal", 4.8999999999999995, 4.8999999999999995, 1},
    {u"Narrow Vertical", 2, 2, 1},
    {u"Narrow Horizontal", 2, 2, 1},
    {u"Dark Vertical", 4.2, 4.2, 2},
    {u"Dark Horizontal", 4.2, 4.2, 2},
    {u"Dashed Downward Diagonal", 4, 8, 1},
    {u"Dashed Upward Diagonal", 4, 8, 1},
    {u"Dashed Horizontal", 8, 8, 1},
    {u"Dashed Vertical", 8, 8, 1},
    {u"Small Confetti", 8, 8, 1},
    {u"Large Confetti", 8, 8, 1},
    {u"Zig Zag", 8, 4, 1},
    {u"Wave", 9, 4.5, 1},
    {u"Diagonal Brick", 7, 7, 1},
    {u"Horizontal Brick", 8, 8, 1},
    {u"Weave", 8, 8, 1},
    {u"Plaid", 8, 8, 1},
    {u"Divot", 9, 9, 1},
    {u"Dotted Grid", 8, 8, 1},
    {u"Dotted Diamond", 8, 8, 1},
    {u"Shingle", 8, 6, 1},
    {u"Trellis", 4, 4, 1},
    {u"Sphere", 9, 9, 1},
    {u"Small Grid", 5.3999999999999995, 5.3999999999999995, 1},
    {u"Small CheckerBoard", 4, 4, 1},
    {u"Large CheckerBoard", 8, 8, 1},
    {u"Outlined Diamond", 8, 8, 1},
    {u"Solid Diamond", 8, 8, 1},
    {u"Honeycomb", 12, 7, 1},
    {u"Mesh Round", 15, 8, 1},
    {u"Carbon Fiber 1", 4, 4, 1},
    {u"Carbon Fiber 2", 4, 4, 1},
    {u"Carbon Fiber 3", 4, 4, 1},
    {u"Carbon Fiber 4", 4, 4, 1},
    {u"Carbon Fiber 5", 6, 6, 1},
    {u"Carbon Fiber 6", 4, 4, 1},
};

// Below this factor the pattern matrix (1/s) no longer fits pixman's 16.16
// fixed point and every fill with the pattern fails.
constexpr double kSmallestFactor = 1.0 / 32767.0;

// These constants stop after ten or eleven digits, so an arc from -kHalfPi to kHalfPi falls about
// 6e-10 radians short of half a turn. Filling closes it with a chord, which hides the difference.
constexpr double kHalfPi = 1.5707963265;
constexpr double kPi = 3.141592653;
constexpr double kQuarterPi = 0.78539816325;

// Guards the kKinds lookups. The kind is signed, so both ends need testing.
bool IsValidKind(int kind)
{
    return kind >= 0 && kind < PGHATCH_KIND_COUNT;
}

// The kinds DrawRule has no case label for; they reach DrawCarbonFibre through its default branch.
bool IsCarbonFibre(int kind)
{
    return kind >= 55 && kind <= 60;
}

// Kinds that keep cairo's antialiasing. In the others a pixel is either painted or not, which
// keeps small dot and line tiles crisp.
bool IsSmooth(int kind)
{
    return kind == 2 || kind == 3 || kind == 5 || kind == 53 || kind == 54 || IsCarbonFibre(kind);
}

// Kinds drawn as the negative of another kind's rule: 13 uses the rule of 10, and 14 to 17 use the
// dot screen of 9, 8, 7 and 6 with the same tile sizes. Kind 9 sets 2 of 8 pixels at factor 1, so
// kind 14 leaves 6 of 8 in the caller's fore colour. Kind 46 has a rule of its own, written for
// exchanged colours.
bool HasSwappedColours(int kind)
{
    return (kind >= 13 && kind <= 17) || kind == 46;
}

// What a rule draws with.
struct Tile {
    cairo_t* cr;
    cairo_surface_t* surface;
    int kind;
    // Already exchanged for the swapped kinds, so a rule's fore may be the caller's back.
    PGColor fore;
    PGColor back;
    double T;  // tile width in whole pixels
    double H;  // tile height in whole pixels
    double L;  // line width
    // For an even T this is a pixel centre: T = 8 gives 4.5, and a line one pixel wide covers
    // exactly column 4. For an odd T it falls on a pixel edge, as 7 gives 4.
    double c;  // (T + 1) / 2
    // The factor the tile was enlarged by, never below 1. It is also the side of one cell in the
    // dot and stair rules.
    double s;  // size factor

    // Leaves back as the source, so a rule must choose its colour again before drawing the
    // foreground.
    void Background(double w, double h) const { PGHatchFillBackground(cr, back, w, h); }
    void UseFore() const
    {
        fore.SetCairoSource(cr);
        cairo_set_line_width(cr, L);
    }
    void UseBack() const
    {
        back.SetCairoSource(cr);
        cairo_set_line_width(cr, L);
    }
    // Only adds a separate subpath; nothing shows until the caller strokes, so several lines can
    // share one stroke.
    void Line(double x1, double y1, double x2, double y2) const
    {
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
    }
    // A single length serves for both dash and gap. It stays set on the context for later strokes,
    // and cairo copies the array, so pointing at the parameter is fine.
    void Dash(double length) const { cairo_set_dash(cr, &length, 1, 0.0); }
    // The standard start of a line rule: background, then fore colour.
    void BeginLines() const
    {
        // Fills T by T, which is enough only where the tile is no higher than wide. Taller tiles
        // call Background with H themselves, or their lower part would stay transparent.
        Background(T, T);
        UseFore();
    }
    // A half disc filled on its own.
    void HalfDisc(double x, double y, double r, double a1, double a2) const
    {
        // Without this, cairo_arc would draw a line from a pending current point to the start of
        // the arc.
        cairo_new_path(cr);
        cairo_arc(cr, x, y, r, a1, a2);
        cairo_fill(cr);
    }
    // The four half discs of the sphere and 40 % kinds, in the current
    // source.
    void FourHalfDiscs(double r) const
    {
        // The centres are the midpoints of the four edges and each half faces inwards. When the
        // tile repeats, the left and right halves meet as one disc, and so do the top and bottom
        // ones.
        HalfDisc(0, T / 2, r, -kHalfPi, kHalfPi);
        HalfDisc(T / 2, 0, r, 0, kPi);
        HalfDisc(T / 2, T, r, -kPi, 0);
        // The end angle is below the start, so cairo_arc adds a full turn to it and sweeps through
        // the left side, the half inside the tile.
        HalfDisc(T, T / 2, r, kHalfPi, -kHalfPi);
    }
    void SolidCell(double x, double y, double w, double h, const PGColor& color) const
    {
        color.SetCairoSource(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    }
    // The gradient runs from (x0, y0) to (x1, y1) in tile coordinates, independently of the
    // rectangle, so a cell can show a slanted shading or only part of the ramp. Beyond the two
    // points cairo continues the end colours.
    void GradientCell(double x, double y, double w, double h, double x0, double y0, const PGColor& c0, double x1,
                      double y1, const PGColor& c1) const
    {
        cairo_pattern_t* gradient = cairo_pattern_create_linear(x0, y0, x1, y1);
        AddStop(gradient, 0.0, c0);
        AddStop(gradient, 1.0, c1);
        cairo_set_source(cr, gradient);
        // The context holds its own reference from cairo_set_source on, so the local one can go
        // before the fill.
        cairo_pattern_destroy(gradient);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    }
    static void AddStop(cairo_pattern_t* gradient, double offset, const PGColor& color)
    {
        // One 255th, which brings channels of 0 to 255 into cairo's 0 to 1: 128 becomes about
        // 0.502.
        const double k = 0.00392156862745098;
        cairo_pattern_add_color_stop_rgba(gradient, offset, color.m_Red * k, color.m_Green * k, color.m_Blue * k,
                                          color.m_Alpha * k);
    }
    PGColor Tone(double t) const { return PGColorInterpolate(t, back, fore); }
};

// The 2s x 2s checker of the 40 % and plaid kinds as a repeating pattern,
// or null.
cairo_pattern_t* CheckerPattern(const Tile& t)
{
    // The surface is cut to whole pixels while the squares keep the exact factor: at 2.3 the size
    // is 4.6, the surface 4 pixels and the first square 2.3.
    double size = 2 * t.s;
    cairo_surface_t* surface = cairo_surface_create_similar(t.surface, CAIRO_CONTENT_COLOR_ALPHA,
                                                            static_cast<int>(size), static_cast<int>(size));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Uses the tile's own kind, so the checker gets the same antialiasing setting as the tile it
    // fills.
    cairo_t* cr = PGHatchTileContext(surface, t.kind);
    PGHatchFillBackground(cr, t.back, size, size);
    t.fore.SetCairoSource(cr);
    cairo_rectangle(cr, 0, 0, t.s, t.s);
    // The last two arguments are width and height, so this square runs past the surface and is cut
    // there: at s = 2 it starts at 2 and only pixels 2 and 3 remain.
    cairo_rectangle(cr, t.s, t.s, size, size);
    cairo_fill(cr);
    // A cairo context keeps its first error, so one look at the end covers all the drawing above.
    // It has to come before the context is destroyed.
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_pattern_t* pattern = ok ? cairo_pattern_create_for_surface(surface) : nullptr;
    // The pattern keeps the surface alive through its own reference; on failure this frees it.
    cairo_surface_destroy(surface);
    if (pattern != nullptr)
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    return pattern;
}

// Draws into a group with the ADD operator, so antialiased edges of neighbouring cells sum up: two
// half covers give 0.5 + 0.5 = 1, where normal painting gives 0.75 and a visible seam. This relies
// on the cells of kinds 55 to 59 tiling the area without overlap, because overlapping colours
// would add up too.
void DrawCarbonFibre(const Tile& t)
{
    cairo_t* cr = t.cr;
    double W = t.T, H = t.H;
    const PGColor& fore = t.fore;
    const PGColor& back = t.back;
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    switch (t.kind) {
    case 55: {
        PGColor a = t.Tone(0.51111), b = t.Tone(0.88888);
        // The motif is an upright cell of W/4 by H/2 with a flat one of W/2 by H/4 to its right,
        // stepping down the diagonal. The last three offsets are earlier steps moved by a whole
        // tile, supplying what was cut off at the edges; together they cover each of the 4 by 4
        // quarter cells once.
        const double offsets[7][2] = {{0, 0},           {W / 4, H / 4},  {W / 2, H / 2},    {3 * W / 4, 3 * H / 4},
                                      {3 * W / 4, -H / 4}, {-W / 2, H / 2}, {-W / 4, 3 * H / 4}};
        for (const auto& o : offsets) {
            double x = o[0], y = o[1];
            t.GradientCell(x, y, W / 4, H / 2, x, y, a, x, y + H / 2, fore);
            t.GradientCell(x + W / 4, y, W / 2, H / 4, x + W / 4, y, back, x + 3 * W / 4, y + H / 2, b);
        }
        break;
    }
    case 56: {
        PGColor a = t.Tone(0.08), b = t.Tone(0.92);
        // The right half repeats the left one shifted by half a tile. It needs two copies, at -H/2
        // and H/2, to fill the full height.
        const double offsets[3][2] = {{0, 0}, {W / 2, -H / 2}, {W / 2, H / 2}};
        for (const auto& o : offsets) {
            double x = o[0], y = o[1];
            t.GradientCell(x, y, W / 4, H, x, y, b, x, y + H, back);
            t.GradientCell(x + W / 4, y, W / 4, H, x + W / 4, y, fore, x + W / 2, y + H, a);
        }
        break;
    }
    case 57: {
        PGColor a = t.Tone(0.4263), b = t.Tone(0.16443);
        // Left and right colour of each quarter-height row. The third and fourth rows are the
        // first two with their sides exchanged.
        const PGColor* rows[4][2] = {{&fore, &back}, {&a, &b}, {&back, &fore}, {&b, &a}};
        for (int row = 0; row < 4; row++) {
            t.SolidCell(0, row * H / 4, W / 2, H / 4, *rows[row][0]);
            t.SolidCell(W / 2, row * H / 4, W / 2, H / 4, *rows[row][1]);
        }
        break;
    }
    case 58: {
        PGColor a = t.Tone(0.44347), b = t.Tone(0.5826);
        const double offsets[3][2] = {{0, 0}, {W / 2, -H / 2}, {W / 2, H / 2}};
        for (const auto& o : offsets) {
            double x = o[0], y = o[1];
            t.GradientCell(x, y, W / 2, H / 2, x, y + H / 2, b, x + W / 2, y, fore);
            t.GradientCell(x, y + H / 2, W / 2, H / 2, x, y + H, back, x + W / 2, y + H / 2, a);
        }
        break;
    }
    case 59: {
        PGColor a = t.Tone(0.51851), b = t.Tone(0.15);
        // Counted in sixths, a row holds three of gradient, one of back and two of the tone b, and
        // each row starts one sixth further left than the one above. Copies a tile to the right
        // fill what leaves on the left.
        const double offsets[9][2] = {{0, 0},          {-W / 6, H / 6},    {-W / 3, H / 3},
                                      {-W / 2, H / 2}, {5 * W / 6, H / 6}, {2 * W / 3, H / 3},
                                      {W / 2, H / 2},  {W / 3, 2 * H / 3}, {W / 6, 5 * H / 6}};
        for (const auto& o : offsets) {
            double x = o[0], y = o[1];
            t.GradientCell(x, y, W / 2, H / 6, x, y, fore, x + W / 2, y, a);
            t.SolidCell(x + W / 2, y, W / 6, H / 6, back);
        }
        // The remaining two sixths of each row. The last row needs two copies, at -W/6 and 5W/6,
        // because its cell crosses the tile edge.
        const double cells[7][2] = {{2 * W / 3, 0},     {W / 2, H / 6},         {W / 3, H / 3},
                                    {W / 6, H / 2},     {0, 2 * H / 3},         {-W / 6, 5 * H / 6},
                                    {5 * W / 6, 5 * H / 6}};
        for (const auto& o : cells)
            t.SolidCell(o[0], o[1], W / 3, H / 6, b);
        break;
    }
    default: {  // 60
        back.SetCairoSource(cr);
        cairo_paint(cr);
        // Points pass through these steps in reverse: centre to origin, an eighth turn
        // counter-clockwise on screen, and back. The upright band then runs from top left to
        // bottom right.
        cairo_translate(cr, W / 2, H / 2);
        cairo_rotate(cr, -kQuarterPi);
        cairo_translate(cr, -W / 2, -H / 2);
        // ADD is still in force, so the band's colours are added to the back colour painted
        // before, not put in its place.
        t.GradientCell(W / 4, 0, W / 2, H, W / 2, 0, fore, W / 2, H, back);
        break;
    }
    }
    // Popping the group also restores the state saved when it was pushed, so the paint below uses
    // the normal operator and no rotation.
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

// Draws the kind's rule into the tile; false when a part of it could not be
// made.
bool DrawRule(const Tile& t)
{
    cairo_t* cr = t.cr;
    const double T = t.T, H = t.H, c = t.c, s = t.s;
    // The cases name every kind from 0 to 54. Only the two that use CheckerPattern can return
    // false; other failures show up in the context's status, which PGHatchBuildTile reads.
    switch (t.kind) {
    case 0:
    case 25:
    case 27:
    case 29:  // horizontal lines
        t.BeginLines();
        t.Line(0, T / 2, T + 0.5, (T + 1) / 2);
        cairo_stroke(cr);
        break;
    case 1:
    case 24:
    case 26:
    case 28:  // vertical lines
        t.BeginLines();
        t.Line(c, 0.5, c, T + 0.5);
        cairo_stroke(cr);
        break;
    case 2:
        t.BeginLines();
        // Two short parallels instead of one corner-to-corner line: the one that leaves at (T/2,
        // T) is taken up by the next tile at (T/2, 0), so the lines run on across tiles.
        t.Line(0, T / 2, T / 2, T);
        t.Line(T / 2, 0, T, T / 2);
        cairo_stroke(cr);
        break;
    case 3:
        t.BeginLines();
        t.Line(T / 2, 0, 0, T / 2);
        t.Line(T, T / 2, T / 2, T);
        cairo_stroke(cr);
        break;
    case 4:
    case 43:
    case 48:  // grid
        t.BeginLines();
        if (t.kind == 43)
            t.Dash(s);
        t.Line(0.5, c, T + 0.5, c);
        t.Line(c, 0.5, c, T + 0.5);
        cairo_stroke(cr);
        break;
    case 5:
        t.BeginLines();
        t.Line(0, 0, T, T);
        t.Line(T, 0, 0, T);
        cairo_stroke(cr);
        break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 14:
    case 15:
    case 16:
    case 17:  // dot screens
        t.Background(T, H);
        t.UseFore();
        // Two staggered dots remain in the tile. The rectangles at y = H and x = T start on the
        // far edges and fall outside it.
        cairo_rectangle(cr, 0, H / 2, s, s);
        cairo_rectangle(cr, T / 2, 0, s, s);
        cairo_rectangle(cr, T / 2, H, s, s);
        cairo_rectangle(cr, T, H / 2, s, s);
        cairo_fill(cr);
        break;
    case 10:
    case 13:
    case 44:
    case 51:  // diamonds
        t.BeginLines();
        t.Line(0.5, 0.5, T + 0.5, T + 0.5);
        t.Line(T + 0.5, 0.5, 0.5, T + 0.5);
        cairo_stroke(cr);
        if (t.kind == 44) {
            // Vertical cuts in the back colour turn the diagonals into dots.
            t.UseBack();
            // Ends after at most five cuts, since s is at least 1 and T is at most 8s for this
            // kind.
            for (double x = 0; x <= T; x += 2 * s)
                t.Line(x, 0, x, T);
            cairo_stroke(cr);
        }
        break;
    case 11: {  // 40 %
        cairo_pattern_t* checker = CheckerPattern(t);
        if (checker == nullptr)
            return false;
        cairo_set_source(cr, checker);
        cairo_pattern_destroy(checker);
        cairo_rectangle(cr, 0, 0, T, T);
        cairo_fill(cr);
        t.back.SetCairoSource(cr);
        // The factor makes each full disc of radius r a twentieth of the tile, so the four halves
        // take back a tenth of it. For T = 8 the radius is about 1.009.
        t.FourHalfDiscs(std::sqrt(T * T * 10 * 0.001591549431217746));
        break;
    }
    case 12:
    case 49:
    case 50:  // checkerboards
        t.Background(T, T);
        t.UseFore();
        cairo_rectangle(cr, 0, 0, T / 2, T / 2);
        cairo_rectangle(cr, T / 2, T / 2, T, T);
        cairo_fill(cr);
        break;
    case 18:
    case 22:  // downward diagonals
        t.BeginLines();
        t.Line(0.5, c, c, T + 0.5);
        t.Line(c, 0.5, T + 0.5, c);
        cairo_stroke(cr);
        break;
    case 19:
    case 23:  // upward diagonals
        t.BeginLines();
        t.Line(c, 0.5, 0.5, c);
        t.Line(T + 0.5, c, c, T + 0.5);
        cairo_stroke(cr);
        break;
    case 20:
        t.BeginLines();
        // Each row is two cells wide and moves one cell to the right. The fourth would cover cells
        // 3 and 4, so it is split into cell 3 and cell 0. Kind 21 below is the mirrored stair,
        // split in its second row.
        cairo_rectangle(cr, 0, 0, 2 * s, s);
        cairo_rectangle(cr, s, s, 2 * s, s);
        cairo_rectangle(cr, 2 * s, 2 * s, 2 * s, s);
        cairo_rectangle(cr, 0, 3 * s, s, s);
        cairo_rectangle(cr, 3 * s, 3 * s, s, s);
        cairo_fill(cr);
        break;
    case 21:
        t.BeginLines();
        cairo_rectangle(cr, s, 3 * s, 2 * s, s);
        cairo_rectangle(cr, 2 * s, 2 * s, 2 * s, s);
        cairo_rectangle(cr, 3 * s, s, s, s);
        cairo_rectangle(cr, 0, s, s, s);
        cairo_rectangle(cr, 0, 0, 2 * s, s);
        cairo_fill(cr);
        break;
    case 30:
        // The tile is twice as high as wide and the line stays in the upper square; the empty
        // lower half makes the gaps between dashes.
        t.Background(T, H);
        t.UseFore();
        t.Line(0.5, 0.5, T, T - 0.5);
        cairo_stroke(cr);
        break;
    case 31:
        t.Background(T, H);
        t.UseFore();
        t.Line(T + 0.5, 0.5, 0.5, T + 0.5);
        cairo_stroke(cr);
        break;
    case 32: {
        t.Background(T, H);
        t.UseFore();
        // Half the nominal tile. At factor 1 one dash lies at y = 2.5 on the left and the other at
        // y = 6.5 on the right, so the rows alternate.
        double d = 4 * s;
        t.Line(0, (d + 1) / 2, d, (d + 1) / 2);
        t.Line(T - d + 0.5, H - d / 2 + 0.5, T, H - d / 2 + 0.5);
        cairo_stroke(cr);
        break;
    }
    case 33: {
        t.Background(T, H);
        t.UseFore();
        double d = 4 * s;
        t.Line((d + 1) / 2, 0, (d + 1) / 2, d - 0.5);
        t.Line(T - d / 2 + 0.5, H - d + 0.5, T - d / 2 + 0.5, H);
        cairo_stroke(cr);
        break;
    }
    case 34:
    case 35: {  // confetti
        double q = t.kind == 34 ? s : 1.5 * s;
        t.BeginLines();
        // Positions in eighths of the tile, with one piece in each eighth row and each eighth
        // column, which keeps the scatter even. Changing a single entry breaks that.
        const double at[8][2] = {{0, 0},          {T / 8, T / 4},         {3 * T / 8, T / 2},
                                 {T / 4, 3 * T / 4}, {T / 2, T / 8},      {3 * T / 4, 3 * T / 8},
                                 {7 * T / 8, 5 * T / 8}, {5 * T / 8, 7 * T / 8}};
        for (const auto& p : at)
            cairo_rectangle(cr, p[0], p[1], q, q);
        cairo_fill(cr);
        break;
    }
    case 36:  // the tile is only H high, so a V remains of the cross
        t.BeginLines();
        t.Line(0.5, 0.5, T + 0.5, T + 0.5);
        t.Line(T - 0.5, 0.5, 0.5, T + 0.5);
        cairo_stroke(cr);
        break;
    case 37:
        t.Background(T, H);
        t.UseFore();
        // Two curves meeting near the middle of the tile, the first pulled down towards H and the
        // second up towards the top edge. At factor 1 the height of 4.5 is cut to 4 and they meet
        // at (5, 2.5).
        cairo_move_to(cr, 1.5, 1.5);
        cairo_curve_to(cr, 1.5, 1.5, T / 4 + 0.5, H + 0.5, (T + 1) / 2, (H + 1) / 2);
        cairo_curve_to(cr, (T + 1) / 2, (H + 1) / 2, 3 * T / 4 + 0.5, 0.5, T - 0.5, H - 0.5);
        cairo_stroke(cr);
        break;
    case 38:
        t.BeginLines();
        cairo_rectangle(cr, 0, 0, s, s);
        cairo_fill(cr);
        t.Line(0.5, T + 0.5, T + 0.5, 0.5);
        t.Line(c, c, T + 0.5, T + 0.5);
        cairo_stroke(cr);
        break;
    case 39:
        t.BeginLines();
        // Two courses: the upright joint is at the left edge in the upper one and at the middle in
        // the lower one, which offsets the bricks by half a tile.
        cairo_move_to(cr, T + 0.5, 0.5);
        cairo_line_to(cr, 0.5, 0.5);
        cairo_line_to(cr, 0.5, c);
        cairo_line_to(cr, T + 0.5, c);
        t.Line(c, c, c, T + 0.5);
        cairo_stroke(cr);
        break;
    case 40:
        t.BeginLines();
        t.Dash(s / 2);
        cairo_move_to(cr, 0.5, c);
        cairo_line_to(cr, c, 0.5);
        cairo_line_to(cr, T + 0.5, c);
        t.Line(3 * T / 4 + 0.5, T / 4 + 0.5, 0.5, T + 0.5);
        t.Line(0.5, 0.5, T / 4 + 0.5, T / 4 + 0.5);
        t.Line(T / 4 + 0.5, 3 * T / 4 + 0.5, c, T + 0.5);
        t.Line(T + 0.5, T + 0.5, c, c);
        cairo_stroke(cr);
        break;
    case 41: {  // plaid
        cairo_pattern_t* checker = CheckerPattern(t);
        if (checker == nullptr)
            return false;
        cairo_set_source(cr, checker);
        cairo_pattern_destroy(checker);
        // The checker fills only the upper half; the lower half is one solid block of each colour.
        cairo_rectangle(cr, 0, 0, T, T / 2);
        cairo_fill(cr);
        t.SolidCell(0, T / 2, T / 2, T / 2, t.fore);
        t.SolidCell(T / 2, T / 2, T / 2, T / 2, t.back);
        break;
    }
    case 42: {  // divot: the offsets in pixels are not scaled
        t.BeginLines();
        double p = T / 8 + 0.5;
        // The first three cells form an arrowhead pointing right, the last three one pointing
        // left.
        const double at[6][2] = {{p, p}, {p + 1, p + 1}, {p, p + 2}, {p + 5, p + 6}, {p + 4, p + 5}, {p + 5, p + 4}};
        for (const auto& o : at)
            cairo_rectangle(cr, o[0], o[1], s, s);
        cairo_fill(cr);
        break;
    }
    case 45:
        t.BeginLines();
        t.Dash(s);
        cairo_move_to(cr, 0.5, 0.5);
        cairo_line_to(cr, T / 4 + 0.5, T / 4 + 0.5);
        cairo_curve_to(cr, T / 4 + 0.5, T / 4 + 0.5, c, c, 3 * T / 4 + 0.5, T / 4 + 0.5);
        cairo_line_to(cr, T + 0.5, 0.5);
        // The arc joins on with a straight line from the current point, along the diagonal to its
        // start. Its lower end lies below the tile, which is only 6 high for a width of 8, and is
        // cut off.
        cairo_arc(cr, 0.5, T + 0.5, T, -kQuarterPi, 0);
        cairo_stroke(cr);
        break;
    case 46:  // trellis (colours already exchanged)
        t.BeginLines();
        // The source here is the caller's back colour: at factor 1 these cells take 4 of 16 pixels
        // and the other 12 show the caller's fore.
        cairo_rectangle(cr, 0, T / 4, T / 2, T / 4);
        cairo_rectangle(cr, T / 2, 3 * T / 4, T / 2, T / 4);
        cairo_fill(cr);
        break;
    case 47: {  // sphere
        double r = T / 4 + 0.5;
        t.BeginLines();
        t.FourHalfDiscs(r);
        // The highlights lie on top of the discs, so they have to be drawn after them.
        t.UseBack();
        t.Line(T - 1, T / 2 - r / 2 + 0.5, T - r / 2 + 0.5, T / 2 - r / 2 + 0.5);
        t.Line(T / 2 - r / 4, T - r / 2, T / 2 + r / 4 - 1, T - r / 2);
        cairo_stroke(cr);
        break;
    }
    case 52:  // solid diamond
        // Two triangles pointing inwards from the left and right edges. Repeated, they meet across
        // the tile edge as a diamond.
        t.BeginLines();
        cairo_move_to(cr, -0.5, 0.5);
        cairo_line_to(cr, T / 2 - 0.5, (H + 1) / 2);
        cairo_line_to(cr, 0, H);
        cairo_close_path(cr);
        cairo_move_to(cr, T, 0.5);
        cairo_line_to(cr, (T + 1) / 2, H / 2);
        cairo_line_to(cr, T, H);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case 53: {  // honeycomb
        // At factor 1 the tile is 12 by 7, giving u = 8, k = 2 and m = 3.5: a hexagon from x = 2
        // to 10 with its flat sides on the top and bottom edges. The strokes to k + W and to 0
        // link it to its neighbours.
        double W = T, u = 2 * W / 3, k = (W - u) / 2, m = H / 2;
        t.Background(W, H);
        t.UseFore();
        cairo_move_to(cr, k + u, m);
        cairo_line_to(cr, k + 3 * u / 4, 0);
        cairo_line_to(cr, k + u / 4, 0);
        cairo_line_to(cr, k, m);
        cairo_line_to(cr, k + u / 4, H);
        cairo_line_to(cr, k + 3 * u / 4, H);
        cairo_line_to(cr, k + u, m);
        cairo_line_to(cr, k + W, m);
        t.Line(k, m, 0, m);
        cairo_stroke(cr);
        break;
    }
    case 54: {  // mesh: fore everywhere but round holes
        double W = T, r = 0.4 * H;
        t.Background(T, T);
        // The rectangle runs clockwise and the circles counter-clockwise, so under the winding
        // rule they cancel to zero inside the circles and the clip leaves holes there. Drawing
        // both in the same direction would fill the holes.
        cairo_rectangle(cr, 0, 0, W, H);
        const double centres[5][2] = {{W / 2, H / 2}, {0, 0}, {W, 0}, {0, H}, {W, H}};
        for (const auto& o : centres) {
            // Without a new subpath, a line would join each circle to the end of the previous
            // figure and distort the clip.
            cairo_new_sub_path(cr);
            cairo_arc_negative(cr, o[0], o[1], r, 3.141592653589793, -3.141592653589793);
        }
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
        t.fore.SetCairoSource(cr);
        cairo_paint(cr);
        break;
    }
    default:
        DrawCarbonFibre(t);
        break;
    }
    return true;
}

}  // namespace

// Points into the constant table, so the caller must not free it. A kind out of range gives null.
const PChar* PGHatchKindName(int kind)
{
    return IsValidKind(kind) ? kKinds[kind].name : nullptr;
}

// The caller owns the context. Tile and checker are both drawn through it, so settings that depend
// on the kind belong here.
cairo_t* PGHatchTileContext(cairo_surface_t* tile, int kind)
{
    cairo_t* cr = cairo_create(tile);
    // Kind 43 dashes s on and s off with a line s wide. Square caps would lengthen each dash by
    // s/2 at both ends and close the gaps.
    cairo_set_line_cap(cr, kind == 43 || kind == 52 ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_SQUARE);
    if (!IsSmooth(kind))
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    return cr;
}

// Replaces the context's source and uses up its current path, restoring neither.
void PGHatchFillBackground(cairo_t* cr, const PGColor& color, double width, double height)
{
    color.SetCairoSource(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
}

cairo_pattern_t* PGHatchBuildTile(cairo_t* cr, int kind, const PGColor& fore, const PGColor& back, double f)
{
    // Written as a negated comparison so that NaN is refused as well.
    if (cr == nullptr || !IsValidKind(kind) || !(f >= 1.0) || !std::isfinite(f))
        return nullptr;
    const HatchKind& info = kKinds[kind];
    // Kind 37 at factor 3 becomes 27 by 13, from 13.5. With a smallest table size of 2 and f at
    // least 1, no side can become 0. Both sides are capped at 1e9 before the check, as converting
    // a larger double than int64_t holds is undefined.
    double width = std::trunc(info.width * f), height = std::trunc(info.height * f);
    // A hostile hatch scale must not allocate gigabytes for one tile.
    if (!PGImageSizeAllowed(static_cast<int64_t>(std::fmin(width, 1e9)), static_cast<int64_t>(std::fmin(height, 1e9))))
        return nullptr;

    cairo_surface_t* surface = cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR_ALPHA,
                                                            static_cast<int>(width), static_cast<int>(height));
    // On failure cairo returns a surface in an error state, not null, so the status has to be
    // asked.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // The plain members start without a value, so a new field must be set here before DrawRule
    // runs.
    Tile tile;
    tile.cr = PGHatchTileContext(surface, kind);
    tile.surface = surface;
    tile.kind = kind;
    tile.fore = fore;
    tile.back = back;
    if (HasSwappedColours(kind))
        std::swap(tile.fore, tile.back);
    tile.T = width;
    tile.H = height;
    tile.L = info.lineWidth * f;
    tile.c = (width + 1) / 2;
    tile.s = f;
    // Catches both a part that could not be made and an error cairo recorded during the drawing,
    // so a half-drawn tile is never handed out.
    bool ok = DrawRule(tile) && cairo_status(tile.cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(tile.cr);

    cairo_pattern_t* pattern = nullptr;
    if (ok) {
        cairo_surface_flush(surface);
        pattern = cairo_pattern_create_for_surface(surface);
        // Without this the pattern would be transparent outside its first tile.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    }
    cairo_surface_destroy(surface);
    return pattern;
}

cairo_pattern_t* PGHatchPattern(cairo_t* cr, int kind, const PGColor& fore, const PGColor& back, double s)
{
    // scale (0, 0) has no inverse, and a pattern with a singular matrix puts
    // the caller's context into cairo's error state once set as its source.
    if (!(s >= kSmallestFactor) || !std::isfinite(s))
        return nullptr;
    // Tiles are never drawn smaller than their nominal size, where one-pixel dots and lines would
    // vanish.
    double f = s >= 1.0 ? s : 1.0;
    cairo_pattern_t* pattern = PGHatchBuildTile(cr, kind, fore, back, f);
    if (pattern != nullptr && s < 1.0) {
        cairo_matrix_t m;
        // A pattern matrix maps user space to pattern space, so shrinking takes the inverse: at s
        // = 0.5 it scales by 2, and an 8-pixel tile covers 4 units.
        cairo_matrix_init_scale(&m, 1.0 / s, 1.0 / s);
        cairo_pattern_set_matrix(pattern, &m);
    }
    return pattern;
}

/*
 * Builds hatch tiles for numbered kinds and compares their pixels with expected sizes, rows and
 * tones. TileImage takes over the pattern a helper returns and reads the image surface behind it,
 * so tests see the tile itself rather than a painted area. Most tests use one opaque foreground
 * and one opaque background colour, which lets Rows turn a tile into letters and expose blended
 * pixels as a third letter. The canvas only supplies a context, whose cairo status is checked
 * after building and after refusals.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas.h"
#include "pgraphics/pghatch.h"

namespace {

using pgtest::Canvas;

const PGColor kFore(255, 0, 0, 255), kBack(0, 0, 255, 255);
// The same two colours as cairo stores them in an ARGB32 pixel: alpha, red, green and blue from
// the highest byte down. Both are opaque, so premultiplying by alpha changes nothing.
const uint32_t kForeWord = 0xFFFF0000u, kBackWord = 0xFF0000FFu;

// A tile's pixels, read from the pattern's surface.
class TileImage {
public:
    // Takes ownership of the pattern. A null pattern, which the helpers return for refused input,
    // is accepted and leaves the surface null, so ok() reports it.
    explicit TileImage(cairo_pattern_t* pattern) : m_Pattern(pattern)
    {
        if (pattern != nullptr)
            cairo_pattern_get_surface(pattern, &m_Surface);
    }
    // Only the pattern is released. cairo_pattern_get_surface lends the surface without a new
    // reference, so it lives exactly as long as the pattern does and must not be destroyed here.
    ~TileImage()
    {
        if (m_Pattern != nullptr)
            cairo_pattern_destroy(m_Pattern);
    }
    // A copy would destroy the same pattern a second time.
    TileImage(const TileImage&) = delete;
    TileImage& operator=(const TileImage&) = delete;

    // Has to hold before the size or a pixel is read, as those go straight to the surface.
    bool ok() const { return m_Surface != nullptr; }
    int width() const { return cairo_image_surface_get_width(m_Surface); }
    int height() const { return cairo_image_surface_get_height(m_Surface); }
    uint32_t At(int x, int y) const { return Canvas::WordAt(m_Surface, x, y); }
    cairo_pattern_t* pattern() const { return m_Pattern; }
    // Each row as a text of F (fore), B (back) and ? (anything else).
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int y = 0; y < height(); y++) {
            std::string row;
            for (int x = 0; x < width(); x++) {
                uint32_t w = At(x, y);
                row += w == kForeWord ? 'F' : w == kBackWord ? 'B' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

private:
    cairo_pattern_t* m_Pattern;
    // Starts as null because cairo leaves the pointer untouched when the pattern has no surface.
    cairo_surface_t* m_Surface = nullptr;
};

// The tile sizes of every kind at factor 1, as doubles.
const double kSizes[PGHATCH_KIND_COUNT][2] = {
    {7, 7}, {7, 7}, {8, 8}, {8, 8}, {9, 9}, {7, 7}, {8, 8}, {8, 4}, {4, 4}, {4, 2},                  // 0-9
    {4, 4}, {8, 8}, {2, 2}, {4, 4}, {4, 2}, {4, 4}, {8, 4}, {8, 8}, {4, 4}, {4, 4},                  // 10-19
    {4, 4}, {4, 4}, {8, 8}, {8, 8}, {4.8999999999999995, 4.8999999999999995},                          // 20-24
    {4.8999999999999995, 4.8999999999999995}, {2, 2}, {2, 2}, {4.2, 4.2}, {4.2, 4.2},                 // 25-29
    {4, 8}, {4, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 4}, {9, 4.5}, {7, 7}, {8, 8},                 // 30-39
    {8, 8}, {8, 8}, {9, 9}, {8, 8}, {8, 8}, {8, 6}, {4, 4}, {9, 9},                                   // 40-47
    {5.3999999999999995, 5.3999999999999995}, {4, 4}, {8, 8}, {8, 8}, {8, 8}, {12, 7}, {15, 8},       // 48-54
    {4, 4}, {4, 4}, {4, 4}, {4, 4}, {6, 6}, {4, 4},                                                   // 55-60
};

// Valid kinds are 0 to 60. The numbers directly outside on either side have no name and give null
// rather than an empty text.
TEST(PGHatch, KindNames)
{
    struct {
        int kind;
        const char16_t* name;
    } cases[] = {{0, u"Horizontal"},      {5, u"Diagonal Cross"},     {6, u"05 Percent"},
                 {24, u"Light Vertical"}, {49, u"Small CheckerBoard"}, {60, u"Carbon Fiber 6"}};
    for (const auto& c : cases)
        EXPECT_EQ(PString(PGHatchKindName(c.kind)), PString(c.name)) << c.kind;
    EXPECT_EQ(PGHatchKindName(-1), nullptr);
    EXPECT_EQ(PGHatchKindName(61), nullptr);
}

TEST(PGHatch, EveryKindBuildsItsTileAtTheTableSize)
{
    Canvas canvas(1, 1);
    for (int kind = 0; kind < PGHATCH_KIND_COUNT; kind++) {
        for (double f : {1.0, 2.5, 10.0}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " factor " << f);
            TileImage tile(PGHatchBuildTile(canvas.cr(), kind, kFore, kBack, f));
            ASSERT_TRUE(tile.ok());
            // The scaled size is cut to whole pixels, not rounded: a height of 4.5 gives 4 at
            // factor 1, and 11 from 11.25 at factor 2.5.
            EXPECT_EQ(tile.width(), static_cast<int>(kSizes[kind][0] * f));
            EXPECT_EQ(tile.height(), static_cast<int>(kSizes[kind][1] * f));
            // Without the repeating extend a fill would show the tile once and nothing around it.
            EXPECT_EQ(cairo_pattern_get_extend(tile.pattern()), CAIRO_EXTEND_REPEAT);
        }
    }
    // 4.8999999999999995 x 10 lies just below 49.
    TileImage lightVertical(PGHatchBuildTile(canvas.cr(), 24, kFore, kBack, 10));
    // Guards the table's exact double: an entry of plain 4.9, or rounding of the product, would
    // make this tile 49 wide.
    EXPECT_EQ(lightVertical.width(), 48);
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

// A refusal is a null result. The table covers kinds outside the range and, for the valid kind 0,
// scales that are zero, negative, not finite, or too small or too large to build a tile from.
TEST(PGHatch, RefusedKindsFactorsAndContexts)
{
    Canvas canvas(1, 1);
    struct {
        int kind;
        double s;
    } refused[] = {{-1, 1}, {61, 1}, {0, 0}, {0, -1}, {0, NAN}, {0, INFINITY}, {0, 1e-9}, {0, 1e6}};
    for (const auto& r : refused) {
        SCOPED_TRACE(testing::Message() << r.kind << " " << r.s);
        EXPECT_EQ(PGHatchPattern(canvas.cr(), r.kind, kFore, kBack, r.s), nullptr);
    }
    EXPECT_EQ(PGHatchPattern(nullptr, 0, kFore, kBack, 1), nullptr);
    // A factor below 1 is refused by the tile builder only; PGHatchPattern accepts 0.5 and handles
    // it through the pattern matrix.
    EXPECT_EQ(PGHatchBuildTile(canvas.cr(), 0, kFore, kBack, 0.5), nullptr);
    // Checked after the refusals because an error in a cairo context is permanent and would
    // silence whatever is drawn later.
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

TEST(PGHatch, HorizontalLineRowAndFactorsBelowOne)
{
    Canvas canvas(1, 1);
    TileImage one(PGHatchPattern(canvas.cr(), 0, kFore, kBack, 1));
    // The line sits in row 3, the middle of the 7 rows. At factor 2 it grows with the tile and
    // fills rows 6 and 7 of 14.
    EXPECT_EQ(one.Rows(), (std::vector<std::string>{"BBBBBBB", "BBBBBBB", "BBBBBBB", "FFFFFFF", "BBBBBBB",
                                                    "BBBBBBB", "BBBBBBB"}));
    TileImage two(PGHatchPattern(canvas.cr(), 0, kFore, kBack, 2));
    std::vector<std::string> rows = two.Rows();
    for (int y = 0; y < 14; y++)
        EXPECT_EQ(rows[y], std::string(14, y == 6 || y == 7 ? 'F' : 'B')) << "row " << y;

    // Half size: the tile is drawn at factor 1 and the pattern maps user
    // space to pattern space by scale (2, 2).
    TileImage half(PGHatchPattern(canvas.cr(), 0, kFore, kBack, 0.5));
    // Still the full 7 pixels, since the tile is not shrunk. The matrix does the halving: a step
    // of 1 in user space covers 2 pixels of the tile.
    EXPECT_EQ(half.width(), 7);
    cairo_matrix_t m;
    cairo_pattern_get_matrix(half.pattern(), &m);
    EXPECT_DOUBLE_EQ(m.xx, 2);
    EXPECT_DOUBLE_EQ(m.yy, 2);
    // No skew and no shift, so the hatch stays aligned with the origin.
    EXPECT_EQ(m.xy, 0);
    EXPECT_EQ(m.x0, 0);
}

// Compares whole tiles at factor 1. Kinds 20 and 21 are mirror images: the pair of F pixels moves
// one to the right per row in the first and one to the left in the second. It wraps round at the
// edge, which lets neighbouring tiles join without a seam.
TEST(PGHatch, ReferenceTiles)
{
    struct {
        int kind;
        std::vector<std::string> rows;
    } cases[] = {
        // Dot screens: dots at (0, H/2) and (T/2, 0); kind 14 exchanges the colours.
        {6, {"BBBBFBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "FBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB"}},
        {14, {"FFBF", "BFFF"}},
        {12, {"FB", "BF"}},
        {20, {"FFBB", "BFFB", "BBFF", "FBBF"}},
        {21, {"FFBB", "FBBF", "BBFF", "BFFB"}},
        {46, {"FFFF", "BBFF", "FFFF", "FFBB"}},  // trellis: back bars on fore
        {49, {"FFBB", "FFBB", "BBFF", "BBFF"}},
    };
    Canvas canvas(1, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TileImage tile(PGHatchPattern(canvas.cr(), c.kind, kFore, kBack, 1));
        EXPECT_EQ(tile.Rows(), c.rows);
    }
}

TEST(PGHatch, AntialiasingOnlyWhereMarked)
{
    // At a factor that puts edges between pixels, kinds drawn without
    // antialiasing hold only the two colours; the smooth ones blend.
    Canvas canvas(1, 1);
    // Stops before kind 55 because the carbon-fibre kinds contain intermediate tones by design,
    // which would count as other.
    for (int kind = 0; kind < 55; kind++) {
        bool smooth = kind == 2 || kind == 3 || kind == 5 || kind == 53 || kind == 54;
        // 1.37 and 2.6 place edges inside pixels. At 1.0 the smooth kinds are not asked for
        // blended pixels, as their edges may fall on whole ones.
        for (double f : {1.0, 1.37, 2.6}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " factor " << f);
            TileImage tile(PGHatchPattern(canvas.cr(), kind, kFore, kBack, f));
            int fore = 0, back = 0, other = 0;
            // Sorts each pixel into one of three counters; anything that is neither pure colour is
            // taken as a blend.
            for (const std::string& row : tile.Rows())
                for (char p : row)
                    (p == 'F' ? fore : p == 'B' ? back : other)++;
            EXPECT_GT(back, 0);
            if (!smooth) {
                EXPECT_GT(fore, 0);
                EXPECT_EQ(other, 0);
            } else if (f != 1.0) {
                EXPECT_GT(other, 0);
            }
        }
    }
}

// The tile is 15 by 8. Holes at the corners are completed by the neighbouring tiles, and the
// samples at x = 3 and x = 11 lie between them and the centre hole on either side.
TEST(PGHatch, MeshHasRoundHolesOfTheBackColour)
{
    Canvas canvas(1, 1);
    TileImage mesh(PGHatchPattern(canvas.cr(), 54, kFore, kBack, 1));
    EXPECT_EQ(mesh.At(7, 4), kBackWord);   // centre hole
    EXPECT_EQ(mesh.At(0, 0), kBackWord);   // corner holes
    EXPECT_EQ(mesh.At(14, 7), kBackWord);
    EXPECT_EQ(mesh.At(3, 4), kForeWord);   // between the holes
    EXPECT_EQ(mesh.At(11, 4), kForeWord);
}

TEST(PGHatch, CarbonFibreTonesAddUp)
{
    // Kind 57: solid cells of half the width and a quarter of the height;
    // tones lie between the back (t = 0) and the fore colour (t = 1).
    const PGColor fore(200, 0, 0, 255), back(0, 0, 100, 255);
    // Packs a colour the way an opaque ARGB32 pixel is stored; the alpha byte is fixed at full, so
    // it suits opaque colours only.
    auto word = [](const PGColor& c) {
        return 0xFF000000u | uint32_t(c.m_Red) << 16 | uint32_t(c.m_Green) << 8 | c.m_Blue;
    };
    uint32_t f = word(fore), b = word(back);
    // The tones go through PGColorInterpolate so that the expected words are rounded as that
    // function rounds them. The first argument is the share of the fore colour.
    uint32_t a = word(PGColorInterpolate(0.4263, back, fore)), t = word(PGColorInterpolate(0.16443, back, fore));
    Canvas canvas(1, 1);
    TileImage cells(PGHatchPattern(canvas.cr(), 57, fore, back, 1));
    // One row of cells per line, left cell and right cell. The lower two rows repeat the upper two
    // with the columns exchanged, which makes the weave.
    const uint32_t expected[4][2] = {{f, b}, {a, t}, {b, f}, {t, a}};
    for (int row = 0; row < 4; row++) {
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(cells.At(x, row), expected[row][x / 2]) << x << "," << row;
    }

    // Kind 60 paints the back colour and adds the turned gradient onto it:
    // painted over, the red of a pixel inside the cell could not exceed the
    // back colour's 100.
    TileImage turned(PGHatchPattern(canvas.cr(), 60, PGColor(0, 0, 200, 255), PGColor(100, 0, 0, 255), 1));
    // With fore (0, 0, 200) and back (100, 0, 0), red can come only from the back colour and blue
    // only from the fore colour. Red above 140 therefore shows the addition, and blue above 40
    // shows that the gradient's other end contributes too.
    uint32_t centre = turned.At(2, 2);
    EXPECT_GT((centre >> 16) & 0xFF, 140u);
    EXPECT_GT(centre & 0xFF, 40u);
    EXPECT_EQ(centre >> 24, 0xFFu);

    // Every carbon-fibre kind builds at several factors and covers its tile.
    for (int kind = 55; kind <= 60; kind++) {
        for (double factor : {1.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " factor " << factor);
            TileImage tile(PGHatchPattern(canvas.cr(), kind, fore, back, factor));
            ASSERT_TRUE(tile.ok());
            // A non-zero alpha in the middle shows that something was painted there; the colour is
            // left open because it differs by kind and factor.
            EXPECT_NE(tile.At(tile.width() / 2, tile.height() / 2) >> 24, 0u);
        }
    }
}

}  // namespace

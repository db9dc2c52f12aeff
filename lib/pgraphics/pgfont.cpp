/*
 * Turns a font description and a matrix into a cairo scaled font, then measures text with it or
 * adds its outlines to the path. Setters just mark a change; the cairo objects are rebuilt by
 * EnsureScaledFont at the next measuring or path call. AddTextPath measures the block first, since
 * the fit scale and the vertical alignment depend on its size. Without a usable scaled font,
 * measuring gives zero and the path stays as it was.
 */
#include "pgraphics/pgfont.h"

#include <cmath>

#include "foundation/pnumber.h"
#include "pgraphics/pgfontcache.h"
#include "pgraphics/pggeometry.h"

namespace {

// Used when the face lookup sets the matching flag. Bold is imitated by enlarging the glyphs by a
// fifth; the shear moves a point 10 units above the baseline about 2.7 units to the right, as y
// grows downwards.
constexpr double kSyntheticBoldScale = 1.2;
constexpr double kSyntheticItalicShear = -0.266666;

bool SameSize(double a, double b)
{
    // The tolerance keeps rounding noise in a recomputed matrix from forcing a new font.
    return DoubleAlmostEqualUlps(a, b, 2);
}

// Calls fn (line, length) for each LF-separated line of the UTF-8 text: a
// trailing LF adds no line, a leading or doubled one an empty line.
template <class Fn>
void ForEachLine(const PByteString& utf8, Fn fn)
{
    const char* rest = utf8.GetText();
    const char* end = rest + utf8.GetLength();
    while (rest < end) {
        const char* lf = rest;
        // A byte-wise search is enough: in UTF-8 no byte of a multi-byte character equals LF.
        while (lf < end && *lf != '\n')
            lf++;
        fn(PByteString(rest, static_cast<int>(lf - rest)));
        // "a\n\nb" gives "a", "" and "b"; after "a\n" rest equals end and no empty line follows.
        rest = lf < end ? lf + 1 : end;
    }
}

}  // namespace

PGFont::PGFont()
    : m_FaceName(u"Arial"),
      m_Bold(false),
      m_Italic(false),
      m_Height(2.0),
      m_Width(2.0),
      m_LayoutMethod(PGFONT_LAYOUT_PLAIN),
      m_FontFace(nullptr),
      m_SyntheticFlags(0),
      m_FontOptions(nullptr),
      m_ScaledFont(nullptr),
      m_EffectiveHeight(0.0),
      m_EffectiveWidth(0.0),
      m_Recreate(true)
{
    cairo_matrix_init_identity(&m_FontMatrix);
    cairo_matrix_init_identity(&m_Transformation);
}

// The default constructor leaves the cairo pointers null and m_Recreate set, so the description is
// all that needs copying.
PGFont::PGFont(const PGFont& other) : PGFont()
{
    CopyDescription(other);
}

PGFont& PGFont::operator=(const PGFont& other)
{
    if (this == &other)
        return *this;
    CopyDescription(other);
    ReleaseCairoObjects();
    m_Recreate = true;
    return *this;
}

PGFont::~PGFont()
{
    ReleaseCairoObjects();
}

// The cairo pointers are left out on purpose: each font releases its own, and a shared pointer
// would be released twice.
void PGFont::CopyDescription(const PGFont& other)
{
    m_FaceName = other.m_FaceName;
    m_Bold = other.m_Bold;
    m_Italic = other.m_Italic;
    m_Height = other.m_Height;
    m_Width = other.m_Width;
    m_LayoutMethod = other.m_LayoutMethod;
}

void PGFont::SetFaceName(const PString& faceName)
{
    if (m_FaceName.Compare(faceName) != 0) {
        m_FaceName = faceName;
        m_Recreate = true;
    }
}

void PGFont::SetBold(bool bold)
{
    if (m_Bold != bold) {
        m_Bold = bold;
        m_Recreate = true;
    }
}

void PGFont::SetItalic(bool italic)
{
    if (m_Italic != italic) {
        m_Italic = italic;
        m_Recreate = true;
    }
}

void PGFont::SetLayoutMethod(int method)
{
    if (m_LayoutMethod != method) {
        m_LayoutMethod = method;
        m_Recreate = true;
    }
}

void PGFont::SetSize(double height, double width)
{
    if (!SameSize(m_Height, height) || !SameSize(m_Width, width)) {
        m_Height = height;
        m_Width = width;
        m_Recreate = true;
    }
}

// May be called repeatedly, as the pointers are nulled. The face goes back to the font cache
// instead of being destroyed here. The null scaled font alone makes EnsureScaledFont build a new
// one.
void PGFont::ReleaseCairoObjects()
{
    if (m_ScaledFont != nullptr)
        cairo_scaled_font_destroy(m_ScaledFont);
    if (m_FontOptions != nullptr)
        cairo_font_options_destroy(m_FontOptions);
    if (m_FontFace != nullptr)
        PGFontCacheReleaseFace(m_FontFace);
    m_ScaledFont = nullptr;
    m_FontOptions = nullptr;
    m_FontFace = nullptr;
    m_SyntheticFlags = 0;
}

// In the fit layout the width is the box's, not a character's, so it counts as unset here. Height
// 20 and width 100 give 20 x 100 characters when plain, but 20 x 18 when fitted. Zeros are
// replaced because a zero scale cannot be inverted.
void PGFont::EffectiveSize(double* height, double* width) const
{
    *height = m_Height;
    *width = m_LayoutMethod == PGFONT_LAYOUT_FIT ? 0.0 : m_Width;
    if (*height == 0.0)
        *height = 0.5;
    if (*width == 0.0)
        *width = 0.9 * *height;
}

void PGFont::CreateScaledFont(cairo_t* cr, const cairo_matrix_t* matrix)
{
    (void)cr;
    ReleaseCairoObjects();
    m_FontFace = PGFontCacheGetFace(m_FaceName, m_Bold, m_Italic, true, &m_SyntheticFlags);
    // m_ScaledFont stays null, so the next call asks the cache again.
    if (m_FontFace == nullptr)
        return;  // nothing is drawn or measured

    EffectiveSize(&m_EffectiveHeight, &m_EffectiveWidth);
    cairo_matrix_init_scale(&m_FontMatrix, m_EffectiveWidth, m_EffectiveHeight);
    if (m_SyntheticFlags & PGFONT_SYNTHETIC_BOLD) {
        cairo_matrix_t grow;
        cairo_matrix_init_scale(&grow, kSyntheticBoldScale, kSyntheticBoldScale);
        cairo_matrix_multiply(&m_FontMatrix, &m_FontMatrix, &grow);
    }
    if (m_SyntheticFlags & PGFONT_SYNTHETIC_ITALIC) {
        cairo_matrix_t shear;
        cairo_matrix_init(&shear, 1.0, 0.0, kSyntheticItalicShear, 1.0, 0.0, 0.0);
        // The product applies its first matrix first: size, then bold, then shear. With the shear
        // last, the slant does not depend on the ratio of width to height.
        cairo_matrix_multiply(&m_FontMatrix, &m_FontMatrix, &shear);
    }
    m_Transformation = *matrix;

    m_FontOptions = cairo_font_options_create();
    // Hinting would round outlines and metrics to device pixels, so the text's proportions would
    // shift with the zoom.
    cairo_font_options_set_hint_style(m_FontOptions, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(m_FontOptions, CAIRO_HINT_METRICS_OFF);
    m_ScaledFont = cairo_scaled_font_create(m_FontFace, &m_FontMatrix, &m_Transformation, m_FontOptions);
    // A size from a file can make a matrix cairo refuses; made current, such
    // a font would put the caller's context into cairo's error state.
    if (cairo_scaled_font_status(m_ScaledFont) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(m_ScaledFont);
        m_ScaledFont = nullptr;
    }
    m_Recreate = false;
}

void PGFont::EnsureScaledFont(cairo_t* cr, const cairo_matrix_t* matrix)
{
    double height, width;
    EffectiveSize(&height, &width);
    // The translation is not compared, as glyph shapes do not depend on it. A null scaled font
    // fails the test, so a refused matrix is tried again at the next call.
    bool keep = !m_Recreate && m_FontFace != nullptr && m_FontOptions != nullptr && m_ScaledFont != nullptr &&
                SameSize(height, m_EffectiveHeight) && SameSize(width, m_EffectiveWidth) &&
                SameSize(matrix->xx, m_Transformation.xx) && SameSize(matrix->yx, m_Transformation.yx) &&
                SameSize(matrix->xy, m_Transformation.xy) && SameSize(matrix->yy, m_Transformation.yy);
    if (!keep)
        CreateScaledFont(cr, matrix);
}

void PGFont::GetTextExtents(cairo_t* cr, const cairo_matrix_t* matrix, const PString& text, double* width,
                            double* height)
{
    *width = 0.0;
    *height = 0.0;
    EnsureScaledFont(cr, matrix);
    if (m_ScaledFont == nullptr)
        return;
    PByteString utf8 = WideToUtf8String(text.GetText());
    // Stays set on the caller's context after the return, as there is no save around it.
    cairo_set_scaled_font(cr, m_ScaledFont);
    cairo_font_extents_t font;
    cairo_scaled_font_extents(m_ScaledFont, &font);
    double w = 0.0, h = 0.0;
    ForEachLine(utf8, [&](const PByteString& line) {
        cairo_text_extents_t extents;
        cairo_scaled_font_text_extents(m_ScaledFont, line.GetText(), &extents);
        h += font.height;
        // Trailing spaces advance without ink, while a slanted last letter can have ink beyond its
        // advance; the larger value covers both.
        w = std::fmax(w, std::fmax(extents.width, extents.x_advance));
    });
    *width = w;
    *height = h;
}

void PGFont::AddTextPath(cairo_t* cr, const cairo_matrix_t* matrix, const PString& text, int horzAlign,
                         int vertAlign)
{
    EnsureScaledFont(cr, matrix);
    if (m_ScaledFont == nullptr)
        return;
    double blockWidth = 0.0, blockHeight = 0.0;
    GetTextExtents(cr, matrix, text, &blockWidth, &blockHeight);

    cairo_save(cr);
    // An empty block skips the fit, which would divide by zero.
    if (m_LayoutMethod == PGFONT_LAYOUT_FIT && blockWidth != 0.0 && blockHeight != 0.0) {
        // The tighter direction decides, so proportions are kept: a 50 x 24 block in a box 100
        // wide and 20 high gets min(2, 0.83) and becomes about 41.7 x 20.
        double fit = std::fmin(m_Width / blockWidth, m_Height / blockHeight);
        cairo_matrix_t scale;
        cairo_matrix_init_scale(&scale, fit, fit);
        // A box of no size fits nothing; scaling by it would leave the
        // caller's context in cairo's error state.
        if (fit == 0.0 || !std::isfinite(fit) || !PGTransformIsUsable(cr, &scale)) {
            cairo_restore(cr);
            return;
        }
        cairo_transform(cr, &scale);
    }
    cairo_set_scaled_font(cr, m_ScaledFont);
    cairo_font_extents_t font;
    cairo_scaled_font_extents(m_ScaledFont, &font);

    double dy = 0.0;
    if (vertAlign == PGTEXT_ALIGN_BOTTOM)
        dy = -blockHeight;
    else if (vertAlign == PGTEXT_ALIGN_CENTER)
        dy = -blockHeight * 0.5;
    // Glyphs sit on the baseline, so moving down by the ascent puts the block's top at the origin,
    // and dy then shifts it. With ascent 10 and a centred block 24 high, the first baseline lies
    // at -2.
    cairo_translate(cr, 0.0, font.ascent + dy);
    cairo_new_path(cr);
    PByteString utf8 = WideToUtf8String(text.GetText());
    ForEachLine(utf8, [&](const PByteString& line) {
        cairo_text_extents_t extents;
        cairo_scaled_font_text_extents(m_ScaledFont, line.GetText(), &extents);
        double dx = 0.0;
        // Each line is aligned by its own ink width, not by the block's width.
        if (horzAlign == PGTEXT_ALIGN_RIGHT)
            dx = -extents.width;
        else if (horzAlign == PGTEXT_ALIGN_CENTER)
            dx = -extents.width * 0.5;
        cairo_translate(cr, dx, 0.0);
        cairo_move_to(cr, 0.0, 0.0);
        cairo_text_path(cr, line.GetText());
        // Takes back this line's dx while moving down; otherwise the next line would start from a
        // shifted origin.
        cairo_translate(cr, -dx, font.height);
    });
    // Restores the matrix and font but not the path, which is outside cairo's saved state; the
    // outlines remain for the caller to fill or stroke.
    cairo_restore(cr);
}

#pragma once
// A face name, style and size turned into a cairo scaled font, and text
// added to a path with it, one line per LF-separated piece, aligned around
// the user-space origin. Text drawn as a path fills and strokes like any
// shape and scales with the dashboard.
//
// The cairo objects are kept between draws while the description and the
// linear part of the matrix stay the same (moving the text reuses them;
// turning or zooming it makes new ones). They come from the calling
// thread's font cache, so a font is used by one thread at a time.

#include <cairo.h>

#include "foundation/pstring.h"

// Layout methods.
enum : int {
    PGFONT_LAYOUT_PLAIN = 0,  // character height and width
    PGFONT_LAYOUT_FIT = 1,    // the whole text block fitted into width x height
};

// Alignment codes, shared by both directions. Horizontally 2 and 5 act and
// anything else means left; vertically 4 and 5 act and anything else means
// top.
enum : int {
    PGTEXT_ALIGN_LEFT = 1,
    PGTEXT_ALIGN_RIGHT = 2,
    PGTEXT_ALIGN_TOP = 3,
    PGTEXT_ALIGN_BOTTOM = 4,
    PGTEXT_ALIGN_CENTER = 5,
};

class PGFont {
public:
    PGFont();
    // Copies the description; the cairo objects are made anew at first use.
    PGFont(const PGFont& other);
    PGFont& operator=(const PGFont& other);
    virtual ~PGFont();

    const PString& GetFaceName() const { return m_FaceName; }
    bool IsBold() const { return m_Bold; }
    bool IsItalic() const { return m_Italic; }
    double GetHeight() const { return m_Height; }
    double GetWidth() const { return m_Width; }
    int GetLayoutMethod() const { return m_LayoutMethod; }

    // Each setter marks the cairo objects for re-creation only when the
    // value changes (sizes: by more than 2 units in the last place).
    void SetFaceName(const PString& faceName);
    void SetBold(bool bold);
    void SetItalic(bool italic);
    void SetLayoutMethod(int method);
    // Width 0 means 0.9 x height; with PGFONT_LAYOUT_FIT both are the box.
    void SetSize(double height, double width);
    void SetHeight(double height) { SetSize(height, m_Width); }
    void SetWidth(double width) { SetSize(m_Height, width); }

    // The text block at the font's size in user units: the widest line (ink
    // or advance) and one line height per line. matrix is cr's current
    // matrix at the text origin. (0, 0) without a face.
    void GetTextExtents(cairo_t* cr, const cairo_matrix_t* matrix, const PString& text, double* width,
                        double* height);
    // Replaces cr's path by the outlines of every line, the block anchored
    // at the user-space origin by the alignment codes.
    void AddTextPath(cairo_t* cr, const cairo_matrix_t* matrix, const PString& text, int horzAlign, int vertAlign);

    // The steps behind the two above.
    void ReleaseCairoObjects();
    void CreateScaledFont(cairo_t* cr, const cairo_matrix_t* matrix);
    void EnsureScaledFont(cairo_t* cr, const cairo_matrix_t* matrix);
    // The current scaled font (null before the first use, after a change or
    // without a face); owned by the font.
    cairo_scaled_font_t* GetScaledFont() const { return m_ScaledFont; }
    // The matrix the scaled font was made for, translation included.
    const cairo_matrix_t& GetTransformation() const { return m_Transformation; }

private:
    void CopyDescription(const PGFont& other);
    void EffectiveSize(double* height, double* width) const;

    PString m_FaceName;
    bool m_Bold;
    bool m_Italic;
    double m_Height;
    double m_Width;
    int m_LayoutMethod;

    cairo_font_face_t* m_FontFace;  // one reference of the thread's font cache
    int m_SyntheticFlags;
    cairo_matrix_t m_FontMatrix;
    cairo_matrix_t m_Transformation;
    cairo_font_options_t* m_FontOptions;
    cairo_scaled_font_t* m_ScaledFont;
    double m_EffectiveHeight;
    double m_EffectiveWidth;
    bool m_Recreate;
};

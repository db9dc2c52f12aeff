#pragma once
// A font list the tests control in place of fontconfig's, and a look at the
// FreeType face behind a cairo face.
#include <gtest/gtest.h>

#include <cairo-ft.h>
#include <cairo.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "pgraphics/platform/pgfontlist.h"

namespace pgtest {

// (display name, path) pairs the fake list answers with.
inline std::vector<std::pair<std::string, std::string>>& FakeFonts()
{
    static std::vector<std::pair<std::string, std::string>> fonts;
    return fonts;
}

inline bool ReadFakeFonts(PArrayString& names, PArrayString& paths)
{
    for (const auto& font : FakeFonts()) {
        names.Add(Utf8ToWideString(font.first.c_str()));
        paths.Add(Utf8ToWideString(font.second.c_str()));
    }
    return true;
}

// Every test of the suite sees only the fonts it lists (none by default),
// so the built-in faces and the fallback answer the same on any machine.
class FakeFontList : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeFonts().clear();
        PGFontListSetSource(ReadFakeFonts);
    }
    void TearDown() override
    {
        PGFontListSetSource(nullptr);
        FakeFonts().clear();
    }
};

// What the FreeType face behind a cairo face says of itself.
struct FaceInfo {
    std::string family;
    std::string style;
    void* library = nullptr;
};

inline FaceInfo InfoOf(cairo_font_face_t* face)
{
    FaceInfo info;
    if (face == nullptr)
        return info;
    cairo_matrix_t size, ctm;
    cairo_matrix_init_scale(&size, 10, 10);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* font = cairo_scaled_font_create(face, &size, &ctm, options);
    FT_Face ft = cairo_ft_scaled_font_lock_face(font);
    if (ft != nullptr) {
        info.family = ft->family_name ? ft->family_name : "";
        info.style = ft->style_name ? ft->style_name : "";
        info.library = ft->glyph != nullptr ? ft->glyph->library : nullptr;
        cairo_ft_scaled_font_unlock_face(font);
    }
    cairo_scaled_font_destroy(font);
    cairo_font_options_destroy(options);
    return info;
}

}  // namespace pgtest

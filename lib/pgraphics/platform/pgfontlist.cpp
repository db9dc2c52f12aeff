/*
 * Lists installed fonts as two parallel arrays, display names and file paths. A read empties both
 * arrays, then passes them to the injected source if one is set, otherwise to the fontconfig
 * reader. That reader only appends, so a direct caller must empty the arrays itself.
 */
#include "pgraphics/platform/pgfontlist.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<PGFontListSource> g_Source{nullptr};

}  // namespace

bool PGFontListRead(PArrayString& names, PArrayString& paths)
{
    names.RemoveAll();
    paths.RemoveAll();
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // replaces the source in between.
    PGFontListSource source = g_Source.load();
    return source != nullptr ? source(names, paths) : PGFontListReadFontconfig(names, paths);
}

void PGFontListSetSource(PGFontListSource source)
{
    g_Source.store(source);
}

bool PGFontListReadFontconfig(PArrayString& names, PArrayString& paths)
{
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FULLNAME, FC_FILE, FC_INDEX, FC_FONTFORMAT, nullptr);
    // The empty pattern matches every font, and the null configuration means fontconfig's current
    // one.
    FcFontSet* set = pattern != nullptr && objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (objects != nullptr)
        FcObjectSetDestroy(objects);
    if (pattern != nullptr)
        FcPatternDestroy(pattern);
    if (set == nullptr)
        return false;
    for (int i = 0; i < set->nfont; i++) {
        FcPattern* font = set->fonts[i];
        FcChar8* fullName = nullptr;
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        int index = 0;
        // A font lacking one of these properties is skipped, as is a nonzero index, such as the
        // second face of a collection.
        if (FcPatternGetString(font, FC_FULLNAME, 0, &fullName) != FcResultMatch ||
            FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
            FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch || index != 0)
            continue;
        const char* kind = nullptr;
        if (std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0)
            kind = " (TrueType)";
        else if (std::strcmp(reinterpret_cast<const char*>(format), "CFF") == 0)
            kind = " (OpenType)";
        else
            continue;  // bitmap and Type 1 fonts were never in the list
        PByteString name(reinterpret_cast<const char*>(fullName));
        name.Append(kind);
        // The strings belong to the font set, so they are converted before it is destroyed.
        names.Add(Utf8ToWideString(name.GetText()));
        paths.Add(Utf8ToWideString(reinterpret_cast<const char*>(file)));
    }
    FcFontSetDestroy(set);
    // Finding no fonts still counts as success.
    return true;
}

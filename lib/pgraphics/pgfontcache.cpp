#include "pgraphics/pgfontcache.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <mutex>

#include "PGFontDataLcd.h"
#include "PGFontDataLcdAlternate.h"
#include "PGFontDataLcdAlternateBold.h"
#include "PGFontDataTuffy.h"
#include "PGFontDataTuffyBold.h"
#include "PGFontDataVera.h"
#include "PGFontDataVeraBold.h"
#include "foundation/platform/psystemfolders.h"
#include "pgraphics/platform/pgfontlist.h"

const PChar PGFONT_FACE_LCD[] = u"LCD";
const PChar PGFONT_FACE_LCD_ALTERNATE[] = u"LCD (Alternate)";
const PChar PGFONT_FACE_BITSTREAM_VERA_SANS[] = u"Bitstream Vera Sans";
const PChar PGFONT_FACE_DEFAULT_INTERNAL[] = u"Default Internal";

// A thread's FreeType library. cairo may keep a face alive in its own caches
// after the thread that made it has ended, and finalises it on whichever
// thread drops it last, so the library lives until its last face is gone:
// the thread holds one reference and every open face one more. Opening and
// closing faces is serialised, since a late close can run on another thread
// while the owner opens a face (FreeType's rule for a shared library).
struct PGFontLibrary {
    FT_Library library = nullptr;
    bool initialised = false;
    std::mutex mutex;
    std::atomic<int> references{1};
};

namespace {

void ReleaseLibrary(PGFontLibrary* library)
{
    if (library->references.fetch_sub(1) != 1)
        return;
    if (library->initialised)
        FT_Done_FreeType(library->library);
    delete library;
}

// Closes a FreeType face and gives up its library reference.
void CloseFace(PGFontLibrary* library, FT_Face face)
{
    {
        std::lock_guard<std::mutex> lock(library->mutex);
        FT_Done_Face(face);
    }
    ReleaseLibrary(library);
}

// What the cairo face needs freed once cairo itself has let it go.
struct FaceOwner {
    cairo_font_face_t* cairoFace;
    FT_Face face;
    PGFontLibrary* library;
};

const cairo_user_data_key_t kFaceOwnerKey = {0};

void FinaliseFace(void* data)
{
    FaceOwner* owner = static_cast<FaceOwner*>(data);
    PGFontCacheReleaseFace(owner->cairoFace);
    CloseFace(owner->library, owner->face);
    delete owner;
}

FT_Face OpenFile(PGFontLibrary* library, const PString& path)
{
    if (!library->initialised)
        return nullptr;
    PByteString utf8 = WideToUtf8String(path.GetText());
    FT_Face face = nullptr;
    std::lock_guard<std::mutex> lock(library->mutex);
    if (FT_New_Face(library->library, utf8.GetText(), 0, &face) != 0)
        return nullptr;
    library->references.fetch_add(1);
    return face;
}

FT_Face OpenMemory(PGFontLibrary* library, const PMemoryBuffer& data)
{
    if (!library->initialised || data.GetData() == nullptr)
        return nullptr;
    FT_Face face = nullptr;
    std::lock_guard<std::mutex> lock(library->mutex);
    if (FT_New_Memory_Face(library->library, data.GetData(), static_cast<FT_Long>(data.GetSize()), 0, &face) != 0)
        return nullptr;
    library->references.fetch_add(1);
    return face;
}

// The cairo face over an open FreeType face, which it takes over: the face
// is closed when cairo finalises the cairo face. Null (and the face closed)
// when cairo refuses it.
cairo_font_face_t* WrapFace(PGFontLibrary* library, FT_Face face)
{
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    FaceOwner* owner = new FaceOwner{cairoFace, face, library};
    if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(cairoFace, &kFaceOwnerKey, owner, FinaliseFace) != CAIRO_STATUS_SUCCESS) {
        delete owner;
        cairo_font_face_destroy(cairoFace);
        CloseFace(library, face);
        return nullptr;
    }
    return cairoFace;
}

void FreeEntry(PGFontCacheEntry* entry)
{
    // The FreeType face goes when cairo lets the cairo face go, which may be
    // later (its scaled-font cache keeps recent fonts).
    if (entry->m_CairoFace != nullptr)
        cairo_font_face_destroy(entry->m_CairoFace);
    delete entry;
}

PGFontCacheThreadValue* CurrentValue()
{
    return static_cast<PGFontCacheThreadValue*>(PGFontCacheThreadData::Get().GetForCurrentThread());
}

struct BuiltInFace {
    const PChar* name;
    const uint8_t* regular;
    const uint32_t* regularSize;
    const uint8_t* bold;  // null: the regular data serves, bold is synthesised
    const uint32_t* boldSize;
};

const BuiltInFace kBuiltInFaces[] = {
    {PGFONT_FACE_LCD, PGFontDataLcd, &PGFontDataLcdSize, nullptr, nullptr},
    {PGFONT_FACE_LCD_ALTERNATE, PGFontDataLcdAlternate, &PGFontDataLcdAlternateSize, PGFontDataLcdAlternateBold,
     &PGFontDataLcdAlternateBoldSize},
    {PGFONT_FACE_BITSTREAM_VERA_SANS, PGFontDataVera, &PGFontDataVeraSize, PGFontDataVeraBold,
     &PGFontDataVeraBoldSize},
    {PGFONT_FACE_DEFAULT_INTERNAL, PGFontDataTuffy, &PGFontDataTuffySize, PGFontDataTuffyBold,
     &PGFontDataTuffyBoldSize},
};

// Families skins name that a Linux system rarely has, and the installed
// families with the same metrics that stand in, so fitted texts keep their
// layout.
const struct {
    const PChar* face;
    const PChar* standIn;
} kStandIns[] = {
    {u"Arial", u"Liberation Sans"},
    {u"Times New Roman", u"Liberation Serif"},
    {u"Courier New", u"Liberation Mono"},
};

bool FindStyledFile(const PString& faceName, bool bold, bool italic, PString& path, int* flags)
{
    int wanted = (bold ? PGFONT_SYNTHETIC_BOLD : 0) | (italic ? PGFONT_SYNTHETIC_ITALIC : 0);
    PString displayName;
    if (bold && italic && PGFindFontFileInRegistry(faceName + u" Bold Italic", displayName, path)) {
        *flags = 0;
        return true;
    }
    if (bold && PGFindFontFileInRegistry(faceName + u" Bold", displayName, path)) {
        *flags = wanted & ~PGFONT_SYNTHETIC_BOLD;
        return true;
    }
    if (italic && PGFindFontFileInRegistry(faceName + u" Italic", displayName, path)) {
        *flags = wanted & ~PGFONT_SYNTHETIC_ITALIC;
        return true;
    }
    *flags = wanted;
    return PGFindFontFileInRegistry(faceName, displayName, path);
}

}  // namespace

PGFontCacheThreadData::~PGFontCacheThreadData()
{
    DestroyAll();
}

void* PGFontCacheThreadData::CreateValue()
{
    PGFontCacheThreadValue* value = new PGFontCacheThreadValue;
    value->m_Library = new PGFontLibrary;
    value->m_Library->initialised = FT_Init_FreeType(&value->m_Library->library) == 0;
    return value;
}

void PGFontCacheThreadData::DestroyValue(void* data)
{
    PGFontCacheThreadValue* value = static_cast<PGFontCacheThreadValue*>(data);
    while (value->m_Entries.GetCount() > 0) {
        PGFontCacheEntry* entry = static_cast<PGFontCacheEntry*>(value->m_Entries.GetValueAt(0));
        value->m_Entries.Remove(entry->m_Key);
        FreeEntry(entry);
    }
    ReleaseLibrary(value->m_Library);
    delete value;
}

PGFontCacheThreadData& PGFontCacheThreadData::Get()
{
    static PGFontCacheThreadData instance;
    return instance;
}

PString PGFontCacheMakeKey(const PString& faceName, bool bold, bool italic)
{
    PString key(u"FreeTypeCairo: ");
    key.Append(faceName);
    if (bold)
        key.Append(u" Bold");
    if (italic)
        key.Append(u" Italic");
    return key;
}

cairo_font_face_t* PGFontCacheGetFace(const PString& faceName, bool bold, bool italic, bool allowFallback,
                                      int* syntheticFlags)
{
    PGFontCacheThreadValue* value = CurrentValue();
    if (value == nullptr)
        return nullptr;
    PString key = PGFontCacheMakeKey(faceName, bold, italic);
    PGFontCacheEntry* entry = static_cast<PGFontCacheEntry*>(value->m_Entries.Find(key));
    if (entry == nullptr)
        entry = PGFontCacheCreateEntry(faceName, bold, italic, allowFallback);
    if (entry == nullptr)
        return nullptr;
    entry->m_RefCount++;
    if (syntheticFlags != nullptr)
        *syntheticFlags = entry->m_SyntheticFlags;
    return entry->m_CairoFace;
}

void PGFontCacheReleaseFace(cairo_font_face_t* face)
{
    // Never creates a cache: cairo may finalise a face on a thread that has
    // none, or while this thread's cache is being taken apart.
    void* data = nullptr;
    if (face == nullptr || !PGFontCacheThreadData::Get().HasForCurrentThread(&data))
        return;
    PGFontCacheThreadValue* value = static_cast<PGFontCacheThreadValue*>(data);
    for (uint32_t i = 0; i < value->m_Entries.GetCount(); i++) {
        PGFontCacheEntry* entry = static_cast<PGFontCacheEntry*>(value->m_Entries.GetValueAt(i));
        if (entry->m_CairoFace != face)
            continue;
        if (--entry->m_RefCount <= 0) {
            value->m_Entries.Remove(entry->m_Key);
            FreeEntry(entry);
        }
        return;
    }
}

PGFontCacheEntry* PGFontCacheCreateEntry(const PString& faceName, bool bold, bool italic, bool allowFallback)
{
    PGFontCacheThreadValue* value = CurrentValue();
    if (value == nullptr)
        return nullptr;
    PGFontCacheEntry* entry = new PGFontCacheEntry;
    entry->m_Key = PGFontCacheMakeKey(faceName, bold, italic);

    // A file or carried face that FreeType cannot open counts as not found.
    FT_Face face = nullptr;
    int flags = 0;
    PString path;
    if (PGFindSystemFontFile(faceName, bold, italic, path, &flags))
        face = OpenFile(value->m_Library, path);
    if (face == nullptr && PGGetBuiltInFontData(faceName, bold, italic, entry->m_FontData, &flags))
        face = OpenMemory(value->m_Library, entry->m_FontData);
    if (face == nullptr && allowFallback &&
        PGGetBuiltInFontData(PGFONT_FACE_DEFAULT_INTERNAL, bold, italic, entry->m_FontData, &flags))
        face = OpenMemory(value->m_Library, entry->m_FontData);
    if (face == nullptr || (entry->m_CairoFace = WrapFace(value->m_Library, face)) == nullptr) {
        delete entry;
        return nullptr;
    }
    entry->m_FtFace = face;
    entry->m_Library = value->m_Library;
    entry->m_SyntheticFlags = flags;
    entry->m_RefCount = 1;  // the cairo face's own
    value->m_Entries.Insert(entry->m_Key, entry);
    return entry;
}

bool PGGetBuiltInFontNames(PArrayString& names)
{
    names.RemoveAll();
    for (const BuiltInFace& face : kBuiltInFaces)
        names.Add(face.name);
    return true;
}

bool PGGetBuiltInFontData(const PString& faceName, bool bold, bool italic, PMemoryBuffer& data, int* flags)
{
    for (const BuiltInFace& face : kBuiltInFaces) {
        if (faceName.CompareNoCase(face.name) != 0)
            continue;
        int result = 0;
        if (bold && face.bold != nullptr)
            data.Attach(face.bold, *face.boldSize);
        else
            data.Attach(face.regular, *face.regularSize);
        if (bold && face.bold == nullptr)
            result |= PGFONT_SYNTHETIC_BOLD;
        if (italic)
            result |= PGFONT_SYNTHETIC_ITALIC;
        if (flags != nullptr)
            *flags = result;
        return true;
    }
    return false;
}

bool PGFindSystemFontFile(const PString& faceName, bool bold, bool italic, PString& path, int* flags)
{
    int found = 0;
    if (FindStyledFile(faceName, bold, italic, path, &found)) {
        *flags = found;
        return true;
    }
    for (const auto& standIn : kStandIns) {
        if (faceName.CompareNoCase(standIn.face) == 0 && FindStyledFile(standIn.standIn, bold, italic, path, &found)) {
            *flags = found;
            return true;
        }
    }
    *flags = found;
    return false;
}

bool PGFindFontFileInRegistry(const PString& text, PString& displayName, PString& path)
{
    path.Clear();
    PArrayString names, paths;
    if (!PGFontListRead(names, paths))
        return false;
    int best = -1;
    int length = text.GetLength();
    for (uint32_t i = 0; i < names.GetCount() && i < paths.GetCount(); i++) {
        const PString& name = names[i];
        if (name.GetLength() < length || name.Left(length).CompareNoCase(text) != 0)
            continue;
        if (best < 0 || name.CompareNoCase(names[best]) < 0)
            best = static_cast<int>(i);
    }
    if (best < 0)
        return false;
    displayName = names[best];
    if (paths[best].StartsWithChar(u'/')) {
        path = paths[best];
    } else {
        path = PGGetFontsFolder();
        path.Append(u'/');
        path.Append(paths[best]);
    }
    return true;
}

PString PGGetFontsFolder()
{
    PString folder = PSystemDataHome();
    folder.Append(u"/fonts");
    return folder;
}

void PGGraphicsReleaseStaticData()
{
    PGFontCacheThreadData::Get().RemoveForCurrentThread();
    cairo_debug_reset_static_data();
    FcFini();
}

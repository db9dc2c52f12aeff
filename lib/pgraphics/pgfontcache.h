#pragma once
// Font faces for text: a face name and a bold/italic choice become a cairo
// font face over a FreeType face, found among the installed fonts first,
// then among the four faces the program carries, then the default carried
// face. Each thread keeps its own FreeType library and its own cache, so
// text can be drawn on any thread without further locks; a face and the
// PGFont objects holding it belong to the thread that asked for it.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pmemorybuffer.h"
#include "foundation/pstring.h"
#include "foundation/pthreaddata.h"

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct FT_FaceRec_* FT_Face;
struct PGFontLibrary;

// Styles cairo has to synthesise because the file found lacks them.
enum : int {
    PGFONT_SYNTHETIC_BOLD = 1,
    PGFONT_SYNTHETIC_ITALIC = 2,
};

// The names of the faces the program carries.
extern const PChar PGFONT_FACE_LCD[];                  // "LCD"
extern const PChar PGFONT_FACE_LCD_ALTERNATE[];        // "LCD (Alternate)"
extern const PChar PGFONT_FACE_BITSTREAM_VERA_SANS[];  // "Bitstream Vera Sans"
extern const PChar PGFONT_FACE_DEFAULT_INTERNAL[];     // "Default Internal"

// One cached face of one thread.
struct PGFontCacheEntry {
    PString m_Key;
    // One per PGFont holding the face, plus one for the cairo face itself.
    int m_RefCount = 0;
    int m_SyntheticFlags = 0;     // PGFONT_SYNTHETIC_*
    PMemoryBuffer m_FontData;     // a carried face's bytes, referenced, not copied
    FT_Face m_FtFace = nullptr;   // face index 0 of the file or bytes
    cairo_font_face_t* m_CairoFace = nullptr;
    PGFontLibrary* m_Library = nullptr;  // the FreeType library the face belongs to
};

// One thread's cache.
struct PGFontCacheThreadValue {
    PHashTable m_Entries;  // key text -> PGFontCacheEntry*
    PGFontLibrary* m_Library = nullptr;
};

class PGFontCacheThreadData : public PThreadData {
public:
    PGFontCacheThreadData() = default;
    ~PGFontCacheThreadData() override;

    // Starts the thread's FreeType library.
    void* CreateValue() override;
    // Frees every entry (first by position until none is left), then gives
    // the library up.
    void DestroyValue(void* value) override;

    // The process-wide instance.
    static PGFontCacheThreadData& Get();
};

// The cairo face for the face name and style, with the synthetic style
// flags in *syntheticFlags; null when no face is found (with allowFallback,
// only when even the default carried face cannot be opened). The caller
// holds one cache reference, given back with PGFontCacheReleaseFace, and no
// cairo reference of its own.
cairo_font_face_t* PGFontCacheGetFace(const PString& faceName, bool bold, bool italic, bool allowFallback,
                                      int* syntheticFlags);
// Gives back one reference of the calling thread's entry holding the face;
// a face of another thread changes nothing.
void PGFontCacheReleaseFace(cairo_font_face_t* face);
// "FreeTypeCairo: " + face name, + " Bold", + " Italic".
PString PGFontCacheMakeKey(const PString& faceName, bool bold, bool italic);
// A new entry in the calling thread's table: an installed file, else the
// carried face of that name, else (with allowFallback) "Default Internal" in
// the same style. Null when none opens.
PGFontCacheEntry* PGFontCacheCreateEntry(const PString& faceName, bool bold, bool italic, bool allowFallback);

// Empties the list and adds "LCD", "LCD (Alternate)", "Bitstream Vera Sans"
// and "Default Internal"; true.
bool PGGetBuiltInFontNames(PArrayString& names);
// The carried data of a face (names compare without case): the bold data
// when bold is asked and the face has one. Flags: synthetic bold for "LCD"
// bold, synthetic italic whenever italic is asked. False for other names.
bool PGGetBuiltInFontData(const PString& faceName, bool bold, bool italic, PMemoryBuffer& data, int* flags);

// An installed file for the face: "<face> Bold Italic", "<face> Bold",
// "<face> Italic" as asked, then the face name itself; flags name the styles
// the file found lacks. Faces skins name but the system lacks ("Arial",
// "Times New Roman", "Courier New") are looked for as their metric-compatible
// Liberation families.
bool PGFindSystemFontFile(const PString& faceName, bool bold, bool italic, PString& path, int* flags);
// The first installed font (by display name, without case) whose display
// name begins with text: its display name and path (relative paths joined
// to the fonts folder).
bool PGFindFontFileInRegistry(const PString& text, PString& displayName, PString& path);
// The user's fonts folder: $XDG_DATA_HOME/fonts.
PString PGGetFontsFolder();

// Frees the calling thread's cache, cairo's static caches and fontconfig's
// data, so that every face and FreeType library is released. For tests and tools at exit only,
// when no other thread draws and no PGFont holds a face: a program that
// shows windows leaves it alone (the toolkit still holds cairo objects then).
void PGGraphicsReleaseStaticData();

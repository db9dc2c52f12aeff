/*
 * Checks the per-thread font cache and the lookups beneath it, which lead from a face name and
 * style to a font file or built-in data and then to a shared cairo face. PGFontCacheGetFace tries
 * the installed file, then the carried fonts, then, if the caller allows it, the fallback face,
 * and stores the result under a key made from the requested name. Callers give faces back with
 * PGFontCacheReleaseFace. FakeFonts sets the list of installed fonts that the lookups see, while
 * one test reads the real list. The last tests cover separate threads, and threads that end while
 * cairo still holds their fonts.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "canvas.h"
#include "fonttesthelpers.h"
#include "foundation/filetesthelpers.h"
#include "pgraphics/pgfontcache.h"
#include "pgraphics/pgtext.h"

namespace {

using pgtest::FakeFonts;
using pgtest::InfoOf;

std::string S(const PString& s)
{
    return std::string(WideToUtf8String(s.GetText()).GetText());
}

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Looks at the calling thread's cache and returns null if no value is stored for it.
PGFontCacheThreadValue* ThisThreadsCache()
{
    void* value = nullptr;
    PGFontCacheThreadData::Get().HasForCurrentThread(&value);
    return static_cast<PGFontCacheThreadValue*>(value);
}

class PGFontCache : public pgtest::FakeFontList {};

TEST_F(PGFontCache, KeysAndBuiltInNames)
{
    EXPECT_EQ(S(PGFontCacheMakeKey(u"Arial", true, true)), "FreeTypeCairo: Arial Bold Italic");
    EXPECT_EQ(S(PGFontCacheMakeKey(u"Arial", false, true)), "FreeTypeCairo: Arial Italic");
    EXPECT_EQ(S(PGFontCacheMakeKey(u"LCD", false, false)), "FreeTypeCairo: LCD");

    PArrayString names;
    // This entry must be gone afterwards: a count of 4 shows that the call empties the array
    // before it fills it.
    names.Add(u"left over");
    EXPECT_TRUE(PGGetBuiltInFontNames(names));
    ASSERT_EQ(names.GetCount(), 4u);
    EXPECT_EQ(S(names[0]), "LCD");
    EXPECT_EQ(S(names[1]), "LCD (Alternate)");
    EXPECT_EQ(S(names[2]), "Bitstream Vera Sans");
    EXPECT_EQ(S(names[3]), "Default Internal");
}

TEST_F(PGFontCache, BuiltInDataAndFlags)
{
    // A flag is set for each requested style that the font file itself lacks and that has to be
    // imitated: bold LCD has no file and gets the bold flag, while bold Default Internal gets
    // Tuffy Bold and no flag. Names match without regard to case.
    struct {
        const char16_t* name;
        bool bold, italic;
        int flags;
        const char* family;
        const char* style;
    } cases[] = {
        {u"LCD", false, false, 0, "DSEG7 Classic", "Regular"},
        {u"LCD", true, false, PGFONT_SYNTHETIC_BOLD, "DSEG7 Classic", "Regular"},  // no bold file
        {u"lcd (alternate)", true, false, 0, "DSEG14 Classic", "Bold"},
        {u"LCD (Alternate)", false, true, PGFONT_SYNTHETIC_ITALIC, "DSEG14 Classic", "Regular"},
        {u"Bitstream Vera Sans", true, true, PGFONT_SYNTHETIC_ITALIC, "Bitstream Vera Sans", "Bold"},
        {u"DEFAULT INTERNAL", false, false, 0, "Tuffy", "Regular"},
        {u"Default Internal", true, false, 0, "Tuffy", "Bold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.name) + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
        PMemoryBuffer data;
        int flags = -1;
        ASSERT_TRUE(PGGetBuiltInFontData(c.name, c.bold, c.italic, data, &flags));
        EXPECT_EQ(flags, c.flags);
        EXPECT_TRUE(data.IsExternal());  // the carried bytes, not a copy
        EXPECT_GT(data.GetSize(), 10000u);

        int faceFlags = -1;
        cairo_font_face_t* face = PGFontCacheGetFace(c.name, c.bold, c.italic, false, &faceFlags);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(faceFlags, c.flags);
        pgtest::FaceInfo info = InfoOf(face);
        EXPECT_EQ(info.family, c.family);
        EXPECT_EQ(info.style, c.style);
        PGFontCacheReleaseFace(face);
    }
    PMemoryBuffer data;
    int flags = 0;
    EXPECT_FALSE(PGGetBuiltInFontData(u"Arial", false, false, data, &flags));
}

TEST_F(PGFontCache, SystemFileLookupByDisplayName)
{
    // A display name matches when it begins with the face name and style, regardless of case, and
    // the first in sort order wins. For plain "arial", "ARIAL (TrueType)" comes before Black and
    // Bold because "(" sorts before letters. The files under /x need not exist, as the lookup goes
    // by the names and does not open what it finds.
    struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fonts;
        const char16_t* face;
        bool bold, italic;
        bool found;
        std::string file;  // relative to the fonts folder unless absolute
        int flags;
    } cases[] = {
        {"bold italic file",
         {{"Arial (TrueType)", "arial.ttf"},
          {"Arial Black (TrueType)", "ariblk.ttf"},
          {"Arial Bold Italic (TrueType)", "arialbi.ttf"},
          {"Arial Bold (TrueType)", "arialbd.ttf"}},
         u"Arial", true, true, true, "arialbi.ttf", 0},
        {"bold sorts before bold italic", {{"Arial Bold Italic (TrueType)", "arialbi.ttf"}, {"Arial Bold (TrueType)", "arialbd.ttf"}},
         u"Arial", true, false, true, "arialbd.ttf", 0},
        {"regular sorts before Black and Bold",
         {{"Arial Bold (TrueType)", "arialbd.ttf"}, {"Arial Black (TrueType)", "ariblk.ttf"}, {"ARIAL (TrueType)", "arial.ttf"}},
         u"arial", false, true, true, "arial.ttf", PGFONT_SYNTHETIC_ITALIC},
        {"only the regular file", {{"Arial (TrueType)", "arial.ttf"}}, u"Arial", true, true, true, "arial.ttf",
         PGFONT_SYNTHETIC_BOLD | PGFONT_SYNTHETIC_ITALIC},
        {"absolute paths stay", {{"DejaVu Sans (TrueType)", kDejaVu}}, u"DejaVu Sans", false, false, true, kDejaVu, 0},
        {"Arial missing: Liberation Sans",
         {{"Liberation Sans Bold (TrueType)", "/x/LiberationSans-Bold.ttf"},
          {"Liberation Sans (TrueType)", "/x/LiberationSans-Regular.ttf"}},
         u"Arial", true, false, true, "/x/LiberationSans-Bold.ttf", 0},
        {"Courier New missing: Liberation Mono", {{"Liberation Mono (OpenType)", "/x/mono.otf"}}, u"courier new", false,
         false, true, "/x/mono.otf", 0},
        {"no stand-in listed", {{"Liberation Sans (TrueType)", "/x/sans.ttf"}}, u"Times New Roman", false, false,
         false, "", 0},
        {"nothing matches", {{"Arial (TrueType)", "arial.ttf"}}, u"Verdana", false, true, false, "",
         PGFONT_SYNTHETIC_ITALIC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFonts() = c.fonts;
        // A failed lookup must clear the path, so it starts with something in it.
        PString path(u"stale");
        int flags = -1;
        EXPECT_EQ(PGFindSystemFontFile(c.face, c.bold, c.italic, path, &flags), c.found);
        // The flags are checked for failures too: Verdana in italic is not found and still reports
        // the italic flag.
        EXPECT_EQ(flags, c.flags);
        std::string expected = c.file;
        if (!expected.empty() && expected[0] != '/')
            expected = S(PGGetFontsFolder()) + "/" + expected;
        EXPECT_EQ(S(path), expected);
    }

    FakeFonts() = {{"Arial Bold (TrueType)", "arialbd.ttf"}};
    PString name, path;
    // A partial name will do, here up to the first letter of the style.
    ASSERT_TRUE(PGFindFontFileInRegistry(u"arial b", name, path));
    EXPECT_EQ(S(name), "Arial Bold (TrueType)");
}

TEST_F(PGFontCache, FontsFolderFollowsTheDataHome)
{
    filetest::EnvOverride data("XDG_DATA_HOME", "/srv/data/");
    // The slash at the end of the variable must not be doubled.
    EXPECT_EQ(S(PGGetFontsFolder()), "/srv/data/fonts");
}

TEST_F(PGFontCache, UnknownFaceFallsBackUnderItsOwnKeyAndIsCached)
{
    int flags = -1;
    cairo_font_face_t* face = PGFontCacheGetFace(u"No Such Face", false, true, true, &flags);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(flags, PGFONT_SYNTHETIC_ITALIC);
    EXPECT_EQ(InfoOf(face).family, "Tuffy");
    PGFontCacheThreadValue* cache = ThisThreadsCache();
    ASSERT_NE(cache, nullptr);
    // The key holds the requested name, not Tuffy's, so the next request for it is a hit and needs
    // no new search.
    auto* entry = static_cast<PGFontCacheEntry*>(cache->m_Entries.Find(u"FreeTypeCairo: No Such Face Italic"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_CairoFace, face);
    EXPECT_EQ(entry->m_RefCount, 2);  // the caller's and the cairo face's own

    EXPECT_EQ(PGFontCacheGetFace(u"No Such Face", false, true, true, &flags), face);  // a hit
    EXPECT_EQ(entry->m_RefCount, 3);
    PGFontCacheReleaseFace(face);
    PGFontCacheReleaseFace(face);
    // The count went from 2 to 3 with the hit and drops to 1 after two releases. The last
    // reference belongs to the cairo face and keeps the entry cached, and readable here, with no
    // caller left.
    EXPECT_EQ(entry->m_RefCount, 1);

    // Without the fallback an unknown face is nothing.
    EXPECT_EQ(PGFontCacheGetFace(u"Also Unknown", false, false, false, &flags), nullptr);
    // A failed request leaves no entry behind.
    EXPECT_EQ(cache->m_Entries.Find(u"FreeTypeCairo: Also Unknown"), nullptr);
}

TEST_F(PGFontCache, InstalledFileFirstAndUnreadableFilesSkipped)
{
    filetest::ScratchFolder dir;
    // The stream is a temporary, so the file is written and closed by the end of this line.
    // missing.ttf is never created.
    std::ofstream(dir.Path("broken.ttf")) << "not a font at all";
    FakeFonts() = {
        {"DejaVu Sans (TrueType)", kDejaVu},
        {"DejaVu Sans Bold (TrueType)", kDejaVuBold},
        {"Bitstream Vera Sans (TrueType)", dir.Path("broken.ttf")},
        {"Broken Face (TrueType)", dir.Path("broken.ttf")},
        {"Missing Face (TrueType)", dir.Path("missing.ttf")},
    };
    struct {
        const char16_t* face;
        bool bold;
        const char* family;
        const char* style;
    } cases[] = {
        {u"DejaVu Sans", true, "DejaVu Sans", "Bold"},
        {u"Bitstream Vera Sans", false, "Bitstream Vera Sans", "Roman"},  // the carried face
        {u"Broken Face", false, "Tuffy", "Regular"},                      // the fallback
        {u"Missing Face", true, "Tuffy", "Bold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.face));
        int flags = -1;
        cairo_font_face_t* face = PGFontCacheGetFace(c.face, c.bold, false, true, &flags);
        ASSERT_NE(face, nullptr);
        // The flags describe the face used in the end: Missing Face in bold falls back to Tuffy's
        // real bold file, so nothing has to be imitated.
        EXPECT_EQ(flags, 0);
        pgtest::FaceInfo info = InfoOf(face);
        EXPECT_EQ(info.family, c.family);
        EXPECT_EQ(info.style, c.style);
        PGFontCacheReleaseFace(face);
    }
}

// The real system list, read through fontconfig (fonts-dejavu-core).
TEST(PGFontCacheFontconfig, FindsAnInstalledFamily)
{
    PString path;
    int flags = -1;
    ASSERT_TRUE(PGFindSystemFontFile(u"DejaVu Sans", true, false, path, &flags));
    EXPECT_EQ(S(path), kDejaVuBold);
    EXPECT_EQ(flags, 0);

    PArrayString names, paths;
    ASSERT_TRUE(PGFontListRead(names, paths));
    int index = -1;
    ASSERT_TRUE(names.Find(u"DejaVu Sans (TrueType)", &index, true));
    // names and paths run in parallel, so the index found in one picks from the other.
    EXPECT_EQ(S(paths[index]), kDejaVu);
}

// Runs fn on a new thread and waits for it.
template <class Fn>
void OnThread(Fn fn)
{
    std::thread(fn).join();
}

TEST_F(PGFontCache, EveryThreadHasItsOwnFacesAndLibrary)
{
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    cairo_font_face_t* faces[2] = {};
    pgtest::FaceInfo infos[2];
    auto worker = [&](int i) {
        int flags = 0;
        faces[i] = PGFontCacheGetFace(u"Default Internal", false, false, true, &flags);
        // Read here, on the thread that owns the face; the checks after the joins use these
        // copies.
        infos[i] = InfoOf(faces[i]);
        // Both caches stay alive until both threads have looked.
        std::unique_lock<std::mutex> lock(mutex);
        arrived++;
        cv.notify_all();
        // Without the wait one thread could end and free its library before the other makes its
        // own, which might then land at the same address and fail the comparison below. The
        // condition is tested under the lock, so a notification sent before this wait is not
        // missed.
        cv.wait(lock, [&] { return arrived == 2; });
        // By now both entries of faces are written, so each thread can read the other's.
        lock.unlock();
        PGFontCacheReleaseFace(faces[i]);
        // A face of another thread changes nothing here.
        PGFontCacheReleaseFace(faces[1 - i]);
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    ASSERT_NE(faces[0], nullptr);
    ASSERT_NE(faces[1], nullptr);
    EXPECT_NE(faces[0], faces[1]);
    EXPECT_EQ(infos[0].family, "Tuffy");
    EXPECT_NE(infos[0].library, nullptr);
    EXPECT_NE(infos[0].library, infos[1].library);
}

TEST_F(PGFontCache, ThreadEndsWhileCairoStillCachesItsFonts)
{
    // A drawing thread ends; cairo keeps its recent scaled fonts (and so the
    // faces and the FreeType library behind them) and lets them go later on
    // another thread. The sanitizer build checks nothing is used after it
    // is freed, nor lost.
    for (int round = 0; round < 3; round++) {
        // Each round runs on a new thread that is over before the next round begins.
        OnThread([] {
            pgtest::Canvas canvas(120, 40);
            PGText text;
            text.SetText(u"12.345");
            text.SetPosition(60, 20);
            text.GetFont().SetFaceName(u"LCD");
            text.GetFont().SetSize(18, 0);
            text.Draw(canvas.cr());
            // Makes sure that digits were drawn, as without them cairo might have no font to hold
            // on to.
            EXPECT_NE(canvas.RowCoverage(20, 0, 120), 0.0);
        });
    }
    // Many other fonts on this thread push the dead thread's fonts out of
    // cairo's cache.
    pgtest::Canvas canvas(100, 100);
    PGText text;
    for (int size = 1; size <= 300; size++) {
        // Heights run from 0.1 to 30 and each differs from the one before, since an unchanged
        // description would keep its scaled font.
        text.GetFont().SetSize(size * 0.1, 0);
        text.Draw(canvas.cr());
    }
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

}  // namespace

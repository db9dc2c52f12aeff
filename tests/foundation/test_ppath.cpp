/*
 * Checks the path helpers, whose answers come from environment variables and the file system.
 * EnvOverride objects set up the variables and ScratchFolder supplies a place for files, while P
 * and S convert between narrow and library strings. The folder lookups build on each other: the
 * data and config folders use their XDG variable when it is absolute and otherwise fall back to
 * the home folder, which has its own order of variables.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "filetesthelpers.h"
#include "foundation/ppath.h"

using filetest::EnvOverride;
using filetest::P;
using filetest::S;
using filetest::ScratchFolder;
using filetest::WriteRaw;

namespace {

TEST(PPath, SeparatorAndVariables)
{
    EXPECT_EQ(S(PPathSeparator()), "/");
    // The bytes c3 a9 are UTF-8 for U+00E9, so the lookup must decode the value and not widen it
    // byte by byte.
    EnvOverride set("DRIVALTO_T_SET", "v\xc3\xa9");
    EnvOverride empty("DRIVALTO_T_EMPTY", "");
    EnvOverride unset("DRIVALTO_T_UNSET", nullptr);
    const PChar* value = PEnvGetVariable(u"DRIVALTO_T_SET");
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(PString(value) == u"v\u00e9");
    // A variable that is set but empty gives a non-null empty text; null is kept for one that is
    // not set.
    value = PEnvGetVariable(u"DRIVALTO_T_EMPTY");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value[0], 0);
    EXPECT_EQ(PEnvGetVariable(u"DRIVALTO_T_UNSET"), nullptr);
    EXPECT_EQ(PEnvGetVariable(u""), nullptr);
    EXPECT_EQ(PEnvGetVariable(nullptr), nullptr);
}

// A reference to an unset variable stays exactly as written, while an empty variable makes its
// reference vanish. A name ends at the first character that cannot belong to it, such as the dot
// in "$DRV_FOO.txt". In "$$DRV_FOO" the first dollar has no name after it and stays plain, and the
// second starts a reference, giving "$bar".
TEST(PPath, EnvironmentExpansionForms)
{
    EnvOverride foo("DRV_FOO", "bar");
    EnvOverride foo2("DRV_FOO_2", "two");
    EnvOverride empty("DRV_EMPTY", "");
    EnvOverride nope("DRV_NOPE", nullptr);
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"%DRV_FOO%\\sub", "bar\\sub"},
        {"%DRV_NOPE%\\sub", "%DRV_NOPE%\\sub"},
        {"$(DRV_FOO)x", "barx"},
        {"$(DRV_NOPE)x", "$(DRV_NOPE)x"},
        {"${DRV_FOO}", "bar"},
        {"${DRV_NOPE}", "${DRV_NOPE}"},
        {"${DRV_NOPE", "${DRV_NOPE"},
        {"$DRV_FOO/more", "bar/more"},
        {"$DRV_NOPE/more", "$DRV_NOPE/more"},
        {"$DRV_FOO.txt", "bar.txt"},
        {"%DRV_FOO_2%", "two"},
        {"%DRV_FOO", "bar"},           // a missing closing character ends the reference
        {"$(DRV_FOO", "bar"},
        {"%DRV_EMPTY%x", "x"},
        {"\\%DRV_FOO%", "%DRV_FOO%"},  // the escaped "%" is plain; the second opens an empty name
        {"\\$DRV_FOO", "$DRV_FOO"},
        {"a\\b\\", "a\\b\\"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"$", "$"},
        {"$$DRV_FOO", "$bar"},
        {"${}", "${}"},
        {"%DRV-FOO%", "%DRV-FOO%"},
        {"x%DRV_FOO%y$(DRV_FOO)z", "xbarybarz"},
        {"", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(S(PPathExpandEnvironment(P(c.in))), c.out);
    }
}

TEST(PPath, ExpansionKeepsATextTheCallerHolds)
{
    EnvOverride foo("DRV_FOO", "bar");
    EnvOverride other("DRV_OTHER", "other");
    // This text must survive two further calls that read other variables; a single buffer reused
    // for each lookup would overwrite it.
    const PChar* held = PEnvGetVariable(u"DRV_OTHER");
    PPathExpandEnvironment(u"%DRV_FOO%");
    PPathGetHomeFolder(false);
    EXPECT_TRUE(PString(held) == u"other");
}

TEST(PPath, HomeFolderOrder)
{
    // Drive and path are joined as they are, "C:" and "\Users\me" giving "C:\Users\me", but a path
    // of just "\" loses to the profile. An empty HOME counts as unset, and a value found may
    // itself hold a reference, which is expanded.
    struct {
        const char* what;
        const char *home, *drive, *path, *profile;
        const char* expected;
    } cases[] = {
        {"HOME first", "/home/me", "C:", "\\Users\\me", "/profile", "/home/me"},
        {"drive and path", nullptr, "C:", "\\Users\\me", "/profile", "C:\\Users\\me"},
        {"path alone", nullptr, nullptr, "/p", "/profile", "/p"},
        {"root path falls back", nullptr, "C:", "\\", "/profile", "/profile"},
        {"drive alone", nullptr, "D:", nullptr, "/profile", "D:"},
        {"profile", nullptr, nullptr, nullptr, "/profile", "/profile"},
        {"empty HOME", "", nullptr, nullptr, "/profile", "/profile"},
        {"nothing", nullptr, nullptr, nullptr, nullptr, "."},
        {"expanded", "%USERPROFILE%/sub", nullptr, nullptr, "/u", "/u/sub"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row overrides all four variables, nulls included, so that nothing from the real
        // environment can win.
        EnvOverride h("HOME", c.home), d("HOMEDRIVE", c.drive), p("HOMEPATH", c.path), u("USERPROFILE", c.profile);
        EXPECT_EQ(S(PPathGetHomeFolder(false)), c.expected);
        EXPECT_EQ(S(PPathGetHomeFolder(true)), std::string(c.expected) + "/");
        EXPECT_EQ(S(PPathGetSettingsFolder(true)), std::string(c.expected) + "/");
    }
    EnvOverride h("HOME", "/home/me/");
    // The flag asks for a closing slash; one that is already there must not be doubled.
    EXPECT_EQ(S(PPathGetHomeFolder(true)), "/home/me/");
}

TEST(PPath, AppDataFolderIsPrivateAndMadeWhenMissing)
{
    ScratchFolder dir;
    {
        // Neither "deep" nor "deep/data" exists yet, so the whole chain has to be made. The two
        // extra slashes must be gone before the last part is added.
        EnvOverride xdg("XDG_DATA_HOME", (dir.Path("deep/data") + "//").c_str());
        std::string expected = dir.Path("deep/data/drivalto");
        EXPECT_EQ(S(PPathGetAppDataFolder(false)), expected);
        EXPECT_EQ(S(PPathGetAppDataFolder(true)), expected + "/");
        struct stat st;
        ASSERT_EQ(stat(expected.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Folders made on the way are private too, not just the last one.
        ASSERT_EQ(stat(dir.Path("deep").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        // A relative XDG_DATA_HOME is invalid and ignored; existing folders keep their mode.
        mkdir(dir.Path("home").c_str(), 0755);
        EnvOverride xdg("XDG_DATA_HOME", "relative/data");
        EnvOverride home("HOME", dir.Path("home").c_str());
        EXPECT_EQ(S(PPathGetAppDataFolder(false)), dir.Path("home/.local/share/drivalto"));
        EXPECT_TRUE(std::filesystem::is_directory(dir.Path("home/.local/share/drivalto")));
        struct stat st;
        ASSERT_EQ(stat(dir.Path("home").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
    }
    {
        EnvOverride xdg("XDG_DATA_HOME", nullptr);
        // A home of "/" must not lead to a double slash. Only the text is checked, since whether a
        // folder can be made there depends on the user's rights.
        EnvOverride home("HOME", "/");
        std::string folder = S(PPathGetAppDataFolder(true));
        EXPECT_EQ(folder, "/.local/share/drivalto/");
    }
}

TEST(PPath, ConfigFolderFollowsXdgConfigHome)
{
    ScratchFolder dir;
    {
        EnvOverride xdg("XDG_CONFIG_HOME", dir.Path("conf").c_str());
        EXPECT_EQ(S(PPathGetConfigFolder(true)), dir.Path("conf/drivalto/"));
        struct stat st;
        ASSERT_EQ(stat(dir.Path("conf/drivalto").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // As with the data folder, a relative value is passed over and ".config" below the home folder
    // is used.
    EnvOverride xdg("XDG_CONFIG_HOME", "relative");
    EnvOverride home("HOME", dir.Path("home").c_str());
    EXPECT_EQ(S(PPathGetConfigFolder(false)), dir.Path("home/.config/drivalto"));
}

TEST(PPath, FileProbes)
{
    ScratchFolder dir;
    WriteRaw(dir.Path("f"), "content");
    // A path below a plain file fails with ENOTDIR and not ENOENT, yet it must count as missing
    // just the same.
    struct {
        std::string path;
        bool exists;
    } cases[] = {
        {dir.Path("f"), true},
        {dir.Root(), true},
        {dir.Path("missing"), false},
        {dir.Path("missing/f"), false},
        {dir.Path("f/below"), false},
        {"", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PFileExists(P(c.path)), c.exists);
    }

    // Creating over an existing file succeeds and empties it: "content" is gone afterwards.
    EXPECT_TRUE(PFileCreateEmpty(P(dir.Path("f"))));
    EXPECT_EQ(filetest::ReadRaw(dir.Path("f")), "");
    EXPECT_TRUE(PFileCreateEmpty(P(dir.Path("new \xc3\xa9"))));
    EXPECT_TRUE(std::filesystem::exists(dir.Path("new \xc3\xa9")));
    // Missing parent folders are not made, and a folder cannot be replaced by a file.
    EXPECT_FALSE(PFileCreateEmpty(P(dir.Path("missing/f"))));
    EXPECT_FALSE(PFileCreateEmpty(P(dir.Root())));

    EXPECT_TRUE(PFileRemove(P(dir.Path("f"))));
    EXPECT_FALSE(PFileExists(P(dir.Path("f"))));
    EXPECT_FALSE(PFileRemove(P(dir.Path("f"))));
    mkdir(dir.Path("sub").c_str(), 0700);
    EXPECT_FALSE(PFileRemove(P(dir.Path("sub"))));  // files only
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("sub")));
}

TEST(PPath, ExistsWhenTheStatusCannotBeRead)
{
    ScratchFolder dir;
    // Opened to everyone, so that the search is refused at "locked", the folder under test, and
    // not already on the way to it.
    chmod(dir.Root().c_str(), 0777);
    std::string locked = dir.Path("locked");
    mkdir(locked.c_str(), 0700);
    WriteRaw(locked + "/f", "x");
    // The number returned tells which probe failed: 1 for the file that exists, 2 for the name
    // that does not.
    int result = filetest::RunUnprivileged([&] {
        // The folder may not be searched: the status query fails with EACCES.
        if (!PFileExists(P(locked + "/f")))
            return 1;
        // Nothing has this name, but EACCES cannot show that, so in doubt the answer must be that
        // it exists.
        if (!PFileExists(P(locked + "/nothing")))
            return 2;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace

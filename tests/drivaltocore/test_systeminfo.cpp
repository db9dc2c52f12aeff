/*
 * Checks how system facts are read from the machine and turned into text. Most tests feed fixed
 * strings to a parser, so the edge cases do not depend on the host, and then call the matching
 * getter on the real machine, where the result is compared with an independent source or only
 * checked for a plausible value. The screen size and locale tests instead steer state that lives
 * outside the test, through an installed callback and environment variables. The installation id
 * is recomputed with a command-line tool and compared.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cstdio>
#include <regex>
#include <string>

#include "core/systeminfo.h"
#include "foundation/filetesthelpers.h"

namespace {

using filetest::EnvOverride;
using filetest::P;
using filetest::S;

TEST(SystemInfo, KernelReleaseAndVersionTexts)
{
    // The third number of the release goes to build, cut to 16 bits: 70000 - 65536 = 4464. It is
    // -1 when the text has no third number, as in 6.8-rc1, and the bracketed part is then left
    // out. Without both a major and a minor number the parse fails and every part reads -1.
    struct {
        const char* release;
        bool ok;
        int32_t major, minor, build;
        const char* details;  // with the version number
    } cases[] = {
        {"6.1.0-18-amd64", true, 6, 1, 0, " 6.1 (Build 0)"},
        {"5.15.133.1-microsoft-standard-WSL2", true, 5, 15, 133, " 5.15 (Build 133)"},
        {"4.19.70000", true, 4, 19, 70000 & 0xFFFF, " 4.19 (Build 4464)"},
        {"3.10", true, 3, 10, -1, " 3.10"},
        {"6.8-rc1", true, 6, 8, -1, " 6.8"},
        {"6", false, -1, -1, -1, ""},
        {"6.", false, -1, -1, -1, ""},
        {"linux", false, -1, -1, -1, ""},
        {"", false, -1, -1, -1, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.release);
        OsVersionParts parts;
        EXPECT_EQ(ParseKernelRelease(c.release, parts), c.ok);
        EXPECT_EQ(parts.major, c.major);
        EXPECT_EQ(parts.minor, c.minor);
        EXPECT_EQ(parts.build, c.build);
        EXPECT_EQ(parts.third, -1);
        EXPECT_EQ(parts.servicePackMajor, -1);
        EXPECT_EQ(parts.servicePackMinor, -1);
        if (c.ok) {
            EXPECT_EQ(S(FormatOsVersionDetails(parts, true)), c.details);
        }
    }
    // With false the major and minor numbers are left out and only the bracket remains. Build and
    // service pack each appear only when set, so a build of -1 leaves the service pack alone in
    // it.
    OsVersionParts build;
    ParseKernelRelease("6.1.7", build);
    EXPECT_EQ(S(FormatOsVersionDetails(build, false)), " (Build 7)");
    build.servicePackMajor = 3;
    EXPECT_EQ(S(FormatOsVersionDetails(build, true)), " 6.1 (Build 7, Service Pack 3)");
    build.build = -1;
    EXPECT_EQ(S(FormatOsVersionDetails(build, false)), " (Service Pack 3)");

    // This machine, through the same parse.
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    OsVersionParts here;
    ASSERT_TRUE(ParseKernelRelease(names.release, here));
    // These start at 0, not -1, so the sum of -3 below shows that the getter really writes -1 for
    // the parts Linux does not have.
    int32_t major = 0, minor = 0, third = 0, patch = 0, spMajor = 0, spMinor = 0;
    ASSERT_TRUE(GetOsVersionParts(&major, &minor, &third, &patch, &spMajor, &spMinor));
    EXPECT_EQ(major, here.major);
    EXPECT_EQ(patch, here.build);
    EXPECT_EQ(third + spMajor + spMinor, -3);
    // Callers may pass null for parts they do not want.
    EXPECT_TRUE(GetOsVersionParts(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    std::string number = std::to_string(here.major) + "." + std::to_string(here.minor);
    EXPECT_EQ(S(GetOsVersionNumber()), number);
    EXPECT_EQ(GetPlatformKind(), static_cast<uint32_t>(APP_PLATFORM_LINUX));
    EXPECT_EQ(S(GetPlatformShortName()), "Linux");
    EXPECT_EQ(S(GetPlatformDescription()), "Linux" + S(FormatOsVersionDetails(here, true)));
    EXPECT_FALSE(IsWow64());
    EXPECT_EQ(S(GetScreenDiagonalInches()), "");
}

TEST(SystemInfo, KernelDescriptionAndFreeMemoryReadTheToolkitsWay)
{
    // The same text the toolkit gets from "uname -s -r -m".
    std::string printed;
    if (FILE* uname = popen("uname -s -r -m", "r")) {
        char line[512];
        if (fgets(line, sizeof line, uname))
            printed = line;
        pclose(uname);
    }
    // The command ends its line with a newline, which the description does not have.
    while (!printed.empty() && printed.back() == '\n')
        printed.pop_back();
    EXPECT_EQ(S(GetKernelDescription()), printed);

    // Kernels since 3.14 put MemAvailable third: only MemFree counts then,
    // as the toolkit counts it.
    struct {
        // The result is in bytes: 300 + 20 + 100 kB gives 420 * 1024. A missing cache line just
        // adds nothing, but without MemFree the answer is -1, which keeps "unknown" apart from 0.
        const char* name;
        const char* meminfo;
        int64_t bytes;
    } cases[] = {
        {"MemAvailable third",
         "MemTotal:       24000000 kB\nMemFree:        17000000 kB\nMemAvailable:   22000000 kB\n"
         "Buffers:          100000 kB\nCached:          4000000 kB\n",
         17000000ll * 1024},
        {"buffers and cache", "MemTotal: 1000 kB\nMemFree: 300 kB\nBuffers: 20 kB\nCached: 100 kB\n", 420ll * 1024},
        {"no cache line", "MemTotal: 1000 kB\nMemFree: 300 kB\nBuffers: 20 kB\n", 320ll * 1024},
        {"no MemFree", "MemTotal: 1000 kB\nSwapFree: 300 kB\n", -1},
        {"empty", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseFreeMemory(c.meminfo), c.bytes);
    }
    EXPECT_GT(GetFreeMemoryBytes(), 0);
}

TEST(SystemInfo, OsReleaseName)
{
    // PRETTY_NAME wins even when NAME comes before it, and NAME is used when it is absent or
    // empty. Quotes and backslash escapes are resolved, and a trailing CR is dropped.
    struct {
        const char* what;
        const char* text;
        const char* expected;
    } cases[] = {
        {"pretty name", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"name only", "ID=arch\nNAME=Arch\\ Linux\n", "Arch Linux"},
        {"single quotes, CR LF", "PRETTY_NAME='Fedora \"Linux\" 39'\r\nNAME=Fedora\r\n", "Fedora \"Linux\" 39"},
        {"escaped quote", "PRETTY_NAME=\"My \\\"Car\\\" OS\"", "My \"Car\" OS"},
        {"comment and indentation", "# PRETTY_NAME=\"no\"\n  PRETTY_NAME=\"yes\"\n", "yes"},
        {"empty pretty name", "PRETTY_NAME=\nNAME=Base\n", "Base"},
        {"neither", "ID=x\nVERSION=1\n", ""},
        {"empty", "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(S(ParseOsReleaseName(P(c.text))), c.expected);
    }
    EXPECT_FALSE(GetOsProductName().IsEmpty());
}

TEST(SystemInfo, LocaleCodes)
{
    struct {
        const char* name;
        bool ok;
        const char* language;
        const char* country;
    } cases[] = {
        {"en_US.UTF-8", true, "en", "US"}, {"de_DE@euro", true, "de", "DE"}, {"pt_BR", true, "pt", "BR"},
        {"fr", true, "fr", ""},            {"C", false, "", ""},             {"C.UTF-8", false, "", ""},
        {"POSIX", false, "", ""},          {"", false, "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so the rows that fail prove that both outputs are cleared.
        PString language(u"x"), country(u"y");
        EXPECT_EQ(ParseLocaleName(c.name, language, country), c.ok);
        EXPECT_EQ(S(language), c.language);
        EXPECT_EQ(S(country), c.country);
    }
    {
        // The two variables disagree on purpose: US/en shows that LC_ALL beats LANG.
        EnvOverride all("LC_ALL", "en_US.UTF-8"), lang("LANG", "de_AT.UTF-8");
        EXPECT_EQ(S(GetCountryCode()) + "/" + S(GetLanguageCode()), "US/en");
    }
    EnvOverride all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "de_AT.UTF-8");
    EXPECT_EQ(S(GetCountryCode()) + "/" + S(GetLanguageCode()), "AT/de");
}

TEST(SystemInfo, ScreenSizeFromTheInstalledSource)
{
    SetScreenSizeSource([](uint32_t& w, uint32_t& h) {
        w = 1024;
        h = 768;
        return true;
    });
    EXPECT_EQ(GetScreenWidth(), 1024u);
    EXPECT_EQ(GetScreenHeight(), 768u);
    // The source writes 5 but reports failure, so the width must read 0 and not 5.
    SetScreenSizeSource([](uint32_t& w, uint32_t&) {
        w = 5;
        return false;
    });
    EXPECT_EQ(GetScreenWidth(), 0u);
    // The source stays installed between calls, so it is removed here, before another test can see
    // it.
    SetScreenSizeSource(nullptr);
    EXPECT_EQ(GetScreenWidth() + GetScreenHeight(), 0u);
}

// The SHA-1 of "<MACHINE ID>-<ROOT FS ID>" with a machine id, checked with the
// system's own tool; a GUID without one.
TEST(SystemInfo, InstallationId)
{
    const std::string fixture = std::string(DRIVALTO_FIXTURES_DIR) + "/system/machine-id";
    struct statvfs volume;
    ASSERT_EQ(statvfs("/", &volume), 0);
    uint64_t fsid = volume.f_fsid;
    // Folds the 64-bit id into 32 bits by XOR of its halves: 0x1234567800000001 gives 0x12345679.
    uint32_t serial = static_cast<uint32_t>(fsid ^ (fsid >> 32));
    if (serial == 0)
        GTEST_SKIP() << "the root file system has no id here";
    char text[80];
    // The machine id must agree with the one in the fixture file. The serial is padded to eight
    // upper-case digits, since any other spelling changes the hash.
    snprintf(text, sizeof(text), "0123456789ABCDEF0123456789ABCDEF-%08X", serial);
    // printf '%s' adds no newline, which would otherwise be hashed too.
    filetest::CommandResult sha = filetest::RunCommand(std::string("printf '%s' '") + text + "' | sha1sum");
    ASSERT_EQ(sha.status, 0);
    // sha1sum prints 40 lower-case hex digits and then a file name, so the text is cut and raised
    // to upper case to match the id.
    std::string expected = sha.output.substr(0, 40);
    for (char& c : expected)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    std::string id = S(MakeInstallationIdFrom(P(fixture), u"/"));
    EXPECT_EQ(id, expected);

    filetest::ScratchFolder folder;
    filetest::WriteRaw(folder.Path("empty"), "\n");
    // A random (version 4) GUID in lower case: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    const std::regex guid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (const std::string& path : {folder.Path("missing"), folder.Path("empty")}) {
        SCOPED_TRACE(path);
        std::string first = S(MakeInstallationIdFrom(P(path), u"/"));
        EXPECT_EQ(first.size(), 36u);
        EXPECT_TRUE(std::regex_match(first, guid)) << first;
        // Each call makes a new GUID, so a caller that needs a lasting id in this case has to keep
        // the first one.
        EXPECT_NE(first, S(MakeInstallationIdFrom(P(path), u"/")));
    }
    // A good machine id is not enough: without a readable root volume the result is a GUID as
    // well.
    EXPECT_EQ(S(MakeInstallationIdFrom(P(fixture), P(folder.Path("missing")))).size(), 36u);
    // The host may or may not have both ids, so either length is accepted: 40 for the hash, 36 for
    // the GUID.
    std::string here = S(MakeInstallationId());
    EXPECT_TRUE(here.size() == 40 || here.size() == 36) << here;
}

}  // namespace

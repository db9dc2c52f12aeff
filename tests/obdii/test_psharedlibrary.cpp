#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/filetesthelpers.h"
#include "obdii/platform/psharedlibrary.h"
#include "sim/obdii/fakepassthru.h"

namespace {

using filetest::P;
using filetest::S;

TEST(PSharedLibrary, LoadsAndResolves)
{
    const std::string path = FakePassThru::LibraryPath(FakePassThruBuild::k0404);
    PSharedLibrary library;
    uint32_t error = 0;
    EXPECT_EQ(library.Resolve("PassThruOpen", error), nullptr);
    EXPECT_EQ(error, uint32_t(EBADF));

    ASSERT_EQ(library.Load(P(path)), 0u) << S(library.GetErrorText());
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_NE(library.Resolve("PassThruOpen", error), nullptr);
    EXPECT_EQ(error, 0u);
    auto configure = library.ResolveFunction<int (*)(const char*)>("FakePassThruConfigure", error);
    ASSERT_NE(configure, nullptr);
    EXPECT_EQ(configure("reset"), 0);

    EXPECT_EQ(library.Resolve("PassThruNothing", error), nullptr);
    EXPECT_EQ(error, uint32_t(ENOENT));
    EXPECT_NE(S(library.GetErrorText()).find("PassThruNothing"), std::string::npos);
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
}

TEST(PSharedLibrary, AFileThatIsNoLibraryIsRefusedByTheLoader)
{
    filetest::ScratchFolder folder;
    chmod(folder.Root().c_str(), 0755);
    const std::string path = folder.Path("libtext.so");
    filetest::WriteRaw(path, "not a library\n");
    chmod(path.c_str(), 0644);
    PSharedLibrary library;
    EXPECT_NE(library.Load(P(path)), 0u);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(library.GetErrorText().IsEmpty());
    EXPECT_EQ(S(library.GetRealPath()), path);
}

TEST(PSharedLibrary, OnlyTrustedPaths)
{
    filetest::ScratchFolder folder;
    chmod(folder.Root().c_str(), 0755);
    const std::string path = folder.Path("libx.so");
    filetest::WriteRaw(path, "x");
    PString real;
    PString reason;
    struct Case {
        std::string path;
        mode_t mode;
        uint32_t result;
    };
    const Case cases[] = {
        {path, 0644, 0},
        {path, 0646, EPERM},
        {"libx.so", 0644, EPERM},
        {"", 0644, EPERM},
        {folder.Path("none.so"), 0644, ENOENT},
        {folder.Path("libx.so/inner.so"), 0644, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        chmod(path.c_str(), c.mode);
        EXPECT_EQ(PSharedLibraryCheckPath(P(c.path), real, reason), c.result);
        EXPECT_EQ(reason.IsEmpty(), c.result == 0);
    }
}

// Damaged or foreign copies of the fake library: each is refused before
// the loader sees it, and the whole file passes.
TEST(PSharedLibrary, OnlyWholeSharedLibrariesOfThisMachineAreLoaded)
{
    filetest::ScratchFolder folder;
    chmod(folder.Root().c_str(), 0755);
    const std::string whole = filetest::ReadRaw(FakePassThru::LibraryPath(FakePassThruBuild::k0404)).value();
    auto patched = [&](size_t offset, std::string bytes) {
        std::string copy = whole;
        return copy.replace(offset, bytes.size(), bytes);
    };
    // Offsets of the 64-bit ELF header: e_ident[EI_CLASS] 4, e_type 16,
    // e_machine 18, e_phoff 32.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"whole", whole, ""},
        {"a text", "not a library\n", "The file is not an ELF file."},
        {"32-bit", patched(4, std::string(1, '\x01')), "The file is built for another kind of machine."},
        {"another machine", patched(18, std::string("\xB7\x00", 2)), "The file is built for another kind of machine."},
        {"a program", patched(16, std::string("\x02\x00", 2)), "The file is not a shared library."},
        {"headers beyond the end", patched(32, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8)),
         "The file is cut short: the program header table ends"},
        {"a byte short", whole.substr(0, FakePassThru::SegmentBytes() - 1),
         "The file is cut short: a loadable segment ends"},
        {"without what is never loaded", whole.substr(0, FakePassThru::SegmentBytes()), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.Path(std::string(c.what) + ".so");
        filetest::WriteRaw(path, c.bytes);
        chmod(path.c_str(), 0755);
        PString reason;
        const uint32_t checked = PSharedLibraryCheckElf(P(path), reason);
        EXPECT_EQ(checked, *c.reason ? uint32_t(ENOEXEC) : 0u);
        EXPECT_EQ(S(reason).substr(0, std::strlen(c.reason)), c.reason);
        PSharedLibrary library;
        EXPECT_EQ(library.Load(P(path)), checked);
        EXPECT_EQ(library.IsLoaded(), checked == 0);
    }
}

}  // namespace

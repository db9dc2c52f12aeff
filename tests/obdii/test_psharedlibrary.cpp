#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

// Who may write the file or its folder decides: only its owner (root or
// this user) and root's group.
TEST(PSharedLibrary, OnlyTrustedFilesAreLoaded)
{
    filetest::ScratchFolder folder;
    const std::string path = folder.Path("libx.so");
    filetest::WriteRaw(path, filetest::ReadRaw(FakePassThru::LibraryPath(FakePassThruBuild::k0404)).value());
    // A group of which root is not the owner: the file's group when it is
    // not root's.
    const gid_t otherGroup = 1;
    struct Case {
        const char* what;
        std::string path;
        mode_t mode, folderMode;
        gid_t group, folderGroup;
        uint32_t result;
        const char* reason;
    };
    const Case cases[] = {
        {"the owner's", path, 0644, 0755, 0, 0, 0, ""},
        {"root's group's", path, 0664, 0775, 0, 0, 0, ""},
        {"others'", path, 0646, 0755, 0, 0, EPERM, "The file is writable by others."},
        {"another group's", path, 0664, 0755, otherGroup, 0, EPERM,
         "The file is writable by its group, which is not root's."},
        {"another group's folder", path, 0644, 0775, 0, otherGroup, EPERM,
         "The file's folder is writable by its group, which is not root's."},
        {"others' folder", path, 0644, 0757, 0, 0, EPERM, "The file's folder is writable by others."},
        {"relative", "libx.so", 0644, 0755, 0, 0, EPERM, "The path is not absolute."},
        {"empty", "", 0644, 0755, 0, 0, EPERM, "The path is not absolute."},
        {"missing", folder.Path("none.so"), 0644, 0755, 0, 0, ENOENT, "No such file or directory"},
        {"below a file", folder.Path("libx.so/inner.so"), 0644, 0755, 0, 0, ENOTDIR, "Not a directory"},
        {"a folder", folder.Root(), 0644, 0755, 0, 0, EPERM, "The path is not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the owner of a file, or root, may give it to another group.
        if ((c.group != 0 || c.folderGroup != 0) && geteuid() != 0)
            continue;
        ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), c.group == 0 ? getegid() : c.group), 0);
        ASSERT_EQ(chown(folder.Root().c_str(), static_cast<uid_t>(-1), c.folderGroup == 0 ? getegid() : c.folderGroup),
                  0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(folder.Root().c_str(), c.folderMode), 0);
        PSharedLibrary library;
        EXPECT_EQ(library.Load(P(c.path)), c.result);
        EXPECT_EQ(library.IsLoaded(), c.result == 0);
        EXPECT_EQ(S(library.GetErrorText()), c.reason);
    }
}

// A file put in the checked one's place before it is loaded (a rename
// over it, as an attacker with the right to would) is not what loads:
// the checked file is.
TEST(PSharedLibrary, TheCheckedFileIsTheOneLoaded)
{
    filetest::ScratchFolder folder;
    chmod(folder.Root().c_str(), 0755);
    const std::string path = folder.Path("libvci.so");
    const std::string other = folder.Path("other.so");
    filetest::WriteRaw(path, filetest::ReadRaw(FakePassThru::LibraryPath(FakePassThruBuild::k0404)).value());
    filetest::WriteRaw(other, filetest::ReadRaw(FakePassThru::LibraryPath(FakePassThruBuild::k0202)).value());
    chmod(path.c_str(), 0644);
    chmod(other.c_str(), 0644);

    PSharedLibrary library;
    ASSERT_EQ(library.Check(P(path)), 0u) << S(library.GetErrorText());
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    ASSERT_EQ(library.LoadChecked(), 0u) << S(library.GetErrorText());
    uint32_t error = 0;
    // Only the 04.04 build has PassThruOpen.
    EXPECT_NE(library.Resolve("PassThruOpen", error), nullptr);
    // The checked file is let go once loaded.
    EXPECT_EQ(library.LoadChecked(), uint32_t(EBADF));
    EXPECT_FALSE(library.IsLoaded());

    // The file now at the path is a library of its own, loaded as itself.
    PSharedLibrary swapped;
    ASSERT_EQ(swapped.Load(P(path)), 0u) << S(swapped.GetErrorText());
    EXPECT_EQ(swapped.Resolve("PassThruOpen", error), nullptr);
    EXPECT_NE(swapped.Resolve("PassThruConnect", error), nullptr);
}

// Libraries loaded one after the other, and the same file twice at once,
// each through a descriptor that may carry the number of an earlier one:
// each load gives the library it checked.
TEST(PSharedLibrary, EachLoadGivesItsOwnFile)
{
    const std::string build0404 = FakePassThru::LibraryPath(FakePassThruBuild::k0404);
    const std::string build0202 = FakePassThru::LibraryPath(FakePassThruBuild::k0202);
    uint32_t error = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        PSharedLibrary first, twice, other;
        ASSERT_EQ(first.Load(P(build0404)), 0u);
        ASSERT_EQ(twice.Load(P(build0404)), 0u);
        first.Unload();
        ASSERT_EQ(other.Load(P(build0202)), 0u);
        EXPECT_NE(twice.Resolve("PassThruOpen", error), nullptr);
        EXPECT_EQ(other.Resolve("PassThruOpen", error), nullptr);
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

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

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

}  // namespace

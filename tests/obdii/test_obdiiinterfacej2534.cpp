// The J2534 driver's library binding against the fake pass-thru library:
// choosing the device, loading and binding, the device calls and the error
// texts.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "j2534testkit.h"
#include "obdii/obdiij2534registry.h"
#include "obdii/obdiilog.h"

namespace j2534test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class J2534BindingTest : public J2534Test {};

TEST_F(J2534BindingTest, ConfiguredPathBindsAs0404WithoutTheRegistry)
{
    // Even an 02.02 library: the setting says nothing of the version, and
    // the 04.04 entry points it lacks make the binding fail.
    Register0404("Other", "Other Device", FakePassThru::LibraryPath(FakePassThruBuild::k0202));
    ASSERT_NO_FATAL_FAILURE(ConfigurePath(fake->Path()));
    ASSERT_TRUE(driver->LoadJ2534Library(P(fake->Path())));
    EXPECT_EQ(driver->GetJ2534ApiVersion(), kJ2534ApiVersion0404);
    EXPECT_EQ(S(driver->GetJ2534LibraryPath()), fake->Path());
    PString description(u"stale");
    EXPECT_EQ(S(driver->GetDescription(description)), "");
    EXPECT_FALSE(Logged("EnumJ2534Devices0404()"));
    EXPECT_TRUE(driver->GetJ2534EntryPoints().PassThruOpen);
    EXPECT_FALSE(driver->GetJ2534EntryPoints().PassThruConnect0202);

    FakePassThru old(FakePassThruBuild::k0202);
    NewDriver();
    EXPECT_FALSE(driver->LoadJ2534Library(P(old.Path())));
    const std::vector<std::string> user = UserLines();
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(user[0], "ERROR: Cannot find PassThruOpen function in SAE-J2534 library: " + old.Path() + ". Error code 2.");
    // The loader's own words follow.
    EXPECT_THAT(user[1], HasSubstr("undefined symbol: PassThruOpen"));
}

TEST_F(J2534BindingTest, TheClientChoosesAmongDevices0404First)
{
    FakePassThru old(FakePassThruBuild::k0202);
    Register0202("OldTools", "Box", "Old Box", old.Path());
    Register0404("NewBox", "New Box", fake->Path());
    choice.answer = 1;
    ASSERT_TRUE(driver->LoadJ2534Library(PString()));
    EXPECT_EQ(choice.calls, 1);
    EXPECT_EQ(choice.prompt, "Please select the J2534 device you would like to connect with:");
    EXPECT_EQ(choice.title, "Select J2534 Device");
    EXPECT_THAT(choice.names, ElementsAre("New Box", "Old Box (v02.02)"));
    EXPECT_EQ(driver->GetJ2534ApiVersion(), kJ2534ApiVersion0202);
    PString description;
    EXPECT_EQ(S(driver->GetDescription(description)), "Old Box (v02.02)");
    EXPECT_TRUE(Logged("1 Connecting using J2534 device: Old Box (v02.02)"));

    // 02.02 has no device handle: open and close never reach the library.
    EXPECT_TRUE(driver->OpenJ2534Device());
    EXPECT_TRUE(driver->CloseJ2534Device());
    EXPECT_EQ(driver->GetJ2534DeviceId(), 0u);
    EXPECT_TRUE(old.Calls().empty());
    EXPECT_FALSE(driver->GetJ2534EntryPoints().PassThruOpen);
    EXPECT_TRUE(driver->GetJ2534EntryPoints().PassThruConnect0202);
}

TEST_F(J2534BindingTest, OneDeviceIsTakenWithoutAsking)
{
    Register0404("OnlyBox", "Only Box", fake->Path());
    choice.answer = -1;
    ASSERT_TRUE(driver->LoadJ2534Library(PString()));
    EXPECT_EQ(choice.calls, 0);
    EXPECT_EQ(driver->GetJ2534ApiVersion(), kJ2534ApiVersion0404);
}

TEST_F(J2534BindingTest, NoDeviceOrACancelledChoiceFailsTheConnection)
{
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    EXPECT_THAT(UserLines(), ElementsAre("Error: No J2534 devices found!"));
    EXPECT_EQ(S(instance.GetConnectionFailureText()), "No J2534 devices found!");

    // A device registered with a relative library path is there, but
    // cannot be used: the user is told which and why.
    Register0404("Rel", "Box R", "lib/libvci.so");
    NewDriver();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(S(instance.GetConnectionFailureText()),
              "No J2534 devices found!\nThe device \"Box R\" is left out: its library path \"lib/libvci.so\" is not "
              "absolute.");
    std::filesystem::remove_all(folder.Path("config/drivalto/Software/PassThruSupport.04.04/Rel"));

    Register0404("A", "Box A", fake->Path());
    Register0404("B", "Box B", fake->Path());
    for (int32_t answer : {-1, 2}) {
        LogLines().clear();
        choice.answer = answer;
        NewDriver();
        EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure) << answer;
        EXPECT_EQ(UserLines().back(), "Error: User cancelled the connection!") << answer;
    }
    EXPECT_TRUE(Calls().empty());
}

bool NothingBound(const ObdiiInterfaceJ2534& driver)
{
    const ObdiiJ2534EntryPoints none;
    return std::memcmp(&driver.GetJ2534EntryPoints(), &none, sizeof none) == 0 && !driver.IsJ2534LibraryLoaded() &&
           driver.GetJ2534ApiVersion() == 0 && driver.GetJ2534LibraryPath().IsEmpty();
}

TEST_F(J2534BindingTest, ALibraryWithoutAnEntryPointIsRefused)
{
    // Never called, yet every library must have it.
    FakePassThru partial(FakePassThruBuild::k0404NoPeriodic);
    EXPECT_FALSE(driver->LoadJ2534Library(P(partial.Path())));
    const std::vector<std::string> user = UserLines();
    ASSERT_GE(user.size(), 2u);
    EXPECT_EQ(user[0], "ERROR: Cannot find PassThruStartPeriodicMsg function in SAE-J2534 library: " + partial.Path() +
                           ". Error code 2.");
    EXPECT_THAT(user[1], HasSubstr("PassThruStartPeriodicMsg"));
    // The entry points found before the missing one are dropped with the
    // library: a close afterwards must not call into it.
    EXPECT_TRUE(NothingBound(*driver));
    EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
    EXPECT_TRUE(partial.Calls().empty());

    // Through the connection, the user is told which library and why.
    NewDriver();
    ASSERT_NO_FATAL_FAILURE(ConfigurePath(partial.Path()));
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(S(instance.GetConnectionFailureText()), "The J2534 library \"" + partial.Path() +
                                                          "\" cannot be loaded.\nIt lacks the function "
                                                          "PassThruStartPeriodicMsg.");
    driver.reset();
    EXPECT_TRUE(partial.Calls().empty());
}

TEST_F(J2534BindingTest, ALibraryCutShortIsRefusedBeforeItIsMapped)
{
    // The loader would map the missing pages and die of SIGBUS touching
    // them; the refusal takes the path of a library that cannot be loaded.
    const std::string own = folder.Path("lib");
    std::filesystem::create_directories(own);
    chmod(own.c_str(), 0755);
    const std::string whole = filetest::ReadRaw(fake->Path()).value();
    // Cut in the part the segments take: what lies after it (debugging
    // data) is never loaded, and losing it harms nothing.
    const size_t segments = FakePassThru::SegmentBytes();
    ASSERT_GT(segments, 4096u);
    struct Case {
        const char* what;
        size_t size;
        const char* reason;
    };
    const Case cases[] = {
        {"a tenth", segments / 10, "The file is cut short: a loadable segment ends at byte "},
        {"a half", segments / 2, "The file is cut short: a loadable segment ends at byte "},
        {"the header only", 64, "The file is cut short: the program header table ends at byte "},
        {"empty", 0, "The file is not an ELF file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = own + "/libcut" + std::to_string(c.size) + ".so";
        filetest::WriteRaw(copy, whole.substr(0, c.size));
        chmod(copy.c_str(), 0755);
        LogLines().clear();
        NewDriver();
        ASSERT_NO_FATAL_FAILURE(ConfigurePath(copy));
        EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
        const std::vector<std::string> user = UserLines();
        ASSERT_EQ(user.size(), 2u);
        EXPECT_EQ(user[0], "ERROR: Cannot load SAE-J2534 library: " + copy + ". Error code " +
                               std::to_string(ENOEXEC) + ".");
        EXPECT_THAT(user[1], ::testing::StartsWith(c.reason));
        EXPECT_EQ(S(instance.GetConnectionFailureText()),
                  "The J2534 library \"" + copy + "\" cannot be loaded.\n" + user[1]);
        EXPECT_TRUE(NothingBound(*driver));
    }
    EXPECT_TRUE(Calls().empty());
}

TEST_F(J2534BindingTest, UntrustedLibrariesAreNotLoaded)
{
    // A copy of the library in a folder of the test's own, made untrusted
    // one way after the other.
    const std::string own = folder.Path("lib");
    std::filesystem::create_directories(own);
    const std::string copy = own + "/libvci.so";
    std::filesystem::copy_file(fake->Path(), copy);
    chmod(own.c_str(), 0755);
    chmod(copy.c_str(), 0755);
    ASSERT_TRUE(driver->LoadJ2534Library(P(copy)));
    EXPECT_TRUE(Logged("3 SAE-J2534 library file: " + copy));

    struct Case {
        const char* what;
        std::string path;
        mode_t fileMode;
        mode_t folderMode;
        uint32_t error;
    };
    const Case cases[] = {
        {"relative", "lib/libvci.so", 0755, 0755, EPERM},
        {"missing", own + "/libnone.so", 0755, 0755, ENOENT},
        {"file writable by others", copy, 0757, 0755, EPERM},
        {"folder writable by others", copy, 0755, 0777, EPERM},
        {"sticky folder writable by others", copy, 0755, 01777, EPERM},
        {"a folder", own, 0755, 0755, EPERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chmod(copy.c_str(), c.fileMode);
        chmod(own.c_str(), c.folderMode);
        LogLines().clear();
        NewDriver();
        EXPECT_FALSE(driver->LoadJ2534Library(P(c.path)));
        const std::vector<std::string> user = UserLines();
        ASSERT_EQ(user.size(), 2u);
        EXPECT_EQ(user[0], "ERROR: Cannot load SAE-J2534 library: " + c.path + ". Error code " + std::to_string(c.error) +
                               ".");
    }
    chmod(own.c_str(), 0755);
    chmod(copy.c_str(), 0755);

    // Another user's file, and a file writable by a group that is not
    // root's (only root can make either for any group).
    if (geteuid() == 0) {
        for (const std::pair<uid_t, gid_t>& owner : {std::pair<uid_t, gid_t>{65534, 0}, {0, 65534}}) {
            SCOPED_TRACE(owner.first);
            ASSERT_EQ(chown(copy.c_str(), owner.first, owner.second), 0);
            chmod(copy.c_str(), 0775);
            LogLines().clear();
            NewDriver();
            EXPECT_FALSE(driver->LoadJ2534Library(P(copy)));
            EXPECT_EQ(UserLines().at(0), "ERROR: Cannot load SAE-J2534 library: " + copy + ". Error code 1.");
        }
        // Writable by root's group: trusted as root is.
        ASSERT_EQ(chown(copy.c_str(), 0, 0), 0);
        NewDriver();
        EXPECT_TRUE(driver->LoadJ2534Library(P(copy)));
        chmod(copy.c_str(), 0755);
        ASSERT_EQ(chown(copy.c_str(), geteuid(), getegid()), 0);
    }

    // A link is followed and the file it leads to is what the log names.
    const std::string link = own + "/libcurrent.so";
    std::filesystem::create_symlink(copy, link);
    LogLines().clear();
    NewDriver();
    EXPECT_TRUE(driver->LoadJ2534Library(P(link)));
    EXPECT_TRUE(Logged("3 SAE-J2534 library file: " + copy));
}

TEST_F(J2534BindingTest, DeviceOpenVersionsAndPing)
{
    ASSERT_NO_FATAL_FAILURE(Configure("device_id 7\nversion FW 2.1|DLL 3.4|04.04\n"));
    ASSERT_TRUE(driver->LoadJ2534Library(P(fake->Path())));
    ASSERT_TRUE(driver->OpenJ2534Device());
    EXPECT_EQ(driver->GetJ2534DeviceId(), 7u);
    ASSERT_TRUE(driver->ReadJ2534Version());
    EXPECT_THAT(UserLines(), ElementsAre("SAE-J2534 Device Firmare Version: FW 2.1", "SAE-J2534 Device DLL Version: DLL 3.4",
                                         "SAE-J2534 Device API Version: 04.04"));
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("7 Interface ping successful!"));

    ASSERT_NO_FATAL_FAILURE(Configure("fail 8 PassThruReadVersion"));
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_TRUE(Logged("7 Description: Unable to communicate with the device."));
    EXPECT_TRUE(Logged("7 Interface ping failed!"));
    EXPECT_TRUE(driver->CloseJ2534Device());
    EXPECT_EQ(driver->GetJ2534DeviceId(), 0u);
    EXPECT_THAT(Calls(), ElementsAre("PassThruOpen()", "PassThruReadVersion(7)", "PassThruReadVersion(7)",
                                     "PassThruReadVersion(7)", "PassThruClose(7)"));
}

TEST_F(J2534BindingTest, VersionTextsStayInsideTheirBuffers)
{
    // 80 characters leave the library no room for a terminator.
    const std::string full(80, 'V');
    ASSERT_NO_FATAL_FAILURE(Configure("version " + full + "|" + full + "xyz|short\n"));
    ASSERT_TRUE(driver->LoadJ2534Library(P(fake->Path())));
    ASSERT_TRUE(driver->OpenJ2534Device());
    ASSERT_TRUE(driver->ReadJ2534Version());
    EXPECT_THAT(UserLines(), ElementsAre("SAE-J2534 Device Firmare Version: " + full,
                                         "SAE-J2534 Device DLL Version: " + full, "SAE-J2534 Device API Version: short"));
}

TEST_F(J2534BindingTest, IdsBeyond32BitsFailTheirStep)
{
    ASSERT_NO_FATAL_FAILURE(Configure("device_id 0x100000001"));
    ASSERT_TRUE(driver->LoadJ2534Library(P(fake->Path())));
    EXPECT_FALSE(driver->OpenJ2534Device());
    // The library's device is not left open.
    EXPECT_THAT(Calls(), ElementsAre("PassThruOpen()", "PassThruClose(4294967297)"));
    EXPECT_TRUE(Logged("1 Open failed!"));

    ASSERT_NO_FATAL_FAILURE(Configure("reset\nchannel_id 0x100000000\n"));
    ASSERT_TRUE(driver->OpenJ2534Device());
    EXPECT_FALSE(driver->ConnectJ2534Device(6, 0, 500000, 0));
    EXPECT_EQ(driver->GetJ2534ChannelId(), 0u);
    EXPECT_THAT(CallsFrom("PassThruConnect"),
                ElementsAre("PassThruConnect(1, 6, 0x0, 500000)", "PassThruDisconnect(4294967296)"));
}

TEST_F(J2534BindingTest, ErrorTexts)
{
    ASSERT_NO_FATAL_FAILURE(Configure("lasterror The box is unplugged."));
    ASSERT_TRUE(driver->LoadJ2534Library(P(fake->Path())));
    driver->LogJ2534Error(kObdiiLogError, ERR_FAILED);
    driver->LogJ2534Error(kObdiiLogInfo, ERR_INVALID_DEVICE_ID);
    driver->LogJ2534Error(kObdiiLogInfo, 27);
    EXPECT_THAT(LogLines(), testing::IsSupersetOf({"1 Error code: 7", "1 Description: The box is unplugged.",
                                                   "3 Error code: 26", "3 Description: Device ID invalid.",
                                                   "3 Error code: 27",
                                                   "3 Description: Unknown return value status code."}));
    EXPECT_THAT(Calls(), ElementsAre("PassThruGetLastError()"));
    EXPECT_EQ(S(ObdiiInterfaceJ2534::GetJ2534ErrorText(0)), "Function call successful.");
    EXPECT_EQ(S(ObdiiInterfaceJ2534::GetJ2534ErrorText(-1)), "Unknown return value status code.");

    // A last-error text of the whole 2000 bytes, unterminated, is read to
    // its end and no further.
    const std::string longest(2000, 'e');
    ASSERT_NO_FATAL_FAILURE(Configure("lasterror " + longest));
    driver->LogJ2534Error(kObdiiLogError, ERR_FAILED);
    EXPECT_EQ(LogLines().back(), "1 Description: " + longest);
}

TEST_F(J2534BindingTest, ResetUnbinds)
{
    ASSERT_TRUE(driver->LoadJ2534Library(P(fake->Path())));
    driver->ResetJ2534Binding();
    EXPECT_EQ(driver->GetJ2534ApiVersion(), 0u);
    EXPECT_TRUE(driver->GetJ2534LibraryPath().IsEmpty());
    EXPECT_FALSE(driver->GetJ2534EntryPoints().PassThruIoctl);
    EXPECT_TRUE(Logged("7 UnloadJ2534DllWin32()"));
    // Calls without a binding fail their step instead of jumping nowhere.
    EXPECT_FALSE(driver->IoctlJ2534(1, READ_VBATT, nullptr, nullptr));
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
}

}  // namespace
}  // namespace j2534test

namespace j2534test {
namespace {

// The fake library as the real program meets it: loaded fresh (a copy of
// its own, so that nothing of the tests' copy carries over), configured by
// the file the environment names, or a plausible car without one.
TEST_F(J2534BindingTest, TheFakeLibraryTakesItsConfigurationWhenLoaded)
{
    const std::string own = folder.Path("lib");
    std::filesystem::create_directories(own);
    chmod(own.c_str(), 0755);
    const std::string configured = own + "/libconfigured.so";
    const std::string plain = own + "/libplain.so";
    std::filesystem::copy_file(fake->Path(), configured);
    std::filesystem::copy_file(fake->Path(), plain);
    const std::string file = folder.Path("fake.conf");
    filetest::WriteRaw(file, "# a device of its own\ndevice_id 9\nrealtime on\necu can29 10\n");

    {
        filetest::EnvOverride config("DRIVALTO_FAKE_PASSTHRU_CONFIG", file.c_str());
        driver->SetWaitClock(nullptr);
        ASSERT_NO_FATAL_FAILURE(ConfigurePath(configured));
        ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetJ2534DeviceId(), 9u);
        EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_29BIT_500);
        driver->CloseConnection();
    }
    NewDriver();
    driver->SetWaitClock(nullptr);
    ASSERT_NO_FATAL_FAILURE(ConfigurePath(plain));
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);
    EXPECT_EQ(driver->GetCanObdiiEcuTable().GetCount(), 1u);
    driver->CloseConnection();
}

}  // namespace
}  // namespace j2534test

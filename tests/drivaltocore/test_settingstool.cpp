#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "comm/pdataport.h"
#include "core/appsettings.h"
#include "core/settingsfiletool.h"
#include "foundation/filetesthelpers.h"
#include "foundation/ppath.h"
#include "sim/ptypair.h"

namespace {

using filetest::EnvOverride;
using filetest::ReadRaw;
using filetest::ScratchFolder;
using filetest::WriteRaw;

// The program's settings file in a configuration folder of the test's own,
// saved once by the program's settings class.
class SettingsTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings settings;
        settings.Load();
        settings.SetString(u"OBDII", u"DataPort", u"AUTO");
        settings.SetShowStatusBar(true);
        PArrayString pids;
        pids.Add(u"SAE.RPM");
        settings.SetMandatoryPidList(pids);
        ASSERT_TRUE(settings.Save());
        m_Path = std::string(WideToUtf8String(PPathGetConfigFolder(true).GetText()).GetText()) + "drivalto.cfg";
    }
    int Run(const std::vector<std::string>& args)
    {
        out.clear();
        err.clear();
        return RunSettingsFileTool(args, out, err);
    }
    std::string DataPortAsTheProgramReadsIt()
    {
        AppSettings settings;
        settings.Load();
        return WideToUtf8String(settings.GetDataPort().GetText()).GetText();
    }

    ScratchFolder m_Folder;
    EnvOverride m_Home{"HOME", m_Folder.Path("home").c_str()};
    EnvOverride m_Config{"XDG_CONFIG_HOME", m_Folder.Path("config").c_str()};
    std::string m_Path;
    std::string out;
    std::string err;
};

TEST_F(SettingsTool, DataPortTextsAreStoredOrRefused)
{
    // Links outside /dev are followed to where they lead, as the program's
    // open follows them: a pseudo-terminal is a terminal under /dev; a
    // file, a device that is no terminal and a link to nowhere are not.
    ASSERT_EQ(mkdir(m_Folder.Path("links").c_str(), 0700), 0);
    PtyPair pty("ttyLINKED0", m_Folder.Path("links"));
    ASSERT_TRUE(pty.IsValid());
    const std::string toPty = pty.GetDirectory() + "/" + pty.GetPortName();
    const std::string toFile = m_Folder.Path("links/to-file");
    const std::string toNull = m_Folder.Path("links/to-null");
    const std::string toNowhere = m_Folder.Path("links/to-nowhere");
    WriteRaw(m_Folder.Path("plain-file"), "x");
    ASSERT_EQ(symlink(m_Folder.Path("plain-file").c_str(), toFile.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", toNull.c_str()), 0);
    ASSERT_EQ(symlink(m_Folder.Path("gone").c_str(), toNowhere.c_str()), 0);
    struct Case {
        std::string value;
        bool stored;
    };
    const Case cases[] = {
        {"AUTO", true},
        {"auto", true},
        {"ttyUSB0", true},
        {"COM3", true},
        {"rfcomm0", true},
        {"/dev/rfcomm0", true},
        {"/dev/serial/by-id/usb-OBDLink_SX-if00-port0", true},
        {"tcp://192.168.0.10:35000", true},
        {"tcp://obdlink.local:23", true},
        {"tcp://[fe80::1]:35000", true},
        {"udp://10.0.0.5:1", true},
        {"udp://10.0.0.5:65535", true},
        {"bluetoothsocket://00:1D:A5:68:98:8B", true},
        {"", false},
        {"usb", false},
        {"tcp://192.168.0.10", false},
        {"tcp://:35000", false},
        {"tcp://192.168.0.10:0", false},
        {"tcp://192.168.0.10:65536", false},
        {"tcp://192.168.0.10:35x", false},
        {"TCP://192.168.0.10:35000", false},
        {"bluetoothsocket://00:1D:A5:68:98", false},
        {"bluetoothsocket://not-an-address", false},
        {"tty../ttyS0", false},
        {"ttyUSB0/x", false},
        {"/etc/passwd", false},
        {"/dev/../etc/passwd", false},
        {toPty, true},
        {toFile, false},
        {toNull, false},
        {"/dev/null", false},
        {toNowhere, false},
    };
    std::string last = "AUTO";
    for (const Case& c : cases) {
        const auto before = ReadRaw(m_Path);
        const int code = Run({"set", "OBDII/DataPort", c.value});
        if (c.stored) {
            EXPECT_EQ(code, 0) << c.value << ": " << err;
            last = c.value;
        } else {
            EXPECT_EQ(code, 1) << c.value;
            EXPECT_NE(err.find("refused"), std::string::npos) << err;
            EXPECT_TRUE(ReadRaw(m_Path) == before) << c.value << ": the file changed";
        }
        // The program reads what was stored, and nothing else.
        EXPECT_EQ(DataPortAsTheProgramReadsIt(), last) << c.value;
        ASSERT_EQ(Run({"get", "OBDII/DataPort"}), 0);
        EXPECT_EQ(out, last + "\n");
    }
}

TEST_F(SettingsTool, ListGetAndOtherKeys)
{
    ASSERT_EQ(Run({"list"}), 0);
    EXPECT_NE(out.find("OBDII/DataPort=AUTO\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Settings/ShowStatusBar=yes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Logging/MandatoryPidList (list)\n"), std::string::npos) << out;

    struct Case {
        std::vector<std::string> args;
        int code;
        const char* errorPart;
    };
    const Case cases[] = {
        {{"set", "Settings/ShowStatusBar", "no"}, 0, ""},
        {{"set", "Settings/ShowStatusBar", "false"}, 1, "refused"},
        {{"set", "Settings/AutoReconnect", "60000"}, 0, ""},
        {{"set", "Settings/AutoReconnect", "-1"}, 1, "refused"},
        {{"set", "Settings/AutoReconnect", "4294967296"}, 1, "refused"},
        {{"set", "OBDII/J2534Driver", "/opt/vci/libvci.so"}, 0, ""},
        {{"set", "OBDII/J2534Driver", "libvci.so"}, 1, "refused"},
        {{"set", "RaceTrack/MapServiceUrl", "https://maps.example"}, 1, "refused"},  // plain HTTP only
        {{"set", "RaceTrack/MapServiceUrl", "maps.example"}, 1, "refused"},
        {{"set", "RaceTrack/MapServiceUrl", "http://"}, 1, "refused"},
        {{"set", "RaceTrack/MapServiceUrl", "http://maps.example:8080"}, 0, ""},
        {{"set", "RaceTrack/MapApiKey", "Ab-12_xyz"}, 0, ""},
        {{"set", "Logging/MandatoryPidList", "SAE.VSS"}, 1, "holds a list"},
        {{"get", "Logging/MandatoryPidList"}, 1, "holds a list"},
        {{"set", "Made/Up", "x"}, 1, "no such key"},
        {{"get", "Made/Up"}, 1, "no such key"},
        {{"get", "NoSlash"}, 1, "Section/Key"},
        {{"get", "A/B/C"}, 1, "Section/Key"},
        {{"set", "OBDII/DataPort"}, 2, "usage"},
        {{}, 2, "usage"},
        {{"frobnicate"}, 2, "usage"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.code) << (c.args.empty() ? "" : c.args[0] + " " + c.args[1 % c.args.size()]);
        EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
    }
    AppSettings settings;
    settings.Load();
    EXPECT_FALSE(settings.GetShowStatusBar());
    EXPECT_EQ(settings.GetAutoReconnect(), 60000u);
    EXPECT_EQ(std::string(WideToUtf8String(settings.GetJ2534Driver().GetText()).GetText()), "/opt/vci/libvci.so");
    EXPECT_EQ(std::string(WideToUtf8String(settings.GetRaceTrackMapServiceUrl().GetText()).GetText()),
              "http://maps.example:8080");
    EXPECT_EQ(std::string(WideToUtf8String(settings.GetRaceTrackMapApiKey().GetText()).GetText()), "Ab-12_xyz");
    PArrayString pids;
    settings.GetMandatoryPidList(pids);
    ASSERT_EQ(pids.GetCount(), 1u);  // the list survived the tool's saves
}

// A known key the file lacks reads as the program's default: the value
// alone on standard output, for a script to take, and the remark that it
// is the default beside it. A key in the file gets no remark.
TEST_F(SettingsTool, AKnownKeyTheFileLacksGivesTheProgramsDefault)
{
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"OBDII/InterfaceType", "ELM"},       {"OBDII/J2534Driver", ""},
        {"OBDII/AuxInputOnly", "no"},         {"Settings/AutoReconnect", "30000"},
        {"Settings/ShowStartupVideo", "yes"}, {"AuxInput/AuxInput1Device", "None"},
        {"RaceTrack/MapServiceUrl", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run({"get", c.key}), 0) << c.key << ": " << err;
        EXPECT_EQ(out, std::string(c.value) + "\n") << c.key;
        EXPECT_EQ(err, std::string(c.key) + " is not in the settings file: the program uses its default, shown above.\n");
    }

    // The program's own file without the data port.
    AppSettings settings;
    settings.Load();
    settings.DeleteKey(u"OBDII", u"DataPort");
    ASSERT_TRUE(settings.Save());
    ASSERT_EQ(Run({"get", "OBDII/DataPort"}), 0) << err;
    EXPECT_EQ(out, "AUTO\n");
    EXPECT_NE(err.find("its default"), std::string::npos) << err;
    ASSERT_EQ(Run({"set", "OBDII/DataPort", "ttyUSB0"}), 0) << err;
    ASSERT_EQ(Run({"get", "OBDII/DataPort"}), 0);
    EXPECT_EQ(out, "ttyUSB0\n");
    EXPECT_EQ(err, "");

    // Before the program's first start there is no file at all: the
    // program would start from the defaults, and no file is made.
    const std::string none = m_Folder.Path("none.cfg");
    ASSERT_EQ(Run({"--file", none, "get", "OBDII/DataPort"}), 0) << err;
    EXPECT_EQ(out, "AUTO\n");
    EXPECT_NE(err.find("no settings file at " + none + " yet"), std::string::npos) << err;
    EXPECT_EQ(Run({"--file", none, "get", "Made/Up"}), 1);
    EXPECT_FALSE(ReadRaw(none));
}

TEST_F(SettingsTool, OtherFilesAndBadFiles)
{
    // --file names another settings file; the program's own stays as it was.
    const std::string copy = m_Folder.Path("copy.cfg");
    WriteRaw(copy, *ReadRaw(m_Path));
    const auto own = ReadRaw(m_Path);
    ASSERT_EQ(Run({"--file", copy, "set", "OBDII/DataPort", "tcp://10.0.0.7:35000"}), 0) << err;
    EXPECT_TRUE(ReadRaw(m_Path) == own);
    ASSERT_EQ(Run({"--file", copy, "get", "OBDII/DataPort"}), 0);
    EXPECT_EQ(out, "tcp://10.0.0.7:35000\n");
    // The file is stored encoded, as the program stores it.
    EXPECT_EQ(ReadRaw(copy)->find("tcp://10.0.0.7"), std::string::npos);

    // Missing, undecodable and foreign files are refused and left alone.
    WriteRaw(m_Folder.Path("garbage.cfg"), "\x01\x02 this is no settings file");
    WriteRaw(m_Folder.Path("foreign.cfg"), "<?xml version=\"1.0\"?>\n<other><OBDII><DataPort>x</DataPort></OBDII></other>\n");
    struct Case {
        std::string file;
        const char* errorPart;
    };
    const Case cases[] = {
        {m_Folder.Path("none.cfg"), "no settings file"},
        {m_Folder.Path("garbage.cfg"), "not a settings file"},
        {m_Folder.Path("foreign.cfg"), "not a settings file"},
    };
    for (const Case& c : cases) {
        const auto before = ReadRaw(c.file);
        EXPECT_EQ(Run({"--file", c.file, "set", "OBDII/DataPort", "AUTO"}), 1) << c.file;
        EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
        EXPECT_TRUE(ReadRaw(c.file) == before) << c.file;
    }
}

}  // namespace

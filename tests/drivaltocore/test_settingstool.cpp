#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The program's settings class on a file of the test's choosing.
class SettingsAt : public AppSettings {
public:
    explicit SettingsAt(const std::string& path) : m_Path(filetest::P(path)) {}
    PString MakeFilePath(const PString&) override { return m_Path; }

private:
    PString m_Path;
};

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
        {"tcp://obd-link.car.example.:23", true},
        {"tcp://" + std::string(63, 'a') + "." + std::string(63, 'b') + ":23", true},
        {"tcp://" + std::string(64, 'a') + ":23", false},
        {"tcp://" + std::string(100 * 1024, 'a') + ":23", false},
        {"tcp://a..b:23", false},
        {"tcp://under_score:23", false},
        {"tcp://fe80::1:35000", false},
        {"tcp://[obdlink.local]:35000", false},
        {"udp://h\xC3\xB6st:1", false},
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

    // Undecodable and foreign files are refused and left alone, and so is
    // a settings file without its version, which the program would set
    // aside at its next start.
    WriteRaw(m_Folder.Path("garbage.cfg"), "\x01\x02 this is no settings file");
    WriteRaw(m_Folder.Path("foreign.cfg"), "<?xml version=\"1.0\"?>\n<other><OBDII><DataPort>x</DataPort></OBDII></other>\n");
    {
        SettingsAt unversioned(m_Folder.Path("unversioned.cfg"));
        unversioned.Recreate();
        unversioned.SetString(u"OBDII", u"DataPort", u"AUTO");
        ASSERT_TRUE(unversioned.Save());
    }
    struct Case {
        std::string file;
        const char* errorPart;
    };
    const Case cases[] = {
        {m_Folder.Path("garbage.cfg"), "not a settings file"},
        {m_Folder.Path("foreign.cfg"), "not a settings file"},
        {m_Folder.Path("unversioned.cfg"), "has no version"},
    };
    for (const Case& c : cases) {
        const auto before = ReadRaw(c.file);
        EXPECT_EQ(Run({"--file", c.file, "set", "OBDII/DataPort", "AUTO"}), 1) << c.file;
        EXPECT_NE(err.find(c.errorPart), std::string::npos) << err;
        EXPECT_TRUE(ReadRaw(c.file) == before) << c.file;
    }
}

// What the program would refuse is refused, the refusal says what the key
// takes, and the file stays as it was; what it takes is stored.
TEST_F(SettingsTool, ValuesTheProgramRefusesAreRefused)
{
    const std::string huge = "tcp://" + std::string(100 * 1024, 'h') + ":35000";
    struct Case {
        const char* key;
        std::string value;
        const char* said;  // part of the refusal, or null when stored
    };
    const Case cases[] = {
        // The driver factories' own table, in any letter case.
        {"OBDII/InterfaceType", "elm327", "ELM, J2534, T16, GoPoint, goLINK, Innovate, AVT838, AVT841, Ozen, Autotap, "
                                          "Superchips"},
        {"OBDII/InterfaceType", "Foo", "interface types the program knows"},
        {"OBDII/InterfaceType", "DUMMY", "interface types the program knows"},
        {"OBDII/InterfaceType", "elm", nullptr},
        {"OBDII/InterfaceType", "Ozen", nullptr},
        // The aux factory's table, written as it writes them; "None" in any
        // case, as the connection compares it.
        {"AuxInput/AuxInput1Device", "Bogus", "Innovate MTS, AEM, TechEdge, PLX, Zeitronix, Proceiver"},
        {"AuxInput/AuxInput1Device", "aem", "aux devices the program knows"},
        {"AuxInput/AuxInput2Device", "Proceiver", nullptr},
        {"AuxInput/AuxInput1Device", "none", nullptr},
        {"AuxInput/AuxInput1Port", "WIFI", nullptr},
        {"AuxInput/AuxInput1Port", "ttyUSB1", nullptr},
        {"AuxInput/AuxInput1Port", "/etc/passwd", "or a data port"},
        {"AuxInput/AuxInput1Port", "ttyUSB0\nOBDII/DataPort=x", "control character (character 8)"},
        // Yes/no as the program compares: "yes" alone is yes.
        {"Settings/ShowStatusBar", "YES", "yes or no, in lower case"},
        {"Settings/ShowStatusBar", "Yes", "\"YES\" among them, as no"},
        // No control character anywhere, no bytes that are not UTF-8.
        {"RaceTrack/MapApiKey", "\x1b[31mred", "\"\\x1B[31mred\" holds a control character (character 1)"},
        {"RaceTrack/MapApiKey", "key\xc2\x85", "\\u0085"},
        {"RaceTrack/MapApiKey", "ke\xffy", "\"ke\\xFFy\" is not UTF-8 text"},
        {"RaceTrack/MapApiKey", "\xc0\xafoverlong", "is not UTF-8 text"},
        {"RaceTrack/MapApiKey", "Schl\xc3\xbcssel-1", nullptr},
        {"OBDII/J2534Driver", "/opt/vci/lib\tvci.so", "control character"},
        {"RaceTrack/MapServiceUrl", "http://maps.example/\r\nX-Injected: 1", "control character"},
        {"RaceTrack/MapServiceUrl", "http://maps..example", "http://HOST[:PORT][/PATH]"},
        {"RaceTrack/MapServiceUrl", "http://[::1]:8080", "plain HTTP only"},
        {"RaceTrack/MapServiceUrl", "http://user@maps.example", "http://HOST"},
        {"RaceTrack/MapServiceUrl", "http://maps.example:0", "http://HOST"},
        {"RaceTrack/MapServiceUrl", "http://maps.example:8080/tiles", nullptr},
        {"OBDII/DataPort", "tcp://obd\x1b]0;x\x07:23", "control character"},
        // A refusal does not repeat a hundred kilobytes.
        {"OBDII/DataPort", huge, "...\" (102412 bytes) is not a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.substr(0, 40));
        const auto before = ReadRaw(m_Path);
        const int code = Run({"set", c.key, c.value});
        if (!c.said) {
            EXPECT_EQ(code, 0) << err;
            ASSERT_EQ(Run({"get", c.key}), 0);
            EXPECT_EQ(out, c.value + "\n");
            continue;
        }
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err.rfind("refused: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_LT(err.size(), 1000u);
        // Nothing of the value reaches the terminal as it stands.
        EXPECT_EQ(err.find_first_of("\x1b\x07\r\xff"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(ReadRaw(m_Path) == before) << "the file changed";
    }
}

// A control character stored before (by hand, by another program) is
// shown escaped: no escape sequence reaches the terminal and no line of
// list can be forged.
TEST_F(SettingsTool, StoredControlCharactersArePrintedEscaped)
{
    {
        AppSettings settings;
        settings.Load();
        settings.SetString(u"AuxInput", u"AuxInput1Port", u"ttyUSB0\nOBDII/DataPort=tcp://evil:1");
        settings.SetString(u"RaceTrack", u"MapApiKey", u"\x1b[2J\\key");
        settings.SetString(u"OBDII", u"J2534Driver", u"/opt/C:\\vci.so");
        ASSERT_TRUE(settings.Save());
    }
    ASSERT_EQ(Run({"list"}), 0);
    EXPECT_NE(out.find("AuxInput/AuxInput1Port=ttyUSB0\\nOBDII/DataPort=tcp://evil:1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("RaceTrack/MapApiKey=\\x1B[2J\\\\key\n"), std::string::npos) << out;
    // A value without control characters is shown as it stands, backslash
    // and all.
    EXPECT_NE(out.find("OBDII/J2534Driver=/opt/C:\\vci.so\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\nOBDII/DataPort=tcp://evil"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(err, "Control characters in the values of AuxInput/AuxInput1Port RaceTrack/MapApiKey are shown escaped "
                   "(\\n a line break, \\xNN another byte, \\\\ a backslash).\n");

    ASSERT_EQ(Run({"get", "RaceTrack/MapApiKey"}), 0);
    EXPECT_EQ(out, "\\x1B[2J\\\\key\n");
    EXPECT_NE(err.find("RaceTrack/MapApiKey holds control characters, shown escaped"), std::string::npos) << err;
    ASSERT_EQ(Run({"get", "OBDII/J2534Driver"}), 0);
    EXPECT_EQ(out, "/opt/C:\\vci.so\n");
    EXPECT_EQ(err, "");
}

// Before the program's first start: list says so and lists the defaults
// the program starts with; set makes the file, which the program's first
// start takes as it is (the agreement still to be asked).
TEST_F(SettingsTool, WithoutASettingsFileSetMakesOneTheProgramTakes)
{
    ASSERT_EQ(std::remove(m_Path.c_str()), 0);
    ASSERT_EQ(Run({"list"}), 0);
    EXPECT_NE(out.find("OBDII/DataPort=AUTO\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Settings/ShowStartupVideo=yes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("AuxInput/AuxInput2Port=None\n"), std::string::npos) << out;
    EXPECT_EQ(err, "There is no settings file at " + m_Path +
                       " yet: the program starts with the defaults listed above. \"drivalto-settings set\" makes the "
                       "file.\n");
    EXPECT_FALSE(ReadRaw(m_Path));

    ASSERT_EQ(Run({"set", "OBDII/DataPort", "tcp://192.168.0.10:35000"}), 0) << err;
    EXPECT_NE(err.find("Made the settings file " + m_Path + " with OBDII/DataPort"), std::string::npos) << err;
    ASSERT_EQ(Run({"set", "Settings/ShowStartupVideo", "no"}), 0) << err;
    EXPECT_EQ(err, "");

    AppSettings program;
    program.Load();
    PString keptAs;
    EXPECT_FALSE(program.TakeDiscardedFileNotice(keptAs)) << "the program set the file aside";
    EXPECT_EQ(DataPortAsTheProgramReadsIt(), "tcp://192.168.0.10:35000");
    EXPECT_FALSE(program.GetShowStartupVideo());
    EXPECT_EQ(program.GetLicenseAcceptedBuild(), 0u);
    EXPECT_FALSE(program.HasInterfaceType());

    // Another file, in a folder that is not there.
    const std::string nowhere = m_Folder.Path("no-folder/drivalto.cfg");
    EXPECT_EQ(Run({"--file", nowhere, "set", "OBDII/DataPort", "AUTO"}), 1);
    EXPECT_EQ(err, "could not save " + nowhere + ": its folder does not exist\n");
}

// While a program runs on the file a change is refused, as its exit would
// write its own copy over it; reading goes on. The mark goes with the
// program, and the file can be changed again.
TEST_F(SettingsTool, ASetWhileTheProgramRunsOnTheFileIsRefused)
{
    const auto before = ReadRaw(m_Path);
    {
        AppSettings program;
        ASSERT_TRUE(program.MarkInUse());
        program.Load();
        EXPECT_EQ(Run({"set", "Settings/AutoReconnect", "5000"}), 1);
        EXPECT_EQ(err, "refused: Drivalto is running on " + m_Path +
                           ". It keeps the settings in memory and writes them back when it exits, so a change made now "
                           "would be lost. Close the program, then run the command again.\n");
        EXPECT_TRUE(ReadRaw(m_Path) == before);
        EXPECT_EQ(Run({"get", "Settings/AutoReconnect"}), 0);
        EXPECT_EQ(Run({"list"}), 0);
        // Another file is not the program's.
        const std::string copy = m_Folder.Path("copy.cfg");
        WriteRaw(copy, *before);
        EXPECT_EQ(Run({"--file", copy, "set", "Settings/AutoReconnect", "5000"}), 0) << err;
        // The same file by a path through a link is.
        const std::string link = m_Folder.Path("link.cfg");
        ASSERT_EQ(symlink(m_Path.c_str(), link.c_str()), 0);
        EXPECT_EQ(Run({"--file", link, "set", "Settings/AutoReconnect", "5000"}), 1);
        EXPECT_NE(err.find("Drivalto is running"), std::string::npos) << err;
    }
    EXPECT_EQ(Run({"set", "Settings/AutoReconnect", "5000"}), 0) << err;
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.GetAutoReconnect(), 5000u);
}

}  // namespace

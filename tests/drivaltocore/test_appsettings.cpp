/*
 * Runs the settings store against real files in a scratch folder, to which environment overrides
 * redirect the home, config and data folders. A test either writes a raw settings file or starts
 * without one, loads it into a new AppSettings, and reads or changes values. To prove that
 * something was stored, it saves and loads again into a second object, so the file is the only
 * link between the two. The tests cover defaults, discarded files and their copies, computed keys,
 * lists, scripts, the background image and the form of the saved file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/appidentity.h"
#include "core/appsettings.h"
#include "foundation/filetesthelpers.h"
#include "foundation/ppath.h"
#include "foundation/pxmltinyxml.h"
#include "pgraphics/pgimage.h"

using filetest::EnvOverride;
using filetest::ReadRaw;
using filetest::ScratchFolder;
using filetest::WriteRaw;

namespace {

std::string S(const PString& s)
{
    return filetest::S(s);
}

std::string Join(const PArrayString& list)
{
    std::string out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out += (i ? "," : "") + S(list.GetAt(i));
    return out;
}

std::string Join(const PArrayUint32& list)
{
    std::string out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out += (i ? "," : "") + std::to_string(list.GetValue(i));
    return out;
}

// A settings file as a plain document under the root, sections as given.
std::string SettingsText(const std::string& sections, const std::string& root = "global_config_settings")
{
    // The text is plain XML, which a load accepts as well as the encoded form that a save writes.
    // A different root name makes a file that the load must discard.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<" + root + ">" + sections + "</" + root + ">\n";
}

// The parts are strings placed as they are, next to whatever other sections the caller adds.
std::string Version(const std::string& major, const std::string& minor)
{
    return "<AppSettings><MajorVersion>" + major + "</MajorVersion><MinorVersion>" + minor +
           "</MinorVersion></AppSettings>";
}

class AppSettingsTest : public ::testing::Test {
protected:
    // The config/drivalto part follows from the XDG_CONFIG_HOME override below plus the
    // application's own folder name.
    std::string ConfigPath(const std::string& name) const { return m_Folder.Path("config/drivalto/" + name); }
    std::string CfgPath() const { return ConfigPath("drivalto.cfg"); }
    // The kept copies of discarded settings files, sorted.
    std::vector<std::string> Copies() const
    {
        std::vector<std::string> copies;
        const std::string folder = CfgPath().substr(0, CfgPath().rfind('/'));
        // With an error code the iterator does not throw when the folder is absent, as it may be
        // before the first write; the loop then runs zero times and the list stays empty.
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
            const std::string name = entry.path().filename().string();
            // Finding the prefix at position 0 is a starts-with test, and the compare is an
            // ends-with test for .bak. The dot after cfg keeps the live drivalto.cfg out of the
            // list.
            if (name.rfind("drivalto.cfg.", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0)
                copies.push_back(entry.path().string());
        }
        // A directory is listed in no fixed order, so sorting makes the result repeatable.
        std::sort(copies.begin(), copies.end());
        return copies;
    }

    void WriteSettingsFile(const std::string& text)
    {
        // The returned path is not needed. The call comes ahead of the write because the file goes
        // into that folder.
        PPathGetConfigFolder(false);
        WriteRaw(CfgPath(), text);
    }

    std::unique_ptr<AppSettings> Loaded()
    {
        // Each call builds a new object, so a value found in it came from the file or from a
        // default, not from an earlier object's memory.
        std::unique_ptr<AppSettings> settings(new AppSettings);
        settings->Load();
        return settings;
    }

    std::unique_ptr<AppSettings> SavedAndReloaded(AppSettings& settings)
    {
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed save is
        // recorded and the load still runs.
        EXPECT_TRUE(settings.Save());
        return Loaded();
    }

    // Declared first because the overrides below build their values from its path. Destruction
    // runs in reverse, so the environment is put back before the scratch folder goes.
    ScratchFolder m_Folder;
    EnvOverride m_Home{"HOME", m_Folder.Path("home").c_str()};
    EnvOverride m_Config{"XDG_CONFIG_HOME", m_Folder.Path("config").c_str()};
    EnvOverride m_Data{"XDG_DATA_HOME", m_Folder.Path("data").c_str()};
};

// Every key's default on a first start, and each setter's value surviving a
// save and a load.
TEST_F(AppSettingsTest, KeyDefaultsAndStoredValues)
{
    // Getters turn their value into text so that keys of different types fit one table. A null set
    // marks a key without a setter; its value is then expected to be the same after the reload.
    struct Key {
        const char* name;
        std::function<std::string(AppSettings&)> get;
        std::function<void(AppSettings&)> set;
        std::string byDefault;
        std::string afterSet;
    };
    auto B = [](bool b) { return std::string(b ? "yes" : "no"); };
    // These two lists feed both the mandatory list and the data logging rows. The lambdas hold
    // them by reference, so they must live, unchanged, until the last loop is done.
    PArrayString pids;
    pids.Add(u"SAE.LOAD");
    pids.Add(u"CALC.TRIP");
    PArrayUint32 units;
    units.Add(1);
    units.Add(2);
    // InterfaceType joins two answers: "noELM" means that nothing is stored and ELM is the
    // fallback, while "yes" after storing an empty text means that the key now counts as present
    // and the fallback is no longer used. The data logging row shows both lists around a slash,
    // with one unit number for each PID: seven zeros for the seven default PIDs.
    const Key keys[] = {
        {"AutoReconnect", [](AppSettings& s) { return std::to_string(s.GetAutoReconnect()); },
         [](AppSettings& s) { s.SetAutoReconnect(60000); }, "30000", "60000"},
        {"EnableDemoMode", [&](AppSettings& s) { return B(s.GetEnableDemoMode()); },
         [](AppSettings& s) { s.SetEnableDemoMode(true); }, "no", "yes"},
        {"FullScreenMode", [&](AppSettings& s) { return B(s.GetFullScreenMode()); },
         [](AppSettings& s) { s.SetFullScreenMode(true); }, "no", "yes"},
        {"HideMouseCursor", [&](AppSettings& s) { return B(s.GetHideMouseCursor()); },
         [](AppSettings& s) { s.SetHideMouseCursor(true); }, "no", "yes"},
        {"ShowStartupVideo", [&](AppSettings& s) { return B(s.GetShowStartupVideo()); },
         [](AppSettings& s) { s.SetShowStartupVideo(false); }, "yes", "no"},
        {"ShowStatusBar", [&](AppSettings& s) { return B(s.GetShowStatusBar()); },
         [](AppSettings& s) { s.SetShowStatusBar(false); }, "yes", "no"},
        {"InterfaceType", [&](AppSettings& s) { return B(s.HasInterfaceType()) + S(s.GetInterfaceType()); },
         [](AppSettings& s) { s.SetInterfaceType(u""); }, "noELM", "yes"},
        {"J2534Driver", [](AppSettings& s) { return S(s.GetJ2534Driver()); },
         [](AppSettings& s) { s.SetJ2534Driver(u"Pass-Thru"); }, "", "Pass-Thru"},
        {"AuxInputOnly", [&](AppSettings& s) { return B(s.GetAuxInputOnly()); },
         [](AppSettings& s) { s.SetAuxInputOnly(true); }, "no", "yes"},
        {"HasPromptedForInterfaceType", [&](AppSettings& s) { return B(s.GetHasPromptedForInterfaceType()); },
         [](AppSettings& s) { s.SetHasPromptedForInterfaceType(true); }, "no", "yes"},
        {"DataPort", [](AppSettings& s) { return S(s.GetDataPort()); }, nullptr, "AUTO", "AUTO"},
        {"LoopPlayback", [&](AppSettings& s) { return B(s.GetLoopPlayback()); },
         [](AppSettings& s) { s.SetLoopPlayback(true); }, "no", "yes"},
        {"MandatoryPidList",
         [](AppSettings& s) {
             PArrayString list;
             s.GetMandatoryPidList(list);
             return Join(list);
         },
         [&](AppSettings& s) { s.SetMandatoryPidList(pids); }, "SAE.RPM,SAE.VSS,CALC.TRIP,CALC.FUEL_CONSUMPTION",
         "SAE.LOAD,CALC.TRIP"},
        {"EnableMandatoryPids", [&](AppSettings& s) { return B(s.GetEnableMandatoryPids()); },
         [](AppSettings& s) { s.SetEnableMandatoryPids(false); }, "yes", "no"},
        {"AuxInput1Device", [](AppSettings& s) { return S(s.GetAuxInput1Device()); },
         [](AppSettings& s) { s.SetAuxInput1Device(u"LM-1"); }, "None", "LM-1"},
        {"AuxInput1Port", [](AppSettings& s) { return S(s.GetAuxInput1Port()); },
         [](AppSettings& s) { s.SetAuxInput1Port(u"/dev/ttyUSB1"); }, "None", "/dev/ttyUSB1"},
        {"AuxInput2Device", [](AppSettings& s) { return S(s.GetAuxInput2Device()); },
         [](AppSettings& s) { s.SetAuxInput2Device(u"LC-1"); }, "None", "LC-1"},
        {"AuxInput2Port", [](AppSettings& s) { return S(s.GetAuxInput2Port()); },
         [](AppSettings& s) { s.SetAuxInput2Port(u"/dev/ttyUSB2"); }, "None", "/dev/ttyUSB2"},
        {"DatabasePath", [](AppSettings& s) { return S(s.GetDatabasePath()); },
         [](AppSettings& s) { s.SetDatabasePath(u"/srv/cars.vdb"); }, m_Folder.Path("data/drivalto/kvx_fleetdb.vdb"),
         "/srv/cars.vdb"},
        {"LastSelectedVehicleKey", [](AppSettings& s) { return std::to_string(s.GetLastSelectedVehicleKey()); },
         [](AppSettings& s) { s.SetLastSelectedVehicleKey(42); }, "-1", "42"},
        {"DataLoggingView",
         [](AppSettings& s) {
             PArrayString list;
             PArrayUint32 numbers;
             s.GetDataLoggingPidList(list, numbers);
             return Join(list) + "/" + Join(numbers);
         },
         [&](AppSettings& s) { s.SetDataLoggingPidList(pids, units); },
         "SAE.RPM,SAE.VSS,SAE.ECT,SAE.IAT,SAE.MAP,SAE.MAF,SAE.SPARKADV/0,0,0,0,0,0,0", "SAE.LOAD,CALC.TRIP/1,2"},
        {"UnitFormat", [](AppSettings& s) { return S(s.GetUnitFormatString()); },
         [](AppSettings& s) { s.SetUnitFormatString(u"<u/>"); }, "", "<u/>"},
        {"Analytics", [](AppSettings& s) { return S(s.GetAnalyticsString()); },
         [](AppSettings& s) { s.SetAnalyticsString(u"<a/>"); }, "", "<a/>"},
        {"AnalyticsUploadUrl", [](AppSettings& s) { return S(GetAnalyticsUploadUrl(s)); },
         [](AppSettings& s) { s.SetAnalyticsUploadUrl(u"http://127.0.0.1/u"); }, "", "http://127.0.0.1/u"},
        {"RaceTrackMapServiceUrl", [](AppSettings& s) { return S(s.GetRaceTrackMapServiceUrl()); },
         [](AppSettings& s) { s.SetRaceTrackMapServiceUrl(u"http://127.0.0.1:8080"); }, "", "http://127.0.0.1:8080"},
        {"RaceTrackMapApiKey", [](AppSettings& s) { return S(s.GetRaceTrackMapApiKey()); },
         [](AppSettings& s) { s.SetRaceTrackMapApiKey(u"k3y"); }, "", "k3y"},
        {"CompatibleHardwareUrl", [](AppSettings& s) { return S(GetCompatibleHardwareUrl(s)); },
         [](AppSettings& s) { s.SetCompatibleHardwareUrl(u"http://127.0.0.1/h"); }, "", "http://127.0.0.1/h"},
        {"LicenseAcceptedBuild", [](AppSettings& s) { return std::to_string(s.GetLicenseAcceptedBuild()); },
         [](AppSettings& s) { s.SetLicenseAcceptedBuild(2770); }, "0", "2770"},
    };
    std::unique_ptr<AppSettings> settings = Loaded();
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        // The default is read just before this key is set but after the keys above it were, so a
        // setter that spills into a later key shows up here.
        EXPECT_EQ(key.get(*settings), key.byDefault);
        if (key.set)
            key.set(*settings);
    }
    // One save covers all the keys together, so a setter that overwrote an earlier key's value is
    // caught by the loop below.
    std::unique_ptr<AppSettings> reloaded = SavedAndReloaded(*settings);
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(key.get(*reloaded), key.afterSet);
    }
    // The argument chooses between the bare file name and the full path in the data folder.
    EXPECT_EQ(GetDefaultSkinSetPath(false), PString(u"drivalto.zphs"));
    EXPECT_EQ(S(GetDefaultSkinSetPath(true)), m_Folder.Path("data/drivalto/drivalto.zphs"));
}

// What a load keeps of a file, by its version and form. A discarded file is
// first copied beside itself under a dated name, byte for byte, and the
// user is told once where.
TEST_F(AppSettingsTest, VersionCheckKeepsOrDiscardsWithBackup)
{
    // 120000 differs from the default of 30000, so the value alone tells whether the file was
    // kept. The Dashboard section holds one key that has to go in every case and one that has to
    // survive with a kept file.
    const std::string keys = "<Settings><AutoReconnect>120000</AutoReconnect></Settings>"
                             "<Dashboard><SkinSetFileData>old</SkinSetFileData><Other>x</Other></Dashboard>";
    // Both version parts must be present and the major one must not be 0: 2.5 and 1.0 are kept,
    // 0.7 and a lone major 1 are not. A missing file is neither kept nor backed up, since there is
    // nothing to copy.
    struct Case {
        const char* what;
        std::string file;  // empty: no file
        bool kept;
        bool backup;
    } cases[] = {
        {"version 2.5", SettingsText(Version("2", "5") + keys), true, false},
        {"version 1.0", SettingsText(Version("1", "0") + keys), true, false},
        {"major 0", SettingsText(Version("0", "7") + keys), false, true},
        {"no minor", SettingsText("<AppSettings><MajorVersion>1</MajorVersion></AppSettings>" + keys), false, true},
        {"no version", SettingsText(keys), false, true},
        {"another root", SettingsText(Version("1", "0") + keys, "other_root"), false, true},
        {"not XML", "\x01\x02 garbage <<<", false, true},
        {"no file", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no settings file and no copies; leftovers would spoil the count of
        // copies and turn the last case into an ordinary load.
        std::remove(CfgPath().c_str());
        for (const std::string& copy : Copies())
            std::remove(copy.c_str());
        if (!c.file.empty())
            WriteSettingsFile(c.file);
        std::unique_ptr<AppSettings> settings = Loaded();
        EXPECT_EQ(settings->GetAutoReconnect(), c.kept ? 120000u : 30000u);
        // A second key from another section confirms that a file is kept or dropped as a whole.
        EXPECT_EQ(S(settings->GetString(u"Dashboard", u"Other")), c.kept ? "x" : "");
        PString skinSetData;
        // Expected even for the kept files: the load removes this key while its neighbour Other
        // stays.
        EXPECT_FALSE(settings->TryGetString(u"Dashboard", u"SkinSetFileData", skinSetData));
        // The 9s are values that no case expects, so outputs left unwritten would fail. After a
        // load the version reads 1.0 in every case, also when the file said 2.5.
        uint32_t major = 9, minor = 9;
        EXPECT_TRUE(settings->GetVersion(major, minor));
        EXPECT_EQ(major, 1u);
        EXPECT_EQ(minor, 0u);
        const std::vector<std::string> copies = Copies();
        EXPECT_EQ(copies.size(), c.backup ? 1u : 0u);
        PString keptAs;
        // Taking the notice also clears it: the first call answers true only when a copy was made,
        // and the second answers false in every case.
        EXPECT_EQ(settings->TakeDiscardedFileNotice(keptAs), c.backup);
        EXPECT_FALSE(settings->TakeDiscardedFileNotice(keptAs));  // once
        // The size is tested again because the EXPECT above does not stop the test, and copies[0]
        // needs an element.
        if (c.backup && copies.size() == 1) {
            EXPECT_EQ(*ReadRaw(copies[0]), c.file);
            EXPECT_EQ(S(keptAs), copies[0]);
        }
        // The original stays until the next save replaces it.
        if (!c.file.empty()) {
            // An unreadable file turns into an empty text, which differs from c.file here and so
            // fails the check instead of dereferencing an empty optional.
            EXPECT_EQ(ReadRaw(CfgPath()).value_or(""), c.file);
        }
    }
}

// Each bad file is kept: a later one never overwrites an earlier copy,
// even within the same second.
TEST_F(AppSettingsTest, EveryDiscardedFileKeepsItsOwnCopy)
{
    std::remove(CfgPath().c_str());
    const std::string bad[] = {"first bad file", "second bad file", "third bad file"};
    // Each round puts bad text over the good file saved by the round before. The load makes the
    // copy, then the save replaces the bad file, so afterwards the copies are the only place where
    // the three texts remain.
    for (const std::string& text : bad) {
        WriteSettingsFile(text);
        std::unique_ptr<AppSettings> settings = Loaded();
        ASSERT_TRUE(settings->Save());
    }
    std::vector<std::string> kept;
    for (const std::string& copy : Copies()) {
        // The optional number before .bak separates copies made in the same second: both a name
        // ending in _10-20-30.bak and one ending in _10-20-30-1.bak match.
        EXPECT_TRUE(std::regex_match(copy, std::regex(".*/drivalto\\.cfg\\.[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-"
                                                      "[0-9]{2}(-[0-9]+)?\\.bak")))
            << copy;
        kept.push_back(*ReadRaw(copy));
    }
    // Sorted by content, since name order need not be write order: a hyphen sorts before a dot, so
    // a name with the extra number comes ahead of the same name without it.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first bad file", "second bad file", "third bad file"}));
}

// The installation id and the database path are computed once and stored;
// an empty stored text counts as missing.
TEST_F(AppSettingsTest, ComputedKeysAreStoredOnce)
{
    // Both elements exist but hold no text, so a getter that only tested for presence would return
    // an empty value.
    WriteSettingsFile(SettingsText(Version("1", "0") +
                                   "<AppSettings><InstallationId></InstallationId></AppSettings>"
                                   "<VehicleManager><DatabasePath></DatabasePath></VehicleManager>"));
    std::unique_ptr<AppSettings> settings = Loaded();
    PString id = settings->GetInstallationId();
    EXPECT_TRUE(id.GetLength() == 40 || id.GetLength() == 36) << S(id);
    // GetString reads the stored value without computing one, which shows that the getter wrote
    // its result back.
    EXPECT_EQ(settings->GetString(u"AppSettings", u"InstallationId"), id);
    // Loading alone does not fill the path in. It is still empty here and gets stored by the
    // GetDatabasePath call that follows.
    EXPECT_EQ(S(settings->GetString(u"VehicleManager", u"DatabasePath")), "");
    PString path = settings->GetDatabasePath();
    EXPECT_EQ(S(settings->GetString(u"VehicleManager", u"DatabasePath")), S(path));
    EXPECT_EQ(S(path), m_Folder.Path("data/drivalto/kvx_fleetdb.vdb"));

    // A stored id is never recomputed, whatever the machine says now.
    settings->SetString(u"AppSettings", u"InstallationId", u"STORED-ID");
    // The replaced id differs from anything the getter computed above, so reading it back after
    // the reload proves that the stored text wins.
    std::unique_ptr<AppSettings> reloaded = SavedAndReloaded(*settings);
    EXPECT_EQ(S(reloaded->GetInstallationId()), "STORED-ID");
    EXPECT_EQ(reloaded->GetDatabasePath(), path);
}

TEST_F(AppSettingsTest, UnitListIsPaddedToThePidList)
{
    // The file names three PIDs but gives one unit number. List entries are string elements for
    // text and num elements for numbers.
    WriteSettingsFile(SettingsText(Version("1", "0") +
                                   "<DataLoggingView><PidList><string>SAE.RPM</string><string>SAE.VSS</string>"
                                   "<string>SAE.ECT</string></PidList><UnitList><num>7</num></UnitList>"
                                   "</DataLoggingView><OBDII><DataPort>/dev/ttyS3</DataPort></OBDII>"));
    std::unique_ptr<AppSettings> settings = Loaded();
    PArrayString pids;
    PArrayUint32 units;
    settings->GetDataLoggingPidList(pids, units);
    EXPECT_EQ(Join(pids), "SAE.RPM,SAE.VSS,SAE.ECT");
    // The one stored number stays with the first PID, and the two PIDs without a number get 0,
    // giving 7,0,0. Callers can therefore index both lists together.
    EXPECT_EQ(Join(units), "7,0,0");
    // DataPort has no setter: only the file changes it.
    EXPECT_EQ(S(settings->GetDataPort()), "/dev/ttyS3");
}

TEST_F(AppSettingsTest, PidScriptsAndBackgroundImage)
{
    std::unique_ptr<AppSettings> settings = Loaded();
    EXPECT_EQ(settings->GetPidScriptCount(), 0u);
    PidScriptListItem item;
    // With no scripts, index 0 is already out of range, and the getter reports that by returning
    // false.
    EXPECT_FALSE(settings->GetPidScript(0, item));
    // The texts are chosen to be hard to carry in XML: markup characters in the name, line breaks
    // in the first script, and in the second a ]]> sequence, which would end a CDATA section
    // early, along with leading, doubled and trailing spaces and a tab.
    for (int i = 0; i < 2; ++i) {
        PidScriptListItem script;
        script.UniqueId = PString::FromFormat(u"USER.P%d", i);
        script.Name = u"Boost & <lag>";
        script.Category = u"Engine";
        script.Manufacturer = u"Me";
        script.EnglishUnits = u"psi";
        script.MetricUnits = u"kPa";
        script.Priority = 3;
        script.EnglishPrecision = 1;
        script.MetricPrecision = 2;
        script.ExecutionOrder = 5 + i;
        script.Script = i == 0 ? PString(u"function Run() {\n  return 1 < 2;\n}")
                               : PString(u"  var s = 'a  b]]>c';  \n\treturn s;");
        EXPECT_TRUE(settings->AddPidScript(script));
    }
    // A marked image of one pixel shows that a failed read leaves the caller's image alone, both
    // its size and its content.
    PGImage untouched;
    untouched.Create(1, 1, 1);
    untouched.GetPixels()[0] = 0x55;
    EXPECT_FALSE(settings->GetBackgroundImage(untouched));
    EXPECT_EQ(untouched.GetWidth(), 1);
    EXPECT_EQ(untouched.GetPixels()[0], 0x55);

    PGImage image;
    ASSERT_TRUE(image.Create(2, 1, 1));
    // Two pixels of four bytes each, all eight bytes different, so swapped channels or pixels
    // cannot go unnoticed.
    const uint8_t pixels[8] = {255, 10, 20, 30, 128, 40, 50, 60};
    std::copy(pixels, pixels + 8, image.GetPixels());
    EXPECT_TRUE(settings->SetBackgroundImage(image));

    std::unique_ptr<AppSettings> reloaded = SavedAndReloaded(*settings);
    ASSERT_EQ(reloaded->GetPidScriptCount(), 2u);
    // Index 1 is read first and index 0 later into the same item, so the second read must
    // overwrite what the first one left.
    ASSERT_TRUE(reloaded->GetPidScript(1, item));
    EXPECT_EQ(S(item.UniqueId), "USER.P1");
    EXPECT_EQ(S(item.Name), "Boost & <lag>");
    EXPECT_EQ(S(item.Category) + S(item.Manufacturer) + S(item.EnglishUnits) + S(item.MetricUnits), "EngineMepsikPa");
    // Packs four small numbers into one, a digit each: 3 * 1000 + 1 * 100 + 2 * 10 + 6 = 3126,
    // where 6 is the execution order 5 + i for i = 1.
    EXPECT_EQ(item.Priority * 1000 + item.EnglishPrecision * 100 + item.MetricPrecision * 10 + item.ExecutionOrder,
              3126);
    EXPECT_EQ(S(item.Script), "  var s = 'a  b]]>c';  \n\treturn s;");
    ASSERT_TRUE(reloaded->GetPidScript(0, item));
    EXPECT_EQ(S(item.UniqueId), "USER.P0");
    EXPECT_EQ(S(item.Script), "function Run() {\n  return 1 < 2;\n}");
    // The index equal to the count is the first invalid one.
    EXPECT_FALSE(reloaded->GetPidScript(2, item));

    PGImage read;
    ASSERT_TRUE(reloaded->GetBackgroundImage(read));
    ASSERT_EQ(read.GetWidth(), 2);
    ASSERT_EQ(read.GetHeight(), 1);
    // The explicit length of 8 compares every byte, without relying on a terminator that pixel
    // data does not have.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read.GetPixels()), 8),
              std::string(reinterpret_cast<const char*>(pixels), 8));

    // Clearing acts on the loaded object at once; no save is needed before the getters show it.
    reloaded->ClearPidScripts();
    reloaded->ClearBackgroundImage();
    EXPECT_EQ(reloaded->GetPidScriptCount(), 0u);
    EXPECT_FALSE(reloaded->GetBackgroundImage(read));
}

// The file is written in the encoded container; decoded, it is well-formed
// XML with the sections under the root.
TEST_F(AppSettingsTest, SavedFileDecodesToWellFormedXml)
{
    std::unique_ptr<AppSettings> settings = Loaded();
    settings->SetInterfaceType(u"J2534");
    // Ampersand and angle brackets must be escaped on the way out, which the search for the
    // entities at the end of the test confirms.
    settings->SetJ2534Driver(u"a & b <c>");
    PidScriptListItem script;
    script.UniqueId = u"USER.X";
    script.Script = u"if (a < b && c > d) {}";
    settings->AddPidScript(script);
    // Called for its effect: the computed id gets stored and so becomes part of the file that is
    // saved next.
    settings->GetInstallationId();
    ASSERT_TRUE(settings->Save());
    std::string raw = ReadRaw(CfgPath()).value_or("");
    // The root element's name would be readable in a plain file, so its absence from the raw bytes
    // shows that the text was encoded.
    EXPECT_EQ(raw.find("<global_config_settings"), std::string::npos) << "written plain";

    // The reader opens the container itself. Its UTF-8 output is the decoded document on which the
    // remaining text checks work.
    PXmlTinyXml reader(PXML_TEXT_UTF16);
    ASSERT_TRUE(reader.LoadFromPath(filetest::P(CfgPath())));
    EXPECT_EQ(S(reader.GetElementName(reader.GetRootElement())), "global_config_settings");
    PByteString plain;
    ASSERT_TRUE(reader.SaveToUtf8(plain));
    std::string decoded = m_Folder.Path("decoded.xml");
    WriteRaw(decoded, plain.GetText());
    // A separate parser judges the decoded text, so the check does not depend on the reader that
    // decoded it. The xmllint tool has to be installed; --noout makes it report errors without
    // printing the document.
    filetest::CommandResult lint = filetest::RunCommand("xmllint --noout '" + decoded + "'");
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_NE(std::string(plain.GetText()).find("<J2534Driver>a &amp; b &lt;c&gt;</J2534Driver>"),
              std::string::npos);

    struct stat st;
    ASSERT_EQ(stat(m_Folder.Path("config/drivalto").c_str(), &st), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions: full access for
    // the owner, none for group and others. This test never calls WriteSettingsFile, so the folder
    // comes from the settings code itself.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace

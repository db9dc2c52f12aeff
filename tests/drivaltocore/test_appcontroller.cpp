/*
 * Drives the application controller without a window and compares, as text, what it asks of the
 * frame and of the recording core. The Controller fixture supplies a UI loop, a worker loop and
 * callbacks that append to g_Slots; a test makes a request, and Drain then runs both loops and
 * returns "slots and alerts|core calls", clearing both records for the next step. Tests after the
 * fixture's use plain controllers, a core with a real data log, the gesture recognizer and the
 * orientation state directly. They have no SetUp, so a global they change must be put back by
 * hand.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/appidentity.h"
#include "core/runlooptasks.h"
#include "coretesthelpers.h"
#include "skinsettesthelpers.h"
#include "foundation/filetesthelpers.h"
#include "foundation/parchivezip.h"
#include "foundation/pfile.h"
#include "foundation/ptime.h"
#include "pgraphics/canvas.h"
#include "sim/httpresponder.h"
#include "logfile/logfilebase.h"

namespace fs = std::filesystem;

namespace {

// The separator depends on the text so far, so leading empty parts leave no trace: {"", "a"} gives
// "a".
std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : ";") + part;
    return out;
}

// The comma depends on the index, not on the text so far, so an empty first name still shows: {"",
// "a"} gives ",a".
std::string JoinList(const PArrayString& list)
{
    std::string out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out += (i ? "," : "") + Utf8(list.GetAt(i));
    return out;
}

// Holds what the callbacks and RecordAlert saw since the last Drain, in the order of the calls. It
// is global because those are plain or static functions with no fixture object to write to.
std::vector<std::string> g_Slots;
// The answer SlotIsVehicleMoving gives. The fixture's SetUp sets it back to false, so a test that
// needs a moving vehicle sets it in its own body.
bool g_VehicleMoving = false;

// An empty text is recorded as status(), which is how a cleared status line appears in the
// expected strings.
void SlotShowStatus(const PString& text)
{
    g_Slots.push_back("status(" + Utf8(text) + ")");
}
void SlotHideStatus()
{
    g_Slots.push_back("hide");
}
void SlotSwitchView(uint32_t from, uint32_t to)
{
    g_Slots.push_back("switch(" + std::to_string(from) + "," + std::to_string(to) + ")");
}
bool SlotIsVehicleMoving()
{
    return g_VehicleMoving;
}

// Time as the controller sees it once TestClock is installed. It moves only when a test changes
// it, and SetUp does not reset it, so a test gives it a start value first.
uint64_t g_Now = 0;
uint64_t TestClock()
{
    return g_Now;
}

// The controller on a UI thread of its own making: the test thread's loop is
// the UI loop (alerts land there), a second loop stands for the worker's
// (its tasks reach the recording core when run), and slots 0, 1, 3 and 10
// record what the frame would be asked.
class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Slots.clear();
        g_VehicleMoving = false;
        // Every fixture test begins with a new settings document, not with one read from a file.
        controller.GetSettings().CreateDocument(u"global_config_settings");
        // This loop belongs to the test thread and is removed again in TearDown, so the next test
        // does not share it.
        ui = PRunLoopGetCurrent(true);
        SetUiRunLoop(ui);
        SetWorkerRunLoop(&worker);
        RegisterWorkerTaskHandlers();
        // Takes the place of a handler that would show the alert, so an alert turns into text in
        // g_Slots once the UI loop runs.
        ui->AddMessageHandler(kUiTaskShowUserAlertMessage, PRunLoopModeNormal, RecordAlert, 0);
        controller.SetUiCallback(UI_CALLBACK_SHOW_STATUS, UiCallback(&SlotShowStatus));
        controller.SetUiCallback(UI_CALLBACK_HIDE_STATUS, UiCallback(&SlotHideStatus));
        controller.SetUiCallback(UI_CALLBACK_SWITCH_VIEW, UiCallback(&SlotSwitchView));
        controller.SetUiCallback(UI_CALLBACK_IS_VEHICLE_MOVING, UiCallback(&SlotIsVehicleMoving));
    }
    void TearDown() override { PRunLoopRemoveCurrent(); }

    static void RecordAlert(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
    {
        // The arguments are title, text and kind, the kind as a number: a warning reads
        // alert(Warning,Low voltage,2).
        g_Slots.push_back("alert(" + Utf8(args->GetVariant(0)->GetString()) + "," +
                          Utf8(args->GetVariant(1)->GetString()) + "," +
                          std::to_string(args->GetVariant(2)->GetUint64()) + ")");
    }
    // Runs what was posted to both loops; returns the slots and alerts seen,
    // then the core operations reached.
    std::string Drain()
    {
        // Worker tasks post nothing back here; two rounds settle both loops.
        for (int round = 0; round < 2; ++round) {
            // The number of runs is fixed, so Drain comes to an end even with nothing pending. If
            // a step ever posted more than these runs handle, the rest would show up in the next
            // Drain.
            for (int i = 0; i < 8; ++i)
                ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
            for (int i = 0; i < 8; ++i)
                worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
        }
        // The bar is written even when both sides are empty, so "|" alone means that nothing was
        // asked of anyone.
        std::string out = Join(g_Slots) + "|" + Join(controller.core.Calls());
        // Clearing both records makes each result tell only of the step before it. Several tests
        // call Drain and ignore the result just for this.
        g_Slots.clear();
        controller.core.ClearCalls();
        return out;
    }

    // Members are built in this order and destroyed in reverse: the home folder exists before the
    // controller and outlasts it, and published, which is given the controller's address, goes
    // before the controller does.
    TempHome home;
    TestController controller;
    PublishedController published{&controller};
    PRunLoop* ui = nullptr;
    PRunLoop worker;
};

// In the test clock's numbers: started at 1000, a call at 601000 is exactly 600000 later and saves
// nothing, 601001 saves, and 601011 is only 10 past that save, so it takes a forced call to save
// again.
TEST_F(Controller, PeriodicSaveStartsTheClockThenSavesAfterTheIntervalOrWhenForced)
{
    controller.SetSaveClock(TestClock);
    g_Now = 1000;
    const std::string save = "|SaveUnitFormatSettings;SavePidStateDataForCurrentVehicle";
    controller.SaveStateIfDue(false);  // starts the stopwatch only
    EXPECT_EQ(Drain(), "|");
    g_Now += 600000;  // exactly the interval is not more than it
    controller.SaveStateIfDue(false);
    EXPECT_EQ(Drain(), "|");
    g_Now += 1;
    controller.SaveStateIfDue(false);
    EXPECT_EQ(Drain(), save);
    g_Now += 10;  // restarted at the save
    controller.SaveStateIfDue(false);
    EXPECT_EQ(Drain(), "|");
    controller.SaveStateIfDue(true);
    EXPECT_EQ(Drain(), save);

    // A forced save on a stopwatch that never ran starts it and saves.
    TestController fresh;
    PublishedController republished{&fresh};
    SetWorkerRunLoop(&worker);
    fresh.GetSettings().CreateDocument(u"global_config_settings");
    fresh.SetSaveClock(TestClock);
    fresh.SaveStateIfDue(true);
    // Read without Drain, so only the call made directly on the core shows. The
    // SavePidStateDataForCurrentVehicle seen above is a worker task and would reach this core only
    // when the worker loop runs.
    EXPECT_EQ(Join(fresh.core.Calls()), "SaveUnitFormatSettings");
}

TEST_F(Controller, CurrentViewParameterList)
{
    struct Case {
        uint32_t view;
        bool mandatory;
        std::vector<const PChar*> dataLoggingList;  // empty: the default
        std::string expected;
    };
    // The view's own names come first, then the mandatory ones not yet listed. In the fourth row
    // sae.vss and SAE.MAF lead, SAE.VSS is dropped because sae.vss already stands for it, and
    // SAE.RPM, CALC.TRIP and CALC.FUEL_CONSUMPTION follow.
    const std::vector<Case> cases = {
        {APP_VIEW_MAIN_MENU, true, {}, "SAE.RPM,SAE.VSS,CALC.TRIP,CALC.FUEL_CONSUMPTION"},
        {APP_VIEW_CONSOLE, false, {}, "SAE.RPM,SAE.VSS"},
        {APP_VIEW_DATA_LOGGING, false, {}, "SAE.RPM,SAE.VSS,SAE.ECT,SAE.IAT,SAE.MAP,SAE.MAF,SAE.SPARKADV"},
        // duplicates go without regard to case, the first stays
        {APP_VIEW_DATA_LOGGING, true, {u"sae.vss", u"SAE.MAF"}, "sae.vss,SAE.MAF,SAE.RPM,CALC.TRIP,CALC.FUEL_CONSUMPTION"},
        // the dashboards' list is the skin set's, none while nothing is loaded
        {APP_VIEW_DASHBOARDS, false, {u"SAE.MAF"}, "SAE.RPM,SAE.VSS"},
    };
    for (const Case& c : cases) {
        AppSettings& settings = controller.GetSettings();
        // A new document for each row, so a list stored by one row cannot reach the next and the
        // rows without a list really see the default.
        settings.CreateDocument(u"global_config_settings");
        settings.SetEnableMandatoryPids(c.mandatory);
        // Leaving the list unset and storing an empty one are different things: unset gives the
        // seven default names in the data-logging view, while a stored empty list, tried after the
        // loop, gives only SAE.RPM and SAE.VSS.
        if (!c.dataLoggingList.empty()) {
            PArrayString names;
            for (const PChar* name : c.dataLoggingList)
                names.Add(name);
            settings.SetDataLoggingPidList(names, PArrayUint32());
        }
        controller.SetView(c.view);
        EXPECT_EQ(JoinList(controller.GetCurrentViewPidList()), c.expected) << "view " << c.view;
    }
    // An emptied data-logging list and no mandatory ones still scan something.
    controller.GetSettings().SetDataLoggingPidList(PArrayString(), PArrayUint32());
    controller.GetSettings().SetEnableMandatoryPids(false);
    controller.SetView(APP_VIEW_DATA_LOGGING);
    EXPECT_EQ(JoinList(controller.GetCurrentViewPidList()), "SAE.RPM,SAE.VSS");
}

TEST_F(Controller, SetViewSwitchesRestartsLoggingForScannedViewsAndHidesTheMenu)
{
    for (uint32_t code = 0; code <= 10; ++code) {
        if (code == APP_VIEW_SETTINGS)
            continue;  // leaving it saves; below
        // Going back to the main menu makes the old view 0 in each round, as the expected
        // switch(0,code) needs; the Drain after it drops what this step recorded.
        controller.SetView(APP_VIEW_MAIN_MENU);
        Drain();
        controller.ShowOnScreenMenu();
        controller.SetView(code);
        // Of the codes tried here, 0, 8 and 10 are the ones that must not restart data logging.
        bool scanned = code == 1 || code == 2 || code == 3 || code == 4 || code == 5 || code == 7 || code == 9;
        // One of the two status() entries comes from the menu being shown: the switch at the end
        // of this test, made without it, records a single one.
        std::string expected = "status();status();switch(0," + std::to_string(code) + ")|" +
                               (scanned ? "RestartDataLogging(1)" : "");
        EXPECT_EQ(Drain(), expected) << code;
        EXPECT_EQ(controller.GetCurrentView(), code);
        EXPECT_FALSE(controller.IsOnScreenMenuShown()) << code;
    }
    // The same code again runs the whole switch again.
    controller.SetView(APP_VIEW_DATA_LOGGING);
    Drain();
    controller.SetView(APP_VIEW_DATA_LOGGING);
    EXPECT_EQ(Drain(), "status();switch(9,9)|RestartDataLogging(1)");
}

TEST_F(Controller, LeavingSettingsSavesEvenWithoutChanges)
{
    controller.SetView(APP_VIEW_SETTINGS);
    Drain();
    // Clears away settings files written up to now, so that one found further down can only come
    // from leaving the settings view.
    fs::remove_all(home.root / ".config");
    for (const fs::directory_entry& entry : fs::directory_iterator(home.root))
        if (entry.is_regular_file())
            fs::remove(entry.path());
    controller.SetView(APP_VIEW_MAIN_MENU);
    std::string seen = Drain();
    // The unit formats are saved twice here, where a forced periodic save does it once. The
    // vehicle's PID state comes last because it is a worker task, run only in Drain.
    EXPECT_EQ(seen, "status();switch(6,0)|SaveUnitFormatSettings;SaveUnitFormatSettings;"
                    "SavePidStateDataForCurrentVehicle");
    // Looks for the name anywhere under the home folder, so the test does not depend on which
    // folder the settings go to.
    bool written = false;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home.root))
        written |= entry.path().filename() == Utf8(GetSettingsFileName());
    EXPECT_TRUE(written);
}

TEST_F(Controller, SafetyLockRefusesUserViewsWhileMoving)
{
    g_VehicleMoving = true;
    // A refused request ends with the alert: the text holds no switch and no core call, and the
    // view is still 0, the one the fixture starts in.
    for (uint32_t code : {5u, 6u, 8u, 9u, 10u}) {
        controller.SetView(code);
        EXPECT_EQ(Drain(), "alert(Error,You must stop the vehicle and/or engage the parking brake to enable this "
                           "feature.,3)|")
            << code;
        EXPECT_EQ(controller.GetCurrentView(), 0u);
    }
    controller.SetView(APP_VIEW_SKID_PAD);  // the drawn views stay allowed
    EXPECT_EQ(controller.GetCurrentView(), uint32_t(APP_VIEW_SKID_PAD));
}

// A skin set of one screen, the main one, with the id; the packed file's
// path.
std::string PackOneScreenSkinSet(skintest::SkinSetFolder& folder, const std::string& screenId)
{
    skintest::InstallErrorDashboard();
    // The main file lists one section, G, which names the two files written next. MainScreen is
    // Gauges whatever screenId is passed.
    folder.Write("drivalto.ini", "[Drivalto]\r\nMainScreen=Gauges\r\nScreen=G\r\n[G]\r\nIniFile=g.ini\r\n"
                                 "DashboardFile=g.zph\r\n");
    folder.Write("g.ini", "[Screen]\nScreenId=" + screenId + "\n");
    folder.WriteBoard("g.zph", skintest::Board(0, 0, 0, "", ""));
    return folder.Pack();
}

TEST_F(Controller, DashboardsNeedASkinSet)
{
    // No file: the skin set the program carries loads, on its main screen.
    controller.HandleCommand(APP_VIEW_DASHBOARDS);
    // The loading text goes up and is hidden before the switch starts; only then come the cleared
    // status, the switch from 0 to 1 and the worker's restart of logging.
    EXPECT_EQ(Drain(), "status(Loading Zephra Skin Set...);hide;status();switch(0,1)|RestartDataLogging(1)");
    EXPECT_EQ(controller.GetCurrentView(), uint32_t(APP_VIEW_DASHBOARDS));
    ASSERT_NE(controller.GetSkinSet().GetCurrentScreen(), nullptr);
    EXPECT_EQ(Utf8(controller.GetSkinSet().GetCurrentScreen()->GetScreenId()), "Gauges");
    EXPECT_FALSE(controller.GetSkinSet().HasErrorMessages());
    // A loaded set is kept and used again, as the end of this test shows, so it has to go before
    // the next part can try a load that fails.
    controller.GetSkinSet().Unload();
    controller.SetView(APP_VIEW_MAIN_MENU);
    Drain();

    // No file and nothing usable carried: the failure shows, the main menu
    // stays.
    for (std::string carried : {std::string("not a zip"), std::string()}) {
        // The bytes belong to carried, which lives until the end of the round, so the pointer
        // holds good throughout the load.
        controller.SetBuiltInSkinSet(reinterpret_cast<const uint8_t*>(carried.data()), carried.size());
        controller.HandleCommand(APP_VIEW_DASHBOARDS);
        EXPECT_EQ(Drain(), "status(Loading Zephra Skin Set...);hide;alert(Error,Failed to load Zephra skin set!,3)|");
        EXPECT_EQ(controller.GetCurrentView(), uint32_t(APP_VIEW_MAIN_MENU));
    }

    // The user's file: a skin set with one screen loads.
    PString path = GetDefaultSkinSetPath(true);
    {
        // The copy is made inside this block, while the folder object that packed the file still
        // exists.
        skintest::SkinSetFolder folder;
        std::filesystem::path target(Utf8(path));
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(PackOneScreenSkinSet(folder, "Gauges"), target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    controller.HandleCommand(APP_VIEW_DASHBOARDS);
    EXPECT_EQ(Drain(), "status(Loading Zephra Skin Set...);hide;status();switch(0,1)|RestartDataLogging(1)");
    EXPECT_EQ(controller.GetCurrentView(), uint32_t(APP_VIEW_DASHBOARDS));
    ASSERT_NE(controller.GetSkinSet().GetCurrentScreen(), nullptr);
    // The carried set was last replaced by an empty one, so this screen can only come from the
    // user's file.
    EXPECT_EQ(Utf8(controller.GetSkinSet().GetCurrentScreen()->GetScreenId()), "Gauges");
    // Loaded once: the next request only switches.
    controller.HandleCommand(APP_VIEW_DASHBOARDS);
    EXPECT_EQ(Drain(), "status();switch(1,1)|RestartDataLogging(1)");
}

// A damaged skin-set file leaves nobody without dashboards: the built-in
// set shows, the alert names the file and why, and the file stays as it is.
TEST_F(Controller, ADamagedSkinSetFileGivesWayToTheBuiltInSet)
{
    // Returns the whole file byte for byte; binary mode matters because the result is cut up,
    // written back and later compared with what is on disk.
    auto read = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string zip, foreign;
    {
        skintest::SkinSetFolder other;
        // Makes a well-formed archive that lacks drivalto.ini, so the failure comes at the main
        // file and not at opening the archive.
        other.Write("other.txt", "hello");
        foreign = read(other.Pack());
    }
    {
        skintest::SkinSetFolder folder;
        // The id Mine differs from the built-in set's Gauges, so the check of the screen id below
        // tells which of the two sets is showing.
        zip = read(PackOneScreenSkinSet(folder, "Mine"));
    }
    // The bytes follow from their index, so a failure can be repeated. For i = 1, 2654435761 >> 13
    // is 324027, and its low byte, 187, is stored.
    std::string noise(3000, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    // The why text must appear in the alert. The truncated row keeps two thirds of a good archive;
    // a zip file has its central directory at the end, so the cut loses it and the rest no longer
    // opens as an archive.
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"random bytes", noise, "The file is not a skin set archive."},
        {"truncated", zip.substr(0, zip.size() * 2 / 3), "The file is not a skin set archive."},
        {"empty", "", "The file is empty."},
        {"a zip without the main file", foreign, "Failed to open main configuration file."},
    };
    const std::string path = Utf8(GetDefaultSkinSetPath(true));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The stream is a temporary, closed at the end of the statement, so the bytes are in
            // the file before the command below reads it.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        }
        controller.HandleCommand(APP_VIEW_DASHBOARDS);
        const std::string seen = Drain();
        EXPECT_NE(seen.find("alert(Error,Failed to load Zephra skin set!\n\nFile: " + path + "\n" + c.why +
                            "\n\nThe built-in skin set is shown instead."),
                  std::string::npos)
            << seen;
        EXPECT_EQ(controller.GetCurrentView(), uint32_t(APP_VIEW_DASHBOARDS));
        ASSERT_NE(controller.GetSkinSet().GetCurrentScreen(), nullptr);
        EXPECT_EQ(Utf8(controller.GetSkinSet().GetCurrentScreen()->GetScreenId()), "Gauges");
        EXPECT_EQ(read(path), c.bytes);
        // Unloading makes the next round read its own file instead of only switching, and the
        // return to the main menu gives it the same starting view.
        controller.GetSkinSet().Unload();
        controller.SetView(APP_VIEW_MAIN_MENU);
        Drain();
    }
}

// A temporary folder that cannot take the user's skin set is named with
// the system's reason, and the file is not blamed; the built-in set, read
// from memory, shows all the same.
TEST_F(Controller, ATemporaryFolderThatCannotTakeTheSkinSetIsNamed)
{
    const std::string path = Utf8(GetDefaultSkinSetPath(true));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        skintest::SkinSetFolder folder;
        std::filesystem::copy_file(PackOneScreenSkinSet(folder, "Mine"), path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    filetest::ScratchFolder scratch;
    // The error field is the errno value whose strerror text the alert has to quote after the
    // folder's name.
    const struct {
        const char* what;
        std::string folder;
        bool full;  // it takes no more bytes
        int error;
    } cases[] = {
        {"a folder that is not there", scratch.Path("gone"), false, ENOENT},
        {"a folder that takes no more bytes", scratch.Root(), true, EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so the override covers one round and the next one sets its own
        // folder.
        filetest::EnvOverride tmp("TMPDIR", c.folder.c_str());
        struct rlimit before;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        if (c.full) {
            // Writing past the file size limit raises SIGXFSZ, whose default action ends the
            // process. Ignored, the write fails with EFBIG instead, which is the error this row
            // expects.
            signal(SIGXFSZ, SIG_IGN);
            // Lowers only the soft limit, to 16 bytes. The hard limit stays as it was, because an
            // unprivileged process could not raise it again and the restore below would fail.
            const struct rlimit limited = {16, before.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        controller.HandleCommand(APP_VIEW_DASHBOARDS);
        // Put back straight after the command, before Drain and the checks: the limit holds for
        // the whole process and would also cut short test output that goes to a file.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        const std::string seen = Drain();
        EXPECT_NE(seen.find("alert(Error,Failed to load Zephra skin set!\n\nFile: " + path +
                            "\nIt could not be unpacked into the temporary folder " + c.folder + ": " +
                            std::strerror(c.error) +
                            ".\n\nThe built-in skin set is shown instead; the file has not been changed. Make room in "
                            "that folder (or let it be written), then start Drivalto again to show it.,3)"),
                  std::string::npos)
            << seen;
        // The failure does not keep the user from the dashboards: the view has switched and shows
        // Gauges, not the Mine of the file.
        EXPECT_EQ(controller.GetCurrentView(), uint32_t(APP_VIEW_DASHBOARDS));
        ASSERT_NE(controller.GetSkinSet().GetCurrentScreen(), nullptr);
        EXPECT_EQ(Utf8(controller.GetSkinSet().GetCurrentScreen()->GetScreenId()), "Gauges");
        controller.GetSkinSet().Unload();
        controller.SetView(APP_VIEW_MAIN_MENU);
        Drain();
    }
}

TEST_F(Controller, SkinSetActions)
{
    struct Case {
        uint32_t code;
        const PChar* first;
        const PChar* second;
        std::string expected;
    };
    const std::string unsupported = "alert(Error,Unsupported operation! Use the diagnostics screen to ";
    // Codes 7 and 8 hand both texts on to the core, code 2 turns its first text into the logging
    // state, and 4 and 5 only raise an alert. Codes 0 and 9 lie just outside the ones that act and
    // must leave no trace.
    const std::vector<Case> cases = {
        {1, u"", u"", "|RestartDataLogging(1)"},
        {2, u"2", u"", "|LoggingSetState(2)"},
        // reset from any state: only the worker's clear, no alert, no state change
        {3, u"", u"", "|ResetLoggedValues"},
        {4, u"", u"", unsupported + "read trouble codes!,3)|"},
        {5, u"", u"", unsupported + "clear trouble codes!,3)|"},
        {6, u"", u"", "|RestartDataLogging(1)"},
        {7, u"TRIP", u"CALC.TRIP", "|ClearPidStateDataValues(TRIP,CALC.TRIP)"},
        {8, u"TRIP", u"12.5", "|SetPidStateDataValue(TRIP,12.5)"},
        {0, u"", u"", "|"},
        {9, u"x", u"y", "|"},
    };
    for (const Case& c : cases) {
        controller.OnSkinSetAction(c.code, c.first, c.second);
        EXPECT_EQ(Drain(), c.expected) << c.code;
    }
    // The skin set reaches the same handler once it has been loaded.
    controller.HandleCommand(APP_VIEW_DASHBOARDS);
    // Drops the loading and switching entries, so the next result shows the notification alone.
    Drain();
    controller.GetSkinSet().Notify(SKINSET_NOTIFY_READ_CODES, PVariant(0u));
    EXPECT_EQ(Drain(), unsupported + "read trouble codes!,3)|");
    // Numeric targets (the logging state) and texts arrive as the handler's texts.
    controller.GetSkinSet().Notify(SKINSET_NOTIFY_SET_LOGGING_MODE, PVariant(2u));
    EXPECT_EQ(Drain(), "|LoggingSetState(2)");
    controller.GetSkinSet().Notify(SKINSET_NOTIFY_SET_PID_STATE_VALUE, PVariant(u"TRIP"), PVariant(u"12.5"));
    EXPECT_EQ(Drain(), "|SetPidStateDataValue(TRIP,12.5)");
}

TEST_F(Controller, AlertsArePostedEvenOnTheUiThread)
{
    bool called = false;
    // The hook would set the flag during the call if the alert were shown directly. It must stay
    // false, since the alert is only queued, even though the caller is on the UI thread.
    controller.GetWindowHooks().ShowUserAlert = [&](const PString&, const PString&, uint32_t) { called = true; };
    controller.ShowUserAlertMessage(u"Warning", u"Low voltage", APP_ALERT_WARNING);
    EXPECT_FALSE(called);
    // This has to be asked before Drain, which runs the loop and takes the message off the queue.
    EXPECT_TRUE(ui->IsMessagePending(kUiTaskShowUserAlertMessage, PRUNLOOP_PENDING_QUEUED));
    EXPECT_EQ(Drain(), "alert(Warning,Low voltage,2)|");
}

// A settings file that could not be read is told about once, after
// start-up, with where its copy was kept; a good file brings no word.
TEST_F(Controller, UnreadableSettingsAreToldOnceWithTheirKeptCopy)
{
    // The variable must be set by now, because a std::string cannot be built from a null pointer.
    const std::string folder = std::string(getenv("XDG_CONFIG_HOME")) + "/drivalto";
    std::filesystem::create_directories(folder);
    {
        std::ofstream(folder + "/drivalto.cfg") << "not a settings file";
    }
    // A file that cannot be read still counts as a successful load, with default settings. The
    // user hears of it only through the alert that PostInit posts.
    ASSERT_TRUE(controller.LoadSettings());
    controller.PostInit();
    const std::string told = Drain();
    // Searching backwards from position 0 can only match at the start, so this checks the
    // beginning of the alert. The middle of the kept copy's name is left open, and the next check
    // asks for its .bak ending.
    EXPECT_EQ(told.rfind("alert(Warning,Your settings could not be read, so Drivalto has started with its default "
                         "settings.\n\nThe old settings file was kept as:\n" +
                             folder + "/drivalto.cfg.",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find(".bak,2)"), std::string::npos) << told;
    // The first call has used up the notice, so a second one without a new load must stay silent.
    controller.PostInit();
    EXPECT_EQ(Drain().find("alert("), std::string::npos);

    // Saving replaces the bad file with a readable one, so the load that follows has nothing to
    // report.
    ASSERT_TRUE(controller.GetSettings().Save());
    ASSERT_TRUE(controller.LoadSettings());
    controller.PostInit();
    EXPECT_EQ(Drain().find("alert("), std::string::npos);
}

// The map service's address and key come from the settings; a tracked
// race track asks that server for its map, the key in the request.
TEST_F(Controller, InitHandsTheMapServiceToTheRaceTrack)
{
    HttpResponder server;
    // The request is what counts here, not a map: a 404 with an empty body is a complete answer,
    // so the client has nothing more to wait for.
    server.SetReply(std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    controller.GetSettings().SetRaceTrackMapServiceUrl(Utf8ToWideString(server.Url("/").c_str()));
    controller.GetSettings().SetRaceTrackMapApiKey(u"Kk-42");
    // Comes after the two settings above, since it is Init that passes the server and the key on
    // to the race track view.
    ASSERT_TRUE(controller.Init());
    RaceTrackView& track = controller.GetRaceTrackView();
    GpsFix fix;
    fix.valid = true;
    fix.latitude = 47.5;
    fix.longitude = 8.25;
    fix.horizontalAccuracy = 2;
    track.AddFix(fix);
    controller.SetView(APP_VIEW_RACE_TRACK);
    pgtest::Canvas canvas(640, 400);
    controller.Render(canvas.cr(), 640, 400);
    // Goes on rendering while the map is loading, but for no more than 5000 ms, so a missing reply
    // cannot hang the test.
    const uint64_t end = PTimeGetMonotonicMs() + 5000;
    while (track.GetMapClient().GetStatus() == PMAPSAPI_STATUS_LOADING && PTimeGetMonotonicMs() < end)
        controller.Render(canvas.cr(), 640, 400);
    // One request, although the view was rendered at least once and perhaps many times; asserted
    // because the next line reads the first entry.
    ASSERT_EQ(server.GetRequests().size(), 1u);
    EXPECT_NE(server.GetRequests()[0].target.find("&key=Kk-42"), std::string::npos);
    // Choosing the view again while it follows a track starts a new one.
    controller.HandleCommand(APP_VIEW_RACE_TRACK);
    EXPECT_FALSE(track.IsTracking());
    EXPECT_EQ(controller.GetCurrentView(), uint32_t(APP_VIEW_RACE_TRACK));
}

// A mistyped switch does nothing, and the Console says so.
TEST_F(Controller, InitTellsTheConsoleOfTheSwitchesItIgnores)
{
    // A lambda without captures can be passed as a plain function, and it can still reach a static
    // variable. A static keeps its content between runs of the test, hence the clear.
    static std::vector<std::string> logged;
    logged.clear();
    // Registered before Init so that the lines Init posts find a handler when the loop runs.
    ui->AddMessageHandler(
        kUiTaskLogInfoString, PRunLoopModeNormal,
        [](PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*) {
            logged.push_back(Utf8(args->GetVariant(0)->GetString()));
        },
        0);
    // Two parts are bad, the misspelt switch and the title with no word after it. The good
    // -nosplash between them must not turn up in the console text.
    const char* const argv[] = {"drivalto", "-fulscreen", "-nosplash", "-title"};
    controller.GetCommandLine().Parse(4, argv);
    ASSERT_TRUE(controller.Init());
    // Called only for its effect: the log lines wait in the UI loop until it is run.
    Drain();
    std::string console;
    for (const std::string& line : logged)
        console += line + "\n";
    EXPECT_NE(console.find("Command line ignored: Unknown option '-fulscreen'\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Command line ignored: Option 'title' requires a value.\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("nosplash"), std::string::npos) << console;
}

TEST_F(Controller, InitFillsTheMainMenuAndASelectionRunsItsCommand)
{
    ASSERT_TRUE(controller.Init());
    EXPECT_EQ(controller.core.Count("Initialize"), 1u);
    EXPECT_EQ(controller.core.GetDebugLevel(), 3u);
    MenuListView& menu = controller.GetMenuListView();
    // Collects the items as label=code in menu order, so a changed label, code or order shows up
    // in one comparison. The codes are those of the views: Console=8 leads to switch(0,8) below.
    std::string items;
    for (uint32_t i = 0; i < menu.GetItemCount(); ++i)
        items += Utf8(menu.GetItemLabel(i)) + "=" + std::to_string(menu.GetItemCode(i)) + ";";
    EXPECT_EQ(items, "Dashboards=1;Diagnostics=5;Vehicle Manager=10;Data Logging=9;Console=8;Settings=6;");
    EXPECT_EQ(menu.GetExtraButtonCount(), 2u);
    EXPECT_EQ(menu.GetExtraButtonCode(0), 100u);
    EXPECT_EQ(menu.GetExtraButtonCode(1), 101u);
    EXPECT_EQ(menu.GetExtraButtonWidth(), 96);
    EXPECT_FALSE(menu.GetSpreadExtraButtons());
    EXPECT_EQ(menu.GetMaxItems(), 6u);
    EXPECT_FALSE(controller.GetSkidPadView().GetShowResetButton());
    EXPECT_FALSE(controller.GetRaceTrackView().GetShowResetButton());
    Drain();

    controller.CheckMenuSelection();  // nothing chosen
    EXPECT_EQ(Drain(), "|");
    // A tap on "Console" (the fifth item) and one on the close button.
    MenuListRect console = menu.ItemRect(800, 480, 4);
    // Pressing and releasing at the same point, one unit inside the item's corner, makes a tap. It
    // only marks the item as chosen; nothing is switched yet.
    menu.OnPointerDown(800, 480, console.x + 1, console.y + 1);
    menu.OnPointerUp(800, 480, console.x + 1, console.y + 1);
    // Runs the chosen item's command and then clears the choice. If the choice stayed, a later
    // call would run the same command again.
    controller.CheckMenuSelection();
    EXPECT_EQ(Drain(), "status();switch(0,8)|");
    EXPECT_FALSE(menu.IsItemChosen());
    EXPECT_EQ(menu.GetChosenCode(), -1);
    bool closed = false;
    controller.GetWindowHooks().CloseMainFrame = [&closed] { closed = true; };
    // Extra buttons are numbered on from kFirstExtraButton, so adding 1 gives the second one,
    // whose code is 101.
    MenuListRect close = menu.ButtonRect(800, 480, MenuListView::kFirstExtraButton + 1);
    menu.OnPointerDown(800, 480, close.x + 1, close.y + 1);
    menu.OnPointerUp(800, 480, close.x + 1, close.y + 1);
    // The button is chosen before CheckMenuSelection and no longer after it, just as with the menu
    // item.
    EXPECT_TRUE(menu.IsButtonChosen());
    controller.CheckMenuSelection();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(menu.IsButtonChosen());
}

// A core with a data log and a logging state of the test's choosing.
class DataLogCore : public AppCore {
public:
    // Refers to the log the base class supplies, which is possible here because the AppCore part
    // is built before this member. Values written through it are those the code under test reads.
    LogFileBase& log = GetDataLog();
    uint32_t state = APP_LOGGING_STOPPED;
    // Added to a record's stamp to give the time the views get: 50000 and a stamp of 25 make
    // 50025.
    uint64_t timeBase = 0;
    uint32_t GetLoggingState() override { return state; }
    uint64_t GetDataLogTimeBase() override { return timeBase; }

    // Writes into the current frame, so the tests call BeginFrame first. The same text serves as
    // UniqueId and DataId, which lets HasValue find the record by its data id.
    void SetValue(const PChar* dataId, double value, uint32_t stamp)
    {
        PidValueRecord record;
        record.UniqueId = dataId;
        record.DataId = dataId;
        record.MetricValue = value;
        record.TimeStamp = stamp;
        log.SetCurrentFrameValue(record);
    }
    bool HasValue(const PChar* dataId)
    {
        PidValueRecord out;
        return log.GetCurrentFrameValueByDataId(dataId, out);
    }
};

TEST(ResetLoggedValues, ClearsTheLiveValuesOnlyWhileMonitoringOrStopped)
{
    const struct {
        uint32_t state;
        bool cleared;
    } cases[] = {
        {APP_LOGGING_STOPPED, true},
        {APP_LOGGING_MONITORING, true},
        {APP_LOGGING_RECORDING, false},  // the recording stays whole
        {APP_LOGGING_PLAYBACK, false},   // so does a loaded log
    };
    for (const auto& c : cases) {
        // A new core for each row, so a value that one state keeps cannot be mistaken for the next
        // row's.
        DataLogCore core;
        core.log.BeginFrame(1000);
        core.SetValue(u"SAE.RPM", 850, 5);
        core.state = c.state;
        core.ResetLoggedValues();
        // The value must be gone exactly where cleared is true, and the reset must not change the
        // logging state in any of the four rows.
        EXPECT_EQ(core.HasValue(u"SAE.RPM"), !c.cleared) << c.state;
        EXPECT_EQ(core.GetLoggingState(), c.state);
    }
}

class DataLogController : public AppController {
public:
    DataLogCore core;
    // The controller asks for its core through this virtual call, so the override makes it read
    // the log the test fills.
    AppCore& GetCore() override { return core; }
};

TEST(ViewsFromTheDataLog, InclinometerOnlyWhileShownSkidPadAlways)
{
    DataLogController controller;
    PublishedController published{&controller};
    controller.core.log.BeginFrame(1000);
    controller.core.SetValue(u"ROTATION_ROLL", 4.5, 10);
    controller.core.SetValue(u"ROTATION_PITCH", -2.0, 10);
    controller.core.SetValue(u"ACCEL_FORWARD", 0.3, 20);
    controller.core.SetValue(u"ACCEL_LATERAL", -0.6, 25);
    controller.core.timeBase = 50000;

    controller.UpdateViewsWithNewDataFrame();  // main menu
    // The log already holds a roll of 4.5, but with the main menu showing it is not passed on; the
    // same call gives 4.5 once the inclinometer is the current view.
    EXPECT_EQ(controller.GetInclinometerView().GetRoll(), 0.0);
    // The time is 50000 + 25, built from the stamp of ACCEL_LATERAL and not from the 20 of
    // ACCEL_FORWARD. The skid pad gets its sample although it is not shown.
    EXPECT_EQ(controller.GetSkidPadView().GetSampleTime(), 50025u);
    EXPECT_EQ(controller.GetSkidPadView().GetLateralG(), -0.6);
    // Kept so that the second update, with the same values and stamps, can be seen to add nothing.
    uint32_t dots = controller.GetSkidPadView().GetUndrawnSampleCount();
    controller.UpdateViewsWithNewDataFrame();  // same stamp: no second sample
    EXPECT_EQ(controller.GetSkidPadView().GetUndrawnSampleCount(), dots);

    controller.SetView(APP_VIEW_INCLINOMETER);
    controller.UpdateViewsWithNewDataFrame();
    EXPECT_EQ(controller.GetInclinometerView().GetRoll(), 4.5);
    EXPECT_EQ(controller.GetInclinometerView().GetPitch(), -2.0);

    // The race track follows every frame, shown or not; a new log run
    // starts a new track.
    EXPECT_FALSE(controller.GetRaceTrackView().IsTracking());
    // Latitude, longitude and accuracy share the stamp 30, so the fix below carries the time 50000
    // + 30 = 50030.
    controller.core.SetValue(u"GPS_LATITUDE", 47.2, 30);
    controller.core.SetValue(u"GPS_LONGITUDE", 8.5, 30);
    controller.core.SetValue(u"GPS_HORZ_ACCURACY", 4, 30);
    // Leaves for a view other than the race track, so the tracking that starts on the next update
    // cannot depend on the track being shown.
    controller.SetView(APP_VIEW_MAIN_MENU);
    controller.UpdateViewsWithNewDataFrame();
    EXPECT_TRUE(controller.GetRaceTrackView().IsTracking());
    EXPECT_EQ(controller.GetRaceTrackView().GetCurrentFix().time, 50030u);
    controller.PrepareViewsForNewLogRun();
    EXPECT_FALSE(controller.GetRaceTrackView().IsTracking());
}

TEST(ControllerMembers, ConstructedState)
{
    AppController controller;
    EXPECT_EQ(controller.GetGestureRecognizer().GetGestureCount(), 2u);
    // The two built-in gestures share the button code 256, so the mask holds that one bit.
    EXPECT_EQ(controller.GetGestureRecognizer().GetButtonMask(), 256u);
    EXPECT_EQ(controller.GetUpVector().y, 1.0);
    EXPECT_EQ(controller.GetCurrentView(), 0u);
    EXPECT_FALSE(controller.IsOnScreenMenuShown());
    EXPECT_EQ(controller.GetOnScreenMenu().GetController(), &controller);
    // Empty slots: nothing happens and the vehicle is not moving.
    EXPECT_FALSE(controller.CallIsVehicleMoving());
    controller.SetUiCallback(11, UiCallback(&SlotIsVehicleMoving));  // ignored
    // With the flag true, an answer of false proves that the callback for slot 11 was not stored
    // where the vehicle question looks.
    g_VehicleMoving = true;
    EXPECT_FALSE(controller.CallIsVehicleMoving());
    // Set back by hand, because this test runs without the fixture's SetUp.
    g_VehicleMoving = false;
}

TEST(GestureRegistration, ValidatesSequences)
{
    struct Case {
        uint32_t id;
        std::vector<uint32_t> codes;
        bool accepted;
    };
    // A sequence is a button, then optional modifiers in a fixed order, then directions: {1024,
    // 16, 32, 3} has both modifiers and one direction. A direction may return but not twice
    // running, so {512, 1, 2, 1} passes and {256, 2, 2} does not.
    const std::vector<Case> cases = {
        {3, {256, 1}, true},
        {4, {512, 1, 2, 1}, true},
        {5, {1024, 16, 32, 3}, true},
        {6, {256, 32, 4}, true},
        {0, {256, 2}, false},           // id 0
        {1, {256, 2}, false},           // id taken by a built-in
        {7, {256, 3}, false},           // sequence of a built-in
        {8, {256}, false},              // no direction
        {9, {3, 256}, false},           // button not first
        {10, {256, 2, 2}, false},       // direction twice in a row
        {11, {256, 5}, false},          // no such direction
        {12, {256, 16}, false},         // modifier needs a third code
        {13, {256, 1, 16, 2}, false},   // modifier out of place
        {14, {256, 32, 16, 2}, false},  // second modifier before the first
        {15, {256, 2, 512}, false},     // a second button
    };
    GestureRecognizer recognizer;
    // The built-ins must be there first: the rows for a taken id and a taken sequence are refused
    // only because of them.
    ASSERT_TRUE(recognizer.RegisterBuiltInGestures());
    EXPECT_FALSE(recognizer.RegisterBuiltInGestures());  // already there
    // All rows use the same recognizer, so accepted gestures add up and the totals after the loop
    // cover the whole table.
    for (const Case& c : cases) {
        GestureCodeSequence sequence;
        for (uint32_t code : c.codes)
            sequence.Add(code);
        EXPECT_EQ(recognizer.RegisterGesture(c.id, sequence), c.accepted) << c.id;
        if (c.accepted) {
            EXPECT_EQ(recognizer.FindGestureId(sequence), c.id);
        }
    }
    // Two built-ins and the four accepted rows make six. The mask joins the buttons of those six;
    // refused rows must leave both totals alone.
    EXPECT_EQ(recognizer.GetGestureCount(), 6u);
    EXPECT_EQ(recognizer.GetButtonMask(), 256u | 512u | 1024u);
}

TEST(Orientation, ResetKeepsTheReferenceAndClearsTheWork)
{
    // Counts destructor calls, which shows whether the reset deletes the objects or merely empties
    // the list that points to them.
    struct Counted : AccelOrientationObject {
        explicit Counted(int* n) : count(n) {}
        ~Counted() override { ++*count; }
        int* count;
    };
    AppController controller;
    AccelOrientation& o = controller.GetOrientation();
    int deleted = 0;
    // The fields get values that differ from their reset state, so a kept one and a cleared one
    // can be told apart. Of those checked, vector1 and matrix are to survive, while the others
    // return to their starting values.
    o.vector1 = PAccelVector(1, 2, 3);
    o.matrix.m[0][1] = 5;
    o.vector6 = PAccelVector(4, 5, 6);
    o.values[2] = 7;
    // The list takes over the new object: nothing in this test deletes it, and the count of 2
    // after the reset shows that the reset does.
    o.objects.Add(new Counted(&deleted));
    o.objects.Add(new Counted(&deleted));
    o.times.Add(9);
    o.stamp = 11;
    o.count = 3;
    o.flag1 = true;
    // Starts as false because this flag resets to true, the opposite of flag1; left at true, the
    // check would prove nothing.
    o.flag2 = false;
    controller.ResetOrientation();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(o.objects.GetCount(), 0u);
    EXPECT_EQ(o.times.GetCount(), 0u);
    EXPECT_EQ(o.vector1.z, 3.0);
    EXPECT_EQ(o.matrix.m[0][1], 5.0);
    EXPECT_EQ(o.matrix.m[3][3], 1.0);
    EXPECT_EQ(o.vector6.x, 0.0);
    EXPECT_EQ(o.values[2], 0.0);
    EXPECT_EQ(o.stamp, 0u);
    EXPECT_EQ(o.count, 0);
    EXPECT_FALSE(o.flag1);
    EXPECT_TRUE(o.flag2);
    EXPECT_FALSE(controller.GetOrientationFlag1());
}

}  // namespace

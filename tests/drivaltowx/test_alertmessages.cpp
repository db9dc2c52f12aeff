// The messages that tell the user why something failed or was set aside,
// as the whole application shows them: each alert found by its caption,
// its words checked, photographed and answered; the console's line of a
// failed connection.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/stc/stc.h>
#include <wx/modalhook.h>

#include "apptesthelpers.h"
#include "core/appcontroller.h"
#include "core/appcore.h"
#include "fleetdb/fleetdb.h"
#include "foundation/platform/psystemfolders.h"
#include "foundation/wx/pstringwx.h"
#include "logfile/logtesthelpers.h"
#include "wxwidgets/consolepanel.h"
#include "wxwidgets/useralertdialog.h"

namespace {

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

PString P(const std::string& text)
{
    return PString(wxString::FromUTF8(text));
}

// Every user alert that opens: its title and message kept, photographed
// once shown under the name given for its title, then answered with OK.
class AlertShots : public wxModalDialogHook {
public:
    typedef std::map<std::string, std::string> Shots;
    explicit AlertShots(Shots shots) : m_Shots(std::move(shots)) { Register(); }
    // Title to message, in the order shown.
    std::vector<std::pair<std::string, std::string>> seen;
    std::string MessageOf(const std::string& title) const
    {
        for (const auto& alert : seen)
            if (alert.first == title)
                return alert.second;
        return std::string();
    }
    int Count(const std::string& title) const
    {
        int n = 0;
        for (const auto& alert : seen)
            n += alert.first == title;
        return n;
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        UserAlertDialog* alert = dynamic_cast<UserAlertDialog*>(dialog);
        if (!alert)
            return wxID_CANCEL;
        const std::string title = S(alert->GetTitle());
        seen.emplace_back(title, S(alert->GetMessage()));
        const auto shot = m_Shots.find(title);
        // 300 ms: sized and drawn.
        GuiAnswerWhenReady(dialog, 300, [shot, this](wxDialog* shown) {
            if (shot != m_Shots.end()) {
                EXPECT_FALSE(GuiSaveScreenshot(shown, "AlertMessages", shot->second).empty());
            }
            shown->EndModal(wxID_OK);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::map<std::string, std::string> m_Shots;
};

class AlertMessagesTest : public DrivaltoAppTest {
protected:
    void TearDown() override
    {
        if (app)
            CloseAndExit(app);
        app = nullptr;
    }
    AppCore& core() { return app->GetController().GetCore(); }
    std::string DataFolder() const { return home.GetPath() + "/.local/share/drivalto"; }
};

// At start-up: a vehicle database file of no bytes becomes a new, empty
// database, and a file in the recordings folder whose header is damaged is
// set aside; the user hears of both, with the files named.
TEST_F(AlertMessagesTest, StartUpTellsOfAReplacedDatabaseAndARecordingSetAside)
{
    if (!GuiRunInOwnProcess())
        return;
    std::filesystem::create_directories(DataFolder() + "/recordings");
    const std::string database = DataFolder() + "/kvx_fleetdb.vdb";
    const std::string damaged = DataFolder() + "/recordings/recording-1700000000000.drec";
    std::ofstream(database, std::ios::binary).flush();
    {
        // A recording's header (32 bytes) whose check sum no longer fits.
        std::string header(32, '\0');
        std::memcpy(&header[0], "DREC\x01\x00\x00\x00", 8);
        std::ofstream(damaged, std::ios::binary) << header << std::string(200, 'x');
    }
    AlertShots alerts(AlertShots::Shots{{"Vehicle database replaced", "vehicle_database_replaced"},
                                        {"Recording file set aside", "recording_set_aside"}});
    if (!Start({}, [&](AppSettings& s) { s.SetDatabasePath(P(database)); }))
        GTEST_SKIP() << "no display";
    EXPECT_TRUE(initialised);
    ASSERT_TRUE(GuiWaitFor([&] { return alerts.seen.size() >= 2; }, 10000));
    GuiPump(300);
    EXPECT_EQ(alerts.Count("Vehicle database replaced"), 1);
    EXPECT_EQ(alerts.MessageOf("Vehicle database replaced")
                  .rfind("The vehicle database file was empty (0 bytes):\n" + database + "\n", 0),
              0u)
        << alerts.MessageOf("Vehicle database replaced");
    EXPECT_EQ(alerts.Count("Recording file set aside"), 1);
    const std::string setAside = alerts.MessageOf("Recording file set aside");
    EXPECT_NE(setAside.find("its header is damaged"), std::string::npos) << setAside;
    EXPECT_NE(setAside.find("renamed, as\n" + damaged + ".unreadable\n"), std::string::npos) << setAside;
    EXPECT_TRUE(std::filesystem::exists(damaged + ".unreadable"));
    EXPECT_GT(std::filesystem::file_size(database), 0u);
}

// A data folder the program cannot write: the vehicle database stays
// closed, and REC says the recording cannot be stored and what becomes of
// it instead of promising a store when it ends.
TEST_F(AlertMessagesTest, RecordingWithoutAWritableDataFolderSaysItCannotBeStored)
{
    if (!GuiRunInOwnProcess())
        return;
    // A file where the data folder should be: nothing can be made in it,
    // whoever runs the test.
    const std::string blocked = home.GetPath() + "/blocked";
    std::ofstream(blocked) << "not a folder";
    AlertShots alerts(AlertShots::Shots{{"Recording cannot be stored", "recording_cannot_be_stored"}});
    if (!Start({}, [&](AppSettings& s) { s.SetDatabasePath(P(blocked + "/kvx_fleetdb.vdb")); }))
        GTEST_SKIP() << "no display";
    EXPECT_TRUE(initialised);
    ASSERT_TRUE(GuiWaitFor([&] { return alerts.Count("Error") == 1; }, 10000));
    EXPECT_FALSE(core().IsVehicleDatabaseOpen());

    app->GetController().SetView(APP_VIEW_DASHBOARDS);
    core().LoggingSetState(APP_LOGGING_RECORDING);
    ASSERT_TRUE(GuiWaitFor([&] { return alerts.Count("Recording cannot be stored") == 1; }, 10000));
    const std::string message = alerts.MessageOf("Recording cannot be stored");
    EXPECT_EQ(message.rfind("The recording file could not be made (" + std::string(std::strerror(ENOTDIR)) + "):\n" +
                                blocked + "/recordings/recording-",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("this recording\ncannot be stored."), std::string::npos) << message;
    EXPECT_EQ(message.find("it is stored when the recording ends"), std::string::npos) << message;
    EXPECT_EQ(alerts.Count("Recording not protected"), 0);
    core().LoggingSetState(APP_LOGGING_MONITORING);
    GuiWaitFor([&] { return core().GetLoggingState() == APP_LOGGING_MONITORING; }, 5000);
    GuiPump(300);
}

// A J2534 device picked with its button while the interface type still
// reads "ELM": the start-up connection fails, and the console says which
// type and port were tried, so the user sees that no J2534 device was.
TEST_F(AlertMessagesTest, AFailedConnectionSaysInTheConsoleWhatWasTried)
{
    if (!GuiRunInOwnProcess())
        return;
    AlertShots alerts{AlertShots::Shots()};
    if (!Start({}, [](AppSettings& s) {
            s.SetString(u"OBDII", u"DataPort", u"ttyNOSUCH0");
            s.SetJ2534Driver(u"/opt/passthru/libvci.so");
        }))
        GTEST_SKIP() << "no display";
    EXPECT_TRUE(initialised);
    DrivaltoFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    frame->SetClientSize(wxSize(1024, 600));
    app->GetController().SetView(APP_VIEW_CONSOLE);
    wxStyledTextCtrl* console = frame->GetConsolePanel()->GetTextControl();
    const std::string line = "OBD-II Error: Failed to open data port. (interface type \"ELM\", data port "
                             "\"ttyNOSUCH0\")";
    ASSERT_TRUE(GuiWaitFor([&] { return S(console->GetText()).find(line) != std::string::npos; }, 15000))
        << S(console->GetText());
    console->DocumentEnd();
    GuiPump(300);
    EXPECT_FALSE(GuiSaveScreenshot(frame, "AlertMessages", "console_failed_connection").empty());
}

// A stored log the temporary folder cannot take: the alert names the
// folder and the system's reason. A file size limit stands in for a full
// disk; the system refuses the same way, in its own words.
TEST_F(AlertMessagesTest, ALogTheTemporaryFolderCannotTakeNamesTheFolderAndTheReason)
{
    if (!GuiRunInOwnProcess())
        return;
    AlertShots alerts(AlertShots::Shots{{"Failed to open log file", "temporary_folder_full"}});
    if (!Start())
        GTEST_SKIP() << "no display";
    EXPECT_TRUE(initialised);
    FleetDb& db = core().GetVehicleDatabase();
    uint32_t vehicle = 0, key = 0;
    ASSERT_EQ(db.AddVehicle(vehicle, u"", 1, u"2011", u"Volvo", u"V70", u"Estate"), FLEETDB_OK);
    const std::string bytes = logtest::RpmRecordingBytes(3000);
    ASSERT_EQ(db.AddLogFile(key, vehicle, u"Long drive", 1700000000000ull, u"", bytes.size(), bytes.data()), FLEETDB_OK);
    // Only for the load, which runs on this thread as the log-file
    // manager's Load runs it.
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = {64 * 1024, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool loaded = core().LoadLogFileFromDatabase(key);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_FALSE(loaded);
    ASSERT_TRUE(GuiWaitFor([&] { return alerts.Count("Failed to open log file") == 1; }, 10000));
    EXPECT_EQ(alerts.MessageOf("Failed to open log file"),
              "Error 7 opening log file data.\n\nThe log could not be unpacked into the temporary folder " +
                  std::string(WideToUtf8String(PSystemTempFolder().GetText()).GetText()) + ": " +
                  std::strerror(EFBIG) + ".\nMake room in that folder (or let it be written) and load the log again.");
}

}  // namespace

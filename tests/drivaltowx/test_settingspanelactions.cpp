/*
 * Drives the settings panel through its controls and checks what ends up in the stored settings,
 * on the main frame, in the files on disk and in the messages shown. A typical test brings the
 * application up, sends an event with Tick, Pick or Click, reads the setting back, and often calls
 * Reload to see the control follow the stored value. Dialogs never wait for a person: a runner set
 * on SettingsPanel or an answerer object replies, and has to be in place before the click that
 * opens them. Settings, panel and frame are shared within a test, so many steps build on the state
 * the previous one left.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/propgrid/propgrid.h>
#include <wx/treebook.h>

#include "core/appidentity.h"
#include "foundation/ppath.h"
#include "foundation/wx/pstringwx.h"
#include "pgraphics/pgimage.h"
#include "settingsviewtesthelpers.h"
#include "sim/elmsimulator.h"
#include "wxwidgets/selectpiddialog.h"
#include "wxwidgets/drivaltoframe.h"

namespace {

// Reads in binary so that the comparison sees the exact bytes. A file that cannot be opened gives
// an empty string, the same as an empty file, so a check for absence has to use
// std::filesystem::exists instead.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the missing parent folders first, because an ofstream does not make them and would fail
// without a word. An existing file is replaced.
void WriteAll(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // application can read the full file right after.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string U8(const PString& text)
{
    return S(PStringToWx(text));
}

// Turns the list into standard strings, keeping order and duplicates, so that EXPECT_EQ can
// compare whole lists and print them when they differ.
std::vector<std::string> U8(const PArrayString& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out.push_back(U8(list.GetAt(i)));
    return out;
}

// What the panel's file dialogs were asked, and the path they answer with.
struct FileAnswer {
    // The dialog result to report. A test sets it to wxID_CANCEL between clicks to play the user
    // backing out.
    int id = wxID_OK;
    std::string path;
    std::string message;
    std::string wildcard;
    long style = 0;
    int shown = 0;

    // The runner keeps a pointer to this object and reads id and path at the time of each call. A
    // test can therefore change the answer between clicks without installing again, but the object
    // must stay alive and in place for as long as the panel may open a file dialog.
    void Install()
    {
        SettingsPanel::SetFileDialogRunner([this](wxFileDialog& dialog, wxString& chosen) {
            ++shown;
            message = S(dialog.GetMessage());
            wildcard = S(dialog.GetWildcard());
            style = dialog.GetWindowStyleFlag();
            // The path is handed over even when id says cancel, so a cancelled case shows that the
            // panel goes by the result and not by whether a path came back.
            chosen = wxString::FromUTF8(path);
            return id;
        });
    }
};

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class SettingsPanelActions : public SettingsViewTest {};

TEST_F(SettingsPanelActions, EachControlWritesItsKey)
{
    // The same two gates open each test here: a false result from GuiRunInOwnProcess ends this
    // body without any check, and a failed Up marks the test as skipped.
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";

    // Pairs a check box with the getter of its setting. The getter is a member function pointer,
    // so one loop can serve the whole table.
    struct Check {
        int id;
        bool (AppSettings::*get)();
    };
    const Check checks[] = {
        {SettingsPanel::ID_DEMO_MODE, &AppSettings::GetEnableDemoMode},
        {SettingsPanel::ID_FULL_SCREEN, &AppSettings::GetFullScreenMode},
        {SettingsPanel::ID_HIDE_CURSOR, &AppSettings::GetHideMouseCursor},
        {SettingsPanel::ID_STARTUP_VIDEO, &AppSettings::GetShowStartupVideo},
        {SettingsPanel::ID_STATUS_BAR, &AppSettings::GetShowStatusBar},
        {SettingsPanel::ID_LOOP_PLAYBACK, &AppSettings::GetLoopPlayback},
        {SettingsPanel::ID_PERSISTENT_PIDS, &AppSettings::GetEnableMandatoryPids},
    };
    // Both directions are covered, and the last round leaves the boxes ticked, which the full
    // screen and cursor checks after the loop depend on.
    for (bool on : {true, false, true}) {
        for (const Check& c : checks) {
            // A fatal failure inside a helper only returns from that helper; the macro makes it
            // end the test as well, so later lines do not run on a control that was not found.
            ASSERT_NO_FATAL_FAILURE(Tick(c.id, on));
            EXPECT_EQ((settings().*c.get)(), on) << c.id;
        }
        // Reload fills the controls from the settings again, so the second loop tests the reading
        // direction where the first tested the writing one.
        panel->Reload();
        for (const Check& c : checks)
            EXPECT_EQ(Find<wxCheckBox>(c.id)->GetValue(), on) << c.id;
    }
    // Full screen and the cursor act on the main frame at once.
    EXPECT_TRUE(frame->IsFullScreen());
    EXPECT_TRUE(frame->GetCursor().IsOk());  // the blank cursor
    ASSERT_NO_FATAL_FAILURE(Tick(SettingsPanel::ID_FULL_SCREEN, false));
    ASSERT_NO_FATAL_FAILURE(Tick(SettingsPanel::ID_HIDE_CURSOR, false));
    EXPECT_FALSE(frame->IsFullScreen());
    // With the setting off the frame has no cursor of its own, which wxWidgets reports as a cursor
    // that is not OK.
    EXPECT_FALSE(frame->GetCursor().IsOk());

    // The position in this array is the row in the choice: row 2 has to store 30000 and row 8 has
    // to store 600000. A row added to or moved in the panel's list needs the same change here.
    const uint32_t intervals[] = {0, 1, 30000, 60000, 120000, 180000, 240000, 300000, 600000};
    // Counting down ends on row 0, so 0 is the stored value when the case with no selection
    // follows.
    for (int i = 8; i >= 0; --i) {
        ASSERT_NO_FATAL_FAILURE(Pick(SettingsPanel::ID_AUTO_RECONNECT, i));
        EXPECT_EQ(settings().GetAutoReconnect(), intervals[i]);
        panel->Reload();
        EXPECT_EQ(Find<wxChoice>(SettingsPanel::ID_AUTO_RECONNECT)->GetSelection(), i);
    }
    // Nothing selected writes nothing.
    Find<wxChoice>(SettingsPanel::ID_AUTO_RECONNECT)->SetSelection(wxNOT_FOUND);
    // SetSelection raises no event in wxWidgets, so the event is sent by hand, with -1 as the
    // selection.
    ASSERT_NO_FATAL_FAILURE(Send(SettingsPanel::ID_AUTO_RECONNECT, wxEVT_CHOICE, -1));
    EXPECT_EQ(settings().GetAutoReconnect(), 0u);

    struct Aux {
        int id;
        PString (AppSettings::*get)();
    };
    const Aux aux[] = {
        {SettingsPanel::ID_AUX_DEVICE_1, &AppSettings::GetAuxInput1Device},
        {SettingsPanel::ID_AUX_PORT_1, &AppSettings::GetAuxInput1Port},
        {SettingsPanel::ID_AUX_DEVICE_2, &AppSettings::GetAuxInput2Device},
        {SettingsPanel::ID_AUX_PORT_2, &AppSettings::GetAuxInput2Port},
    };
    for (const Aux& a : aux) {
        wxChoice* choice = Find<wxChoice>(a.id);
        // The last row is used, and the expected text is taken from the control itself, so the
        // check holds whatever the list contains as long as it is not empty.
        const int last = static_cast<int>(choice->GetCount()) - 1;
        ASSERT_NO_FATAL_FAILURE(Pick(a.id, last));
        EXPECT_EQ(U8((settings().*a.get)()), S(choice->GetString(last))) << a.id;
    }
    // Row 4 must read PLX after a reload, which ties the stored text back to the right row and not
    // just to some row.
    ASSERT_NO_FATAL_FAILURE(Pick(SettingsPanel::ID_AUX_DEVICE_2, 4));
    panel->Reload();
    EXPECT_EQ(S(Find<wxChoice>(SettingsPanel::ID_AUX_DEVICE_2)->GetStringSelection()), "PLX");
}

// The command line switches outrank the boxes: unticking stores false, yet the frame stays full
// screen and keeps its blank cursor.
TEST_F(SettingsPanelActions, TheSwitchesKeepFullScreenAndTheBlankCursor)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up({"-forcefullscreen", "-hidemousecursor"}))
        GTEST_SKIP() << "no display";
    // The frame is taken out of full screen behind the panel's back. It can only be full screen
    // again after the tick if handling the tick put it there, not because nothing happened.
    frame->ShowFullScreen(false);
    ASSERT_NO_FATAL_FAILURE(Tick(SettingsPanel::ID_FULL_SCREEN, false));
    EXPECT_FALSE(settings().GetFullScreenMode());
    EXPECT_TRUE(frame->IsFullScreen());

    // Same idea as above: the cursor is cleared first, so a valid one afterwards must have been
    // set again by the handler.
    frame->SetCursor(wxNullCursor);
    ASSERT_NO_FATAL_FAILURE(Tick(SettingsPanel::ID_HIDE_CURSOR, false));
    EXPECT_FALSE(settings().GetHideMouseCursor());
    EXPECT_TRUE(frame->GetCursor().IsOk());
}

// Started with the demo switch, the box shows demo mode in effect; unticked,
// the demo ends for the run as when the setting had been on: its values and
// their figures go and none come back. Ticked again, the setting brings it
// back.
TEST_F(SettingsPanelActions, TheDemoSwitchShowsTickedAndUntickingEndsTheDemo)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up({"-demomode"}))
        GTEST_SKIP() << "no display";
    // The local variable hides the fixture's method of the same name, even in its own initialiser,
    // so the call needs "this->".
    AppCore& core = this->core();
    wxCheckBox* box = Find<wxCheckBox>(SettingsPanel::ID_DEMO_MODE);
    // The switch is not written to the settings: the stored value stays false while the box shows
    // true.
    EXPECT_FALSE(settings().GetEnableDemoMode());
    EXPECT_TRUE(box->GetValue()) << "demo mode is in effect";
    PidValueRecord value;
    // One step is run by hand so that a value exists before the unticking; otherwise its absence
    // later would prove nothing.
    core.DemoIdleStep();
    ASSERT_TRUE(core.GetDataLog().GetCurrentFrameValue(u"SAE.RPM", value));

    ASSERT_NO_FATAL_FAILURE(Tick(SettingsPanel::ID_DEMO_MODE, false));
    EXPECT_FALSE(settings().GetEnableDemoMode());
    EXPECT_FALSE(core.IsDemoMode());
    // The window's own idle passes run the demo's step too.
    for (int pass = 0; pass < 5; ++pass) {
        // Several passes are needed because a value could come back on a later step. Both the
        // current value and the average are checked, since clearing one does not show that the
        // other went too.
        core.DemoIdleStep();
        GuiPump(20);
        EXPECT_FALSE(core.GetDataLog().GetCurrentFrameValue(u"SAE.RPM", value)) << pass;
        EXPECT_FALSE(core.GetDataLog().GetPidAverage(u"SAE.RPM", value)) << pass;
    }
    // After the unticking a reload must not tick the box again on the strength of the switch the
    // program was started with.
    panel->Reload();
    EXPECT_FALSE(box->GetValue());

    ASSERT_NO_FATAL_FAILURE(Tick(SettingsPanel::ID_DEMO_MODE, true));
    EXPECT_TRUE(settings().GetEnableDemoMode());
    core.DemoIdleStep();
    EXPECT_TRUE(core.GetDataLog().GetCurrentFrameValue(u"SAE.RPM", value));
    // This time the demo runs because of the setting and not the switch, and unticking has to end
    // it just the same.
    ASSERT_NO_FATAL_FAILURE(Tick(SettingsPanel::ID_DEMO_MODE, false));
    core.DemoIdleStep();
    EXPECT_FALSE(core.GetDataLog().GetCurrentFrameValue(u"SAE.RPM", value));
}

// Three parts that share one list: the enabled states, adding through the PID chooser, and
// removing after a confirmation. The list is stored anew before adding and before removing, so
// those parts do not depend on what the earlier ones left in it.
TEST_F(SettingsPanelActions, PersistentPids)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    const int list = SettingsPanel::ID_PERSISTENT_PID_LIST;
    const int add = SettingsPanel::ID_ADD_PERSISTENT_PID;
    const int remove = SettingsPanel::ID_DELETE_PERSISTENT_PID;
    wxListBox* rows = Find<wxListBox>(list);

    // Disabled states: the box off disables all three; Delete also wants a
    // selected row.
    struct State {
        bool on;
        bool select;
        bool listAndAdd;
        bool del;
    };
    // The columns are box ticked, row selected, list and Add enabled, Delete enabled. Delete is
    // the AND of the first two: {true, false} gives an enabled list but no Delete. The last row
    // leaves the box ticked for the parts that follow.
    const State states[] = {{false, false, false, false},
                            {false, true, false, false},
                            {true, false, true, false},
                            {true, true, true, true}};
    for (const State& s : states) {
        ASSERT_NO_FATAL_FAILURE(Tick(SettingsPanel::ID_PERSISTENT_PIDS, s.on));
        // The selection is set after the tick, so nothing the tick does to the list can undo it.
        // Selecting row 0 needs at least one row in the list.
        rows->SetSelection(s.select ? 0 : wxNOT_FOUND);
        EXPECT_EQ(EnabledByUpdate(list), s.listAndAdd);
        EXPECT_EQ(EnabledByUpdate(add), s.listAndAdd);
        EXPECT_EQ(EnabledByUpdate(remove), s.del);
    }

    // Adding: the chooser's pick joins the list; one that is there under
    // another case leaves the first.
    PArrayString seeded;
    // The lower-case spelling is deliberate: picking "SAE.RPM" later has to be recognised as this
    // entry.
    for (const char16_t* pid : {u"SAE.VSS", u"sae.rpm"})
        seeded.Add(pid);
    settings().SetMandatoryPidList(seeded);
    // Without a stand-in the real chooser opens; cancelling it stores nothing.
    wxString shownTitle;
    wxTEST_DIALOG(Click(add), GuiExpectShown<SelectPidDialog>([&](SelectPidDialog* dialog) {
                      shownTitle = dialog->GetTitle();
                      EXPECT_TRUE(GuiClick(dialog->FindWindow(wxID_CANCEL)));
                  }));
    EXPECT_EQ(S(shownTitle), "Select PID...");
    EXPECT_EQ(U8(seeded), (std::vector<std::string>{"SAE.VSS", "sae.rpm"}));

    struct Asked {
        int id;
        std::string title;
        wxSize size;
        long style;
    } asked{};
    int answer = wxID_OK;
    PString pick;
    // From here on this runner takes the place of the real chooser. It captures local variables by
    // reference, so it is valid only while this test runs, and the loop below steers it by
    // changing pick and answer.
    SettingsPanel::SetSelectPidDialogRunner([&](wxWindow* parent, wxWindowID id, const wxString& title,
                                                const wxSize& size, long style, PString& uniqueId) {
        EXPECT_EQ(parent, panel);
        asked = {id, S(title), size, style};
        // The pick is filled in whatever the answer is, so the cancelled case shows that the panel
        // ignores it unless the result is wxID_OK.
        uniqueId = pick;
        return answer;
    });
    struct AddCase {
        const char16_t* pick;
        int answer;
        std::vector<std::string> stored;
    };
    // Traced from the seeded list: "SAE.RPM" matches "sae.rpm" and changes nothing, not even the
    // spelling; "CALC.TRIP" with cancel is dropped; "CALC.TRIP" with OK goes to the end. The
    // stored order is the order of adding, unlike the order on screen.
    const AddCase adds[] = {
        {u"SAE.RPM", wxID_OK, {"SAE.VSS", "sae.rpm"}},
        {u"CALC.TRIP", wxID_CANCEL, {"SAE.VSS", "sae.rpm"}},
        {u"CALC.TRIP", wxID_OK, {"SAE.VSS", "sae.rpm", "CALC.TRIP"}},
    };
    for (const AddCase& c : adds) {
        pick = c.pick;
        answer = c.answer;
        ASSERT_NO_FATAL_FAILURE(Click(add));
        PArrayString stored;
        settings().GetMandatoryPidList(stored);
        EXPECT_EQ(U8(stored), c.stored) << U8(PString(c.pick));
    }
    // The runner overwrites its record on each call, so these checks describe the last time the
    // chooser was asked for.
    EXPECT_EQ(asked.id, 10024);
    EXPECT_EQ(asked.title, "Select PID...");
    EXPECT_EQ(asked.size, wxSize(400, 300));
    EXPECT_EQ(asked.style, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    // The list shows the stored PIDs again (sorted by the list box).
    EXPECT_EQ(Items(rows), (std::vector<std::string>{"CALC.TRIP", "sae.rpm", "SAE.VSS"}));

    // Removing takes the first entry equal without case, after a Yes.
    PArrayString twice;
    for (const char16_t* pid : {u"SAE.VSS", u"sae.rpm", u"SAE.RPM"})
        twice.Add(pid);
    settings().SetMandatoryPidList(twice);
    panel->Reload();
    // Nothing selects a row again after the "No" below, so the second click on Delete relies on
    // this selection surviving the refusal.
    rows->SetStringSelection("SAE.RPM");
    {
        // The inner scope ends the recorder before the next answerer is made, so the "No" cannot
        // answer the second question.
        MessageRecorder answers;
        answers.Answer("Confirm", wxID_NO);
        ASSERT_NO_FATAL_FAILURE(Click(remove));
        EXPECT_EQ(answers.messages,
                  (std::vector<std::string>{"Confirm: Are you sure you want to remove this mandatory PID?"}));
    }
    PArrayString stored;
    settings().GetMandatoryPidList(stored);
    EXPECT_EQ(U8(stored), (std::vector<std::string>{"SAE.VSS", "sae.rpm", "SAE.RPM"}));
    {
        GuiDialogAnswerer answers;
        answers.Answer("Confirm", wxID_YES);
        ASSERT_NO_FATAL_FAILURE(Click(remove));
    }
    // The variable still holds three entries from the read above. The two expected below also show
    // that the getter replaces the contents and does not append to them.
    settings().GetMandatoryPidList(stored);
    // "sae.rpm" at index 1 comes before "SAE.RPM" at index 2 and goes, although the row was
    // selected by the upper-case name. Exactly one entry is removed.
    EXPECT_EQ(U8(stored), (std::vector<std::string>{"SAE.VSS", "SAE.RPM"}));
    EXPECT_EQ(Items(rows), (std::vector<std::string>{"SAE.RPM", "SAE.VSS"}));
}

TEST_F(SettingsPanelActions, ValidateWhileDisconnectedTellsTheUser)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    // Guards the premise: with a connection the button would take the other path and this message
    // would not come.
    ASSERT_FALSE(core().IsConnected());
    MessageRecorder answers;
    answers.Answer("Error", wxID_OK);
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_VALIDATE_PIDS));
    EXPECT_EQ(answers.messages,
              (std::vector<std::string>{"Error: You must be connected to the vehicle to perform this operation!"}));
}

// Connected to a simulated adapter, the button hands the validation to the
// worker: the adapter is asked for the supported PIDs again, and nothing is
// said to the user.
TEST_F(SettingsPanelActions, ValidateWhileConnectedAsksTheWorker)
{
    if (!GuiRunInOwnProcess())
        return;
    ElmSimulator sim;
    // The simulator must be serving before Up, because the port name it reports is written into
    // the settings the application starts with.
    ASSERT_TRUE(sim.ServeTcp());
    const std::string port = sim.GetTcpName();
    if (!Up({}, [&](AppSettings& s) { s.SetString(u"OBDII", u"DataPort", Utf8ToWideString(port.c_str())); }))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(GuiWaitFor([&] { return core().IsConnected(); }, 30000));
    // The start-up's own queries are over once the line is quiet but for the
    // adapter's keep-alive ("0100"); a validation asks for the further
    // ranges of supported PIDs ("0120").
    GuiPump(3000);
    // Start-up may have sent "0120" already. Clearing the record before the click means that the
    // command found afterwards comes from the validation.
    sim.ClearTranscript();
    MessageRecorder answers;
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_VALIDATE_PIDS));
    EXPECT_TRUE(sim.WaitForCommand("0120", 20000));
    // Checked after the wait, so a message shown while the request was on its way to the adapter
    // is caught too.
    EXPECT_TRUE(answers.messages.empty());
}

// Loading copies the chosen file over the default skin set and resetting deletes it. A cancelled
// or failed load has to leave the previous file whole, so an old one is put in place before those
// cases.
TEST_F(SettingsPanelActions, SkinSetLoadAndReset)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    const std::string target = U8(GetDefaultSkinSetPath(true));
    const std::string folder = std::filesystem::path(target).parent_path().string();
    std::string bytes;
    // Makes a varied byte pattern, zeros included, so a copy that changed or stopped at special
    // characters would show: i = 1 gives 7919 >> 3 = 989, which is stored as 0xDD. The length of
    // 20000 also has to stay above the 8192 byte limit used further down.
    for (int i = 0; i < 20000; ++i)
        bytes.push_back(static_cast<char>((i * 7919) >> 3));
    const std::string chosen = home.GetPath() + "/Downloads/night.zphs";
    WriteAll(chosen, bytes);
    WriteAll(target, "old skin set");

    FileAnswer files;
    files.path = chosen;
    files.Install();
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_LOAD_SKIN_SET));
    EXPECT_EQ(files.message, "Load Dashboard Skin Set");
    EXPECT_EQ(files.wildcard, "Zephra Skin Set Files (*.zphs)|*.zphs|All Files (*.*)|*.*||");
    EXPECT_EQ(files.style, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    EXPECT_TRUE(ReadAll(target) == bytes);  // byte for byte
    // The pattern is not a real skin set, so the file is copied but none counts as loaded.
    EXPECT_FALSE(app->GetController().GetSkinSet().IsLoaded());

    // Cancelled: nothing changes.
    files.id = wxID_CANCEL;
    WriteAll(target, "old skin set");
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_LOAD_SKIN_SET));
    EXPECT_TRUE(ReadAll(target) == "old skin set");

    // A file that cannot be opened, and a copy that runs out of room half
    // way (a file size limit, which holds for every user): the alert, and
    // the old file as it was.
    files.id = wxID_OK;
    struct Failure {
        const char* what;
        std::string path;
        bool limitSize;
    };
    const Failure failures[] = {{"missing", home.GetPath() + "/none.zphs", false}, {"no room", chosen, true}};
    for (const Failure& f : failures) {
        files.path = f.path;
        // A new answerer for each case, so an alert it has seen belongs to this failure and not to
        // the one before.
        GuiDialogAnswerer answers;
        answers.Answer("UserAlertDialog", wxID_OK);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        if (f.limitSize) {
            // By default a write past the size limit ends the process with this signal. Ignored,
            // the write fails with an error that the copy can report.
            signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            // Only the soft limit is lowered; the hard limit stays, so the process may raise it
            // again without special rights. At 8192 the copy of 20000 bytes breaks off part of the
            // way.
            small.rlim_cur = 8192;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_LOAD_SKIN_SET));
        // Restored before the checks, because the limit applies to any file this process writes.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(GuiWaitFor([&] { return !answers.GetSeen().empty(); }, 3000)) << f.what;
        EXPECT_TRUE(ReadAll(target) == "old skin set") << f.what;
        std::vector<std::string> left;
        // Matches any path that contains the name of the skin set, so a partial copy named with an
        // extra prefix or suffix would be listed beside the real file.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().string().find("drivalto.zphs") != std::string::npos)
                left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, (std::vector<std::string>{"drivalto.zphs"})) << f.what;  // no temporary file left
    }

    // Reset deletes the file; without one it says nothing.
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_RESET_SKIN_SET));
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_RESET_SKIN_SET));
    EXPECT_FALSE(app->GetController().GetSkinSet().IsLoaded());
}

TEST_F(SettingsPanelActions, BackgroundPicture)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    // Width and height differ, so a mix-up of the two would show in the stored picture.
    wxImage image(40, 30);
    image.SetRGB(wxRect(0, 0, 40, 30), 200, 40, 10);
    const std::string good = home.GetPath() + "/red.png";
    ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(good), wxBITMAP_TYPE_PNG));
    const std::string bad = home.GetPath() + "/text.png";
    // The name ends in .png but the content is text, so the failure has to come from decoding and
    // not from the extension.
    WriteAll(bad, "not a picture");

    FileAnswer files;
    files.path = good;
    files.Install();
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_SELECT_BACKGROUND));
    EXPECT_EQ(files.message, "Select Picture");
    EXPECT_EQ(files.style, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // One entry per registered image handler, in the handlers' order.
    std::string all = "All Image Files|";
    std::string each;
    // The expected filter is built from the handlers registered in this process. With PNG alone it
    // would be "All Image Files|*.png;|PNG files (*.PNG)|*.png|All Files (*.*)|*.*".
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node; node = node->GetNext()) {
        const std::string ext = S(static_cast<wxImageHandler*>(node->GetData())->GetExtension());
        const std::string upper = S(wxString::FromUTF8(ext).Upper());
        all += "*." + ext + ";";
        each += upper + " files (*." + upper + ")|*." + ext + "|";
    }
    EXPECT_EQ(files.wildcard, all + "|" + each + "All Files (*.*)|*.*");
    // The comparison above would also hold for an empty handler list; this fixed text makes sure
    // that a real format is offered.
    EXPECT_NE(files.wildcard.find("|PNG files (*.PNG)|*.png|"), std::string::npos);

    PGImage stored;
    ASSERT_TRUE(settings().GetBackgroundImage(stored));
    EXPECT_EQ(stored.GetWidth(), 40);
    EXPECT_EQ(stored.GetHeight(), 30);

    // A file that does not decode stores nothing and says so.
    settings().ClearBackgroundImage();
    files.path = bad;
    {
        MessageRecorder answers;
        answers.Answer("Error", wxID_OK);
        ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_SELECT_BACKGROUND));
        EXPECT_EQ(answers.messages, (std::vector<std::string>{"Error: Failed to load picture!"}));
    }
    EXPECT_FALSE(settings().GetBackgroundImage(stored));

    // Stores a picture again, so the reset has something to remove.
    files.path = good;
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_SELECT_BACKGROUND));
    EXPECT_TRUE(settings().GetBackgroundImage(stored));
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_RESET_BACKGROUND));
    EXPECT_FALSE(settings().GetBackgroundImage(stored));
}

// A change to one property writes the interface type, the driver path and the auxiliary flag
// together, so the tests change one and check the other two as well.
TEST_F(SettingsPanelActions, ObdiiGridWritesAllThreeKeys)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    // A type the page does not list (set with the settings tool) is shown
    // as it stands and survives changes of the other properties.
    settings().SetInterfaceType(u"T16");
    settings().SetJ2534Driver(u"/opt/vci/libvci.so");
    settings().SetAuxInputOnly(false);
    panel->Reload();
    wxPropertyGrid* grid = ObdiiGrid();
    EXPECT_EQ(S(grid->GetPropertyValueAsString("InterfaceType")), "T16");
    // ChangePropertyValue acts like an edit by the user and sends the change event, which is what
    // makes the panel store the values.
    ASSERT_TRUE(grid->ChangePropertyValue("AuxInputOnly", true));
    EXPECT_EQ(U8(settings().GetInterfaceType()), "T16");
    EXPECT_EQ(U8(settings().GetJ2534Driver()), "/opt/vci/libvci.so");
    EXPECT_TRUE(settings().GetAuxInputOnly());
    ASSERT_TRUE(grid->ChangePropertyValue("InterfaceType", "Innovate"));
    EXPECT_EQ(U8(settings().GetInterfaceType()), "Innovate");
    // The unlisted type can be chosen again after another one was stored, so it has to remain
    // among the grid's choices.
    ASSERT_TRUE(grid->ChangePropertyValue("InterfaceType", "T16"));
    EXPECT_EQ(U8(settings().GetInterfaceType()), "T16");

    // A value that cannot be stored writes no key and the grid shows the
    // stored values again.
    grid->SetPropertyValue("J2534Driver", "relative/libvci.so");
    ASSERT_TRUE(grid->ChangePropertyValue("AuxInputOnly", false));
    // The flag is valid in itself, but it is held back along with the refused path: the setting
    // keeps true although the grid was changed to false.
    EXPECT_TRUE(settings().GetAuxInputOnly());
    EXPECT_EQ(U8(settings().GetJ2534Driver()), "/opt/vci/libvci.so");
    // The wait allows for the grid being refilled only after the change event has been dealt with.
    EXPECT_TRUE(GuiWaitFor([&] { return S(grid->GetPropertyValueAsString("J2534Driver")) == "/opt/vci/libvci.so"; },
                           3000));
    EXPECT_TRUE(grid->GetPropertyValueAsBool("AuxInputOnly"));

    // A relative path already stored does not block the other two.
    settings().SetJ2534Driver(u"old/libvci.so");
    panel->Reload();
    grid = ObdiiGrid();
    // The driver path is as relative as the one refused above, but it equals the stored value, so
    // it passes and the new type is written.
    ASSERT_TRUE(grid->ChangePropertyValue("InterfaceType", "J2534"));
    EXPECT_EQ(U8(settings().GetInterfaceType()), "J2534");
    EXPECT_EQ(U8(settings().GetJ2534Driver()), "old/libvci.so");
}

TEST_F(SettingsPanelActions, J2534DeviceChoiceStoresTheLibraryPath)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    settings().SetInterfaceType(u"J2534");
    settings().SetJ2534Driver(u"");
    settings().SetAuxInputOnly(true);
    panel->Reload();
    wxPropertyGrid* grid = ObdiiGrid();
    // The grid shows ELM while the settings hold J2534, so the write below
    // shows that the type comes from the grid.
    ASSERT_TRUE(grid->ChangePropertyValue("InterfaceType", "ELM"));
    // Changing the grid has just stored ELM, so the setting is put back directly. This does not
    // reach the grid, and the two now differ on purpose.
    settings().SetInterfaceType(u"J2534");

    // No device registered.
    {
        MessageRecorder answers;
        answers.Answer("Error", wxID_OK);
        ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_OBDII_GRID));
        EXPECT_EQ(answers.messages, (std::vector<std::string>{"Error: No J2534 devices found!"}));
    }
    EXPECT_EQ(S(grid->GetPropertyValueAsString("J2534Driver")), "");
    // Still J2534 and not the grid's ELM, so a choice that finds no device writes none of the
    // keys.
    EXPECT_EQ(U8(settings().GetInterfaceType()), "J2534");

    // A device whose library is named by a relative path: why it is not
    // offered.
    const std::string store = U8(PPathGetConfigFolder(false)) + "/Software/PassThruSupport.04.04/";
    WriteAll(store + "Rel/values.ini", "FunctionLibrary=vci/libvci.so\nName=Rel VCI\nVendor=Rel\n");
    {
        MessageRecorder answers;
        answers.Answer("Error", wxID_OK);
        ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_OBDII_GRID));
        EXPECT_EQ(answers.messages, (std::vector<std::string>{"Error: No J2534 devices found!\nThe device \"Rel VCI\" "
                                                              "is left out: its library path \"vci/libvci.so\" is "
                                                              "not absolute."}));
    }
    // Taken away again so that the dialogs below are not affected by this device.
    std::filesystem::remove_all(store + "Rel");

    // Two devices and a broken one in the user's store.
    WriteAll(store + "AcmeVCI/values.ini", "FunctionLibrary=/opt/acme/libvci.so\nName=Acme VCI\nVendor=Acme\n");
    // Has a name but no FunctionLibrary, so it must be missing from the names offered below.
    WriteAll(store + "Broken/values.ini", "Name=Broken\n");
    WriteAll(store + "Zeta/values.ini", "FunctionLibrary=/opt/zeta/libz.so\nName=Zeta Link\nVendor=Zeta\n");

    // Cancelled: nothing changes.
    {
        GuiDialogAnswerer answers;
        answers.Answer("Select J2534 Device", wxID_CANCEL);
        ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_OBDII_GRID));
        EXPECT_EQ(answers.GetSeen().size(), 1u);
    }
    EXPECT_EQ(S(grid->GetPropertyValueAsString("J2534Driver")), "");
    EXPECT_EQ(U8(settings().GetJ2534Driver()), "");

    // The first entry, as the dialog starts on it: its path, not its name,
    // and the other two keys from the grid at the same time.
    wxArrayString offered;
    {
        GuiDialogAnswerer answers;
        answers.AnswerWhen(
            "Select J2534 Device",
            [&] {
                // The dialog is modal and runs inside the click, so its rows can only be read from
                // this condition while it is open. It returns true once the dialog is found, and
                // wxID_OK is then the answer.
                for (wxWindow* w : wxTopLevelWindows)
                    if (auto* dialog = dynamic_cast<wxSingleChoiceDialog*>(w)) {
                        wxListBox* box = nullptr;
                        for (wxWindow* child : dialog->GetChildren())
                            if ((box = dynamic_cast<wxListBox*>(child)))
                                break;
                        if (box)
                            offered = box->GetStrings();
                        // Also true when no list box was found; the names then stay empty and the
                        // comparison below fails.
                        return true;
                    }
                return false;
            },
            wxID_OK);
        ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_OBDII_GRID));
    }
    std::vector<std::string> names;
    for (const wxString& name : offered)
        names.push_back(S(name));
    EXPECT_EQ(names, (std::vector<std::string>{"Acme VCI", "Zeta Link"}));
    EXPECT_EQ(S(grid->GetPropertyValueAsString("J2534Driver")), "/opt/acme/libvci.so");
    EXPECT_EQ(U8(settings().GetJ2534Driver()), "/opt/acme/libvci.so");
    // ELM comes from the grid, as the setting held J2534 until this click. Choosing a device
    // therefore does not switch the interface type to J2534.
    EXPECT_EQ(U8(settings().GetInterfaceType()), "ELM");
    EXPECT_TRUE(settings().GetAuxInputOnly());

    // The second entry stores the second device's path.
    wxTEST_DIALOG(Click(SettingsPanel::ID_OBDII_GRID), wxExpectModal<wxSingleChoiceDialog>(1, wxID_OK));
    EXPECT_EQ(U8(settings().GetJ2534Driver()), "/opt/zeta/libz.so");
    EXPECT_EQ(S(grid->GetPropertyValueAsString("J2534Driver")), "/opt/zeta/libz.so");

    app->GetController().SetView(APP_VIEW_SETTINGS);
    panel->GetTreebook()->SetSelection(1);
    // Gives the window time to draw the newly selected page before the picture is taken.
    GuiPump(300);
    EXPECT_FALSE(GuiSaveScreenshot(frame, "SettingsPanelActions", "obdii_j2534_chosen").empty());
}

}  // namespace

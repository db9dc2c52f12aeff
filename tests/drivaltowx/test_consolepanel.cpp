#include <gtest/gtest.h>

#include <glib-object.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/stc/stc.h>

#include "apptesthelpers.h"
#include "core/appcontroller.h"
#include "core/applog.h"
#include "core/runlooptasks.h"
#include "foundation/pfilecrypto.h"
#include "foundation/prunloop.h"
#include "obdii/obdiilog.h"
#include "wxwidgets/consolepanel.h"

namespace fs = std::filesystem;

namespace {

struct Alert {
    std::string title;
    std::string message;
    uint32_t kind;
};

// The console in a frame of its own over a real controller on this thread
// as the UI thread: log lines reach it through the UI run loop's tasks as in
// the program, and alerts are collected.
class ConsolePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GuiIsToolkitStarted() && !GuiStartToolkit(nullptr))
            GTEST_SKIP() << "no display";
        SetAppController(&controller);
        ui = PRunLoopGetCurrent(true);
        SetUiRunLoop(ui);
        RegisterUiTaskHandlers();
        // Off the top-left corner and the middle of the screen, where the
        // windows of tests running beside this one go.
        frame = new wxFrame(nullptr, wxID_ANY, wxS("Console"), wxPoint(1150, 560), wxSize(760, 500));
        panel = new ConsolePanel(frame, 10001, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
        text = panel->GetTextControl();
        AppWindowHooks& hooks = controller.GetWindowHooks();
        hooks.AppendConsoleText = [this](const PString& line, uint32_t kind) { panel->AppendText(line, kind); };
        hooks.ShowUserAlert = [this](const PString& title, const PString& message, uint32_t kind) {
            alerts.push_back({Utf8(title), Utf8(message), kind});
        };
        debugLevel = ObdiiGetDebugLevel();
        ObdiiSetDebugLevel(3);
        frame->Show();
    }

    void TearDown() override
    {
        if (!frame)
            return;
        controller.GetWindowHooks().Clear();
        frame->Destroy();
        GuiPump(20);
        SetAppController(nullptr);
        SetUiRunLoop(nullptr);
        PRunLoopRemoveCurrent();
        ObdiiSetDebugLevel(debugLevel);
    }

    // Runs the posted log lines and alerts.
    void Pump()
    {
        for (int i = 0; i < 5; ++i)
            ui->RunPending(0, false, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
    }

    void Click(int id)
    {
        wxWindow* button = panel->FindWindow(id);
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    std::string ConsoleText() { return std::string(text->GetText().utf8_str()); }

    AppController controller;
    PRunLoop* ui = nullptr;
    wxFrame* frame = nullptr;
    ConsolePanel* panel = nullptr;
    wxStyledTextCtrl* text = nullptr;
    std::vector<Alert> alerts;
    uint8_t debugLevel = 0;
    GuiTempHome home;
};

TEST_F(ConsolePanelTest, IsAReadOnlyDarkViewWithItsStylesAndButtons)
{
    EXPECT_EQ(panel->GetName(), wxS("panel"));
    EXPECT_EQ(text->GetId(), 10007);
    EXPECT_EQ(text->GetName(), wxS("stcwindow"));
    EXPECT_TRUE(text->GetReadOnly());
    EXPECT_EQ(text->GetMarginWidth(1), 0);
    struct StyleCase {
        int style;
        wxColour fore;
    };
    const StyleCase styles[] = {{32, wxColour(224, 224, 224)},
                                {33, wxColour(224, 224, 224)},
                                {1, wxColour(224, 224, 224)},
                                {2, wxColour(0, 160, 0)},
                                {4, wxColour(128, 128, 128)}};
    for (const StyleCase& c : styles) {
        EXPECT_EQ(text->StyleGetForeground(c.style), c.fore) << c.style;
        EXPECT_EQ(text->StyleGetBackground(c.style), wxColour(64, 64, 64)) << c.style;
    }
    struct ButtonCase {
        int id;
        const char* label;
    };
    for (const ButtonCase& c : {ButtonCase{10008, "&Clear Console"}, ButtonCase{10009, "Enable &Debugging"},
                                ButtonCase{10010, "&Save Techlog"}}) {
        wxButton* button = dynamic_cast<wxButton*>(panel->FindWindow(c.id));
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(std::string(button->GetLabel().utf8_str()), c.label);
        EXPECT_EQ(button->GetFont().GetPointSize(), 14);
    }
}

// Each line takes its kind's style over its whole length, line break
// included; the log functions' lines arrive through the UI run loop, error
// lines looking like information lines. The console and the controller's
// log text hold the same lines.
TEST_F(ConsolePanelTest, StylesEachLineByItsKind)
{
    LogInfo(u"connected");
    LogDebug(u"ATZ");
    LogTrace(u"41 0C 1A F8");
    LogError(u"no data");
    Pump();
    panel->AppendText(u"both flags", APP_LOG_LINE_DEBUG | APP_LOG_LINE_TRACE);
    panel->AppendText(u"Gr\u00fc\u00dfe 90\u00b0C", APP_LOG_LINE_TRACE);

    struct LineCase {
        const char* contains;
        int style;
    };
    const LineCase lines[] = {{"connected", 1}, {"\tDEBUG: ATZ", 2}, {"TRACE: 41 0C 1A F8", 4},
                              {"no data", 1},   {"both flags", 2},  {"Gr\xC3\xBC\xC3\x9F" "e 90\xC2\xB0" "C", 4}};
    ASSERT_EQ(text->GetLineCount(), 7);  // and the empty line after the last break
    for (int i = 0; i < 6; ++i) {
        std::string line(text->GetLine(i).utf8_str());
        EXPECT_NE(line.find(lines[i].contains), std::string::npos) << i << ": " << line;
        const int start = text->PositionFromLine(i);
        const int end = text->GetLineEndPosition(i);
        for (int position : {start, (start + end) / 2, end})  // end: the line feed
            EXPECT_EQ(text->GetStyleAt(position), lines[i].style) << i << " at " << position - start;
    }
    EXPECT_EQ(ConsoleText().substr(0, ConsoleText().find("both flags")),
              Utf8(controller.GetLogText()));
    GuiPump(100);
    GuiSaveScreenshot(frame, "ConsolePanel", "console");
}

// The caret and the user's selection, in either direction, stay where they
// were while lines arrive; a caret at the end without a selection stays at
// the end, so the view follows.
TEST_F(ConsolePanelTest, KeepsTheCaretAndTheSelectionWhileLinesArrive)
{
    for (int i = 0; i < 5; ++i)
        panel->AppendText(u"line of the console", APP_LOG_LINE_INFO);
    struct SelectionCase {
        const char* label;
        int anchor;  // -1: the end of the text
        int caret;
        bool follows;
    };
    const SelectionCase cases[] = {{"caret only", 7, 7, false},
                                   {"forward", 3, 40, false},
                                   {"backward", 40, 3, false},
                                   {"up to the end", 3, -1, false},
                                   {"at the end", -1, -1, true}};
    for (const SelectionCase& c : cases) {
        const int end = text->GetLength();
        const int anchor = c.anchor < 0 ? end : c.anchor;
        const int caret = c.caret < 0 ? end : c.caret;
        text->SetAnchor(anchor);
        text->SetCurrentPos(caret);
        const std::string selected(text->GetSelectedText().utf8_str());
        for (uint32_t kind : {APP_LOG_LINE_INFO, APP_LOG_LINE_DEBUG, APP_LOG_LINE_TRACE})
            panel->AppendText(u"arriving", kind);
        const int newEnd = text->GetLength();
        EXPECT_EQ(text->GetAnchor(), c.follows ? newEnd : anchor) << c.label;
        EXPECT_EQ(text->GetCurrentPos(), c.follows ? newEnd : caret) << c.label;
        EXPECT_EQ(std::string(text->GetSelectedText().utf8_str()), selected) << c.label;
        EXPECT_TRUE(text->GetReadOnly()) << c.label;
    }
}

TEST_F(ConsolePanelTest, ClearEmptiesTheViewAndTheLogText)
{
    LogInfo(u"before");
    Pump();
    ASSERT_FALSE(controller.GetLogText().IsEmpty());
    ASSERT_NO_FATAL_FAILURE(Click(ConsolePanel::ID_CLEAR));
    EXPECT_EQ(text->GetLength(), 0);
    EXPECT_TRUE(controller.GetLogText().IsEmpty());
    EXPECT_TRUE(text->GetReadOnly());
    LogInfo(u"after");
    Pump();
    EXPECT_EQ(Utf8(controller.GetLogText()), ConsoleText());
    EXPECT_NE(ConsoleText().find("after"), std::string::npos);
    EXPECT_EQ(ConsoleText().find("before"), std::string::npos);
}

// Below 4 the button switches debugging on at 9, otherwise off at 3; the
// label says what the next click does.
TEST_F(ConsolePanelTest, DebuggingButtonSwitchesBetweenThreeAndNine)
{
    wxButton* button = panel->GetDebuggingButton();
    struct LevelCase {
        uint8_t before;
        uint8_t after;
        const char* label;
    };
    const LevelCase cases[] = {{3, 9, "Disable Debugging"}, {9, 3, "Enable Debugging"}, {0, 9, "Disable Debugging"},
                               {4, 3, "Enable Debugging"},  {255, 3, "Enable Debugging"}};
    for (const LevelCase& c : cases) {
        controller.GetCore().SetDebugLevel(c.before);
        ASSERT_NO_FATAL_FAILURE(Click(ConsolePanel::ID_DEBUGGING));
        EXPECT_EQ(controller.GetCore().GetDebugLevel(), c.after) << int(c.before);
        EXPECT_EQ(std::string(button->GetLabel().utf8_str()), c.label) << int(c.before);
    }
    // From the start-up level, twice: back to 3 and without the ampersand.
    controller.GetCore().SetDebugLevel(3);
    ASSERT_NO_FATAL_FAILURE(Click(ConsolePanel::ID_DEBUGGING));
    ASSERT_NO_FATAL_FAILURE(Click(ConsolePanel::ID_DEBUGGING));
    EXPECT_EQ(controller.GetCore().GetDebugLevel(), 3);
    EXPECT_EQ(std::string(button->GetLabel().utf8_str()), "Enable Debugging");
}

// The whole file read back through the container.
bool ReadReport(const std::string& path, std::string* plain)
{
    uint32_t error = 0;
    std::unique_ptr<PFile> file(OpenDecodedPath(PString(wxString::FromUTF8(path)), &error));
    if (!file || file->GetType() != PFILE_TYPE_CRYPTO)
        return false;
    plain->clear();
    char buffer[8192];
    while (!file->IsEof()) {
        uint32_t got = 0;
        if (file->Read(buffer, sizeof(buffer), &got) != PFILE_OK)
            return false;
        plain->append(buffer, got);
    }
    return true;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The report is the controller's log text in UTF-8, kept in the container
// with encoder 103, without the line that announces the save.
TEST_F(ConsolePanelTest, SavesTheLogTextAsAReport)
{
    struct ReportCase {
        const char* label;
        int lines;
    };
    const std::string folder = home.GetPath();
    for (const ReportCase& c : {ReportCase{"empty", 0}, ReportCase{"one", 1}, ReportCase{"beyond a write", 200},
                                ReportCase{"beyond a chunk", 2000}}) {
        ASSERT_NO_FATAL_FAILURE(Click(ConsolePanel::ID_CLEAR));
        for (int i = 0; i < c.lines; ++i)
            LogInfo(u"%d: Gr\u00fc\u00dfe 90\u00b0C", i);
        Pump();
        const std::string expected = Utf8(controller.GetLogText());
        const std::string path = folder + "/" + c.label + ".tr";
        EXPECT_EQ(panel->SaveTechnicalReport(wxString::FromUTF8(path)), 0u) << c.label;
        std::string plain;
        ASSERT_TRUE(ReadReport(path, &plain)) << c.label;
        EXPECT_EQ(plain, expected) << c.label;
        EXPECT_EQ(plain.find("Saving techlog"), std::string::npos) << c.label;
        const std::string bytes = FileBytes(path);
        ASSERT_GE(bytes.size(), 64u) << c.label;
        EXPECT_EQ(bytes.substr(0, 4), "KVXF") << c.label;
        if (c.lines) {
            EXPECT_EQ(uint8_t(bytes[64 + 5]), 103) << c.label;  // the first chunk's encoder
        }
        // The announcing line follows the save, in the view and the log text.
        Pump();
        EXPECT_NE(Utf8(controller.GetLogText()).find("Saving techlog: " + path), std::string::npos) << c.label;
        EXPECT_NE(ConsoleText().find("Saving techlog: " + path), std::string::npos) << c.label;
    }
    EXPECT_TRUE(alerts.empty());
}

// A report that cannot be written is reported; the information line that
// announced it stays. Tests run as root, so a missing folder and a full
// device stand for every failure.
TEST_F(ConsolePanelTest, AFailedReportShowsAnAlert)
{
    struct FailureCase {
        const char* label;
        std::string path;
        uint32_t error;
    };
    LogInfo(u"something to write");
    Pump();
    const FailureCase cases[] = {{"missing folder", home.GetPath() + "/no/such/folder/report.tr", 2},
                                 {"full disk", "/dev/full", 4}};
    for (const FailureCase& c : cases) {
        alerts.clear();
        EXPECT_EQ(panel->SaveTechnicalReport(wxString::FromUTF8(c.path)), c.error) << c.label;
        Pump();
        ASSERT_EQ(alerts.size(), 1u) << c.label;
        EXPECT_EQ(alerts[0].title, "Failed to save technical report") << c.label;
        EXPECT_NE(alerts[0].message.find(c.path), std::string::npos) << c.label;
        EXPECT_NE(alerts[0].message.find("(error " + std::to_string(c.error) + ")"), std::string::npos) << c.label;
        EXPECT_EQ(alerts[0].kind, APP_ALERT_ERROR) << c.label;
        EXPECT_NE(ConsoleText().find("Saving techlog: " + c.path), std::string::npos) << c.label;
    }
}

// Answers the next file dialog, keeping what it was asked with: shown, the
// path typed in and the dialog's own accept or cancel response given, as a
// user's click on its buttons does.
class FileDialogAnswer : public wxModalDialogHook {
public:
    FileDialogAnswer(bool accept, const wxString& path) : m_Accept(accept), m_Path(path) { Register(); }
    int Enter(wxDialog* dialog) override
    {
        wxFileDialog* files = dynamic_cast<wxFileDialog*>(dialog);
        // GTK's file dialog passes the hook twice on its way in.
        if (!files || m_Entered)
            return wxID_NONE;
        m_Entered = true;
        message = files->GetMessage();
        wildcard = files->GetWildcard();
        name = files->GetName();
        style = files->GetWindowStyle();
        files->CallAfter([this, files] {
            GuiPump(100);
            files->SetPath(m_Path);
            GuiPump(100);
            const int response = m_Accept ? -3 : -6;  // GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL
            g_signal_emit_by_name(G_OBJECT(files->GetHandle()), "response", response);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

    wxString message, wildcard, name;
    long style = 0;

private:
    bool m_Accept;
    wxString m_Path;
    bool m_Entered = false;
};

// The button asks for the path in a save dialog; cancelling writes nothing.
TEST_F(ConsolePanelTest, SaveButtonAsksForTheReportPath)
{
    LogInfo(u"through the dialog");
    Pump();
    const std::string path = home.GetPath() + "/chosen.tr";
    struct DialogCase {
        const char* label;
        bool accept;
        bool written;
    };
    for (const DialogCase& c : {DialogCase{"cancelled", false, false}, DialogCase{"chosen", true, true}}) {
        FileDialogAnswer answer(c.accept, wxString::FromUTF8(path));
        ASSERT_NO_FATAL_FAILURE(Click(ConsolePanel::ID_SAVE_TECHLOG));
        EXPECT_EQ(answer.message, wxS("Save Technical Report")) << c.label;
        EXPECT_EQ(answer.wildcard, wxS("Technical Report Files (*.tr)|*.tr|All Files (*.*)|*.*||")) << c.label;
        EXPECT_EQ(answer.name, wxS("filedlg")) << c.label;
        EXPECT_TRUE((answer.style & wxFD_SAVE) && (answer.style & wxFD_OVERWRITE_PROMPT)) << c.label;
        EXPECT_EQ(fs::exists(path), c.written) << c.label;
    }
    std::string plain;
    ASSERT_TRUE(ReadReport(path, &plain));
    EXPECT_NE(plain.find("through the dialog"), std::string::npos);
    Pump();
    EXPECT_TRUE(alerts.empty());
}

}  // namespace

#pragma once
// The GUI test harness: the toolkit started once per test process (on the
// real display the tests run under, a virtual one in CI), waiting for a
// condition while the toolkit's events and idle processing run, answers to
// modal dialogs, screenshots in <build>/screenshots/<suite>/, and a fresh
// process for a test that brings up and ends the whole application.

#include <functional>
#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/string.h>

class wxApp;
class wxDialog;
class wxWindow;

// Starts the toolkit with the application object (a plain wxApp when null),
// which it then owns, and the arguments after the program name. False when
// no display can be opened. Once per process. From then on a toolkit
// assertion fails the running test.
bool GuiStartToolkit(wxApp* app, const std::vector<std::string>& args = {});
// Ends the toolkit; the application object is deleted.
void GuiStopToolkit();
bool GuiIsToolkitStarted();

// Runs the toolkit's events until the predicate holds or the time runs out;
// true when it held.
bool GuiWaitFor(const std::function<bool()>& predicate, int timeoutMs);
// Runs the toolkit's events for a while.
void GuiPump(int ms);

// True when the calling test may bring up the application in this process:
// it is the only test this process runs. Otherwise the test is run again, by
// itself, in a new process whose result is checked here, and the caller
// returns.
bool GuiRunInOwnProcess();

// The window's area of the screen, as the X server shows it, saved as
// "<build>/screenshots/<suite>/<name>.png"; the path, empty when it could
// not be written.
std::string GuiSaveScreenshot(wxWindow* window, const std::string& suite, const std::string& name);

// Answers modal dialogs chosen by their title or class name. A dialog no
// rule matches fails the test and is cancelled, so nothing waits for a user.
class GuiDialogAnswerer : public wxModalDialogHook {
public:
    GuiDialogAnswerer() { Register(); }
    ~GuiDialogAnswerer() override = default;

    // The dialog ends at once with the id, without being shown.
    void Answer(const wxString& titleOrClass, int id);
    // The dialog is shown and ended with the id as soon as the condition
    // holds (checked every few milliseconds), or after timeoutMs.
    void AnswerWhen(const wxString& titleOrClass, std::function<bool()> condition, int id, int timeoutMs = 10000);

    // Titles of the dialogs seen, in order.
    const std::vector<wxString>& GetSeen() const { return m_Seen; }

protected:
    int Enter(wxDialog* dialog) override;

private:
    struct Rule {
        wxString match;
        int id;
        std::function<bool()> condition;  // empty: answer at once
        int timeoutMs;
    };
    std::vector<Rule> m_Rules;
    std::vector<wxString> m_Seen;
};

// A temporary home (HOME and the XDG folders) for one test, removed with it.
class GuiTempHome {
public:
    GuiTempHome();
    ~GuiTempHome();
    const std::string& GetPath() const { return m_Path; }

private:
    std::string m_Path;
    std::vector<std::pair<std::string, std::string>> m_Saved;
};

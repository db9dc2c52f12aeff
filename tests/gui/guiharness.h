#pragma once
// The GUI test harness: the toolkit started once per test process (on the
// real display the tests run under, a virtual one in CI), waiting for a
// condition while the toolkit's events and the UI run loop run, answers to
// modal dialogs, clicks, update-UI passes, screenshots in
// <build>/screenshots/<suite>/, and a fresh process for a test that brings up
// and ends the whole application. The application itself, over a temporary
// home and connected to the ELM simulator, is guiapplication.h's.
//
// Everything here runs on the UI thread (the test's main thread).
//
// Modal dialogs: wrap the code that opens them in the toolkit's
//     wxTEST_DIALOG(code, expectation, ...);
// with one expectation per dialog, in the order they open:
//     wxExpectModal<wxMessageDialog>(wxYES)            a message box's button
//     GuiExpectMessage(wxNO, &seen)                    the same, keeping its texts
//     wxExpectModal<wxTextEntryDialog>(value, wxID_OK) typed text
//     wxExpectModal<wxSingleChoiceDialog>(2, wxID_OK)  a choice by index
//     GuiExpectShown<MyDialog>(action)                 shown for real; the
//                                                      action clicks in it
// A dialog no expectation (and no GuiDialogAnswerer) takes is shown; when it
// is still open after the dialog timeout, it fails the test and is
// cancelled, so nothing ever waits for a user.

#include <functional>
#include <string>
#include <vector>

#include <wx/choicdlg.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/testing.h>
#include <wx/textdlg.h>

#include "gui/guiexpectations.h"
#include "gui/screen/guiscreen.h"

class wxApp;
class wxDialog;
class wxWindow;

// Starts the toolkit with the application object (a plain wxApp when null),
// which it then owns, and the arguments after the program name. False when
// no display can be opened. Once per process. Sets LC_ALL=C and TZ=UTC
// first. From then on a toolkit assertion fails the running test.
bool GuiStartToolkit(wxApp* app, const std::vector<std::string>& args = {});
// Ends the toolkit; the application object is deleted.
void GuiStopToolkit();
bool GuiIsToolkitStarted();
// How long a modal dialog may stay open (10 s unless set); the old value.
int GuiSetDialogTimeout(int ms);

// Runs the toolkit's events and the UI run loop's due tasks and timers until
// the predicate holds or the time runs out; true when it held.
bool GuiWaitFor(const std::function<bool()>& predicate, int timeoutMs);
// Runs the toolkit's events and the UI run loop for a while.
void GuiPump(int ms);

// A modal dialog can be ended only while its loop is the innermost one
// running: a loop cannot exit before the loops inside it (another dialog,
// or a harness wait run while it shows). Answers the dialog once it is that,
// is on the screen (or 5 s have passed) and has been for settleMs: the answer
// (checks, screenshots, a click, EndModal) runs straight from the dialog's
// loop, so whatever it pumps ends before it ends the dialog. Nothing runs
// when the dialog ends otherwise first.
void GuiAnswerWhenReady(wxDialog* dialog, int settleMs, std::function<void(wxDialog*)> answer);

// True when the calling test may bring up the application in this process:
// it is the only test this process runs. Otherwise the test is run again, by
// itself, in a new process whose result is checked here, and the caller
// returns.
bool GuiRunInOwnProcess();
// GuiRunOnScreen: gui/screen/guiscreen.h.

// Clicks a control as a user does: false, with nothing sent, when it is
// disabled or not shown. A button, check box or radio button gets its own
// command event, routed from the control through the event tables (the
// control's, then its parents') as the toolkit routes a real click.
bool GuiClick(wxWindow* control);
// Selects item n of a list box, choice or HTML list box as a click on it
// does: the selection, then the control's selection event. False when the
// control is disabled or hidden or n is out of range.
bool GuiSelect(wxWindow* list, int n);
// A real pointer click (the X server's test extension) at a point of the
// window's client area, for what only the pointer reaches; the events it
// causes are pumped until the effect holds. False when it did not, or when
// the window is disabled or hidden. Reliable while the window is on top:
// window tests hold the display alone (ctest resource lock drivalto_screen).
bool GuiMouseClick(wxWindow* window, const wxPoint& point, const std::function<bool()>& effect,
                   int timeoutMs = 2000);
// Runs the update-UI handlers of the window and its children now.
void GuiUpdateUI(wxWindow* window);

// Where the window is on the screen and how large, as the display server
// has it (the desktop's own dialogs size themselves without telling the
// toolkit); empty while it is not realised.
wxRect GuiScreenRect(wxWindow* window);

// The window as it paints itself: GTK draws it and its children into an
// image of its size, also where other windows cover it (the tests of a
// ctest run share one display). An image that is all one colour when the
// window cannot be drawn yet (not mapped, or mapped anew).
wxImage GuiDrawWindow(wxWindow* window);
// True when the image holds more than one colour.
bool GuiImageHasContent(const wxImage& image);

// The window as GuiDrawWindow draws it, saved as
// "<build>/screenshots/<suite>/<name>.png"; the suite is the running test's
// suite when not given. The path, empty when it could not be written.
std::string GuiSaveScreenshot(wxWindow* window, const std::string& name);
std::string GuiSaveScreenshot(wxWindow* window, const std::string& suite, const std::string& name);

// Shows a dialog that a modal hook took, without a modal loop of its own:
// runs the action while it is on screen and returns the id of the button
// that closed it (its close box and Escape count as wxID_CANCEL). When the
// action leaves it open the test fails and the answer is wxID_CANCEL.
int GuiRunShown(wxDialog* dialog, const std::function<void()>& action, int timeoutMs = 10000);

// A dialog of class T shown for real; the action (clicks, screenshots,
// checks) ends it. Its answer is the button that ended it.
template <class T>
class GuiExpectShown : public wxExpectModalBase<T, GuiExpectShown<T>> {
public:
    explicit GuiExpectShown(std::function<void(T*)> action) : m_Action(std::move(action)) {}

protected:
    int OnInvoked(T* dialog) const override
    {
        const std::function<void(T*)>& action = m_Action;
        return GuiRunShown(dialog, [&action, dialog] {
            if (action)
                action(dialog);
        });
    }

private:
    std::function<void(T*)> m_Action;
};

// The entry chosen (by index) in a single choice dialog, then the button.
template <>
class wxExpectModal<wxSingleChoiceDialog> : public wxExpectModalBase<wxSingleChoiceDialog> {
public:
    explicit wxExpectModal(int selection, int id = wxID_OK) : m_Selection(selection), m_Id(id) {}

protected:
    int OnInvoked(wxSingleChoiceDialog* dialog) const override
    {
        dialog->SetSelection(m_Selection);
        return m_Id;
    }

private:
    int m_Selection;
    int m_Id;
};

// Answers modal dialogs chosen by their title or class name, for code whose
// dialogs come in no fixed order. A dialog no rule matches fails the test
// and is cancelled.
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

// A temporary home (HOME and the XDG folders) for one test, removed with it;
// GTK animations are off in it.
class GuiTempHome {
public:
    GuiTempHome();
    ~GuiTempHome();
    const std::string& GetPath() const { return m_Path; }

private:
    std::string m_Path;
    std::vector<std::pair<std::string, std::string>> m_Saved;
};

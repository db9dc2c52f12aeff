#pragma once
// A user at the display, on a thread of their own: clicks and keys go
// through the X server's test extension (E2eScreen, the end-to-end tests'
// screen driver), as a user's do, while the test's own thread runs the
// editor's events, its modal dialogs and its point pick included. What the
// user sees of the editor's windows (where a button is) is asked of the
// toolkit's thread, which answers between its events.

#include <functional>
#include <memory>
#include <string>

#include <wx/gdicmn.h>

#include "e2e/e2escreen.h"

namespace zephtest {

class ScreenUser {
public:
    // The steps run on the user's thread. start runs on this thread (it may
    // open a modal dialog and return only once the user has closed it);
    // then the toolkit's events run here until the steps have ended.
    static void Run(const std::function<void(ScreenUser&)>& steps, const std::function<void()>& start = {});

    E2eScreen& Screen() { return m_Screen; }
    // The answer of the function, run on the toolkit's thread; false when
    // that thread did not run it in time.
    bool OnUi(const std::function<void()>& ask, int timeoutMs = 10000);
    // Asks the condition of the toolkit's thread until it holds; false
    // when it did not in time.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
    // Looks at the display (the condition runs on the user's thread) until
    // the condition holds; false when it did not in time.
    bool WaitUntilSeen(const std::function<bool()>& condition, int timeoutMs = 10000);

    // The editor's mapped top-level window with the title; 0 when there is
    // none in time (or, with shown false, once there is none; 0 too).
    unsigned long WaitForWindow(const std::string& title, int timeoutMs = 10000);
    bool WaitForNoWindow(const std::string& title, int timeoutMs = 10000);
    // Whether the window is the topmost of the editor's windows; waits for
    // the display's stacking order to say so.
    bool WaitUntilTopmost(unsigned long window, int timeoutMs = 5000);
    // Waits until the dialog (a dialog, chooser or message box) shows its
    // drawing, in part in the light grey of the theme's dialogs, as a user
    // waits before reading it; false when not in time.
    bool WaitUntilDrawn(unsigned long window, int timeoutMs = 10000);
    // A click at the centre of the rectangle the function gives (screen
    // pixels, asked of the toolkit's thread).
    void ClickAt(const std::function<wxRect()>& where, int button = 1);
    // The display as it shows now, as <build>/screenshots/<name>.png.
    void Screenshot(const std::string& name);

private:
    ScreenUser() = default;
    E2eScreen m_Screen;
};

}  // namespace zephtest

#pragma once
// The toolkit for the tests that need real windows (property grids). Each
// test runs in a process of its own under ctest, so it is started at most
// once per process, on the display of xvfb-run, and shut down at exit. A
// toolkit assertion fails the running test instead of opening a dialog.

class wxString;
class wxWindow;

namespace zephtest {

// False when the toolkit cannot start (no display).
bool StartToolkit();

// Lets the window draw, then saves what the display shows of it as
// <build>/screenshots/<name>.png.
void SaveWindowScreenshot(wxWindow* window, const wxString& name);
// The whole display as it shows now, saved as <build>/screenshots/<name>.png.
void SaveDisplayScreenshot(const wxString& name);

}  // namespace zephtest

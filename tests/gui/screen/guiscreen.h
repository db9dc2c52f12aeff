#pragma once
// A window test run again in a process of its own: by itself, or on a
// virtual screen of its own size. Needs only GoogleTest, so that the window
// tests of every program (the application's, the dashboard editor's) use it.

#include <string>
#include <vector>

// Whether this process is such a rerun.
bool GuiIsTestChild();
// Runs the calling test again, by itself, in a new process with the extra
// environment ("NAME=value"); its exit status as waitpid gives it, or -1.
int GuiRunTestInChild(const std::vector<std::string>& extraEnvironment);
// The test on a virtual screen of its own of width x height pixels (a new
// Xvfb, without a window manager, or with openbox managing its windows when
// asked): true in that process, where the test goes on; elsewhere the test
// is run there, its result checked here, and false is answered.
bool GuiRunOnScreen(int width, int height, bool windowManager = false);
// Whether this process runs on such a screen with a window manager.
bool GuiHasWindowManager();

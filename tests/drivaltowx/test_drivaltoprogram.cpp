#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "apptesthelpers.h"
#include "foundation/ptime.h"

// Last: Xlib's macros (None, Status, Bool) must not reach our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

#ifdef DRIVALTO_PROGRAM
// Windows of other tests on the same display come and go while we look at
// them; a query on one that has just gone is no error of ours.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

std::string WindowName(Display* display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

long WindowPid(Display* display, Window window)
{
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (count == 1 && format == 32)
            pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// The process's mapped top-level window with the title, or 0 (other tests
// may show windows with the same title on the same display).
Window FindWindow(Display* display, pid_t pid, const std::string& title)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (WindowPid(display, children[i]) == pid && WindowName(display, children[i]) == title &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// The real program, started as a user starts it: its window appears with
// the product title, and the window manager's close request ends it with
// status 0 after the exit's saves.
TEST(DrivaltoProgram, ShowsItsWindowAndEndsOnTheCloseRequest)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no display";
    XSetErrorHandler(IgnoreXError);
    GuiTempHome home;
    ASSERT_NO_FATAL_FAILURE(SeedSettings());
    std::string program = DRIVALTO_PROGRAM;
    std::vector<std::string> words = {program, "-nolumivo", "-nosplash"};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    std::string title = Utf8(GetProductTitle());
    Window window = 0;
    for (int i = 0; i < 1000 && !window; ++i) {
        window = FindWindow(display, pid, title);
        if (!window)
            PSleep(10);
    }
    EXPECT_NE(window, 0u) << "no window titled " << title;

    int status = -1;
    if (window) {
        XEvent event;
        memset(&event, 0, sizeof(event));
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        for (int i = 0; i < 2000; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            status = -1;
            PSleep(10);
        }
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    XCloseDisplay(display);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(ReadSettings()->GetAnalyticsString().IsEmpty());
}
#else
TEST(DrivaltoProgram, ShowsItsWindowAndEndsOnTheCloseRequest)
{
    GTEST_SKIP() << "the program is not built in this configuration";
}
#endif

}  // namespace

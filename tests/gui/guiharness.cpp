#include "gui/guiharness.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/window.h>

// Last: Xlib's macros must not reach the other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

bool g_Started = false;
std::vector<std::string> g_Args;
std::vector<char*> g_Argv;
int g_Argc = 0;

const char* const kChildVariable = "DRIVALTO_GUI_TEST_CHILD";

// A toolkit assertion fails the test instead of opening its dialog, which
// nobody would answer.
void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion in " << function.utf8_str() << ": " << condition.utf8_str() << " "
        << message.utf8_str();
}

// The position of the lowest set bit and the width of a colour mask.
void MaskShift(unsigned long mask, int* shift, int* bits)
{
    *shift = 0;
    *bits = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

unsigned char Channel(unsigned long pixel, unsigned long mask)
{
    int shift, bits;
    MaskShift(mask, &shift, &bits);
    if (bits == 0)
        return 0;
    unsigned long value = (pixel & mask) >> shift;
    return static_cast<unsigned char>(value * 255 / ((1ul << bits) - 1));
}

// The screen's pixels in the rectangle, read from the X server.
wxImage GrabScreen(const wxRect& wanted)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return wxImage();
    Window root = DefaultRootWindow(display);
    XWindowAttributes rootAttributes;
    XGetWindowAttributes(display, root, &rootAttributes);
    wxRect rect = wanted.Intersect(wxRect(0, 0, rootAttributes.width, rootAttributes.height));
    wxImage image;
    if (!rect.IsEmpty()) {
        XImage* pixels = XGetImage(display, root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                                   static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
        if (pixels) {
            image.Create(rect.width, rect.height);
            for (int y = 0; y < rect.height; ++y) {
                for (int x = 0; x < rect.width; ++x) {
                    unsigned long p = XGetPixel(pixels, x, y);
                    image.SetRGB(x, y, Channel(p, pixels->red_mask), Channel(p, pixels->green_mask),
                                 Channel(p, pixels->blue_mask));
                }
            }
            XDestroyImage(pixels);
        }
    }
    XCloseDisplay(display);
    return image;
}

}  // namespace

bool GuiStartToolkit(wxApp* app, const std::vector<std::string>& args)
{
    if (g_Started)
        return true;
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        delete app;
        return false;
    }
    g_Args.clear();
    g_Args.push_back("drivalto");
    g_Args.insert(g_Args.end(), args.begin(), args.end());
    g_Argv.clear();
    for (std::string& arg : g_Args)
        g_Argv.push_back(&arg[0]);
    g_Argv.push_back(nullptr);
    g_Argc = static_cast<int>(g_Args.size());
    // No accessibility bus: nobody reads it under test, and its connection
    // only slows the start and leaves the bus library's allocations behind.
    setenv("NO_AT_BRIDGE", "1", 0);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(app ? app : new wxApp);
    if (!wxEntryStart(g_Argc, g_Argv.data())) {
        wxApp::SetInstance(nullptr);
        return false;
    }
    g_Started = true;
    return true;
}

void GuiStopToolkit()
{
    if (!g_Started)
        return;
    wxEntryCleanup();
    g_Started = false;
}

bool GuiIsToolkitStarted()
{
    return g_Started;
}

bool GuiWaitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    if (predicate())
        return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool held = false;
    // A loop of our own with a timer that looks at the condition: the
    // toolkit's idle processing keeps running in it, as in the real loop.
    wxGUIEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        held = predicate();
        if (held || std::chrono::steady_clock::now() >= deadline) {
            // A modal dialog's loop may run inside ours: ours then ends as
            // soon as that one returns.
            timer.Stop();
            loop.ScheduleExit();
        }
    });
    timer.Start(2);
    loop.Run();
    timer.Stop();
    return held;
}

void GuiPump(int ms)
{
    GuiWaitFor([] { return false; }, ms);
}

bool GuiRunInOwnProcess()
{
    if (getenv(kChildVariable))
        return true;
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    if (unit->test_to_run_count() == 1 && !g_Started)
        return true;
    const ::testing::TestInfo* info = unit->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {&self[0], &filter[0], nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "cannot run the test in a process of its own";
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test's own process failed (status " << status
                                                               << ")";
    return false;
}

std::string GuiSaveScreenshot(wxWindow* window, const std::string& suite, const std::string& name)
{
    // Whatever is still to be painted is painted first.
    window->Update();
    GuiPump(50);
    wxImage image = GrabScreen(window->GetScreenRect());
    if (!image.IsOk())
        return std::string();
    std::filesystem::path folder = std::filesystem::path(DRIVALTO_SCREENSHOT_DIR) / suite;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string path = (folder / (name + ".png")).string();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    return image.SaveFile(path, wxBITMAP_TYPE_PNG) ? path : std::string();
}

void GuiDialogAnswerer::Answer(const wxString& titleOrClass, int id)
{
    m_Rules.push_back(Rule{titleOrClass, id, nullptr, 0});
}

void GuiDialogAnswerer::AnswerWhen(const wxString& titleOrClass, std::function<bool()> condition, int id,
                                   int timeoutMs)
{
    m_Rules.push_back(Rule{titleOrClass, id, std::move(condition), timeoutMs});
}

int GuiDialogAnswerer::Enter(wxDialog* dialog)
{
    wxString title = dialog->GetTitle();
    wxString className = dialog->GetClassInfo() ? wxString(dialog->GetClassInfo()->GetClassName()) : wxString();
    m_Seen.push_back(title);
    for (const Rule& rule : m_Rules) {
        if (rule.match != title && rule.match != className)
            continue;
        if (!rule.condition)
            return rule.id;
        // Shown for real; a timer inside its modal loop ends it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(rule.timeoutMs);
        wxTimer* timer = new wxTimer;
        std::function<bool()> condition = rule.condition;
        int id = rule.id;
        timer->Bind(wxEVT_TIMER, [timer, dialog, condition, id, deadline](wxTimerEvent&) {
            if (!dialog->IsModal())
                return;
            if (condition() || std::chrono::steady_clock::now() >= deadline) {
                timer->Stop();
                dialog->EndModal(id);
                wxTheApp->CallAfter([timer] { delete timer; });
            }
        });
        timer->Start(2);
        return wxID_NONE;
    }
    ADD_FAILURE() << "unexpected modal dialog \"" << title.utf8_str() << "\" (" << className.utf8_str() << ")";
    return wxID_CANCEL;
}

GuiTempHome::GuiTempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "drivalto-home-XXXXXX").string();
    if (mkdtemp(&pattern[0]))
        m_Path = pattern;
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    const char* subfolders[] = {"", "/.config", "/.local/share"};
    for (int i = 0; i < 3; ++i) {
        const char* old = getenv(names[i]);
        m_Saved.emplace_back(names[i], old ? old : "");
        std::string value = m_Path + subfolders[i];
        std::error_code error;
        std::filesystem::create_directories(value, error);
        setenv(names[i], value.c_str(), 1);
    }
}

GuiTempHome::~GuiTempHome()
{
    for (auto& saved : m_Saved) {
        if (saved.second.empty())
            unsetenv(saved.first.c_str());
        else
            setenv(saved.first.c_str(), saved.second.c_str(), 1);
    }
    std::error_code error;
    if (!m_Path.empty())
        std::filesystem::remove_all(m_Path, error);
}

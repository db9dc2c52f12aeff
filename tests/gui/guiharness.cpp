#include "gui/guiharness.h"
#include "gui/screen/guiscreen.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-object.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/vlbox.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "core/appcontroller.h"
#include "foundation/prunloop.h"
#include <cairo.h>

namespace {

bool g_Started = false;
std::vector<std::string> g_Args;
std::vector<char*> g_Argv;
int g_Argc = 0;

// A toolkit assertion fails the test instead of opening its dialog, which
// nobody would answer.
void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion in " << function.utf8_str() << ": " << condition.utf8_str() << " "
        << message.utf8_str();
}

int g_DialogTimeoutMs = 10000;

// What runs an event loop of its own now, the innermost last: the modal
// dialogs (from the oldest hook's Enter to its Exit) and the harness's
// waits. Loops end strictly in the reverse order.
std::vector<const void*> g_Loops;

void LeaveLoop(const void* loop)
{
    auto found = std::find(g_Loops.rbegin(), g_Loops.rend(), loop);
    if (found != g_Loops.rend())
        g_Loops.erase(std::next(found).base());
}

bool IsInnermostLoop(const void* loop)
{
    return !g_Loops.empty() && g_Loops.back() == loop;
}

// Behind every other hook (it is registered first, and hooks are asked
// newest first): a dialog that is shown for real, because no hook answered
// it or because one acts in it while it runs, and is still open after the
// timeout fails the test and is cancelled, so nothing waits for a user.
class UnansweredDialogs : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        // Some dialogs pass the hooks twice, one showing inside the other
        // (GTK's file dialog): the outer showing's timer covers both, and a
        // second one would be left running for a dialog long gone.
        auto shown = m_Timers.find(dialog);
        if (shown != m_Timers.end()) {
            ++shown->second.depth;
            return wxID_NONE;
        }
        wxTimer* timer = new wxTimer;
        m_Timers[dialog] = Showing{timer, 1};
        g_Loops.push_back(dialog);
        bool reported = false;
        timer->Bind(wxEVT_TIMER, [dialog, timer, reported](wxTimerEvent&) mutable {
            if (!reported) {
                reported = true;
                ADD_FAILURE() << "modal dialog \"" << dialog->GetTitle().utf8_str() << "\" ("
                              << (dialog->GetClassInfo() ? dialog->GetClassInfo()->GetClassName() : wxS("?"))
                              << ") was not answered";
            }
            // Ended once the dialogs and waits inside it are: theirs come
            // first (they time out too).
            if (!IsInnermostLoop(dialog)) {
                timer->StartOnce(50);
                return;
            }
            // A message box is GTK's own dialog in GTK's own loop, which
            // its "response" signal ends (-6: GTK's cancel response).
            GObject* widget = G_OBJECT(dialog->GetHandle());
            if (!dialog->IsModal() && widget && g_signal_lookup("response", G_OBJECT_TYPE(widget)) != 0)
                g_signal_emit_by_name(widget, "response", -6);
            else
                dialog->EndModal(wxID_CANCEL);
        });
        timer->StartOnce(g_DialogTimeoutMs);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        auto found = m_Timers.find(dialog);
        if (found == m_Timers.end() || --found->second.depth > 0)
            return;
        LeaveLoop(dialog);
        found->second.timer->Stop();
        delete found->second.timer;
        m_Timers.erase(found);
    }

private:
    struct Showing {
        wxTimer* timer;
        int depth;
    };
    std::map<wxDialog*, Showing> m_Timers;
};

// Made before main, so that it is the oldest hook of the process; never
// deleted, as the toolkit's list of hooks may outlive this file's objects.
UnansweredDialogs* const g_Unanswered = [] {
    UnansweredDialogs* hook = new UnansweredDialogs;
    hook->Register();
    return hook;
}();

// Calls tick every intervalMs until it answers false; the source's id.
// Polled at the toolkit's idle priority, not a timer's: a timer whose ticks
// take longer than its interval (a busy machine, or waits nested in one
// another's loops, each with its own) is always due, and GLib then never
// gets to the idle source that runs CallAfter, idle events and redrawing,
// so whatever the test waits for would never come.
guint PollAtIdlePriority(int intervalMs, std::function<bool()> tick)
{
    return g_timeout_add_full(
        G_PRIORITY_LOW, static_cast<guint>(intervalMs),
        [](gpointer data) -> gboolean {
            return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new std::function<bool()>(std::move(tick)),
        [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

// The UI run loop's due tasks and timers, when the application made one on
// this thread; the application's idle pump does the same between events.
void RunUiLoop()
{
    PRunLoop* loop = GetUiRunLoop();
    if (loop && loop == PRunLoopGetCurrent(false))
        loop->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
}

// The window as it paints itself, into an image of its size. GTK draws a
// widget and its children into any cairo context, also where other windows
// cover it on screen; its function is found in the GTK the toolkit loaded.
// A GTK function of the process by its name; null when it is not there.
template <class F>
F GtkFunction(const char* name)
{
    void* symbol = dlsym(RTLD_DEFAULT, name);
    F function = nullptr;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

wxImage DrawWindow(wxWindow* window)
{
    typedef void (*WidgetDraw)(GtkWidget*, cairo_t*);
    static const WidgetDraw gtkWidgetDraw = GtkFunction<WidgetDraw>("gtk_widget_draw");
    GtkWidget* widget = window->GetHandle();
    // The desktop's own dialogs (the file chooser) size themselves without
    // telling the toolkit: a top-level window draws at its real size.
    wxSize size = window->GetSize();
    if (window->IsTopLevel()) {
        const wxRect shown = GuiScreenRect(window);
        if (!shown.IsEmpty())
            size = shown.GetSize();
    }
    if (!gtkWidgetDraw || !widget || size.x <= 0 || size.y <= 0)
        return wxImage();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.x, size.y);
    cairo_t* context = cairo_create(surface);
    gtkWidgetDraw(widget, context);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    wxImage image(size.x, size.y);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size.y; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < size.x; ++x)
            image.SetRGB(x, y, (row[x] >> 16) & 0xFF, (row[x] >> 8) & 0xFF, row[x] & 0xFF);
    }
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace

wxImage GuiDrawWindow(wxWindow* window)
{
    return DrawWindow(window);
}

bool GuiImageHasContent(const wxImage& image)
{
    if (!image.IsOk())
        return false;
    const unsigned char* data = image.GetData();
    const size_t bytes = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3;
    for (size_t i = 3; i < bytes; ++i)
        if (data[i] != data[i % 3])
            return true;
    return false;
}

wxRect GuiScreenRect(wxWindow* window)
{
    typedef void* (*GetWindow)(void*);
    typedef int (*GetOrigin)(void*, int*, int*);
    typedef int (*GetExtent)(void*);
    static const GetWindow getWindow = GtkFunction<GetWindow>("gtk_widget_get_window");
    static const GetOrigin getOrigin = GtkFunction<GetOrigin>("gdk_window_get_origin");
    static const GetExtent getWidth = GtkFunction<GetExtent>("gdk_window_get_width");
    static const GetExtent getHeight = GtkFunction<GetExtent>("gdk_window_get_height");
    void* gdk = getWindow && window && window->GetHandle() ? getWindow(window->GetHandle()) : nullptr;
    if (!gdk || !getOrigin || !getWidth || !getHeight)
        return wxRect();
    int x = 0, y = 0;
    getOrigin(gdk, &x, &y);
    return wxRect(x, y, getWidth(gdk), getHeight(gdk));
}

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
    // Texts, numbers and times as the tests expect them, whatever the machine.
    setenv("LC_ALL", "C", 1);
    setenv("TZ", "UTC", 1);
    tzset();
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

int GuiSetDialogTimeout(int ms)
{
    int old = g_DialogTimeoutMs;
    g_DialogTimeoutMs = ms;
    return old;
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
    bool polling = true;
    // A loop of our own with a poll that looks at the condition: the
    // toolkit's idle processing keeps running in it, as in the real loop.
    wxGUIEventLoop loop;
    auto look = [&] {
        RunUiLoop();
        held = predicate();
        if (held || std::chrono::steady_clock::now() >= deadline) {
            // A modal dialog's loop may run inside ours: ours then ends as
            // soon as that one returns.
            polling = false;
            loop.ScheduleExit();
        }
        return polling;
    };
    bool pollEnded = false;
    const guint poll = PollAtIdlePriority(2, [&] {
        pollEnded = !look();
        return !pollEnded;
    });
    // Should the idle priority itself never come round (a window that asks
    // for idle time without end), the time limit still holds.
    wxTimer limit;
    limit.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (polling)
            look();
    });
    limit.StartOnce(std::max(timeoutMs, 1));
    g_Loops.push_back(&loop);
    loop.Run();
    LeaveLoop(&loop);
    limit.Stop();
    // The poll refers to this call's locals: it never outlives them.
    if (!pollEnded)
        g_source_remove(poll);
    return held;
}

void GuiPump(int ms)
{
    GuiWaitFor([] { return false; }, ms);
}


bool GuiRunInOwnProcess()
{
    if (GuiIsTestChild())
        return true;
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    if (unit->test_to_run_count() == 1 && !g_Started)
        return true;
    const int status = GuiRunTestInChild({});
    if (status == -1) {
        ADD_FAILURE() << "cannot run the test in a process of its own";
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test's own process failed (status " << status
                                                               << ")";
    return false;
}

std::string GuiSaveScreenshot(wxWindow* window, const std::string& name)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string suite = info ? info->test_suite_name() : "GuiHarness";
    // A parameterised suite is named "Instance/Suite".
    std::replace(suite.begin(), suite.end(), '/', '_');
    return GuiSaveScreenshot(window, suite, name);
}

std::string GuiSaveScreenshot(wxWindow* window, const std::string& suite, const std::string& name)
{
    // Whatever is still to be painted is painted first.
    window->Update();
    GuiPump(50);
    wxImage image = DrawWindow(window);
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

namespace {

bool Clickable(wxWindow* control)
{
    return control && control->IsEnabled() && control->IsShownOnScreen();
}

}  // namespace

bool GuiClick(wxWindow* control)
{
    if (!Clickable(control))
        return false;
    wxEventType type = wxEVT_BUTTON;
    wxCommandEvent click(type, control->GetId());
    click.SetEventObject(control);
    if (wxCheckBox* box = dynamic_cast<wxCheckBox*>(control)) {
        box->SetValue(!box->GetValue());
        click.SetEventType(wxEVT_CHECKBOX);
        click.SetInt(box->GetValue() ? 1 : 0);
    } else if (wxRadioButton* radio = dynamic_cast<wxRadioButton*>(control)) {
        radio->SetValue(true);
        click.SetEventType(wxEVT_RADIOBUTTON);
        click.SetInt(1);
    }
    control->GetEventHandler()->ProcessEvent(click);
    return true;
}

bool GuiSelect(wxWindow* list, int n)
{
    if (!Clickable(list) || n < 0)
        return false;
    wxCommandEvent event(wxEVT_LISTBOX, list->GetId());
    event.SetEventObject(list);
    event.SetInt(n);
    if (wxVListBox* vlist = dynamic_cast<wxVListBox*>(list)) {
        if (static_cast<size_t>(n) >= vlist->GetItemCount())
            return false;
        vlist->SetSelection(n);
    } else if (wxListBox* box = dynamic_cast<wxListBox*>(list)) {
        if (static_cast<unsigned>(n) >= box->GetCount())
            return false;
        box->SetSelection(n);
        event.SetString(box->GetString(n));
    } else if (wxChoice* choice = dynamic_cast<wxChoice*>(list)) {
        if (static_cast<unsigned>(n) >= choice->GetCount())
            return false;
        choice->SetSelection(n);
        event.SetEventType(wxEVT_CHOICE);
        event.SetString(choice->GetString(n));
    } else {
        return false;
    }
    list->GetEventHandler()->ProcessEvent(event);
    return true;
}

bool GuiMouseClick(wxWindow* window, const wxPoint& point, const std::function<bool()>& effect, int timeoutMs)
{
    if (!Clickable(window))
        return false;
    if (wxWindow* top = wxGetTopLevelParent(window))
        top->Raise();
    GuiPump(20);
    wxUIActionSimulator mouse;
    mouse.MouseMove(window->ClientToScreen(point));
    GuiPump(20);
    mouse.MouseClick();
    return GuiWaitFor(effect, timeoutMs);
}

void GuiUpdateUI(wxWindow* window)
{
    window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

int GuiRunShown(wxDialog* dialog, const std::function<void()>& action, int timeoutMs)
{
    int answer = wxID_NONE;
    // Sees the button first and lets it go on to the dialog's own handling.
    auto record = [&answer](wxCommandEvent& event) {
        if (answer == wxID_NONE)
            answer = event.GetId();
        event.Skip();
    };
    dialog->Bind(wxEVT_BUTTON, record);
    dialog->Show();
    GuiWaitFor([dialog] { return dialog->IsShownOnScreen(); }, 5000);
    GuiPump(50);
    action();
    bool closed = GuiWaitFor([dialog] { return !dialog->IsShown(); }, timeoutMs);
    dialog->Unbind(wxEVT_BUTTON, record);
    if (!closed) {
        ADD_FAILURE() << "the dialog \"" << dialog->GetTitle().utf8_str() << "\" stayed open";
        dialog->Hide();
        return wxID_CANCEL;
    }
    return answer == wxID_NONE ? wxID_CANCEL : answer;
}

void GuiAnswerWhenReady(wxDialog* dialog, int settleMs, std::function<void(wxDialog*)> answer)
{
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point settledAt{};
    wxWeakRef<wxDialog> shown(dialog);
    PollAtIdlePriority(5, [shown, settleMs, answer, start, settledAt]() mutable {
        if (!shown)
            return false;
        if (!IsInnermostLoop(shown.get()))
            return true;
        const auto now = std::chrono::steady_clock::now();
        const bool onScreen = shown->IsShownOnScreen() || now - start >= std::chrono::seconds(5);
        if (!onScreen)
            return true;
        if (settledAt == std::chrono::steady_clock::time_point{})
            settledAt = now + std::chrono::milliseconds(settleMs);
        if (now < settledAt)
            return true;
        answer(shown.get());
        return false;
    });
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
        // Shown for real; a poll that runs in its modal loop ends it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(rule.timeoutMs);
        std::function<bool()> condition = rule.condition;
        int id = rule.id;
        // Looked at until it is answered here, or ends or goes another way.
        wxWeakRef<wxDialog> shown(dialog);
        bool wasModal = false;
        PollAtIdlePriority(2, [shown, condition, id, deadline, wasModal]() mutable {
            if (!shown)
                return false;
            if (!shown->IsModal())
                return !wasModal;
            wasModal = true;
            if (!IsInnermostLoop(shown.get()))
                return true;
            if (!condition() && std::chrono::steady_clock::now() < deadline)
                return true;
            shown->EndModal(id);
            return false;
        });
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
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    const char* subfolders[] = {"", "/.config", "/.local/share", "/.cache"};
    for (int i = 0; i < 4; ++i) {
        const char* old = getenv(names[i]);
        m_Saved.emplace_back(names[i], old ? old : "");
        std::string value = m_Path + subfolders[i];
        std::error_code error;
        std::filesystem::create_directories(value, error);
        setenv(names[i], value.c_str(), 1);
    }
    // The media library keeps the list of its plug-ins in the cache folder:
    // a fresh one has every program started here look through all of them
    // again, seconds on a busy machine, which a video program spends before
    // its time limit runs. One list, made once, serves every home (the
    // library replaces the file whole when it writes it).
    if (!getenv("GST_REGISTRY")) {
        const std::string registry =
            (std::filesystem::temp_directory_path() / ("drivalto-tests-gstreamer-" + std::to_string(getuid()) + ".bin"))
                .string();
        setenv("GST_REGISTRY", registry.c_str(), 1);
    }
    // No animated state changes: a screenshot right after a control was
    // enabled shows it enabled.
    std::error_code error;
    std::filesystem::create_directories(m_Path + "/.config/gtk-3.0", error);
    std::ofstream(m_Path + "/.config/gtk-3.0/settings.ini") << "[Settings]\ngtk-enable-animations=0\n";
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

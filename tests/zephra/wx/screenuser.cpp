/*
 * Plays the user in a second thread while the calling thread runs the toolkit's events, so the
 * steps can go on while a dialog or a pick waits. The steps act on the display through m_Screen;
 * for what needs toolkit objects, OnUi queues a function to the toolkit's thread and waits for it.
 * The waiting methods poll through WaitFor and show a timeout in their result.
 */
#include "screenuser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <wx/app.h>

#include "editortest.h"

namespace zephtest {

namespace {

// How often the user looks again while waiting for the display to change.
constexpr auto kLookAgain = std::chrono::milliseconds(20);

// The condition is tried before the deadline is checked, so even a timeout of 0 gets one look.
template <class Condition>
bool WaitFor(Condition condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(kLookAgain);
    }
    return true;
}

}  // namespace

void ScreenUser::Run(const std::function<void(ScreenUser&)>& steps, const std::function<void()>& start)
{
    std::atomic<bool> done(false);
    std::thread user([&steps, &done] {
        ScreenUser self;
        if (!self.m_Screen.IsUsable())
            ADD_FAILURE() << "no display with the X test extension";
        else
            steps(self);
        // Steps that stopped half-way leave the editor waiting in a pick or
        // a dialog: Escape ends either, so that the test can end.
        for (int i = 0; i < 4 && ::testing::Test::HasFailure(); i++) {
            // HasFailure is asked again each round and covers the whole test so far, not just the
            // steps; at most four Escapes are sent, 300 ms apart.
            self.m_Screen.Key("Escape");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        done = true;
    });
    // May block in a modal dialog's own event loop, which is why the user's thread is already
    // running by now.
    if (start)
        start();
    EXPECT_TRUE(PumpUntil([&done] { return done.load(); }, 120000)) << "the user's steps did not end";
    user.join();
}

// Call it from the user's thread: on the toolkit's thread the wait would block the very loop that
// has to run ask. False means that ask had not finished in time; it may still run later.
bool ScreenUser::OnUi(const std::function<void()>& ask, int timeoutMs)
{
    // Shared, so that an answer that comes too late finds it still there.
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> answer = answered->get_future();
    wxTheApp->CallAfter([ask, answered] {
        ask();
        answered->set_value();
    });
    return answer.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

bool ScreenUser::WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return WaitFor(
        [&] {
            bool holds = false;
            return OnUi([&holds, &condition] { holds = condition(); }) && holds;
        },
        timeoutMs);
}

// Unlike in WaitUntil, the condition runs on the calling thread, so it should look at the display
// and not at toolkit objects.
bool ScreenUser::WaitUntilSeen(const std::function<bool()>& condition, int timeoutMs)
{
    return WaitFor(condition, timeoutMs);
}

unsigned long ScreenUser::WaitForWindow(const std::string& title, int timeoutMs)
{
    unsigned long window = 0;
    WaitFor([&] { return (window = m_Screen.FindWindow(getpid(), title)) != 0; }, timeoutMs);
    return window;
}

bool ScreenUser::WaitForNoWindow(const std::string& title, int timeoutMs)
{
    return WaitFor([&] { return m_Screen.FindWindow(getpid(), title) == 0; }, timeoutMs);
}

bool ScreenUser::WaitUntilTopmost(unsigned long window, int timeoutMs)
{
    return WaitFor(
        [&] {
            const std::vector<unsigned long> stack = m_Screen.GetWindowStack(getpid());
            return !stack.empty() && stack.back() == window;
        },
        timeoutMs);
}

bool ScreenUser::WaitUntilDrawn(unsigned long window, int timeoutMs)
{
    // The light grey of a light theme's dialogs, not the white of a window
    // that has not drawn yet.
    auto dialogGrey = [](uint32_t p) {
        return p != 0xFFFFFF && E2eRed(p) >= 0xE8 && E2eGreen(p) >= 0xE8 && E2eBlue(p) >= 0xE8;
    };
    return WaitFor(
        [&] {
            int x, y, width, height;
            if (!m_Screen.GetWindowRect(window, &x, &y, &width, &height))
                return false;
            const E2eImage image = m_Screen.Grab(x, y, width, height);
            const size_t grey = std::count_if(image.pixels.begin(), image.pixels.end(), dialogGrey);
            // At least a twentieth of the pixels must be grey: a 400 by 300 window has 120000, so
            // 6000 are enough.
            return grey * 20 >= image.pixels.size();
        },
        timeoutMs);
}

void ScreenUser::ClickAt(const std::function<wxRect()>& where, int button)
{
    wxRect rect;
    ASSERT_TRUE(OnUi([&rect, &where] { rect = where(); }));
    ASSERT_FALSE(rect.IsEmpty());
    // The centre in screen pixels: a rectangle at x 100 that is 50 wide is hit at 125.
    m_Screen.Tap(rect.x + rect.width / 2, rect.y + rect.height / 2, button);
}

void ScreenUser::Screenshot(const std::string& name)
{
    const std::string folder = std::string(DRIVALTO_TEST_BINARY_DIR) + "/../screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(m_Screen.GrabAll().SavePng(folder + "/" + name + ".png")) << name;
}

}  // namespace zephtest

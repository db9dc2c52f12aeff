#pragma once
// The menu laid over the current view: a translucent black page of text
// buttons whose entries follow the view shown and the logging state
// ("Start Data Logging", "Log File Management", "Reset Skid Pad", "Main
// Menu", "Cancel" and so on). Choosing one carries out its command through
// the controller and closes the menu. The entries are built at the first
// paint after Reset, or for a new view or panel size.
//
// UI thread only, except Reset (any thread).

#include <atomic>
#include <cstdint>
#include <vector>

#include <cairo.h>

#include "core/menulistview.h"
#include "foundation/pstring.h"

class AppController;

// Command codes of the entries.
enum : uint32_t {
    ONSCREENMENU_START_LOGGING = 1,
    ONSCREENMENU_STOP_LOGGING = 2,
    ONSCREENMENU_REPLAY_LOG = 3,
    ONSCREENMENU_STOP_PLAYBACK = 4,
    ONSCREENMENU_LOG_FILE_MANAGEMENT = 5,
    ONSCREENMENU_MAIN_MENU = 6,
    ONSCREENMENU_TOGGLE_VIEW = 7,
    ONSCREENMENU_CANCEL = 8,
    ONSCREENMENU_RESET_SKID_PAD = 9,
    ONSCREENMENU_RESET_RACE_TRACK = 10,
    // No page offers it; kept for the command's sake.
    ONSCREENMENU_RESET_ORIENTATION = 11,
};

struct OnScreenMenuEntry {
    PString text;  // translated
    uint32_t code = 0;
};

class OnScreenMenu {
public:
    explicit OnScreenMenu(AppController* controller);
    AppController* GetController() const { return m_Controller; }
    MenuListView& GetList() { return m_List; }

    // The entries of a view (controller view code) in a logging state: the
    // logging entries ("Replay Data Log" only with recorded frames), the
    // view's own, then "Cancel".
    static std::vector<OnScreenMenuEntry> CollectEntries(uint32_t loggingState, bool logHasFrames, uint32_t view);

    // Builds the entries when needed, then draws the list.
    void Render(cairo_t* context, int32_t width, int32_t height);
    void OnPointerDown(int32_t width, int32_t height, int32_t x, int32_t y);
    void OnPointerMove(int32_t width, int32_t height, int32_t x, int32_t y);
    // Then ExecuteChoice.
    void OnPointerUp(int32_t width, int32_t height, int32_t x, int32_t y);
    void CancelPointer();
    // Carries out the chosen entry's command and closes the menu; nothing
    // when no entry was chosen.
    void ExecuteChoice();
    // The command of a code, as chosen: "Main Menu" shows the main menu,
    // every other code shows the current view again; either closes the
    // menu.
    void ExecuteCommand(uint32_t code);

    // Forces a rebuild of the entries at the next paint. Any thread: the
    // core calls it when the logging state changes or a log is loaded,
    // which changes the entries offered.
    void Reset()
    {
        ++m_Resets;
        m_BuiltView = -1;
        m_BuiltWidth = -1;
        m_BuiltHeight = -1;
    }
    bool NeedsRedraw() const;
    // Whether the entries were built for this view and size.
    bool IsBuiltFor(int32_t view, int32_t width, int32_t height) const
    {
        return m_BuiltView == view && m_BuiltWidth == width && m_BuiltHeight == height;
    }
    void SetBuiltFor(int32_t view, int32_t width, int32_t height)
    {
        m_BuiltView = view;
        m_BuiltWidth = width;
        m_BuiltHeight = height;
    }

private:
    void Build(int32_t width, int32_t height);

    AppController* m_Controller;
    MenuListView m_List;
    std::atomic<int32_t> m_BuiltView{-1};
    std::atomic<int32_t> m_BuiltWidth{-1};
    std::atomic<int32_t> m_BuiltHeight{-1};
    // A reset while a build runs (from another thread) leaves the build
    // unmarked, so the next paint builds again.
    std::atomic<uint32_t> m_Resets{0};
};

#pragma once
// The central object of the user interface, one per process, reached through
// GetAppController. It owns the stores (settings, core, usage record), keeps
// the current view, and is the one way any thread talks to the user: on the
// UI thread it calls the frame through its UI callback slots, elsewhere it
// posts (or, for a choice, sends) a task to the UI run loop.
//
// Threads: the UI thread owns the controller; AskUserForChoice,
// ShowUserAlertMessage, Push/PopStatusText and the store getters may be
// called from any thread.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>

#include <cairo.h>

#include "core/accelorientation.h"
#include "core/appanalytics.h"
#include "core/appcommandline.h"
#include "core/appcore.h"
#include "core/appsettings.h"
#include "core/appwindowhooks.h"
#include "core/gesturerecognizer.h"
#include "core/inclinometerview.h"
#include "core/menulistview.h"
#include "core/onscreenmenu.h"
#include "core/racetrackview.h"
#include "core/skidpadview.h"
#include "core/skinset.h"
#include "core/uicallbacks.h"
#include "foundation/parray.h"
#include "foundation/prunloop.h"
#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"
#include "pwidgets/pwstatusbar.h"

// View codes; HandleCommand also takes these two commands.
enum : uint32_t {
    APP_VIEW_MAIN_MENU = 0,
    APP_VIEW_DASHBOARDS = 1,
    APP_VIEW_SKID_PAD = 2,
    APP_VIEW_RACE_TRACK = 3,
    APP_VIEW_MAIN_MENU_2 = 4,
    APP_VIEW_DIAGNOSTICS = 5,
    APP_VIEW_SETTINGS = 6,
    APP_VIEW_INCLINOMETER = 7,
    APP_VIEW_CONSOLE = 8,
    APP_VIEW_DATA_LOGGING = 9,
    APP_VIEW_VEHICLE_MANAGER = 10,
    APP_COMMAND_CONNECT = 100,
    APP_COMMAND_CLOSE = 101,
};

// Actions a skin set raises towards the controller (OnSkinSetAction).
enum : uint32_t {
    SKINSET_ACTION_SCREEN_SWITCHED = 1,
    SKINSET_ACTION_SET_LOGGING_MODE = 2,
    SKINSET_ACTION_RESET_LOGGED_VALUES = 3,
    SKINSET_ACTION_READ_CODES = 4,
    SKINSET_ACTION_CLEAR_CODES = 5,
    SKINSET_ACTION_REFRESH_PID_LIST = 6,
    SKINSET_ACTION_CLEAR_PID_STATE_VALUES = 7,
    SKINSET_ACTION_SET_PID_STATE_VALUE = 8,
};

// User alert kinds.
enum : uint32_t {
    APP_ALERT_INFORMATION = 1,
    APP_ALERT_WARNING = 2,
    APP_ALERT_ERROR = 3,
};

// The main menu's pictures the program carries: PNG bytes that outlive the
// controller, normal and pressed each. A missing or undecodable one leaves
// that picture empty.
struct MainMenuPictures {
    struct Png {
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
        PGImage Decode() const;
    };
    // 96 x 96, in the order of the menu: dashboards, diagnostics, vehicle
    // manager, data logging, console, settings.
    Png items[6][2];
    // 32 x 32.
    Png pageBack[2];
    Png pageForward[2];
    // 96 x 32: connect or disconnect, and close.
    Png connect[2];
    Png close[2];
};

// The main menu's pictures decoded, with the carried menu background.
struct DecodedMenuPictures {
    PGImage items[6][2];
    PGImage pageBack[2];
    PGImage pageForward[2];
    PGImage connect[2];
    PGImage close[2];
    PGImage background;
};

class AppController {
public:
    enum : uint32_t { kSaveIntervalMs = 600000, kStatusBarIntervalMs = 2001, kMainMenuItems = 6 };
    // How long the UI idle work may rest when nothing wakes it: a frame while
    // a picture moves, else long enough to cost nothing and short enough
    // that a clock or a status change shows at once to the eye.
    enum : uint32_t { kIdleFrameMs = 16, kIdleRestMs = 100 };

    AppController();
    virtual ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    AppSettings& GetSettings() { return m_Settings; }
    // Virtual so the run-loop layer can be tested against a stand-in core.
    virtual AppCore& GetCore() { return m_Core; }
    AppAnalytics& GetAnalytics() { return m_Analytics; }
    // Parsed once at start-up; the core reads its switches too.
    AppCommandLine& GetCommandLine() { return m_CommandLine; }
    AppWindowHooks& GetWindowHooks() { return m_WindowHooks; }

    SkinSet& GetSkinSet() { return m_SkinSet; }
    MenuListView& GetMenuListView() { return m_MenuListView; }
    SkidPadView& GetSkidPadView() { return m_SkidPadView; }
    RaceTrackView& GetRaceTrackView() { return *m_RaceTrackView; }
    InclinometerView& GetInclinometerView() { return m_InclinometerView; }
    GestureRecognizer& GetGestureRecognizer() { return m_GestureRecognizer; }
    OnScreenMenu& GetOnScreenMenu() { return m_OnScreenMenu; }
    AccelOrientation& GetOrientation() { return m_Orientation; }
    bool GetOrientationFlag1() const { return m_OrientationFlag1; }
    bool GetOrientationFlag2() const { return m_OrientationFlag2; }
    const PAccelVector& GetUpVector() const { return m_UpVector; }

    bool LoadSettings();
    // The start-up lines of the application log: program, toolkit, system,
    // process, user, display and the usage record.
    void LogSystemInformation();
    // Starts decoding the main menu's pictures and the carried background
    // on a thread of their own (they are plain pixels), so that Init, on the
    // UI thread, finds them ready; without it Init decodes them itself.
    void PrepareMenuPictures();
    // Start-up of the stores on the UI thread; false fails the program.
    bool Init();
    // Selects the last vehicle and starts the worker's post-start tasks.
    // After start-up: tells the user, once, that the settings file could not
    // be read and where it was kept.
    void TellAboutDiscardedSettings();
    void PostInit();
    void Shutdown();
    // The periodic save (every kSaveIntervalMs, or now when forced).
    void SaveStateIfDue(bool force);
    // Monotonic milliseconds for the periodic save; tests set their own.
    void SetSaveClock(PStopwatch::Clock clock) { m_SaveStopwatch = PStopwatch(clock); }
    void SetView(uint32_t code);
    void HandleCommand(uint32_t code);
    // The user's file, else (missing or damaged) the skin set the program
    // carries; a damaged file is left as it is, and the alert names it, says
    // why and that the built-in set is shown.
    bool LoadSkinSet();
    // The skin set of a zip archive in the file; false when it is none or
    // does not load. An archive in memory is unpacked into memory, any
    // other into temporary files; temporaryError (when given) receives the
    // system's reason a temporary file refused an entry, 0 for none.
    bool LoadSkinSetFrom(PFile* file, bool inMemory, int* temporaryError);
    // The skin set the program carries (a zip archive in memory), loaded when
    // the user has installed none; the constructor sets the built-in one.
    void SetBuiltInSkinSet(const uint8_t* bytes, uint32_t size);
    // What the skin set's objects ask of the application; codes outside 1
    // to 8 are ignored.
    void OnSkinSetAction(uint32_t code, const PString& first, const PString& second);
    uint32_t GetCurrentView() const { return m_CurrentView; }
    // The parameters the current view needs scanned. UI thread: it walks the
    // skin set's dashboards.
    PArrayString GetCurrentViewPidList();

    void ShowOnScreenMenu();
    // Whether it was shown.
    bool HideOnScreenMenu();
    bool IsOnScreenMenuShown() const { return m_OnScreenMenuShown; }
    // Carries out the main menu's chosen item or button.
    void CheckMenuSelection();
    void ResetOrientation();

    // The UI run loop's idle work, and whether the dashboard panel must be
    // painted again.
    virtual void OnUiIdle();
    virtual bool NeedsRedraw();
    // Milliseconds until the idle work next has anything to do when nothing
    // (a task, an input event, a paint) comes first; redrawing: it has just
    // asked for a repaint.
    uint32_t GetIdleRestMs(bool redrawing);
    // Draws the current view into the panel's cairo context, then the
    // on-screen menu when shown and the status bar; the dashboard panel's
    // paint is the only caller.
    void Render(cairo_t* context, int width, int height);
    // -1 by -1 until the first paint.
    int GetLastRenderWidth() const { return m_LastRenderWidth; }
    int GetLastRenderHeight() const { return m_LastRenderHeight; }
    // A new panel size: the menu's background and texts again, and the
    // large menu layout when the smaller side is above 320 and the larger
    // above 480 (smaller panels keep the layout of Init).
    void OnViewSizeChanged(int width, int height);
    // Gives the menu the background picture of the settings, else the one
    // the program carries (none: the menu keeps its colour).
    void LoadMenuBackground();
    // The product name and version at the bottom left of the menu, in black
    // or white, whichever stands out from the background's bottom-left
    // corner.
    void DrawMenuBackgroundTexts();
    // The page of the views that are windows of their own (5, 6, 8, 9, 10).
    void RenderInvalidScreen(cairo_t* context, int width, int height);
    // The program's own menu background (PNG bytes that outlive the
    // controller); none until set.
    void SetDefaultMenuBackground(const uint8_t* bytes, uint32_t size);
    // Taken by Init, which fills the main menu.
    void SetMainMenuPictures(const MainMenuPictures& pictures);

    // Pointer input over the dashboard panel, in its client pixels: every
    // event goes to the gesture recogniser first, then to the on-screen menu
    // when shown, else to the current view. A recognised slide replaces the
    // release that ends it.
    void OnPointerDown(int width, int height, int x, int y);
    void OnPointerUp(int width, int height, int x, int y);
    void OnPointerMove(int width, int height, int x, int y);
    void OnSecondaryDown(int width, int height, int x, int y);
    // Outside a gesture and the on-screen menu, the main menu.
    void OnSecondaryUp(int width, int height, int x, int y);
    // A hot-key code (0 = a key without one) after a key release; only the
    // skin set on the dashboards view takes keys.
    void OnHotKey(uint32_t code);
    // Cancels the pointer interaction in progress, pages the menu or
    // switches the skin set's screen, and clears the recognition.
    void OnGestureRecognised(int width, int height);
    // The main menu or the dashboards, without the on-screen menu.
    bool IsGestureView() const;

    // The drawn status bar over the dashboard view and in the title strips,
    // with the connection LED (green while connected) and the logging icon.
    PWStatusBar& GetStatusBar() { return m_StatusBar; }
    // Draws the bar across the top of the area, sized to it, unless the bar
    // is switched off and has no status text.
    void RenderStatusBar(cairo_t* context, int width, int height);
    // Gives the bar the status text, the connection colour and the logging
    // icon: at once for a new text or when forced, otherwise at most every
    // kStatusBarIntervalMs.
    void UpdateStatusBar(bool force);
    // UTC milliseconds for the update interval; tests set their own.
    void SetStatusBarClock(std::function<uint64_t()> clock) { m_StatusBarClock = std::move(clock); }

    // The index of the chosen answer, or -1 (also for no choices).
    int32_t AskUserForChoice(const PString& title, const PString& message, const PArrayString& choices);
    void ShowUserAlertMessage(const PString& title, const PString& message, uint32_t kind);
    void PushStatusText(const PString& text);
    void PopStatusText(const PString& text);

    // The console's text since start-up or the last clear, one line each.
    void AppendLogText(const PString& line);
    const PString& GetLogText() const { return m_LogText; }
    void ClearLogText();

    virtual void UpdateViewsWithNewDataFrame();
    virtual void PrepareViewsForNewLogRun();
    // Values the data log no longer holds (the demo's): the dashboards drop
    // what they hold of them and the grid and the panel draw afresh.
    virtual void ForgetShownValues();

    // Slots of 11 and above are ignored.
    void SetUiCallback(uint32_t slot, UiCallbackFunction function);
    void CallShowStatus(const PString& text);
    void CallHideStatus();
    void CallSwitchView(uint32_t oldView, uint32_t newView);
    void CallRefreshDataLogging();
    void CallPidDataReceived(const PString& uniqueId);
    void CallLoggingStateChanged(uint32_t state);
    bool CallIsVehicleMoving();

protected:
    // Where drawing and input end up: the views' own operations. Virtual so
    // the routing can be checked against recording views. view is
    // APP_VIEW_MAIN_MENU for the menu list (also for 4 and codes above 10),
    // APP_VIEW_DASHBOARDS for the skin set, or 2, 3, 7; kind is
    // GESTURE_EVENT_LEFT_DOWN, _LEFT_UP or _MOVE.
    virtual void RenderViewContent(uint32_t view, cairo_t* context, int width, int height);
    virtual bool ViewNeedsRedraw(uint32_t view);
    // Whether the view took the event (for the skin set: an object took it).
    virtual bool PointerToView(uint32_t view, uint32_t kind, int width, int height, int x, int y);
    virtual void CancelViewPointer(uint32_t view);
    virtual bool HotKeyToSkinSet(uint32_t code);
    // The next (or previous) screen with the slide, wrapping at the ends.
    virtual bool SwitchSkinSetScreen(bool next, const PString& transition);
    virtual bool PageMenuList(bool forward, int width, int height);
    virtual void SetMenuListLayout(uint32_t count, int width, int height, int itemWidth, int itemHeight,
                                   int horizontalSpacing, int verticalSpacing, int labelHeight,
                                   int pageButtonWidth, int pageButtonHeight, int extraButtonWidth,
                                   int extraButtonHeight);
    virtual void RenderOnScreenMenu(cairo_t* context, int width, int height);
    virtual bool OnScreenMenuNeedsRedraw();
    virtual void PointerToOnScreenMenu(uint32_t kind, int width, int height, int x, int y);
    virtual void CancelOnScreenMenuPointer();

private:
    // Waits for pictures being prepared and forgets them: they were decoded
    // from what is replaced now.
    void DropPreparedMenuPictures();
    // Menu list, skin set or one of the drawn views: which one serves a
    // view code (APP_VIEW_MAIN_MENU also for 4 and codes above 10), or
    // kNoDrawnView for the views that are windows.
    enum : uint32_t { kNoDrawnView = 0xFFFFFFFFu };
    static uint32_t DrawnViewOf(uint32_t view);
    void RoutePointer(uint32_t kind, int width, int height, int x, int y);
    // After the recogniser saw a release: true when a gesture took it.
    bool TakeGesture(int width, int height);

    AppSettings m_Settings;
    AppCore m_Core;
    AppAnalytics m_Analytics;
    PString m_LogText;
    SkinSet m_SkinSet;
    MenuListView m_MenuListView;
    SkidPadView m_SkidPadView;
    std::unique_ptr<RaceTrackView> m_RaceTrackView;
    InclinometerView m_InclinometerView;
    GestureRecognizer m_GestureRecognizer;
    PWStatusBar m_StatusBar;
    OnScreenMenu m_OnScreenMenu;
    bool m_OnScreenMenuShown = false;
    AccelOrientation m_Orientation;
    bool m_OrientationFlag1 = false;
    bool m_OrientationFlag2 = false;
    PAccelVector m_UpVector{0.0, 1.0, 0.0};
    const uint8_t* m_DefaultMenuBackground = nullptr;
    uint32_t m_DefaultMenuBackgroundSize = 0;
    // The carried background decoded once: the first paint loads the
    // background again for its size.
    PGImage m_DefaultMenuBackgroundImage;
    MainMenuPictures m_MainMenuPictures;
    std::future<DecodedMenuPictures> m_PreparedMenuPictures;
    const uint8_t* m_BuiltInSkinSet = nullptr;
    uint32_t m_BuiltInSkinSetSize = 0;
    uint32_t m_CurrentView = APP_VIEW_MAIN_MENU;
    bool m_Redraw = true;
    UiCallbacks m_UiCallbacks;
    int m_LastRenderWidth = -1;
    int m_LastRenderHeight = -1;
    uint64_t m_LastStatusBarUpdate = 0;
    PWStatusBarItemLed* m_ConnectionLed;             // owned by the bar
    PWStatusBarItemIndicatorIcon* m_LoggingIndicator;  // owned by the bar
    // Whether the last paint drew the bar: a bar that vanishes needs one
    // more paint to be wiped.
    bool m_StatusBarDrawn = false;
    std::function<uint64_t()> m_StatusBarClock;
    PStopwatch m_SaveStopwatch;
    AppCommandLine m_CommandLine;
    AppWindowHooks m_WindowHooks;
};

// The one controller, published from the start of start-up to the end of the
// exit; null otherwise.
void SetAppController(AppController* controller);
AppController* GetAppController();

// The two threads' run loops; the worker's is null while no worker runs.
void SetUiRunLoop(PRunLoop* loop);
PRunLoop* GetUiRunLoop();
void SetWorkerRunLoop(PRunLoop* loop);
PRunLoop* GetWorkerRunLoop();
// Whether the calling thread's loop (none is created) is that loop.
bool IsUiThread();
bool IsWorkerThread();
// False when the loop is null or has no handler of that name.
bool PostRunLoopTask(PRunLoop* loop, const PString& name, const PVariantList& list);

/*
 * Joins the window that hosts the program to its views, settings, core and worker. Pointer events
 * pass the gesture recogniser first and then reach the on-screen menu or the view that DrawnViewOf
 * names. Changes set m_Redraw or a view's own dirty state, NeedsRedraw gathers these, and Render
 * paints the frame. Opening or closing the connection, selecting a vehicle and saving its state
 * are posted to the worker's run loop. LoadSettings has to come before Init, which reads the
 * settings, and PostInit then queues the first worker tasks.
 */
#include "core/appcontroller.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <system_error>

#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/version.h>

#include "DrivaltoDefaultSkinSet.h"
#include "DrivaltoErrorDashboard.h"
#include "DrivaltoMenuBackground.h"
#include "DrivaltoMenuDashboards.h"
#include "DrivaltoMenuDashboardsPressed.h"
#include "DrivaltoMenuDiagnostics.h"
#include "DrivaltoMenuDiagnosticsPressed.h"
#include "DrivaltoMenuVehicles.h"
#include "DrivaltoMenuVehiclesPressed.h"
#include "DrivaltoMenuDatalogging.h"
#include "DrivaltoMenuDataloggingPressed.h"
#include "DrivaltoMenuConsole.h"
#include "DrivaltoMenuConsolePressed.h"
#include "DrivaltoMenuSettings.h"
#include "DrivaltoMenuSettingsPressed.h"
#include "DrivaltoMenuPageBack.h"
#include "DrivaltoMenuPageBackPressed.h"
#include "DrivaltoMenuPageForward.h"
#include "DrivaltoMenuPageForwardPressed.h"
#include "DrivaltoMenuConnect.h"
#include "DrivaltoMenuConnectPressed.h"
#include "DrivaltoMenuClose.h"
#include "DrivaltoMenuClosePressed.h"
#include "core/appidentity.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "core/runlooptasks.h"
#include "core/systeminfo.h"
#include "foundation/parchivezip.h"
#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/platform/psystemerror.h"
#include "foundation/platform/psystemfolders.h"
#include "foundation/ptime.h"

namespace {

// Atomic because the UI thread and the worker both look these up. Nothing here owns or deletes
// what they point to, and each is null until its setter has run.
std::atomic<AppController*> g_Controller{nullptr};
std::atomic<PRunLoop*> g_UiRunLoop{nullptr};
std::atomic<PRunLoop*> g_WorkerRunLoop{nullptr};

}  // namespace

void SetAppController(AppController* controller)
{
    g_Controller = controller;
}

AppController* GetAppController()
{
    return g_Controller;
}

void SetUiRunLoop(PRunLoop* loop)
{
    g_UiRunLoop = loop;
}

PRunLoop* GetUiRunLoop()
{
    return g_UiRunLoop;
}

void SetWorkerRunLoop(PRunLoop* loop)
{
    g_WorkerRunLoop = loop;
}

PRunLoop* GetWorkerRunLoop()
{
    return g_WorkerRunLoop;
}

// Compares the calling thread's run loop with the registered one. The test of current matters:
// without it, a thread that has no loop would match a UI loop that is not registered yet, null
// against null, and pass for the UI thread.
bool IsUiThread()
{
    PRunLoop* current = PRunLoopGetCurrentIfAny();
    return current && current == GetUiRunLoop();
}

bool IsWorkerThread()
{
    PRunLoop* current = PRunLoopGetCurrentIfAny();
    return current && current == GetWorkerRunLoop();
}

// A null loop gives false and the task is dropped, so callers can post before a loop is registered
// without a check of their own.
bool PostRunLoopTask(PRunLoop* loop, const PString& name, const PVariantList& list)
{
    return loop && loop->PostMessage(name, list);
}

// ---------------------------------------------------------------------------

namespace {

const PGColor kLedDisconnected(255, 0, 0, 255);
const PGColor kLedConnected(0, 255, 0, 255);

}  // namespace

// The log text grows in large steps: a debugging session adds many lines.
namespace {

// The main menu's pictures the program carries, normal and pressed.
MainMenuPictures CarriedMenuPictures()
{
// Expands one picture name into its normal and its pressed PNG, each with its size. Index 0 is
// normal and 1 is pressed, an order that DecodeMenuPictures and Init rely on.
#define DRIVALTO_MENU_PAIR(name) \
    { {DrivaltoMenu##name, DrivaltoMenu##name##Size}, {DrivaltoMenu##name##Pressed, DrivaltoMenu##name##PressedSize} }
    // The order has to match kMenuItems in Init, where pictures and labels are paired by index
    // alone.
    const MainMenuPictures::Png items[AppController::kMainMenuItems][2] = {
        DRIVALTO_MENU_PAIR(Dashboards), DRIVALTO_MENU_PAIR(Diagnostics), DRIVALTO_MENU_PAIR(Vehicles),
        DRIVALTO_MENU_PAIR(Datalogging), DRIVALTO_MENU_PAIR(Console), DRIVALTO_MENU_PAIR(Settings)};
    const MainMenuPictures::Png pageBack[2] = DRIVALTO_MENU_PAIR(PageBack);
    const MainMenuPictures::Png pageForward[2] = DRIVALTO_MENU_PAIR(PageForward);
    const MainMenuPictures::Png connect[2] = DRIVALTO_MENU_PAIR(Connect);
    const MainMenuPictures::Png close[2] = DRIVALTO_MENU_PAIR(Close);
#undef DRIVALTO_MENU_PAIR
    MainMenuPictures pictures;
    // Only pointers and sizes are copied, so the picture bytes have to stay in place for as long
    // as they may be decoded.
    for (uint32_t i = 0; i < AppController::kMainMenuItems; ++i)
        for (int k = 0; k < 2; ++k)
            pictures.items[i][k] = items[i][k];
    for (int k = 0; k < 2; ++k) {
        pictures.pageBack[k] = pageBack[k];
        pictures.pageForward[k] = pageForward[k];
        pictures.connect[k] = connect[k];
        pictures.close[k] = close[k];
    }
    return pictures;
}

}  // namespace

// The on-screen menu gets this while the controller is still being built, so its constructor can
// keep the pointer but cannot count on anything the body below sets up.
AppController::AppController()
    : m_LogText(65536),
      m_RaceTrackView(new RaceTrackView),
      m_OnScreenMenu(this),
      // A transition of 0: the LED shows its colour steadily.
      m_ConnectionLed(new PWStatusBarItemLed(kLedDisconnected, 0, 500, 500)),
      m_LoggingIndicator(new PWStatusBarItemIndicatorIcon(PWICON_STOP)),
      m_StatusBarClock(PTimeGetUtcMs)
{
    m_GestureRecognizer.RegisterBuiltInGestures();
    // Without its error screen no skin set loads, not even the built-in one.
    SkinSet::SetErrorScreenDashboard(DrivaltoErrorDashboard, DrivaltoErrorDashboardSize);
    // Defaults that SetBuiltInSkinSet can replace; LoadSkinSet reads whatever is set at the time
    // it runs.
    m_BuiltInSkinSet = DrivaltoDefaultSkinSet;
    m_BuiltInSkinSetSize = DrivaltoDefaultSkinSetSize;
    SetDefaultMenuBackground(DrivaltoMenuBackground, DrivaltoMenuBackgroundSize);
    SetMainMenuPictures(CarriedMenuPictures());
    // The controller keeps its own pointers to both items, because UpdateStatusBar changes the
    // LED's colour and the icon's kind later.
    m_StatusBar.AddLed(m_ConnectionLed);
    m_StatusBar.AddIcon(m_LoggingIndicator);
}

// A future from std::async waits in its destructor, so destroying the controller while the menu
// pictures are still being decoded blocks until that thread is done.
AppController::~AppController() = default;

bool AppController::LoadSettings()
{
    // Before the load: a settings tool writing the file now finishes first,
    // and none writes under the program from here on.
    m_Settings.MarkInUse();
    return m_Settings.Load();
}

namespace {

PString ToText(const wxString& text)
{
    return PString(text);
}

// Whether any interface other than loopback is up and running.
bool IsNetworkPresent()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool present = false;
    for (ifaddrs* entry = list; entry && !present; entry = entry->ifa_next) {
        unsigned flags = entry->ifa_flags;
        // ifa_addr may be null for an interface without an address, and such an entry does not
        // count. The loop ends at the first entry that passes all four tests.
        present = entry->ifa_addr && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return present;
}

}  // namespace

// Init calls this after building the analytics record, so that the XML text logged at the end
// already holds this run's facts.
void AppController::LogSystemInformation()
{
    LogInfo(u"%s", ToText(wxDateTime::Now().Format()).GetText());
    LogInfo(u"%s %s", GetProductTitle().GetText(), GetVersionText().GetText());
    LogDebug(u"%s", ToText(wxString(wxVERSION_STRING)).GetText());
    // The toolkit's own calls for the next two start a dozen child
    // processes (uname, lsb_release), which held up the first paint.
    LogDebug(u"%s", GetKernelDescription().GetText());
    wxString osFolder = wxGetOSDirectory();
    LogDebug(u"OS directory: %s", ToText(osFolder).GetText());
    LogDebug(u"Free Memory: %s Bytes", ToText(wxMemorySize(GetFreeMemoryBytes()).ToString()).GetText());
    wxDiskspaceSize_t total, free;
    bool haveDisk;
    {
        // The toolkit reports a folder it cannot measure as a logged error
        // (a dialog in the window program); here it only means the fallback.
        wxLogNull quiet;
        // The root folder is tried only when the system folder cannot be measured. total and free
        // have usable values only when one of the two calls succeeded, hence the test of haveDisk
        // before they are logged.
        haveDisk = wxGetDiskSpace(osFolder, &total, &free) || wxGetDiskSpace(wxS("/"), &total, &free);
    }
    if (haveDisk)
        LogDebug(u"%s Disk Total Bytes, %s Disk Free Bytes", ToText(total.ToString()).GetText(),
                 ToText(free.ToString()).GetText());
    LogDebug(u"CWD: %s", ToText(wxGetCwd()).GetText());
    LogDebug(u"Process Id: %u", static_cast<unsigned>(getpid()));
    const PArrayString& arguments = m_CommandLine.GetArguments();
    LogDebug(u"argc: %d", static_cast<int>(arguments.GetCount()));
    for (uint32_t i = 0; i < arguments.GetCount(); ++i)
        LogDebug(u"argv[%d]: %s", static_cast<int>(i), arguments.GetAt(i).GetText());
    // A mistyped switch would otherwise do nothing without a word.
    const PArrayString& mistakes = m_CommandLine.GetErrors();
    for (uint32_t i = 0; i < mistakes.GetCount(); ++i)
        LogInfo(PString::FromFormat(AppTranslate(u"Command line ignored: %s").GetText(),
                                    mistakes.GetAt(i).GetText()));
    LogDebug(u"Fully Qualified Domain Name (FQDN): %s", ToText(wxGetFullHostName()).GetText());
    LogDebug(u"Hostname: %s", ToText(wxGetHostName()).GetText());
    LogDebug(u"User id: %s", ToText(wxGetUserId()).GetText());
    LogDebug(u"User name: %s", ToText(wxGetUserName()).GetText());
    LogDebug(u"Home Directory: %s", ToText(wxGetHomeDir()).GetText());
    // Null when the program runs without a toolkit application object; the three names below are
    // then logged as empty texts.
    wxAppConsole* app = wxAppConsole::GetInstance();
    LogDebug(u"App name: %s", ToText(app ? app->GetAppName() : wxString()).GetText());
    LogDebug(u"Vendor name: %s", ToText(app ? app->GetVendorName() : wxString()).GetText());
    LogDebug(u"Class name: %s",
             ToText(app && app->GetClassInfo() ? wxString(app->GetClassInfo()->GetClassName()) : wxString())
                 .GetText());
    LogDebug(u"Network Present = %d", IsNetworkPresent() ? 1 : 0);
    LogDebug(u"Screen Size: %dx%d", static_cast<int>(GetScreenWidth()), static_cast<int>(GetScreenHeight()));
    LogDebug(u"Analytics Data:");
    PString record;
    m_Analytics.SaveToXmlString(record);
    LogDebug(u"%s", record.GetText());
}

namespace {

// Runs either on the thread that PrepareMenuPictures starts or inside Init. It works from its
// arguments alone and returns new images, so it touches no member of the controller while that
// thread runs beside the UI.
DecodedMenuPictures DecodeMenuPictures(const MainMenuPictures& from, const uint8_t* background,
                                       uint32_t backgroundSize)
{
    DecodedMenuPictures to;
    for (int state = 0; state < 2; ++state) {
        for (size_t i = 0; i < std::size(from.items); ++i)
            to.items[i][state] = from.items[i][state].Decode();
        to.pageBack[state] = from.pageBack[state].Decode();
        to.pageForward[state] = from.pageForward[state].Decode();
        to.connect[state] = from.connect[state].Decode();
        to.close[state] = from.close[state].Decode();
    }
    // A null background gives an empty image, since Decode loads nothing without bytes.
    to.background = MainMenuPictures::Png{background, backgroundSize}.Decode();
    return to;
}

}  // namespace

void AppController::PrepareMenuPictures()
{
    // A valid future means a decoding was started and its result not yet collected, so a second
    // call starts no second thread.
    if (m_PreparedMenuPictures.valid())
        return;
    try {
        // std::async copies the picture record and the pointers, so the thread does not read the
        // members again. launch::async asks for a real thread; the default policy could put the
        // work off until get() and save no time.
        m_PreparedMenuPictures = std::async(std::launch::async, DecodeMenuPictures, m_MainMenuPictures,
                                            m_DefaultMenuBackground, m_DefaultMenuBackgroundSize);
    } catch (const std::system_error&) {
        // No thread to spare: Init decodes them.
    }
}

// Brings up the core and then fills the main menu. False means the core did not start, and in that
// case the menu has not been filled either. The caller needs LoadSettings to have run, because the
// analytics record, the menu background and the map service all come from the settings.
bool AppController::Init()
{
    m_Analytics.BuildAnalyticsRecord(m_Settings);
    LogSystemInformation();
    GetCore().SetDebugLevel(3);
    if (!GetCore().Initialize())
        return false;
    // get() waits for a decoding still in progress and leaves the future empty, so another Init
    // would decode afresh. When no thread was started the same function runs here, with the same
    // result but later.
    DecodedMenuPictures pictures = m_PreparedMenuPictures.valid()
                                       ? m_PreparedMenuPictures.get()
                                       : DecodeMenuPictures(m_MainMenuPictures, m_DefaultMenuBackground,
                                                            m_DefaultMenuBackgroundSize);
    // Has to come before LoadMenuBackground, which decodes the built-in picture itself when this
    // image is empty and the settings hold no usable one.
    m_DefaultMenuBackgroundImage = std::move(pictures.background);
    LoadMenuBackground();
    // The main menu: six views and the two commands, with the pictures the
    // program carries (a missing one draws the empty-picture mark).
    static const struct {
        const PChar* label;
        uint32_t code;
    } kMenuItems[kMainMenuItems] = {
        {u"Dashboards", APP_VIEW_DASHBOARDS}, {u"Diagnostics", APP_VIEW_DIAGNOSTICS},
        {u"Vehicle Manager", APP_VIEW_VEHICLE_MANAGER}, {u"Data Logging", APP_VIEW_DATA_LOGGING},
        {u"Console", APP_VIEW_CONSOLE}, {u"Settings", APP_VIEW_SETTINGS},
    };
    // Emptied first so that running Init again does not double the entries.
    m_MenuListView.RemoveAllItems();
    m_MenuListView.RemoveAllExtraButtons();
    // Picture, label and code are joined by index: item 3 takes the Datalogging pictures, the
    // label "Data Logging" and APP_VIEW_DATA_LOGGING.
    for (uint32_t i = 0; i < kMainMenuItems; ++i)
        m_MenuListView.AddItem(pictures.items[i][0], pictures.items[i][1], AppTranslate(kMenuItems[i].label),
                               kMenuItems[i].code);
    m_MenuListView.SetPageBackImages(pictures.pageBack[0], pictures.pageBack[1]);
    m_MenuListView.SetPageForwardImages(pictures.pageForward[0], pictures.pageForward[1]);
    // These codes travel the same way as the view codes: CheckMenuSelection picks up the chosen
    // one and HandleCommand tells commands from views.
    m_MenuListView.AddExtraButton(pictures.connect[0], pictures.connect[1], APP_COMMAND_CONNECT);
    m_MenuListView.AddExtraButton(pictures.close[0], pictures.close[1], APP_COMMAND_CLOSE);
    m_MenuListView.SetExtraButtonSize(96, 32);
    m_MenuListView.SetSpreadExtraButtons(false);
    m_MenuListView.SetMaxItems(6);
    // Needs the background that was loaded above, because the text colour is chosen from it.
    // OnViewSizeChanged places the text again when the size changes.
    DrawMenuBackgroundTexts();
    m_SkidPadView.SetShowResetButton(false);
    m_RaceTrackView->SetShowResetButton(false);
    m_RaceTrackView->SetMapService(m_Settings.GetRaceTrackMapServiceUrl(), m_Settings.GetRaceTrackMapApiKey());
    return true;
}

void AppController::TellAboutDiscardedSettings()
{
    PString keptAs;
    if (!m_Settings.TakeDiscardedFileNotice(keptAs))
        return;
    PString message = AppTranslate(u"Your settings could not be read, so Drivalto has started with its default "
                                   u"settings.");
    message += u"\n\n";
    // A notice without a path means the old file was given up and no copy of it exists, so the
    // user is told that instead of a file name.
    if (keptAs.IsEmpty()) {
        message += AppTranslate(u"The old settings file could not be kept.");
    } else {
        message += AppTranslate(u"The old settings file was kept as:");
        message += u"\n";
        message += keptAs;
    }
    ShowUserAlertMessage(AppTranslate(u"Warning"), message, APP_ALERT_WARNING);
}

void AppController::PostInit()
{
    TellAboutDiscardedSettings();
    // The vehicle used last is queued ahead of the post-init tasks. Both are handled on the
    // worker, so PostInit returns without waiting for either.
    PVariantList key;
    key.AppendCopy(PVariant(static_cast<unsigned>(m_Settings.GetLastSelectedVehicleKey())));
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskSelectVehicle, key);
    PVariantList none;
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskRunPostInitTasks, none);
}

void AppController::Shutdown()
{
    GetCore().Shutdown();
}

// Called on each idle pass, and with force when the settings view is left. The first unforced call
// only starts the stopwatch, so nothing is written right at start-up; later ones save once more
// than kSaveIntervalMs has passed. A forced call saves at once, and within a running interval it
// leaves the stopwatch alone, so the periodic save still comes at its usual time.
void AppController::SaveStateIfDue(bool force)
{
    if (!m_SaveStopwatch.IsRunning()) {
        m_SaveStopwatch.Start();
        if (!force)
            return;
    } else if (m_SaveStopwatch.GetElapsedMs() > kSaveIntervalMs) {
        m_SaveStopwatch.Reset();
    } else if (!force) {
        return;
    }
    // Posted and not waited for: the worker saves the vehicle's state in its own time while the
    // settings are written here.
    PVariantList none;
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskSavePidStateDataForCurrentVehicle, none);
    // The record goes into the settings object before Save, otherwise the file would hold the
    // counters of the save before.
    m_Analytics.SaveToSettings(m_Settings);
    GetCore().SaveUnitFormatSettings();
    m_Settings.Save();
}

void AppController::SetView(uint32_t code)
{
    // These five are the views for which DrawnViewOf gives kNoDrawnView. The drawn views and the
    // main menu can be opened while the vehicle moves.
    if ((code == APP_VIEW_DIAGNOSTICS || code == APP_VIEW_SETTINGS || code == APP_VIEW_CONSOLE ||
         code == APP_VIEW_DATA_LOGGING || code == APP_VIEW_VEHICLE_MANAGER) &&
        CallIsVehicleMoving()) {
        ShowUserAlertMessage(
            AppTranslate(u"Error"),
            AppTranslate(u"You must stop the vehicle and/or engage the parking brake to enable this feature."),
            APP_ALERT_ERROR);
        // Left before anything has changed: the old view stays current, and an open on-screen menu
        // stays open.
        return;
    }
    if (m_CurrentView == APP_VIEW_SETTINGS) {
        // The settings may hold a new menu picture; the files are saved
        // even when nothing changed.
        LoadMenuBackground();
        DrawMenuBackgroundTexts();
        SaveStateIfDue(true);
        GetCore().SaveUnitFormatSettings();
        m_Settings.Save();
    }
    CallShowStatus(PString());
    // The callback runs while m_CurrentView still names the old view; the member follows only
    // afterwards.
    CallSwitchView(m_CurrentView, code);
    m_CurrentView = code;
    m_Redraw = true;
    switch (code) {
    case APP_VIEW_DASHBOARDS:
    case APP_VIEW_SKID_PAD:
    case APP_VIEW_RACE_TRACK:
    case APP_VIEW_MAIN_MENU_2:
    case APP_VIEW_DIAGNOSTICS:
    case APP_VIEW_INCLINOMETER:
    case APP_VIEW_DATA_LOGGING:
        // GetCurrentViewPidList answers by m_CurrentView, so logging is restarted only after the
        // new view has been stored.
        GetCore().RestartDataLogging(true);
        break;
    default:
        break;
    }
    HideOnScreenMenu();
}

// Takes the codes the menus give. Connect and close are handled here as commands, and every other
// code is passed to SetView as a view.
void AppController::HandleCommand(uint32_t code)
{
    if (code == APP_COMMAND_CONNECT) {
        PVariantList list;
        // One button serves both ways: it closes an open connection and opens one otherwise. Both
        // are tasks for the worker, so the window does not wait for the interface.
        if (GetCore().IsConnected()) {
            PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskCloseObdiiConnection, list);
            return;
        }
        // The task's arguments are told apart by position alone, so their order and types have to
        // match what the worker's handler reads.
        list.AppendCopy(PVariant(u"OBDII_GENERIC"));
        list.AppendCopy(PVariant(m_Settings.GetAuxInputOnly()));
        list.AppendCopy(PVariant(true));
        // Pressing the button again while a request is still waiting adds no second one, which
        // would have the worker open the connection twice in a row.
        PostRunLoopTaskUnlessPending(GetWorkerRunLoop(), kWorkerTaskOpenObdiiConnection, list);
        return;
    }
    if (code == APP_COMMAND_CLOSE) {
        if (m_WindowHooks.CloseMainFrame)
            m_WindowHooks.CloseMainFrame();
        return;
    }
    // The skin set is loaded the first time the dashboards are asked for. A failed load, where not
    // even the built-in set worked, leaves the current view as it is.
    if (code == APP_VIEW_DASHBOARDS && !m_SkinSet.IsLoaded() && !LoadSkinSet())
        return;
    SetView(code);
    // Choosing the race track while it is tracking starts it over; otherwise what it holds stays.
    if (m_CurrentView == APP_VIEW_RACE_TRACK && m_RaceTrackView->IsTracking())
        m_RaceTrackView->Reset();
}

// Tries the user's file first and the program's own bytes second, and returns true when either of
// them loaded. A text in failure leads to an alert even if the built-in set loaded, so true does
// not mean that the user's file is the one shown.
bool AppController::LoadSkinSet()
{
    CallShowStatus(AppTranslate(u"Loading Zephra Skin Set..."));
    // Both arguments reach OnSkinSetAction as text: a logging mode of 2 arrives as "2" and is
    // turned back into a number there. The callback keeps this, so the controller has to outlive
    // any call from the skin set.
    m_SkinSet.SetNotifyCallback([this](uint32_t code, const PVariant& target, const PVariant& value) {
        // Codes 1 to 6 carry a number, 7 and 8 texts.
        PString first = target.GetType() == PVARIANT_TYPE_STRING
                            ? target.GetString()
                            : PString().SetUnsigned(static_cast<uint32_t>(target.GetUint64()));
        OnSkinSetAction(code, first, value.GetString());
    });
    PString path = GetDefaultSkinSetPath(true);
    LogDebug(u"Opening Tactiva archive: %s", path.GetText());
    // The user's skin set, when there is one; a damaged one (random bytes,
    // cut short, empty, unloadable) gives way to the built-in set, and the
    // file is left as it is for the user to replace.
    bool loaded = false;
    PString failure;
    int temporaryError = 0;
    PFileStdio disk;
    // Any failure to open counts as having no file. That is no error in itself: the built-in set
    // then loads without an alert.
    const bool onDisk = disk.Open(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) == 0;
    if (onDisk) {
        int64_t size = 0;
        // Only a size that was read and is 0 counts as empty. When the size cannot be read,
        // opening the archive decides.
        const bool empty = disk.GetSize(&size) == 0 && size == 0;
        // Unpacked into temporary files: a skin set's pictures may be large.
        loaded = !empty && LoadSkinSetFrom(&disk, false, &temporaryError);
        disk.Close();
        // The most exact cause comes first: an empty file, then trouble with the temporary folder,
        // and only then the skin set's own message or a general text.
        if (empty) {
            failure = AppTranslate(u"The file is empty.");
        } else if (temporaryError != 0) {
            // The file is sound; the folder it is unpacked into is not.
            failure = PString::FromFormat(AppTranslate(u"It could not be unpacked into the temporary folder %s: %s.")
                                              .GetText(),
                                          PSystemTempFolder().GetText(), PSystemErrorText(temporaryError).GetText());
        } else if (!loaded) {
            failure = m_SkinSet.HasErrorMessages() ? m_SkinSet.GetLastErrorMessage()
                                                   : AppTranslate(u"The file is not a skin set archive.");
        }
        if (!failure.IsEmpty())
            LogInfo(u"%s: %s", path.GetText(), failure.GetText());
    }
    if (!loaded) {
        // Already in memory: read without a temporary file, so it shows
        // also while the temporary folder is full.
        PFileMemoryBuffer memory;
        // The reason the file failed was copied into failure before this second attempt, since
        // loading again may replace the skin set's last message.
        if (memory.OpenExternal(m_BuiltInSkinSet, m_BuiltInSkinSetSize) == 0) {
            loaded = LoadSkinSetFrom(&memory, true, nullptr);
            memory.Close();
        }
        if (!loaded) {
            const PString why = m_SkinSet.HasErrorMessages() ? m_SkinSet.GetLastErrorMessage() : PString();
            LogInfo(u"%s %s", AppTranslate(u"The built-in skin set could not be loaded:").GetText(), why.GetText());
        }
    }
    // Ends the status shown at the top. No path returns before this point, so the loading text
    // cannot stay behind after a failure.
    CallHideStatus();
    if (loaded && failure.IsEmpty()) {
        LogDebug(u"Successfully loaded Zephra Skin Set!");
    } else {
        PString message = AppTranslate(u"Failed to load Zephra skin set!");
        if (onDisk) {
            message += u"\n\n";
            message += PString::FromFormat(AppTranslate(u"File: %s").GetText(), path.GetText());
            message += u"\n";
            message += failure;
            message += u"\n\n";
            if (!loaded)
                message += AppTranslate(u"The built-in skin set could not be loaded either.");
            else if (temporaryError != 0)
                message += AppTranslate(u"The built-in skin set is shown instead; the file has not been changed. Make "
                                        u"room in that folder (or let it be written), then start Drivalto again to "
                                        u"show it.");
            else
                message += AppTranslate(u"The built-in skin set is shown instead. The file has not been changed: load "
                                        u"another skin set in the settings to replace it.");
        } else if (m_SkinSet.HasErrorMessages()) {
            message += u"\n\n";
            message += m_SkinSet.GetLastErrorMessage();
        }
        ShowUserAlertMessage(AppTranslate(u"Error"), message, APP_ALERT_ERROR);
    }
    return loaded;
}

// The caller opens and closes the file; the archive exists only within this call. If the archive
// does not open, temporaryError is not written, so the caller has to start it at 0. A null
// temporaryError is allowed, for callers that unpack into memory.
bool AppController::LoadSkinSetFrom(PFile* file, bool inMemory, int* temporaryError)
{
    PArchiveZip archive;
    if (archive.Open(file, PFILE_ACCESS_READ, false) != 0)
        return false;
    // Has to be chosen before Load, which does the unpacking.
    if (inMemory)
        archive.SetExtractFileType(PFILE_TYPE_MEMORY_BUFFER);
    const bool loaded = m_SkinSet.Load(&archive, u"drivalto.ini", u"Drivalto", false);
    if (temporaryError)
        *temporaryError = archive.GetTemporaryFileError();
    archive.Close();
    return loaded;
}

// Keeps the pointer and makes no copy, so the bytes have to remain until the last LoadSkinSet. A
// set that is already loaded does not change.
void AppController::SetBuiltInSkinSet(const uint8_t* bytes, uint32_t size)
{
    m_BuiltInSkinSet = bytes;
    m_BuiltInSkinSetSize = size;
}

// Carries out what a screen of the skin set asks for, with both arguments as text. Codes without a
// case here are ignored.
void AppController::OnSkinSetAction(uint32_t code, const PString& first, const PString& second)
{
    switch (code) {
    // Either event can change which values the screen needs, so logging starts again with the new
    // needs.
    case SKINSET_ACTION_SCREEN_SWITCHED:
    case SKINSET_ACTION_REFRESH_PID_LIST:
        GetCore().RestartDataLogging(true);
        break;
    case SKINSET_ACTION_SET_LOGGING_MODE: {
        // 1 monitoring, 2 recording, 3 playback.
        GetCore().LoggingSetState(first.ToUnsigned(10));
        break;
    }
    case SKINSET_ACTION_RESET_LOGGED_VALUES: {
        // Clearing by a trip through recording would save an empty log (and
        // report it) and drop a loaded one; the worker clears the live
        // values instead, in the states where that is harmless.
        PVariantList none;
        PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskResetLoggedValues, none);
        break;
    }
    case SKINSET_ACTION_READ_CODES:
        ShowUserAlertMessage(AppTranslate(u"Error"),
                             AppTranslate(u"Unsupported operation! Use the diagnostics screen to read trouble codes!"),
                             APP_ALERT_ERROR);
        break;
    case SKINSET_ACTION_CLEAR_CODES:
        ShowUserAlertMessage(AppTranslate(u"Error"),
                             AppTranslate(u"Unsupported operation! Use the diagnostics screen to clear trouble codes!"),
                             APP_ALERT_ERROR);
        break;
    // Both tasks get the same list, the target and then the value; only the task's name differs.
    case SKINSET_ACTION_CLEAR_PID_STATE_VALUES:
    case SKINSET_ACTION_SET_PID_STATE_VALUE: {
        PVariantList list;
        list.AppendCopy(PVariant(first));
        list.AppendCopy(PVariant(second));
        PostRunLoopTask(GetWorkerRunLoop(),
                        code == SKINSET_ACTION_CLEAR_PID_STATE_VALUES ? kWorkerTaskClearPidStateDataValues
                                                                      : kWorkerTaskSetPidStateDataValue,
                        list);
        break;
    }
    default:
        break;
    }
}

// Collects the names of the values to log for the current view: the skin set's needs on the
// dashboards, or the user's choice on the data logging page. Mandatory names are added for any
// view when they are enabled. The result is not empty: on the console view without mandatory
// names, for example, it is SAE.RPM and SAE.VSS.
PArrayString AppController::GetCurrentViewPidList()
{
    PArrayString list;
    if (m_CurrentView == APP_VIEW_DASHBOARDS) {
        m_SkinSet.GetNeededValueNames(list);
    } else if (m_CurrentView == APP_VIEW_DATA_LOGGING) {
        // The settings hand out the units along with the names; only the names are used here.
        PArrayUint32 units;
        m_Settings.GetDataLoggingPidList(list, units);
    }
    if (m_Settings.GetEnableMandatoryPids()) {
        PArrayString mandatory;
        m_Settings.GetMandatoryPidList(mandatory);
        list.Append(mandatory);
    }
    // A value can be on the screen and mandatory too, and has to be asked for once only.
    list.RemoveDuplicates(false);
    if (list.IsEmpty()) {
        list.Add(u"SAE.RPM");
        list.Add(u"SAE.VSS");
    }
    return list;
}

void AppController::ShowOnScreenMenu()
{
    // The status text is emptied even if the menu is already open; only the redraw depends on a
    // change.
    CallShowStatus(PString());
    if (!m_OnScreenMenuShown) {
        m_OnScreenMenuShown = true;
        m_Redraw = true;
    }
}

// The result says whether a menu was open, so a caller can tell closing one from having had
// nothing to close.
bool AppController::HideOnScreenMenu()
{
    if (!m_OnScreenMenuShown)
        return false;
    m_OnScreenMenuShown = false;
    m_Redraw = true;
    return true;
}

void AppController::CheckMenuSelection()
{
    if (!m_MenuListView.IsItemChosen() && !m_MenuListView.IsButtonChosen())
        return;
    uint32_t code = static_cast<uint32_t>(m_MenuListView.GetChosenCode());
    // Cleared before the command runs, so that the same choice is not found again at the next
    // release and carried out twice.
    m_MenuListView.ClearChoice();
    HandleCommand(code);
}

// Gives an empty image when there are no bytes or they do not decode. The menu list draws its
// empty-picture mark for such an image.
PGImage MainMenuPictures::Png::Decode() const
{
    PGImage image;
    if (bytes)
        image.LoadFromMemory(bytes, size, PGIMAGE_KIND_PNG);
    return image;
}

// get() waits until the decoding thread has ended, and its result is thrown away. Without the
// wait, the thread could still be reading bytes that the caller is about to replace or release.
void AppController::DropPreparedMenuPictures()
{
    if (m_PreparedMenuPictures.valid())
        m_PreparedMenuPictures.get();
}

// The new pictures show only after the next Init or after a decoding that Init then collects; the
// menu list keeps the images it already has.
void AppController::SetMainMenuPictures(const MainMenuPictures& pictures)
{
    DropPreparedMenuPictures();
    m_MainMenuPictures = pictures;
}

void AppController::ResetOrientation()
{
    m_OrientationFlag1 = false;
    m_OrientationFlag2 = false;
    m_Orientation.Reset();
}

// One pass of the UI thread's idle work. The demo steps first, so that the dashboards and the
// status bar take its newest values in the same pass. UpdateStatusBar and SaveStateIfDue watch
// their own intervals, so this can be called as often as the loop likes.
void AppController::OnUiIdle()
{
    GetCore().DemoIdleStep();
    if (m_CurrentView == APP_VIEW_DASHBOARDS)
        m_SkinSet.RefreshValues();
    UpdateStatusBar(false);
    SaveStateIfDue(false);
    m_Analytics.UpdateTimeCounters(GetCore());
}

uint32_t AppController::GetIdleRestMs(bool redrawing)
{
    // Drawn views move by time alone (needles glide, clocks tick), and so
    // do the demo's values; the main menu and the window views change only
    // with tasks and input, bar the status bar's clock and the periodic save.
    // While the scan's values flow the next pass takes them unwoken.
    uint32_t drawn = DrawnViewOf(m_CurrentView);
    bool moving = redrawing || GetCore().IsDemoMode() || GetCore().AreLiveValuesFlowing() ||
                  (drawn != kNoDrawnView && drawn != APP_VIEW_MAIN_MENU);
    return moving ? kIdleFrameMs : kIdleRestMs;
}

// Asked between frames. Render clears m_Redraw, while the view, the on-screen menu and the status
// bar each answer for their own dirty state. A hidden view is not asked, so its changes cause no
// frames.
bool AppController::NeedsRedraw()
{
    if (m_Redraw)
        return true;
    uint32_t drawn = DrawnViewOf(m_CurrentView);
    if (drawn != kNoDrawnView && ViewNeedsRedraw(drawn))
        return true;
    if (m_OnScreenMenuShown && OnScreenMenuNeedsRedraw())
        return true;
    // The bar is also drawn while switched off when it has a text; then its
    // changes count too, and so does its going away.
    bool shown = m_Settings.GetShowStatusBar() || !m_StatusBar.GetText().IsEmpty() || m_StatusBarDrawn;
    return shown && m_StatusBar.IsDirty();
}

// Maps a view code to what is painted for it. The five window views give kNoDrawnView, and any
// code not listed, such as APP_VIEW_MAIN_MENU_2, is painted as the main menu.
uint32_t AppController::DrawnViewOf(uint32_t view)
{
    switch (view) {
    case APP_VIEW_DASHBOARDS:
    case APP_VIEW_SKID_PAD:
    case APP_VIEW_RACE_TRACK:
    case APP_VIEW_INCLINOMETER:
        return view;
    case APP_VIEW_DIAGNOSTICS:
    case APP_VIEW_SETTINGS:
    case APP_VIEW_CONSOLE:
    case APP_VIEW_DATA_LOGGING:
    case APP_VIEW_VEHICLE_MANAGER:
        return kNoDrawnView;
    default:
        return APP_VIEW_MAIN_MENU;
    }
}

// Paints one frame from back to front: the view, then the on-screen menu, then the status bar,
// which therefore lies on top of both.
void AppController::Render(cairo_t* context, int width, int height)
{
    // A new size is dealt with before anything is drawn. It is stored ahead of the call because
    // DrawMenuBackgroundTexts places and sizes its text by these two members.
    if (width != m_LastRenderWidth || height != m_LastRenderHeight) {
        m_LastRenderWidth = width;
        m_LastRenderHeight = height;
        OnViewSizeChanged(width, height);
    }
    uint32_t drawn = DrawnViewOf(m_CurrentView);
    if (drawn == APP_VIEW_RACE_TRACK) {
        PString distance;
        GetCore().GetUnitFormatSettings().GetValue(u"Distance", distance);
        // Read again for each frame, so a changed unit shows at the next one. "km" and "KM" mean
        // metric; any other text does not.
        m_RaceTrackView->SetMetricUnits(distance.CompareNoCase(u"km") == 0);
    }
    if (drawn != kNoDrawnView)
        RenderViewContent(drawn, context, width, height);
    else if (!m_OnScreenMenuShown)
        RenderInvalidScreen(context, width, height);
    // The skid pad takes values whether or not it is shown; what it has not
    // drawn yet goes into its trail ahead of its next render.
    m_SkidPadView.NotePanel(context, width, height);
    if (m_OnScreenMenuShown)
        RenderOnScreenMenu(context, width, height);
    RenderStatusBar(context, width, height);
    // Cleared last, because a size change sets it again within this same frame and would otherwise
    // cause a needless second one.
    m_Redraw = false;
}

void AppController::OnViewSizeChanged(int width, int height)
{
    LoadMenuBackground();
    DrawMenuBackgroundTexts();
    // The short side has to exceed 320 and the long side 480, whichever way the screen is turned.
    // A view of 800 by 480 gets the layout with six items of 96 by 96; one of 480 by 320 keeps the
    // layout it had.
    if (std::min(width, height) > 320 && std::max(width, height) > 480)
        SetMenuListLayout(6, width, height, 96, 96, 50, 50, 20, 32, 32, 96, 32);
}

void AppController::SetDefaultMenuBackground(const uint8_t* bytes, uint32_t size)
{
    DropPreparedMenuPictures();
    m_DefaultMenuBackground = bytes;
    m_DefaultMenuBackgroundSize = size;
    // The decoded image belongs to the old bytes. Left empty, it makes LoadMenuBackground decode
    // the new ones.
    m_DefaultMenuBackgroundImage.Clear();
}

void AppController::LoadMenuBackground()
{
    PGImage image;
    // A stored picture that does not decode reads back empty: the program's
    // own stands in for it.
    if (!m_Settings.GetBackgroundImage(image) || !image.IsOk()) {
        // Once decoded, the image stays in the member, so that later calls, such as the one at
        // each resize, do not decode it again.
        if (!m_DefaultMenuBackgroundImage.IsOk() && m_DefaultMenuBackground)
            m_DefaultMenuBackgroundImage.LoadFromMemory(m_DefaultMenuBackground, m_DefaultMenuBackgroundSize,
                                                        PGIMAGE_KIND_PNG);
        m_MenuListView.SetBackgroundImage(m_DefaultMenuBackgroundImage);
    } else {
        m_MenuListView.SetBackgroundImage(image);
    }
    m_Redraw = true;
}

void AppController::DrawMenuBackgroundTexts()
{
    // Removed first: this runs at each resize and background change, and the old texts would
    // otherwise pile up under the new one.
    m_MenuListView.RemoveAllTexts();
    const PGImage& background = m_MenuListView.GetBackgroundImage();
    // The sample lies close to the lower left corner, where the text goes: in a picture 600 high
    // it is column 5, row 595.
    PGColor sample = background.IsOk() ? background.GetPixel(5, background.GetHeight() - 5)
                                       : m_MenuListView.GetBackgroundColour();
    unsigned alpha = sample.m_Alpha;
    // Darkens the colour by its transparency, as if it lay on black: 200 with alpha 128 becomes
    // 200 * 128 / 255 = 100, so a half clear light picture counts as dark.
    sample.m_Red = static_cast<uint8_t>(sample.m_Red * alpha / 255);
    sample.m_Green = static_cast<uint8_t>(sample.m_Green * alpha / 255);
    sample.m_Blue = static_cast<uint8_t>(sample.m_Blue * alpha / 255);
    // Black text for a grey of 129 and up, white for 128 and below, so the text stands out from
    // the sampled spot.
    PGColor colour = sample.ToGray().m_Red > 128 ? PGColor(0, 0, 0, 255) : PGColor(255, 255, 255, 255);
    PGText text;
    text.SetText(PString::FromFormat(u"%s %s", GetProductName().GetText(), GetVersionText().GetText()));
    text.SetPosition(0, m_LastRenderHeight);
    text.SetHorzAlignment(PGTEXT_ALIGN_LEFT);
    text.SetVertAlignment(PGTEXT_ALIGN_BOTTOM);
    // A fiftieth of the longer side, so the text grows with the window: 1024 by 768 gives 20.
    int size = std::max(m_LastRenderWidth, m_LastRenderHeight) / 50;
    text.GetFont().SetSize(size, size);
    text.GetBrush().SetColor(colour);
    m_MenuListView.AddText(text);
    m_Redraw = true;
}

void AppController::RenderInvalidScreen(cairo_t* context, int width, int height)
{
    // Saved and restored because the status bar is drawn afterwards with the same context and
    // should not inherit the grey.
    cairo_save(context);
    cairo_set_source_rgb(context, 0.75, 0.75, 0.75);
    cairo_rectangle(context, 0, 0, width, height);
    cairo_fill(context);
    PGText text;
    text.SetText(AppTranslate(u"Invalid screen."));
    text.SetPosition(width / 2, height / 2);
    text.SetHorzAlignment(PGTEXT_ALIGN_CENTER);
    text.SetVertAlignment(PGTEXT_ALIGN_CENTER);
    text.GetFont().SetSize(height / 4, width / 4);
    text.GetFont().SetLayoutMethod(PGFONT_LAYOUT_FIT);
    text.GetBrush().SetColor(PGColor(255, 0, 0, 255));
    text.Draw(context);
    cairo_restore(context);
    RenderStatusBar(context, width, height);
}

// Slides mean something only on the main menu and the dashboards, and only while the on-screen
// menu does not cover them.
bool AppController::IsGestureView() const
{
    return !m_OnScreenMenuShown && (m_CurrentView == APP_VIEW_MAIN_MENU || m_CurrentView == APP_VIEW_DASHBOARDS);
}

// Gives an event to one receiver at most. An open on-screen menu takes them all, so the view
// beneath it does not react to touches meant for the menu.
void AppController::RoutePointer(uint32_t kind, int width, int height, int x, int y)
{
    if (m_OnScreenMenuShown) {
        PointerToOnScreenMenu(kind, width, height, x, y);
        return;
    }
    uint32_t drawn = DrawnViewOf(m_CurrentView);
    switch (drawn) {
    // The window views are not painted here, so there is nothing here to take a pointer event for
    // them.
    case kNoDrawnView:
        return;
    case APP_VIEW_DASHBOARDS:
        // A tap that no object of the screen takes asks for the menu.
        if (!PointerToView(drawn, kind, width, height, x, y) && kind == GESTURE_EVENT_LEFT_UP)
            ShowOnScreenMenu();
        return;
    case APP_VIEW_SKID_PAD:
    case APP_VIEW_RACE_TRACK:
    case APP_VIEW_INCLINOMETER:
        // The drawn views have no controls of their own under a press: it
        // opens the on-screen menu.
        if (kind == GESTURE_EVENT_LEFT_DOWN)
            ShowOnScreenMenu();
        else
            PointerToView(drawn, kind, width, height, x, y);
        return;
    default:
        PointerToView(drawn, kind, width, height, x, y);
        // The list works out the chosen item while it handles the release, so the choice is looked
        // up only after that.
        if (kind == GESTURE_EVENT_LEFT_UP)
            CheckMenuSelection();
        return;
    }
}

// Tells a release that ended a slide from an ordinary one. True means the gesture was carried out
// and the caller must not route the release as well.
bool AppController::TakeGesture(int width, int height)
{
    // A slide made where slides mean nothing is forgotten here, so the release still goes on as an
    // ordinary one.
    if (m_GestureRecognizer.IsRecognised() && !IsGestureView())
        m_GestureRecognizer.ClearRecognised();
    if (!m_GestureRecognizer.IsRecognised())
        return false;
    OnGestureRecognised(width, height);
    return true;
}

// The view gets the press at once, although it may turn out to begin a slide; OnGestureRecognised
// cancels it in that case. The recogniser is told first, as with every pointer event, so that it
// sees the whole stroke.
void AppController::OnPointerDown(int width, int height, int x, int y)
{
    m_GestureRecognizer.HandlePointerEvent(GESTURE_EVENT_LEFT_DOWN, width, height, x, y);
    RoutePointer(GESTURE_EVENT_LEFT_DOWN, width, height, x, y);
}

void AppController::OnPointerUp(int width, int height, int x, int y)
{
    m_GestureRecognizer.HandlePointerEvent(GESTURE_EVENT_LEFT_UP, width, height, x, y);
    // A release that ends a slide does not reach the view, which would otherwise also take it as a
    // tap.
    if (TakeGesture(width, height))
        return;
    RoutePointer(GESTURE_EVENT_LEFT_UP, width, height, x, y);
}

void AppController::OnPointerMove(int width, int height, int x, int y)
{
    m_GestureRecognizer.HandlePointerEvent(GESTURE_EVENT_MOVE, width, height, x, y);
    RoutePointer(GESTURE_EVENT_MOVE, width, height, x, y);
}

// Only the recogniser hears of this; the secondary button acts on its release.
void AppController::OnSecondaryDown(int width, int height, int x, int y)
{
    m_GestureRecognizer.HandlePointerEvent(GESTURE_EVENT_RIGHT_DOWN, width, height, x, y);
}

void AppController::OnSecondaryUp(int width, int height, int x, int y)
{
    m_GestureRecognizer.HandlePointerEvent(GESTURE_EVENT_RIGHT_UP, width, height, x, y);
    if (TakeGesture(width, height))
        return;
    // An ordinary secondary click leads back to the main menu. With the on-screen menu open it
    // does nothing.
    if (!m_OnScreenMenuShown)
        SetView(APP_VIEW_MAIN_MENU);
}

void AppController::OnHotKey(uint32_t code)
{
    if (!m_OnScreenMenuShown && m_CurrentView == APP_VIEW_DASHBOARDS)
        HotKeyToSkinSet(code);
}

void AppController::OnGestureRecognised(int width, int height)
{
    // The press that began the slide has already reached a receiver. It is cancelled before the
    // page or screen changes, or a button could stay held down with no release to follow.
    if (m_OnScreenMenuShown)
        CancelOnScreenMenuPointer();
    else if (m_CurrentView == APP_VIEW_DASHBOARDS)
        CancelViewPointer(APP_VIEW_DASHBOARDS);
    else if (m_CurrentView == APP_VIEW_MAIN_MENU || m_CurrentView > APP_VIEW_VEHICLE_MANAGER)
        CancelViewPointer(APP_VIEW_MAIN_MENU);
    if (!m_OnScreenMenuShown) {
        uint32_t id = m_GestureRecognizer.GetRecognisedId();
        if (id == GESTURE_ID_SLIDE_LEFT || id == GESTURE_ID_SLIDE_RIGHT) {
            // Sliding to the left goes forward, as in turning a page.
            bool next = id == GESTURE_ID_SLIDE_LEFT;
            if (m_CurrentView == APP_VIEW_MAIN_MENU)
                PageMenuList(next, width, height);
            else if (m_CurrentView == APP_VIEW_DASHBOARDS)
                SwitchSkinSetScreen(next, next ? PString(u"SlideLeft") : PString(u"SlideRight"));
        }
    }
    // Cleared whether or not the gesture had an effect, so that the next release does not find it
    // again.
    m_GestureRecognizer.ClearRecognised();
}

// ---------------------------------------------------------------------------
// The views' own drawing and input. The skin set draws its screens and takes
// touches, hot keys and slides; the menu list draws its pages with the
// background and its texts; the skid pad, the race track and the
// inclinometer draw themselves and take releases and movements (their
// presses open the on-screen menu).

void AppController::RenderViewContent(uint32_t view, cairo_t* context, int width, int height)
{
    switch (view) {
    case APP_VIEW_MAIN_MENU:
        m_MenuListView.Render(context, width, height);
        return;
    case APP_VIEW_SKID_PAD:
        m_SkidPadView.Render(context, width, height);
        return;
    case APP_VIEW_RACE_TRACK:
        m_RaceTrackView->Render(context, width, height);
        return;
    case APP_VIEW_INCLINOMETER:
        m_InclinometerView.Render(context, width, height);
        return;
    case APP_VIEW_DASHBOARDS:
        if (m_SkinSet.IsLoaded()) {
            m_SkinSet.Render(context, width, height);
            return;
        }
        break;
    default:
        break;
    }
    // The dark scheme's background while no skin set is loaded.
    cairo_save(context);
    cairo_set_source_rgb(context, 64 / 255.0, 64 / 255.0, 64 / 255.0);
    cairo_paint(context);
    cairo_restore(context);
}

bool AppController::ViewNeedsRedraw(uint32_t view)
{
    switch (view) {
    case APP_VIEW_MAIN_MENU:
        return m_MenuListView.IsDirty();
    case APP_VIEW_DASHBOARDS:
        // Without a skin set the dashboards are one plain colour, which does not change by itself
        // and needs no new frame.
        return m_SkinSet.IsLoaded() && m_SkinSet.NeedsRedraw();
    case APP_VIEW_SKID_PAD:
        return m_SkidPadView.IsDirty();
    case APP_VIEW_RACE_TRACK:
        return m_RaceTrackView->IsDirty();
    case APP_VIEW_INCLINOMETER:
        return m_InclinometerView.IsDirty();
    default:
        return false;
    }
}

// The result says whether the view took the event, and RoutePointer opens the on-screen menu when
// a release on the dashboards was not taken. The dashboards leave the first switch and go on
// below, where the event kind is turned into the skin set's own touch code.
bool AppController::PointerToView(uint32_t view, uint32_t kind, int width, int height, int x, int y)
{
    switch (view) {
    case APP_VIEW_MAIN_MENU:
        switch (kind) {
        case GESTURE_EVENT_LEFT_DOWN:
            return m_MenuListView.OnPointerDown(width, height, x, y);
        case GESTURE_EVENT_LEFT_UP:
            // A release on the main menu counts as taken wherever it lands; CheckMenuSelection
            // finds out what it chose.
            m_MenuListView.OnPointerUp(width, height, x, y);
            return true;
        case GESTURE_EVENT_MOVE:
            return m_MenuListView.OnPointerMove(width, height, x, y);
        default:
            return false;
        }
    case APP_VIEW_SKID_PAD:
        // Presses give false here, since RoutePointer uses them to open the on-screen menu and
        // does not pass them on.
        if (kind == GESTURE_EVENT_LEFT_UP)
            return m_SkidPadView.OnPointerUp(width, height, x, y);
        return kind == GESTURE_EVENT_MOVE && m_SkidPadView.OnPointerMove(width, height, x, y);
    case APP_VIEW_RACE_TRACK:
        if (kind == GESTURE_EVENT_LEFT_UP)
            return m_RaceTrackView->OnPointerUp(width, height, x, y);
        return kind == GESTURE_EVENT_MOVE && m_RaceTrackView->OnPointerMove(width, height, x, y);
    case APP_VIEW_INCLINOMETER:
        if (kind == GESTURE_EVENT_LEFT_UP)
            return m_InclinometerView.OnPointerUp(width, height, x, y);
        return kind == GESTURE_EVENT_MOVE && m_InclinometerView.OnPointerMove(width, height, x, y);
    case APP_VIEW_DASHBOARDS:
        break;
    default:
        return false;
    }
    // Not taken, so a tap on the empty dashboards still opens the on-screen menu and leaves the
    // user a way out.
    if (!m_SkinSet.IsLoaded())
        return false;
    uint32_t touch = 0;
    switch (kind) {
    case GESTURE_EVENT_LEFT_DOWN:
        touch = SKINSET_TOUCH_PRESS;
        break;
    case GESTURE_EVENT_LEFT_UP:
        touch = SKINSET_TOUCH_RELEASE;
        break;
    case GESTURE_EVENT_MOVE:
        touch = SKINSET_TOUCH_MOVE;
        break;
    default:
        return false;
    }
    return m_SkinSet.HandleTouch(touch, width, height, x, y);
}

void AppController::CancelViewPointer(uint32_t view)
{
    switch (view) {
    case APP_VIEW_MAIN_MENU:
        m_MenuListView.CancelPointer();
        break;
    case APP_VIEW_DASHBOARDS:
        m_SkinSet.CancelTouch();
        break;
    case APP_VIEW_SKID_PAD:
        m_SkidPadView.CancelPointer();
        break;
    case APP_VIEW_RACE_TRACK:
        m_RaceTrackView->CancelPointer();
        break;
    default:
        break;
    }
}

bool AppController::HotKeyToSkinSet(uint32_t code)
{
    return m_SkinSet.IsLoaded() && m_SkinSet.HandleHotKey(code);
}

bool AppController::SwitchSkinSetScreen(bool next, const PString& transition)
{
    if (!m_SkinSet.IsLoaded())
        return false;
    return next ? m_SkinSet.SwitchToNextScreen(transition, true) : m_SkinSet.SwitchToPreviousScreen(transition, true);
}

bool AppController::PageMenuList(bool forward, int width, int height)
{
    return forward ? m_MenuListView.PageForward(width, height) : m_MenuListView.PageBack(width, height);
}

void AppController::SetMenuListLayout(uint32_t count, int width, int height, int itemWidth, int itemHeight,
                                      int horizontalSpacing, int verticalSpacing, int labelHeight,
                                      int pageButtonWidth, int pageButtonHeight, int extraButtonWidth,
                                      int extraButtonHeight)
{
    m_MenuListView.SetLayout(count, width, height, itemWidth, itemHeight, horizontalSpacing, verticalSpacing,
                             labelHeight, pageButtonWidth, pageButtonHeight, extraButtonWidth, extraButtonHeight);
}

void AppController::RenderOnScreenMenu(cairo_t* context, int width, int height)
{
    m_OnScreenMenu.Render(context, width, height);
}

bool AppController::OnScreenMenuNeedsRedraw()
{
    return m_OnScreenMenu.NeedsRedraw();
}

void AppController::PointerToOnScreenMenu(uint32_t kind, int width, int height, int x, int y)
{
    switch (kind) {
    case GESTURE_EVENT_LEFT_DOWN:
        m_OnScreenMenu.OnPointerDown(width, height, x, y);
        break;
    case GESTURE_EVENT_LEFT_UP:
        m_OnScreenMenu.OnPointerUp(width, height, x, y);
        break;
    case GESTURE_EVENT_MOVE:
        m_OnScreenMenu.OnPointerMove(width, height, x, y);
        break;
    default:
        break;
    }
}

void AppController::CancelOnScreenMenuPointer()
{
    m_OnScreenMenu.CancelPointer();
}

void AppController::RenderStatusBar(cairo_t* context, int width, int height)
{
    // Remembered so that NeedsRedraw knows whether the last frame showed the bar and can ask for
    // one more frame to remove it.
    m_StatusBarDrawn = m_Settings.GetShowStatusBar() || !m_StatusBar.GetText().IsEmpty();
    if (!m_StatusBarDrawn)
        return;
    // A fiftieth of the longer side but at least 16: a width of 1920 gives 38, while 640 would
    // give 12 and is raised to 16.
    int thickness = std::max(std::max(width, height) / 50, 16);
    m_StatusBar.SetThickness(static_cast<uint32_t>(thickness));
    m_StatusBar.Draw(context, width, height);
}

// Called on each idle pass. A changed text gets through at once, while a new connection state or
// logging state alone waits until kStatusBarIntervalMs has passed since the last update. With
// force, everything is brought up to date now.
void AppController::UpdateStatusBar(bool force)
{
    bool stackEmpty = true;
    PString text = GetCore().GetStatusText(&stackEmpty);
    uint64_t now = m_StatusBarClock();
    // "Ready" stands for an empty stack; the bar shows its clock instead,
    // or, after the program closed a connection that stopped answering,
    // that it did and when it connects again.
    if (stackEmpty) {
        text.Clear();
        if (GetCore().WasConnectionLost())
            text = GetCore().GetConnectionLostText(now, m_Settings.GetAutoReconnect());
    }
    bool changed = text.Compare(m_StatusBar.GetText()) != 0;
    // now is unsigned: if the clock has been set back, the difference wraps round to a huge number
    // and the bar updates at once instead of standing still until the clock catches up.
    if (!changed && !force && now - m_LastStatusBarUpdate < kStatusBarIntervalMs)
        return;
    m_StatusBar.SetText(text);
    const PGColor& led = GetCore().IsConnected() ? kLedConnected : kLedDisconnected;
    if (led != m_ConnectionLed->GetColor())
        m_ConnectionLed->SetColor(led);
    switch (GetCore().GetLoggingState()) {
    case APP_LOGGING_RECORDING:
        m_LoggingIndicator->SetKind(PWICON_RECORD);
        break;
    case APP_LOGGING_PLAYBACK:
        m_LoggingIndicator->SetKind(PWICON_PLAY);
        break;
    default:
        m_LoggingIndicator->SetKind(PWICON_STOP);
        break;
    }
    m_LastStatusBarUpdate = now;
}

// Gives back the answer to the question, or -1 when it could not be asked. On the UI thread the
// callback is called directly, because waiting there for the UI loop would mean waiting for
// itself. Any other thread sends the question to the UI loop and stays blocked until the reply is
// there.
int32_t AppController::AskUserForChoice(const PString& title, const PString& message, const PArrayString& choices)
{
    if (IsUiThread()) {
        if (choices.IsEmpty())
            return -1;
        UiAskUserForChoiceFunction ask = m_UiCallbacks.Get<UiAskUserForChoiceFunction>(UI_CALLBACK_ASK_USER_FOR_CHOICE);
        return ask ? ask(title, message, choices) : -1;
    }
    PRunLoop* ui = GetUiRunLoop();
    if (!ui)
        return -1;
    // Title and message take places 0 and 1, and the choices follow from place 2 in their given
    // order, so the answer's index counts from the first choice.
    PVariantList list, reply;
    list.AppendCopy(PVariant(title));
    list.AppendCopy(PVariant(message));
    for (uint32_t i = 0; i < choices.GetCount(); ++i)
        list.AppendCopy(PVariant(choices.GetAt(i)));
    if (!ui->SendMessage(kUiTaskAskUserForChoice, list, &reply) || reply.GetCount() == 0)
        return -1;
    const PVariant* answer = reply.GetVariant(0);
    // The number can come back signed or unsigned. Keeping its low 32 bits makes both read alike:
    // 4294967295, an unsigned form of -1, becomes -1 again.
    if (answer->GetType() == PVARIANT_TYPE_INT64)
        return static_cast<int32_t>(static_cast<uint32_t>(answer->GetInt64()));
    if (answer->GetType() == PVARIANT_TYPE_UINT64)
        return static_cast<int32_t>(static_cast<uint32_t>(answer->GetUint64()));
    return -1;
}

// Can be called from any thread and does not wait for the user: the alert appears when the UI loop
// gets to the task. The text is logged first, so it is on record even when there is no UI loop to
// show it.
void AppController::ShowUserAlertMessage(const PString& title, const PString& message, uint32_t kind)
{
    LogInfo(u"%s: %s", title.GetText(), message.GetText());
    PVariantList list;
    list.AppendCopy(PVariant(title));
    list.AppendCopy(PVariant(message));
    list.AppendCopy(PVariant(static_cast<unsigned>(kind)));
    PostRunLoopTask(GetUiRunLoop(), kUiTaskShowUserAlertMessage, list);
}

// On the UI thread the text goes straight to the status callback. From other threads it goes onto
// the core's stack, which UpdateStatusBar reads at its next pass. A push and its pop have to come
// from the same side, or the text is left standing on the other.
void AppController::PushStatusText(const PString& text)
{
    if (IsUiThread())
        CallShowStatus(text);
    else
        GetCore().PushStatusText(text);
}

// On the UI thread the text plays no part: whatever status is shown gets hidden.
void AppController::PopStatusText(const PString& text)
{
    if (IsUiThread())
        CallHideStatus();
    else
        GetCore().PopStatusText(text);
}

void AppController::AppendLogText(const PString& line)
{
    m_LogText += line;
    m_LogText += u'\n';
}

void AppController::ClearLogText()
{
    m_LogText.Clear();
}

void AppController::UpdateViewsWithNewDataFrame()
{
    LogFileBase* dataLog = &GetCore().GetDataLog();
    uint64_t timeBase = GetCore().GetDataLogTimeBase();
    // The inclinometer takes values only while it is shown. The other two get each new frame even
    // when hidden, so their record of a run has no gap when the user looks elsewhere.
    if (m_CurrentView == APP_VIEW_INCLINOMETER)
        m_InclinometerView.UpdateFromDataLog(dataLog, timeBase);
    m_SkidPadView.UpdateFromDataLog(dataLog, timeBase);
    m_RaceTrackView->UpdateFromDataLog(dataLog, timeBase);
    CallRefreshDataLogging();
}

// Only the race track starts over with a new run; what the skid pad has gathered is left in place.
void AppController::PrepareViewsForNewLogRun()
{
    m_RaceTrackView->Reset();
}

void AppController::ForgetShownValues()
{
    m_SkinSet.ForgetValues();
    CallRefreshDataLogging();
    m_Redraw = true;
}

// A slot number outside the table is ignored. The table holds one general function type and Get
// casts it back, so the function has to have the signature its slot stands for; nothing checks
// that here.
void AppController::SetUiCallback(uint32_t slot, UiCallbackFunction function)
{
    if (slot < UI_CALLBACK_COUNT)
        m_UiCallbacks.slots[slot] = function;
}

// Does nothing while the slot is empty, like the other Call methods below, so the controller can
// run before the window has registered its functions or without a window.
void AppController::CallShowStatus(const PString& text)
{
    if (UiShowStatusFunction f = m_UiCallbacks.Get<UiShowStatusFunction>(UI_CALLBACK_SHOW_STATUS))
        f(text);
}

void AppController::CallHideStatus()
{
    if (UiHideStatusFunction f = m_UiCallbacks.Get<UiHideStatusFunction>(UI_CALLBACK_HIDE_STATUS))
        f();
}

void AppController::CallSwitchView(uint32_t oldView, uint32_t newView)
{
    if (UiSwitchViewFunction f = m_UiCallbacks.Get<UiSwitchViewFunction>(UI_CALLBACK_SWITCH_VIEW))
        f(oldView, newView);
}

void AppController::CallRefreshDataLogging()
{
    if (UiRefreshDataLoggingFunction f = m_UiCallbacks.Get<UiRefreshDataLoggingFunction>(UI_CALLBACK_REFRESH_DATA_LOGGING))
        f();
}

void AppController::CallPidDataReceived(const PString& uniqueId)
{
    if (UiPidDataReceivedFunction f = m_UiCallbacks.Get<UiPidDataReceivedFunction>(UI_CALLBACK_PID_DATA_RECEIVED))
        f(uniqueId);
}

void AppController::CallLoggingStateChanged(uint32_t state)
{
    if (UiLoggingStateChangedFunction f = m_UiCallbacks.Get<UiLoggingStateChangedFunction>(UI_CALLBACK_LOGGING_STATE_CHANGED))
        f(state);
}

// Without a callback the vehicle counts as standing still, so SetView then refuses no view.
bool AppController::CallIsVehicleMoving()
{
    UiIsVehicleMovingFunction f = m_UiCallbacks.Get<UiIsVehicleMovingFunction>(UI_CALLBACK_IS_VEHICLE_MOVING);
    return f ? f() : false;
}

#pragma once
// A skin set: the full-screen touch screens of a ".zphs" zip archive.
//
//   drivalto.ini                 main INI file; its main section "Drivalto":
//     Background=Section         screen-reference section drawn under every screen
//     Foreground=Section         ... drawn over every screen
//     MainScreen=Id              screen shown first (else the first loaded)
//     Screen=Section             once per screen, in display order
//     Brightness=100             percent
//   [Section]  IniFile=..., DashboardFile=...   archive paths of a screen
//   short_description.txt, long_description.txt, tags.txt   optional texts
//
// The set loads every screen once, draws the current one (animating
// switches), routes touches and hot keys to the screens' objects, dims the
// picture by the brightness and keeps the variables its screens share.
// Nothing here opens a dialog: every failure adds one message to the error
// stack, and while messages exist the built-in error screen shows the last
// one until its button (or Enter) dismisses it.
//
// A skin set is downloaded content: beyond the archive's own limit per
// entry, the bytes read from one archive are capped in total, and each
// description at kDescriptionByteLimit (a longer one is left out).
//
// UI thread only: the screens, their dashboards and the value callbacks the
// dashboards call while they refresh all run there.

#include <cairo.h>

#include <cstdint>
#include <functional>

#include "core/skinsetinternalvariables.h"
#include "core/skinsetobject.h"
#include "core/skinsetscreen.h"
#include "core/skinsettransitionanimator.h"
#include "core/skinsetuservalues.h"
#include "foundation/parray.h"
#include "foundation/pinifile.h"
#include "foundation/pstring.h"
#include "foundation/pvariant.h"

class PArchive;
class PFile;

// Notification codes: 1 the current screen changed; 2 set the logging state
// (target 1 monitoring, 2 recording, 3 playback); 3 reset the logged values;
// 4 read and 5 clear trouble codes; 6 the needed parameters changed; 7 clear
// and 8 set PID-state data values (target and value texts).
enum : uint32_t {
    SKINSET_NOTIFY_SCREEN_CHANGED = 1,
    SKINSET_NOTIFY_SET_LOGGING_MODE = 2,
    SKINSET_NOTIFY_RESET_LOGGED_VALUES = 3,
    SKINSET_NOTIFY_READ_CODES = 4,
    SKINSET_NOTIFY_CLEAR_CODES = 5,
    SKINSET_NOTIFY_REFRESH_PID_LIST = 6,
    SKINSET_NOTIFY_CLEAR_PID_STATE_VALUES = 7,
    SKINSET_NOTIFY_SET_PID_STATE_VALUE = 8,
};

// Render modes.
enum : uint32_t {
    SKINSET_MODE_NORMAL = 1,
    SKINSET_MODE_TRANSITION = 2,
    SKINSET_MODE_ERROR = 3,
};

// (code, target, value): the target is a number for codes 1 to 6 and a text
// for 7 and 8; the value a text, or none (type 0).
typedef std::function<void(uint32_t code, const PVariant& target, const PVariant& value)> SkinSetNotifyCallback;

class SkinSet {
public:
    enum : uint64_t {
        kDefaultArchiveByteLimit = 256ull * 1024 * 1024,
        kDescriptionByteLimit = 1024 * 1024,
    };
    enum : uint32_t { kTransitionDurationMs = 500 };

    SkinSet();
    ~SkinSet();
    SkinSet(const SkinSet&) = delete;
    SkinSet& operator=(const SkinSet&) = delete;

    // The dashboard file of the built-in error screen (bytes the program
    // carries, not copied); without it no skin set loads.
    static void SetErrorScreenDashboard(const uint8_t* bytes, uint32_t size);
    // The cap on the bytes read from one archive (process-wide).
    static void SetArchiveByteLimit(uint64_t bytes);
    static uint64_t GetArchiveByteLimit();

    // Loads from an open archive: mainIniEntry holds mainSection. The
    // archive is released at the end (deleted when owned). False leaves
    // what loaded so far, and the reasons on the error stack, until Unload.
    bool Load(PArchive* archive, const PString& mainIniEntry, const PString& mainSection, bool ownsArchive);
    void Unload();
    bool IsLoaded() const { return m_Loaded; }

    void Render(cairo_t* context, int32_t width, int32_t height);
    // Refreshes the shown dashboards' values (normal mode only).
    void RefreshValues();
    // Every screen's dashboard, shown or not, forgets the values it holds
    // (ZephForgetValues).
    void ForgetValues();
    bool NeedsRedraw();
    // Replaces the list with the names the shown dashboards need polled:
    // background, current screen, foreground, duplicates kept.
    void GetNeededValueNames(PArrayString& names);

    // type: SKINSET_TOUCH_*.
    bool HandleTouch(uint32_t type, int32_t width, int32_t height, int32_t x, int32_t y);
    bool HandleHotKey(uint32_t code);
    void CancelTouch();

    void SwitchToScreen(SkinSetScreen* target, const PString& transition);
    // Also true when the screen found is disabled (which is reported).
    bool SwitchToScreenById(const PString& id, const PString& transition);
    // The next (previous) screen that is neither disabled nor hidden, never
    // the current one; false when none qualifies.
    bool SwitchToNextScreen(const PString& transition, bool wrap);
    bool SwitchToPreviousScreen(const PString& transition, bool wrap);

    void AddErrorMessage(const PString& text);
    void DismissErrorMessage();
    bool HasErrorMessages() const { return !m_ErrorMessages.IsEmpty(); }
    PString GetLastErrorMessage() const;
    const PArrayString& GetErrorMessages() const { return m_ErrorMessages; }

    void SetNotifyCallback(SkinSetNotifyCallback callback) { m_NotifyCallback = std::move(callback); }
    void Notify(uint32_t code, const PVariant& target, const PVariant& value = PVariant());

    uint32_t GetScreenCount() const { return m_Screens.GetCount(); }
    SkinSetScreen* GetScreen(uint32_t index) const;
    // The enabled background, the enabled foreground, then the list; the
    // first whose id matches without regard to case.
    SkinSetScreen* FindScreen(const PString& id) const;
    SkinSetScreen* GetCurrentScreen() const { return m_CurrentScreen; }
    SkinSetScreen* GetPreviousScreen() const { return m_PreviousScreen; }
    SkinSetScreen* GetErrorScreen() const { return m_ErrorScreen; }
    bool HasBackground() const;
    bool HasForeground() const;
    SkinSetScreen* GetBackground() const { return m_Background; }
    SkinSetScreen* GetForeground() const { return m_Foreground; }
    SkinSetInternalVariables& GetInternalVariables() { return m_InternalVariables; }
    SkinSetUserValues& GetUserValues() { return m_UserValues; }
    SkinSetTransitionAnimator& GetTransitionAnimator() { return m_Animator; }
    SkinSetTouchTracker& GetTouchTracker() { return m_TouchTracker; }
    uint32_t GetRenderMode() const { return m_RenderMode; }
    const PByteString& GetShortDescription() const { return m_ShortDescription; }
    const PByteString& GetLongDescription() const { return m_LongDescription; }
    const PByteString& GetTags() const { return m_Tags; }

    // A new open file for the archive entry, the caller's; null when no
    // archive is held, the entry cannot be opened or it would pass the cap.
    PFile* OpenArchiveEntry(const PString& path);

private:
    // OpenArchiveEntry for an entry of at most entryLimit bytes.
    PFile* OpenCappedEntry(const PString& path, uint64_t entryLimit);
    bool CreateErrorScreen();
    bool LoadMainSection(const PString& section);
    bool LoadDescriptions();
    bool ReadDescription(const PChar* entry, PByteString& text);
    // From the screen-reference section of the main INI file.
    bool LoadScreenFromSection(const PString& section, bool addToList, bool overBackground, SkinSetScreen** screen);
    void ReleaseArchive();
    void SetRenderMode(uint32_t mode);
    // The next screen in the direction of step (1 or -1) that is neither
    // disabled nor hidden, switched to.
    bool SwitchToNeighbour(const PString& transition, bool wrap, int32_t step);
    void StartTransition(SkinSetScreen* from, SkinSetScreen* to, const PString& name);
    // The enabled background, the current screen and the enabled foreground,
    // those that exist, in drawing order.
    uint32_t ShownScreens(SkinSetScreen* screens[3]) const;
    void DeleteScreens();

    PArchive* m_Archive = nullptr;
    bool m_OwnsArchive = false;
    uint64_t m_ArchiveBytesRead = 0;
    bool m_Loaded = false;
    PIniFile m_MainIni;
    PString m_MainIniEntry;
    PString m_MainSection;
    PByteString m_ShortDescription;
    PByteString m_LongDescription;
    PByteString m_Tags;
    PArrayPointer m_Screens;  // owned SkinSetScreen
    SkinSetScreen* m_Background = nullptr;
    SkinSetScreen* m_Foreground = nullptr;
    SkinSetScreen* m_ErrorScreen = nullptr;
    SkinSetScreen* m_CurrentScreen = nullptr;
    SkinSetScreen* m_PreviousScreen = nullptr;
    bool m_Prerender = true;
    int32_t m_LastWidth = -1;
    int32_t m_LastHeight = -1;
    PArrayString m_ErrorMessages;
    uint32_t m_RenderMode = SKINSET_MODE_NORMAL;
    bool m_RenderChanged = true;
    SkinSetTransitionAnimator m_Animator;
    SkinSetTouchTracker m_TouchTracker;
    SkinSetInternalVariables m_InternalVariables;
    SkinSetUserValues m_UserValues;
    SkinSetNotifyCallback m_NotifyCallback;
};

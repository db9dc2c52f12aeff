/*
 * Loads a set of dashboard screens from an archive, then draws them, routes touches and keys to
 * them and switches between them. Load reads an .ini file whose main section names the optional
 * background and foreground and the switchable screens, and lets go of the archive before it
 * returns. After that the render mode steers drawing and input: normal shows background, current
 * screen and foreground, transition gives the middle to the animator, error shows a built-in
 * screen. Pending error messages override a requested mode. Render itself ends a transition or
 * leaves error mode, so it has to be called repeatedly.
 */
#include "core/skinset.h"

#include <memory>

#include "foundation/parchive.h"
#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"
#include "zephra/zephlibrary.h"

namespace {

// Shared by all sets in the process, so a change affects whichever set loads next.
const uint8_t* g_ErrorDashboard = nullptr;
uint32_t g_ErrorDashboardSize = 0;
uint64_t g_ArchiveByteLimit = SkinSet::kDefaultArchiveByteLimit;

// The built-in error screen: one button over the dashboard's button area,
// which Enter presses too.
const char kErrorScreenIni[] =
    "[Screen]\n"
    "ScreenId=InternalErrorMessageScreen\n"
    "Object=OkButton\n"
    "\n"
    "[OkButton]\n"
    "ObjectId=%OK_BUTTON%\n"
    "ObjectType=Button\n"
    "ObjectAction=DismissErrorScreen\n"
    "HotKey=Enter\n";

// The dashboard object whose text Render replaces with the newest error message.
const PChar kErrorTextId[] = u"%ERROR_MSG_TEXT%";

}  // namespace

SkinSet::SkinSet() : m_Animator(this), m_TouchTracker(this), m_InternalVariables(this), m_UserValues(this) {}

SkinSet::~SkinSet()
{
    // Screens and an owned archive are held by raw pointers; Unload is what frees them.
    Unload();
}

void SkinSet::SetErrorScreenDashboard(const uint8_t* bytes, uint32_t size)
{
    // Only the pointer is kept, so the bytes must stay valid for every later Load, which reads
    // them in CreateErrorScreen.
    g_ErrorDashboard = bytes;
    g_ErrorDashboardSize = size;
}

void SkinSet::SetArchiveByteLimit(uint64_t bytes)
{
    g_ArchiveByteLimit = bytes;
}

uint64_t SkinSet::GetArchiveByteLimit()
{
    return g_ArchiveByteLimit;
}

// ---- loading ----

bool SkinSet::Load(PArchive* archive, const PString& mainIniEntry, const PString& mainSection, bool ownsArchive)
{
    // Has to come before the new archive is stored, because Unload releases whatever m_Archive
    // holds. It also empties the error list, so later messages belong to this load.
    Unload();
    m_Archive = archive;
    m_OwnsArchive = ownsArchive;
    m_ArchiveBytesRead = 0;
    // The steps run in a lambda so that an early return still reaches ReleaseArchive below: an
    // owned archive is deleted whether or not the load succeeds. Screens loaded before a failure
    // stay until the next Unload, while m_Loaded remains false.
    [&] {
        // Made first, so that the messages of later steps have a screen to appear on.
        if (!CreateErrorScreen()) {
            AddErrorMessage(u"Failed to create error message screen.");
            return;
        }
        std::unique_ptr<PFile> entry(OpenArchiveEntry(mainIniEntry));
        if (!entry) {
            AddErrorMessage(u"Failed to open main configuration file.");
            return;
        }
        bool parsed = m_MainIni.Parse(entry.get(), false);
        m_MainIniEntry = mainIniEntry;
        m_MainSection = mainSection;
        entry.reset();
        if (!parsed) {
            AddErrorMessage(u"Failed to load configuration settings.");
            return;
        }
        m_Prerender = true;
        m_LastWidth = -1;
        m_LastHeight = -1;
        if (LoadMainSection(mainSection) && LoadDescriptions())
            m_Loaded = true;
    }();
    ReleaseArchive();
    return m_Loaded;
}

void SkinSet::ReleaseArchive()
{
    // An archive that is not owned is only forgotten and stays with the caller. Clearing both
    // members lets this run again without a second delete.
    if (m_OwnsArchive)
        delete m_Archive;
    m_Archive = nullptr;
    m_OwnsArchive = false;
}

PFile* SkinSet::OpenArchiveEntry(const PString& path)
{
    return OpenCappedEntry(path, g_ArchiveByteLimit);
}

// Opens an entry for reading if its size passes two limits: entryLimit for this entry alone and
// g_ArchiveByteLimit for the sum over the current load. With a total limit of 100 and 70 already
// counted, an entry of 40 is refused (110) and one of 30 just fits. Returns null on any failure;
// otherwise the caller owns the file.
PFile* SkinSet::OpenCappedEntry(const PString& path, uint64_t entryLimit)
{
    if (!m_Archive)
        return nullptr;
    PFile* file = nullptr;
    if (m_Archive->OpenEntry(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING, &file) != 0 || !file) {
        delete file;
        return nullptr;
    }
    int64_t size = 0;
    if (file->GetSize(&size) != 0 || size < 0 || static_cast<uint64_t>(size) > entryLimit ||
        m_ArchiveBytesRead + static_cast<uint64_t>(size) > g_ArchiveByteLimit) {
        delete file;
        return nullptr;
    }
    // The full size counts as soon as the entry is open, however much of it is then read. A
    // refused entry adds nothing, and Load sets the sum back to zero.
    m_ArchiveBytesRead += static_cast<uint64_t>(size);
    return file;
}

bool SkinSet::CreateErrorScreen()
{
    PFileMemoryBuffer ini;
    PFileMemoryBuffer dashboard;
    // The minus one leaves out the string's terminating zero. Both sources are in memory, so the
    // error screen does not use up the archive limit.
    if (ini.OpenExternal(reinterpret_cast<const uint8_t*>(kErrorScreenIni), sizeof(kErrorScreenIni) - 1) != 0 ||
        dashboard.OpenExternal(g_ErrorDashboard, g_ErrorDashboardSize) != 0)
        return false;
    std::unique_ptr<SkinSetScreen> screen(new SkinSetScreen);
    if (!screen->Load(this, &ini, &dashboard, PString(), PString(), false))
        return false;
    m_ErrorScreen = screen.release();
    return true;
}

// Builds one screen from the two files its section names. *loaded is written only on success, and
// the screen then belongs to the set: DeleteScreens frees listed ones, Unload the background and
// foreground. A caller that passes addToList as false must therefore store the pointer in a member
// that Unload deletes.
bool SkinSet::LoadScreenFromSection(const PString& section, bool addToList, bool overBackground,
                                    SkinSetScreen** loaded)
{
    PString iniPath, dashboardPath;
    if (!m_MainIni.GetStringIfExists(u"IniFile", iniPath, section.GetText())) {
        AddErrorMessage(
            PString::FromFormat(u"%s key (in section %s) not found in .ini file.", u"IniFile", section.GetText()));
        return false;
    }
    if (!m_MainIni.GetStringIfExists(u"DashboardFile", dashboardPath, section.GetText())) {
        AddErrorMessage(PString::FromFormat(u"%s key (in section %s) not found in .ini file.", u"DashboardFile",
                                            section.GetText()));
        return false;
    }
    std::unique_ptr<PFile> iniFile(OpenArchiveEntry(iniPath));
    if (!iniFile) {
        AddErrorMessage(PString::FromFormat(u"Error opening file %s.", iniPath.GetText()));
        return false;
    }
    std::unique_ptr<PFile> dashboardFile(OpenArchiveEntry(dashboardPath));
    if (!dashboardFile) {
        AddErrorMessage(PString::FromFormat(u"Error opening file %s.", dashboardPath.GetText()));
        return false;
    }
    std::unique_ptr<SkinSetScreen> screen(new SkinSetScreen);
    bool ok = screen->Load(this, iniFile.get(), dashboardFile.get(), iniPath, dashboardPath, overBackground);
    // Both files close here, so the screen must have taken what it needs from them during its
    // Load.
    iniFile.reset();
    dashboardFile.reset();
    if (!ok)
        return false;
    if (addToList)
        m_Screens.Add(screen.get());
    *loaded = screen.release();
    return true;
}

bool SkinSet::LoadMainSection(const PString& sectionName)
{
    const PChar* section = sectionName.GetText();
    PString name;
    // The background is loaded before the listed screens because HasBackground() tells each of
    // them whether it lies over one. A failure leaves two messages, the detailed one and then this
    // general one; the general one is shown first, being the newest.
    if (m_MainIni.GetStringIfExists(u"Background", name, section) &&
        !LoadScreenFromSection(name, false, false, &m_Background)) {
        AddErrorMessage(PString::FromFormat(u"Failed to load background screen from section: %s", name.GetText()));
        return false;
    }
    if (m_MainIni.GetStringIfExists(u"Foreground", name, section) &&
        !LoadScreenFromSection(name, false, true, &m_Foreground)) {
        AddErrorMessage(PString::FromFormat(u"Failed to load foreground screen from section: %s", name.GetText()));
        return false;
    }
    PString mainScreen;
    bool hasMainScreen = m_MainIni.GetStringIfExists(u"MainScreen", mainScreen, section);
    int count = m_MainIni.GetEntryCount(section);
    // Walked by index because the Screen key may occur repeatedly. The order of the entries
    // becomes the order in which SwitchToNeighbour steps through the screens.
    for (int i = 0; i < count; ++i) {
        if (!m_MainIni.IsKeyEntry(section, i) || m_MainIni.GetEntryKey(section, i)->CompareNoCase(u"Screen") != 0)
            continue;
        PString screenSection = *m_MainIni.GetEntryValue(section, i);
        SkinSetScreen* screen = nullptr;
        if (!LoadScreenFromSection(screenSection, true, HasBackground(), &screen)) {
            AddErrorMessage(PString::FromFormat(u"Failed to load screen from section: %s", screenSection.GetText()));
            return false;
        }
        // With a MainScreen key, the screen with that id becomes current, the last one if several
        // share it. Without the key it is the first screen loaded.
        if (hasMainScreen ? mainScreen.CompareNoCase(screen->GetScreenId()) == 0 : m_CurrentScreen == nullptr)
            m_CurrentScreen = screen;
    }
    if (count == 0 || m_Screens.GetCount() == 0) {
        AddErrorMessage(u"No dashboard screens loaded.");
        return false;
    }
    // Reached when no loaded screen has the MainScreen id. The load can still succeed, with this
    // message pending and the first screen that is neither disabled nor hidden made current. As
    // there is no current screen yet, no transition starts, but the change notification goes out
    // while Load is still running.
    if (!m_CurrentScreen) {
        AddErrorMessage(u"Main screen not set.");
        SwitchToNextScreen(u"None", true);
    }
    double brightness = SkinSetInternalVariables::kDefaultBrightness;
    m_MainIni.GetDouble(u"Brightness", brightness, section);
    m_InternalVariables.SetBrightness(brightness);
    return true;
}

// Joins the lines of an entry into text. Only a read error returns false; it also drops the part
// already read and, passed on by LoadDescriptions, makes Load fail.
bool SkinSet::ReadDescription(const PChar* entryName, PByteString& text)
{
    text.Clear();
    // An oversized description is left out like a missing one: the skin set
    // works without it.
    std::unique_ptr<PFile> file(OpenCappedEntry(entryName, kDescriptionByteLimit));
    if (!file)
        return true;
    PByteString line;
    for (;;) {
        uint32_t result = file->ReadLine(line);
        if (result == PFILE_ERR_EOF)
            return true;
        if (result != PFILE_OK) {
            text.Clear();
            return false;
        }
        text.Append(line);
    }
}

bool SkinSet::LoadDescriptions()
{
    return ReadDescription(u"short_description.txt", m_ShortDescription) &&
           ReadDescription(u"long_description.txt", m_LongDescription) && ReadDescription(u"tags.txt", m_Tags);
}

// The list holds untyped pointers, so each is cast back to its real type for its destructor to
// run. Pointers to these screens kept elsewhere are the caller's to clear.
void SkinSet::DeleteScreens()
{
    for (uint32_t i = 0; i < m_Screens.GetCount(); ++i)
        delete static_cast<SkinSetScreen*>(m_Screens.GetPtr(i));
    m_Screens.RemoveAll();
}

void SkinSet::Unload()
{
    // The press and the transition point into the screens about to go.
    m_TouchTracker.Reset();
    m_Animator.Reset();
    ReleaseArchive();
    m_Loaded = false;
    m_MainIni.Clear();
    m_MainIniEntry.Clear();
    m_MainSection.Clear();
    m_ShortDescription.Clear();
    m_LongDescription.Clear();
    m_Tags.Clear();
    // These two only borrow screens from m_Screens, so they are cleared here and the deleting is
    // left to DeleteScreens.
    m_CurrentScreen = nullptr;
    m_PreviousScreen = nullptr;
    DeleteScreens();
    m_Prerender = true;
    m_LastWidth = -1;
    m_LastHeight = -1;
    delete m_ErrorScreen;
    m_ErrorScreen = nullptr;
    m_ErrorMessages.RemoveAll();
    delete m_Background;
    m_Background = nullptr;
    delete m_Foreground;
    m_Foreground = nullptr;
    m_InternalVariables.Reset();
    m_UserValues.Clear();
}

// ---- drawing ----

void SkinSet::SetRenderMode(uint32_t mode)
{
    // While a message is pending, every request ends in error mode, so that mode cannot be left
    // before the list is empty.
    if (HasErrorMessages())
        mode = SKINSET_MODE_ERROR;
    if (mode == m_RenderMode)
        return;
    m_RenderMode = mode;
    m_RenderChanged = true;
}

// Fills the array from bottom to top and returns how many entries are valid. Drawing walks it
// forwards, input backwards, so the screen drawn last gets touches and keys first.
uint32_t SkinSet::ShownScreens(SkinSetScreen* screens[3]) const
{
    uint32_t count = 0;
    if (HasBackground())
        screens[count++] = m_Background;
    if (m_CurrentScreen)
        screens[count++] = m_CurrentScreen;
    if (HasForeground())
        screens[count++] = m_Foreground;
    return count;
}

void SkinSet::Render(cairo_t* context, int32_t width, int32_t height)
{
    // Runs on the first render after a load and again whenever the size changes. These draws go to
    // the same context, before the screens that are really to be shown.
    if (m_Prerender || width != m_LastWidth || height != m_LastHeight) {
        // Fills the dashboards' layer caches so that a later switch shows a
        // screen without a slow first draw.
        for (uint32_t i = 0; i < m_Screens.GetCount(); ++i) {
            SkinSetScreen* screen = GetScreen(i);
            if (!screen->IsPrerenderingDisabled())
                screen->Render(context, width, height);
        }
        m_Prerender = false;
        m_LastWidth = width;
        m_LastHeight = height;
    }
    // Cleared before the drawing, not after it, so that a mode change made further down sets it
    // again and NeedsRedraw asks for another frame.
    m_RenderChanged = false;
    switch (m_RenderMode) {
    case SKINSET_MODE_NORMAL: {
        SkinSetScreen* screens[3];
        uint32_t count = ShownScreens(screens);
        for (uint32_t i = 0; i < count; ++i)
            screens[i]->Render(context, width, height);
        break;
    }
    case SKINSET_MODE_TRANSITION:
        if (HasBackground())
            m_Background->Render(context, width, height);
        m_Animator.Render(context, width, height);
        if (HasForeground())
            m_Foreground->Render(context, width, height);
        // The finished transition has been drawn in this frame; the mode change makes the next one
        // draw the current screen directly.
        if (m_Animator.IsFinished())
            SetRenderMode(SKINSET_MODE_NORMAL);
        break;
    case SKINSET_MODE_ERROR:
        if (m_ErrorScreen) {
            // After the last message is dismissed, this frame still draws the error screen with
            // its old text, and the check below then returns to normal mode for the next one.
            if (HasErrorMessages())
                ZephSetObjectText(m_ErrorScreen->GetDashboard(), kErrorTextId, GetLastErrorMessage());
            m_ErrorScreen->Render(context, width, height);
        }
        if (!HasErrorMessages())
            SetRenderMode(SKINSET_MODE_NORMAL);
        break;
    default:
        break;
    }
    // Catches messages added since the last mode change, including those added while drawing. The
    // error screen appears with the next render.
    if (HasErrorMessages())
        SetRenderMode(SKINSET_MODE_ERROR);
    double brightness = m_InternalVariables.GetBrightness();
    // Dims by painting black over the finished frame: brightness 75 gives an alpha of 0.25, and 0
    // covers it fully. At 100, or outside the range, nothing is painted.
    if (brightness >= 0.0 && brightness < 100.0) {
        cairo_save(context);
        cairo_set_source_rgba(context, 0.0, 0.0, 0.0, (100.0 - brightness) * 0.01);
        cairo_paint(context);
        cairo_restore(context);
    }
}

void SkinSet::RefreshValues()
{
    // Values stand still during a transition and behind the error screen.
    if (m_RenderMode != SKINSET_MODE_NORMAL)
        return;
    SkinSetScreen* screens[3];
    uint32_t count = ShownScreens(screens);
    for (uint32_t i = 0; i < count; ++i)
        screens[i]->RefreshValues();
}

void SkinSet::ForgetValues()
{
    // Covers every screen of the set, shown or not, and a disabled background or foreground too.
    // The built-in error screen is left out.
    for (SkinSetScreen* screen : {m_Background, m_Foreground})
        if (screen)
            screen->ForgetValues();
    for (uint32_t i = 0; i < GetScreenCount(); ++i)
        GetScreen(i)->ForgetValues();
}

bool SkinSet::NeedsRedraw()
{
    // A transition needs a new frame each time, whatever the dashboards report. Otherwise only the
    // shown screens are asked, so a change on a hidden one causes no redraw.
    if (m_RenderChanged || m_RenderMode == SKINSET_MODE_TRANSITION)
        return true;
    SkinSetScreen* screens[3];
    uint32_t count = ShownScreens(screens);
    for (uint32_t i = 0; i < count; ++i) {
        if (ZephIsModified(screens[i]->GetDashboard()))
            return true;
    }
    return false;
}

void SkinSet::GetNeededValueNames(PArrayString& names)
{
    // The names cover only the screens shown now, so the list is out of date after a switch.
    names.RemoveAll();
    SkinSetScreen* screens[3];
    uint32_t count = ShownScreens(screens);
    for (uint32_t i = 0; i < count; ++i)
        names.Append(ZephGetValueNames(screens[i]->GetDashboard(), false));
}

// ---- input ----

bool SkinSet::HandleTouch(uint32_t type, int32_t width, int32_t height, int32_t x, int32_t y)
{
    switch (m_RenderMode) {
    case SKINSET_MODE_NORMAL: {
        SkinSetScreen* screens[3];
        uint32_t count = ShownScreens(screens);
        // The topmost screen first.
        for (uint32_t i = count; i-- > 0;) {
            if (m_TouchTracker.HandleEvent(screens[i], type, width, height, x, y))
                return true;
        }
        return false;
    }
    case SKINSET_MODE_ERROR:
        // The error screen is modal: the touch counts as handled even if it hits nothing. During a
        // transition, by contrast, touches are refused.
        m_TouchTracker.HandleEvent(m_ErrorScreen, type, width, height, x, y);
        return true;
    default:
        return false;
    }
}

bool SkinSet::HandleHotKey(uint32_t code)
{
    SkinSetScreen* screens[3];
    uint32_t count = 0;
    if (m_RenderMode == SKINSET_MODE_NORMAL) {
        // The topmost screen first.
        SkinSetScreen* shown[3];
        uint32_t shownCount = ShownScreens(shown);
        for (uint32_t i = shownCount; i-- > 0;)
            screens[count++] = shown[i];
    } else if (m_RenderMode == SKINSET_MODE_ERROR) {
        if (m_ErrorScreen)
            screens[count++] = m_ErrorScreen;
    } else {
        return false;
    }
    // The first object with a matching key wins, so a foreground object takes a key from one on
    // the current screen or background.
    for (uint32_t s = 0; s < count; ++s) {
        for (uint32_t i = 0; i < screens[s]->GetObjectCount(); ++i) {
            SkinSetObject* object = screens[s]->GetObject(i);
            // Zero means that the object has no hot key, so a code of 0 matches nothing.
            if (object->GetHotKey() != 0 && object->GetHotKey() == code) {
                object->OnHotKey();
                return true;
            }
        }
    }
    // In error mode an unmatched key still counts as handled, which keeps it from acting on
    // anything behind the error screen.
    return m_RenderMode == SKINSET_MODE_ERROR;
}

void SkinSet::CancelTouch()
{
    // The range test depends on the numeric order of the mode constants; a new mode has to be
    // placed with that in mind.
    if (m_RenderMode >= SKINSET_MODE_NORMAL && m_RenderMode <= SKINSET_MODE_ERROR)
        m_TouchTracker.Cancel();
}

// ---- switching ----

void SkinSet::StartTransition(SkinSetScreen* from, SkinSetScreen* to, const PString& name)
{
    int32_t kind = LookupTransitionKind(name);
    // An unknown name does not stop the switch. The pending message turns the SetRenderMode call
    // below into error mode, and once it is dismissed normal mode shows the target without an
    // animation.
    if (kind == PSCREEN_TRANSITION_UNKNOWN)
        AddErrorMessage(PString::FromFormat(u"Unknown animation type: %s", name.GetText()));
    m_Animator.Start(kind, kTransitionDurationMs, from, to);
    SetRenderMode(SKINSET_MODE_TRANSITION);
}

void SkinSet::SwitchToScreen(SkinSetScreen* target, const PString& transition)
{
    if (!target)
        return;
    if (target->IsDisabled()) {
        AddErrorMessage(PString::FromFormat(u"Error: can't switch to disabled dashboard screen.\nScreen: %s",
                                            target->GetScreenId().GetText()));
        return;
    }
    // Has to run while m_CurrentScreen is still the old screen, since the animator needs both
    // ends. Without a current screen the target simply appears.
    if (m_CurrentScreen)
        StartTransition(m_CurrentScreen, target, transition);
    m_PreviousScreen = m_CurrentScreen;
    m_CurrentScreen = target;
    // Sent last, so that a callback asking for the current screen already gets the new one.
    Notify(SKINSET_NOTIFY_SCREEN_CHANGED, PVariant(0u));
}

// True means that the id was found, not that the switch took place: a disabled screen also gives
// true, along with an error message. Only listed screens are searched, so the background and
// foreground cannot become current.
bool SkinSet::SwitchToScreenById(const PString& id, const PString& transition)
{
    for (uint32_t i = 0; i < m_Screens.GetCount(); ++i) {
        SkinSetScreen* screen = GetScreen(i);
        if (screen->GetScreenId().CompareNoCase(id) == 0) {
            SwitchToScreen(screen, transition);
            return true;
        }
    }
    return false;
}

bool SkinSet::SwitchToNextScreen(const PString& transition, bool wrap)
{
    return SwitchToNeighbour(transition, wrap, 1);
}

bool SkinSet::SwitchToPreviousScreen(const PString& transition, bool wrap)
{
    return SwitchToNeighbour(transition, wrap, -1);
}

bool SkinSet::SwitchToNeighbour(const PString& transition, bool wrap, int32_t step)
{
    int32_t count = static_cast<int32_t>(m_Screens.GetCount());
    int32_t current = -1;
    for (int32_t i = 0; i < count && current < 0; ++i) {
        if (GetScreen(i) == m_CurrentScreen)
            current = i;
    }
    // Without a current screen the whole list is searched from the end the
    // step leaves; with one, up to the list's end or, wrapping, round to
    // just before it.
    int32_t start = current >= 0 ? current : (step > 0 ? -1 : count);
    // The number of screens to try. With 4 screens and the second one current (index 1), a step
    // forwards tries 2 without wrapping and 3 with it; a step backwards without wrapping tries 1.
    // An empty list gives 0, so the modulo below never divides by zero.
    int32_t span = current < 0 ? count : wrap ? count - 1 : step > 0 ? count - 1 - current : current;
    for (int32_t n = 1; n <= span; ++n) {
        // Adding count keeps the index from going negative, as % keeps the sign in C++. From index
        // 0 of 4, one step back gives -1, then 3. Without a current screen, start is -1 or 4, and
        // the first step lands on 0 or 3.
        SkinSetScreen* screen = GetScreen(static_cast<uint32_t>(((start + step * n) % count + count) % count));
        if (!screen->IsDisabled() && !screen->IsHidden()) {
            SwitchToScreen(screen, transition);
            return true;
        }
    }
    return false;
}

// ---- errors, notifications, screens ----

void SkinSet::AddErrorMessage(const PString& text)
{
    // Messages pile up and are shown newest first; each dismissal uncovers the one before. The
    // render mode does not change here but in the next SetRenderMode or Render.
    m_ErrorMessages.Add(text);
}

void SkinSet::DismissErrorMessage()
{
    if (!m_ErrorMessages.IsEmpty())
        m_ErrorMessages.RemoveLast();
}

PString SkinSet::GetLastErrorMessage() const
{
    return m_ErrorMessages.IsEmpty() ? PString() : m_ErrorMessages.GetLast();
}

void SkinSet::Notify(uint32_t code, const PVariant& target, const PVariant& value)
{
    if (m_NotifyCallback)
        m_NotifyCallback(code, target, value);
}

SkinSetScreen* SkinSet::GetScreen(uint32_t index) const
{
    // Null for an index past the end.
    return index < m_Screens.GetCount() ? static_cast<SkinSetScreen*>(m_Screens.GetPtr(index)) : nullptr;
}

// Looks at the background and foreground before the list, so they win if ids are shared. While
// disabled, they are not found.
SkinSetScreen* SkinSet::FindScreen(const PString& id) const
{
    if (HasBackground() && m_Background->GetScreenId().CompareNoCase(id) == 0)
        return m_Background;
    if (HasForeground() && m_Foreground->GetScreenId().CompareNoCase(id) == 0)
        return m_Foreground;
    for (uint32_t i = 0; i < m_Screens.GetCount(); ++i) {
        if (GetScreen(i)->GetScreenId().CompareNoCase(id) == 0)
            return GetScreen(i);
    }
    return nullptr;
}

bool SkinSet::HasBackground() const
{
    // A disabled background counts as absent though it stays loaded. This is asked anew at each
    // use, so disabling it takes effect with the next frame or touch.
    return m_Background && !m_Background->IsDisabled();
}

bool SkinSet::HasForeground() const
{
    return m_Foreground && !m_Foreground->IsDisabled();
}

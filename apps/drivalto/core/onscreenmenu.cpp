/*
 * Fills the list with the entries that suit the current view and logging state, and turns a chosen
 * entry into a controller command. Each paint compares the view and size of the last build with
 * the current ones and rebuilds the list when they differ. Pointer input goes straight to the
 * list, and a release is followed by a look at whether it left an item chosen. The chosen code is
 * then carried out and the menu hidden. The built marks and the reset counter are the state shared
 * with other threads.
 */
#include "core/onscreenmenu.h"

#include "core/appcontroller.h"
#include "core/apptranslate.h"
#include "pgraphics/pgbuttonface.h"

// The controller is kept as a plain pointer and not owned. Painting and commands dereference it
// without a check, so it must not be null and must outlive the menu.
OnScreenMenu::OnScreenMenu(AppController* controller) : m_Controller(controller) {}

// Entries come in display order: logging, then the view's own, then the two fixed ones. A state or
// view without a case adds nothing, so the result has at least two entries. Monitoring with
// recorded frames on the skid pad gives 3 + 1 + 2 = 6.
std::vector<OnScreenMenuEntry> OnScreenMenu::CollectEntries(uint32_t loggingState, bool logHasFrames, uint32_t view)
{
    std::vector<OnScreenMenuEntry> entries;
    auto add = [&entries](const PChar* text, uint32_t code) {
        OnScreenMenuEntry entry;
        entry.text = AppTranslate(text);
        entry.code = code;
        entries.push_back(entry);
    };
    switch (loggingState) {
    case APP_LOGGING_MONITORING:
        add(u"Start Data Logging", ONSCREENMENU_START_LOGGING);
        if (logHasFrames)
            add(u"Replay Data Log", ONSCREENMENU_REPLAY_LOG);
        add(u"Log File Management", ONSCREENMENU_LOG_FILE_MANAGEMENT);
        break;
    case APP_LOGGING_RECORDING:
        add(u"Stop Data Logging", ONSCREENMENU_STOP_LOGGING);
        add(u"Log File Management", ONSCREENMENU_LOG_FILE_MANAGEMENT);
        break;
    case APP_LOGGING_PLAYBACK:
        add(u"Stop Data Playback", ONSCREENMENU_STOP_PLAYBACK);
        add(u"Log File Management", ONSCREENMENU_LOG_FILE_MANAGEMENT);
        break;
    default:
        break;
    }
    switch (view) {
    case APP_VIEW_SKID_PAD:
        add(u"Reset Skid Pad", ONSCREENMENU_RESET_SKID_PAD);
        break;
    case APP_VIEW_RACE_TRACK:
        add(u"Reset Race Track", ONSCREENMENU_RESET_RACE_TRACK);
        break;
    case APP_VIEW_INCLINOMETER:
        add(u"Toggle View", ONSCREENMENU_TOGGLE_VIEW);
        break;
    default:
        break;
    }
    add(u"Main Menu", ONSCREENMENU_MAIN_MENU);
    add(u"Cancel", ONSCREENMENU_CANCEL);
    return entries;
}

void OnScreenMenu::Build(int32_t width, int32_t height)
{
    // Taken before the view and logging state are read. Taken later, a reset arriving between
    // those reads and this copy would go unnoticed, and entries from the old state would be marked
    // as current.
    uint32_t resets = m_Resets;
    uint32_t view = m_Controller->GetCurrentView();
    AppCore& core = m_Controller->GetCore();
    // Black at half opacity: the view stays visible beneath.
    m_List.SetBackgroundColour(PGColor(0, 0, 0, 128));
    m_List.HideLabels();
    m_List.RemoveAllItems();
    std::vector<OnScreenMenuEntry> entries =
        CollectEntries(core.GetLoggingState(), core.GetDataLog().GetFrameCount() != 0, view);
    // Text buttons of a 3 : 1 shape, as large as all of them fit on one
    // page, with no page buttons and no labels.
    m_List.SetLayout(static_cast<uint32_t>(entries.size()), width, height, 30, 10, 3, 3, 0, 0, 0, 0, 0);
    // Read back because SetLayout scales the 30 x 10 base: at twice the base size the faces must
    // be drawn at 60 x 20. Drawing them at the base size would leave pictures smaller than their
    // cells.
    int32_t itemWidth = m_List.GetItemWidth(), itemHeight = m_List.GetItemHeight();
    // The frames are drawn once; each entry writes its text over copies.
    PGImage normalFrame, pressedFrame;
    PGRenderButtonFace(itemWidth, itemHeight, PString(), normalFrame, 0);
    PGRenderButtonFace(itemWidth, itemHeight, PString(), pressedFrame, PGBUTTON_HIGHLIGHTED);
    for (const OnScreenMenuEntry& entry : entries) {
        PGImage normal(normalFrame), pressed(pressedFrame);
        PGRenderButtonFace(itemWidth, itemHeight, entry.text, normal, PGBUTTON_KEEP_PIXELS | PGBUTTON_NO_FRAME);
        PGRenderButtonFace(itemWidth, itemHeight, entry.text, pressed,
                           PGBUTTON_KEEP_PIXELS | PGBUTTON_NO_FRAME | PGBUTTON_HIGHLIGHTED);
        m_List.AddItem(normal, pressed, entry.text, entry.code);
    }
    if (resets == m_Resets)
        SetBuiltFor(static_cast<int32_t>(view), width, height);
}

// The only place that builds, so a view or size change needs no notice from outside. The save and
// restore keep the list's changes to the drawing state away from the caller.
void OnScreenMenu::Render(cairo_t* context, int32_t width, int32_t height)
{
    if (!IsBuiltFor(static_cast<int32_t>(m_Controller->GetCurrentView()), width, height))
        Build(width, height);
    cairo_save(context);
    m_List.Render(context, width, height);
    cairo_restore(context);
}

void OnScreenMenu::OnPointerDown(int32_t width, int32_t height, int32_t x, int32_t y)
{
    m_List.OnPointerDown(width, height, x, y);
}

void OnScreenMenu::OnPointerMove(int32_t width, int32_t height, int32_t x, int32_t y)
{
    m_List.OnPointerMove(width, height, x, y);
}

// The list must see the release first, since that is what sets the choice ExecuteChoice reads.
void OnScreenMenu::OnPointerUp(int32_t width, int32_t height, int32_t x, int32_t y)
{
    m_List.OnPointerUp(width, height, x, y);
    ExecuteChoice();
}

void OnScreenMenu::CancelPointer()
{
    m_List.CancelPointer();
}

// True for a list with changes or after a Reset, which sets the built view to -1. A new view or
// panel size is not noticed here but in Render.
bool OnScreenMenu::NeedsRedraw() const
{
    return m_List.IsDirty() || m_BuiltView == -1;
}

void OnScreenMenu::ExecuteChoice()
{
    // This test also guards the cast below: the code is -1 when nothing is chosen, which would
    // become a large unsigned number. A chosen extra button does not count as an item.
    if (!m_List.IsItemChosen())
        return;
    uint32_t code = static_cast<uint32_t>(m_List.GetChosenCode());
    // Cleared first: the log-file manager runs a modal loop that may paint
    // and route input again.
    m_List.ClearChoice();
    ExecuteCommand(code);
}

// Commands that break out of the switch share the ending that shows the current view again and
// hides the menu. Cancel has no case of its own: it takes the default branch and does just that
// ending, as an unknown code would.
void OnScreenMenu::ExecuteCommand(uint32_t code)
{
    AppController& controller = *m_Controller;
    switch (code) {
    case ONSCREENMENU_START_LOGGING:
        controller.GetCore().LoggingSetState(APP_LOGGING_RECORDING);
        break;
    // Recording and playback both end in the monitoring state, so one call serves both entries.
    case ONSCREENMENU_STOP_LOGGING:
    case ONSCREENMENU_STOP_PLAYBACK:
        controller.GetCore().LoggingSetState(APP_LOGGING_MONITORING);
        break;
    case ONSCREENMENU_REPLAY_LOG:
        controller.GetCore().LoggingSetState(APP_LOGGING_PLAYBACK);
        break;
    case ONSCREENMENU_LOG_FILE_MANAGEMENT:
        // The hook is optional. Without it the entry only closes the menu.
        if (controller.GetWindowHooks().ShowLogFileManager)
            controller.GetWindowHooks().ShowLogFileManager();
        break;
    case ONSCREENMENU_MAIN_MENU:
        controller.SetView(APP_VIEW_MAIN_MENU);
        controller.HideOnScreenMenu();
        // Returns early because the view has already been set and the menu hidden here.
        return;
    case ONSCREENMENU_TOGGLE_VIEW: {
        InclinometerView& view = controller.GetInclinometerView();
        // Mode 1 goes to 0 and every other mode goes to 1.
        view.SetMode(view.GetMode() == 1 ? 0 : 1);
        break;
    }
    case ONSCREENMENU_RESET_SKID_PAD:
        controller.GetSkidPadView().Reset();
        break;
    case ONSCREENMENU_RESET_RACE_TRACK:
        controller.GetRaceTrackView().Reset();
        break;
    case ONSCREENMENU_RESET_ORIENTATION:
        controller.ResetOrientation();
        break;
    default:
        break;
    }
    controller.SetView(controller.GetCurrentView());
    // SetView refuses the window views while the vehicle moves; the menu
    // closes all the same.
    controller.HideOnScreenMenu();
}

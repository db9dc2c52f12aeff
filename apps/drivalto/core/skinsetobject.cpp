/*
 * Turns touches and hot keys into the actions that INI sections describe. Load ties an object to
 * its section and screen; the touch tracker then catches an object and calls Press, Drag, Click
 * and Release on it. Click, OnHotKey and Drag go through ExecuteGuarded, which blocks re-entry, to
 * ExecuteAction, which changes a dashboard, the shared values or the shown screen, or sends a
 * notification. Failures go to the error stack, inner ones before outer ones, so the error screen
 * shows the outermost first.
 */
#include "core/skinsetobject.h"

#include "core/skinset.h"
#include "core/skinsetscreen.h"
#include "foundation/pinifile.h"
#include "zephra/zephlibrary.h"

namespace {

// Key names in code order: code = index + 1.
const PChar* const kKeyNames[] = {
    u"A",   u"B",      u"C",   u"D",    u"E",   u"F",    u"G",    u"H",     u"I",     u"J",    u"K",   u"L",
    u"M",   u"N",      u"O",   u"P",    u"Q",   u"R",    u"S",    u"T",     u"U",     u"V",    u"W",   u"X",
    u"Y",   u"Z",      u"0",   u"1",    u"2",   u"3",    u"4",    u"5",     u"6",     u"7",    u"8",   u"9",
    u"F1",  u"F2",     u"F3",  u"F4",   u"F5",  u"F6",   u"F7",   u"F8",    u"F9",    u"F10",  u"F11", u"F12",
    u"Del", u"BackSp", u"Ins", u"Home", u"End", u"PgUp", u"PgDn", u"Left",  u"Right", u"Up",   u"Down",
    u"Space", u"Tab",  u"Esc", u"Enter", u"+",  u"-",    u"*",    u"/",     u"\\",
};
// The position in the table is the code, so inserting or reordering names would change existing
// codes: "A" is 1, "0" is 27, "F1" is 37 and "\" is 68.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == 68, "68 key names");

uint32_t ModifierBit(const PString& name)
{
    if (name.CompareNoCase(u"Ctrl") == 0)
        return SKINSET_HOTKEY_CTRL;
    if (name.CompareNoCase(u"Alt") == 0)
        return SKINSET_HOTKEY_ALT;
    if (name.CompareNoCase(u"Shift") == 0)
        return SKINSET_HOTKEY_SHIFT;
    return 0;
}

struct ValueTypeName {
    const PChar* name;
    ZephValueType type;
};

const ValueTypeName kValueTypes[] = {
    {u"Name (String)", ZEPH_VALUE_NAME_STRING},
    {u"Unit (String)", ZEPH_VALUE_UNIT_STRING},
    {u"Value (String)", ZEPH_VALUE_VALUE_STRING},
    {u"Value (Number)", ZEPH_VALUE_VALUE_NUMBER},
    {u"Value Min (Number)", ZEPH_VALUE_MIN_NUMBER},
    {u"Value Max (Number)", ZEPH_VALUE_MAX_NUMBER},
    {u"Value Average (Number)", ZEPH_VALUE_AVERAGE_NUMBER},
    {u"Unit/Format Setting (String)", ZEPH_VALUE_UNIT_FORMAT_STRING},
    {u"User-Defined Value (Number)", ZEPH_VALUE_USER_NUMBER},
    {u"User-Defined Value (String)", ZEPH_VALUE_USER_STRING},
};

const PChar kNextScreen[] = u"$SPECIAL_TARGET_NEXT_SCREEN$";
const PChar kPreviousScreen[] = u"$SPECIAL_TARGET_PREVIOUS_SCREEN$";

bool Is(const PString& text, const PChar* name)
{
    return text.CompareNoCase(name) == 0;
}

}  // namespace

// Peels modifiers off the front until a key name is left, then adds its code to their bits:
// "Ctrl+Shift+F5" gives both bits plus 41. Empty text, an unknown name or a missing key, as in
// "Ctrl+", gives 0.
uint32_t ParseHotKey(const PString& text)
{
    uint32_t modifiers = 0;
    PString rest = text;
    PString key;
    while (!rest.IsEmpty()) {
        // A lone plus sign is the key itself, not a separator. "Ctrl++" first loses "Ctrl" and one
        // plus; the "+" left over ends the loop and becomes code 64. Without the first test it
        // would be split again and rejected.
        if (rest == u"+" || rest.FindChar(u'+') < 0) {
            key = rest;
            break;
        }
        uint32_t bit = ModifierBit(rest.TextBeforeChar(u'+'));
        if (bit == 0)
            return 0;
        modifiers |= bit;
        rest = rest.TextAfterChar(u'+');
    }
    for (uint32_t i = 0; i < sizeof(kKeyNames) / sizeof(kKeyNames[0]); ++i) {
        // Codes reach 68 and so use the low seven bits; the sum stays unambiguous as long as the
        // modifier bits lie above those.
        if (key.CompareNoCase(kKeyNames[i]) == 0)
            return modifiers + i + 1;
    }
    return 0;
}

// ---- SkinSetObject ----

void SkinSetObject::Clear()
{
    m_SkinSet = nullptr;
    m_Screen = nullptr;
    m_Ini = nullptr;
    m_Section.Clear();
    m_ObjectId.Clear();
    m_Type = SKINSET_OBJECT_UNKNOWN;
    m_HotKey = 0;
    m_Executing = false;
}

// Reads the INI on each call, so the INI file must outlive the object's use. Needs a prior Load,
// since Clear leaves m_Ini null.
PString SkinSetObject::GetKey(const PChar* key) const
{
    return m_Ini->GetString(key, m_Section.GetText());
}

const PString& SkinSetObject::ScreenId() const
{
    return m_Screen->GetScreenId();
}

// A missing ObjectId is the one failure that returns false. After an unknown type or an id that
// the dashboard lacks, loading goes on with a message. An object of unknown type then ignores
// clicks, hot keys and drags, but an action list can still run it.
bool SkinSetObject::Load(SkinSet* skinSet, PIniFile* ini, const PString& section, SkinSetScreen* screen)
{
    Clear();
    m_SkinSet = skinSet;
    m_Ini = ini;
    m_Screen = screen;
    m_Section = section;
    if (!ini->GetStringIfExists(u"ObjectId", m_ObjectId, section.GetText())) {
        skinSet->AddErrorMessage(PString::FromFormat(u"%s not specified in section: %s.\nScreen: %s", u"ObjectId",
                                                     section.GetText(), ScreenId().GetText()));
        return false;
    }
    PString type = GetKey(u"ObjectType");
    if (Is(type, u"None")) {
        m_Type = SKINSET_OBJECT_NONE;
    } else if (Is(type, u"Button")) {
        m_Type = SKINSET_OBJECT_BUTTON;
    } else if (Is(type, u"Slider")) {
        m_Type = SKINSET_OBJECT_SLIDER;
    } else {
        skinSet->AddErrorMessage(PString::FromFormat(u"Unknown object type.\nScreen: %s Object: %s",
                                                     ScreenId().GetText(), m_ObjectId.GetText()));
    }
    // Objects of type None need no dashboard element, as they act by hot key or from an action
    // list. An unknown type is checked too, so one section can add two messages.
    if (m_Type != SKINSET_OBJECT_NONE && !ZephHasObject(screen->GetDashboard(), m_ObjectId)) {
        skinSet->AddErrorMessage(PString::FromFormat(u"Object does not exist in dashboard.\nScreen: %s Object: %s",
                                                     ScreenId().GetText(), m_ObjectId.GetText()));
    }
    m_HotKey = ParseHotKey(GetKey(u"HotKey"));
    return true;
}

bool SkinSetObject::HitTest(int32_t width, int32_t height, int32_t x, int32_t y)
{
    return ZephHitTestById(m_Screen->GetDashboard(), width, height, x, y, m_ObjectId);
}

// True also covers having nothing to change: other object types, and elements that are not state
// trackers, are left alone. Press and Release ignore the result, so a failure shows up just as a
// message.
bool SkinSetObject::SetPressedLook(bool pressed)
{
    if (m_Type != SKINSET_OBJECT_BUTTON && m_Type != SKINSET_OBJECT_SLIDER)
        return true;
    Zephboard* dashboard = m_Screen->GetDashboard();
    if (!ZephIsStateTracker(dashboard, m_ObjectId))
        return true;
    if (ZephSetObjectState(dashboard, m_ObjectId, pressed ? u"Depressed" : u"NotDepressed") != 0)
        return true;
    m_SkinSet->AddErrorMessage(PString::FromFormat(pressed ? u"Failed to set object state to depressed.\nScreen: %s "
                                                             u"Object: %s"
                                                           : u"Failed to set object state to not depressed.\nScreen: "
                                                             u"%s Object: %s",
                                                   ScreenId().GetText(), m_ObjectId.GetText()));
    return false;
}

void SkinSetObject::Press()
{
    SetPressedLook(true);
}

void SkinSetObject::Release()
{
    SetPressedLook(false);
}

void SkinSetObject::Click()
{
    if (m_Type == SKINSET_OBJECT_BUTTON)
        ExecuteGuarded();
}

// Type None is accepted here though not in Click, so it works by key but not by touch. A slider
// does nothing in either; its work is done in Drag.
void SkinSetObject::OnHotKey()
{
    if (m_Type == SKINSET_OBJECT_NONE || m_Type == SKINSET_OBJECT_BUTTON)
        ExecuteGuarded();
}

// Runs on each move of a touch that began on the slider: the needle value at the touch point goes
// into the mapped variable, then the object's own action runs. A press without a move changes no
// value.
void SkinSetObject::Drag(int32_t x, int32_t y, int32_t, int32_t, int32_t width, int32_t height)
{
    if (m_Type != SKINSET_OBJECT_SLIDER)
        return;
    PString needleId = GetKey(u"NeedleId");
    PString mappingType = GetKey(u"MappingType");
    PString mappingTarget = GetKey(u"MappingTarget");
    double value = ZephNeedleValueAtPoint(m_Screen->GetDashboard(), width, height, x, y, needleId, true);
    // This branch needs no refresh of its own, since SetNumber does it for the brightness and
    // ignores other names. An unknown mapping type is reported, but the action below still runs.
    if (Is(mappingType, u"InternalVariable")) {
        m_SkinSet->GetInternalVariables().SetNumber(mappingTarget, value);
    } else if (Is(mappingType, u"UserDefinedValueNumber")) {
        m_SkinSet->GetUserValues().SetNumber(mappingTarget, value);
        m_SkinSet->RefreshValues();
    } else {
        m_SkinSet->AddErrorMessage(PString::FromFormat(u"Unknown mapping type.\nScreen: %s Object: %s",
                                                       ScreenId().GetText(), m_ObjectId.GetText()));
    }
    ExecuteGuarded();
}

// Stops action lists that lead back to a running object. If A lists B and B lists A, the second
// entry into A finds m_Executing set and fails; B then reports a failure, and so does A, which
// leaves three messages instead of endless recursion. The flag is per object, so different objects
// may nest.
bool SkinSetObject::ExecuteGuarded()
{
    if (m_Executing) {
        m_SkinSet->AddErrorMessage(PString::FromFormat(u"Recursive object action execution detected!\nScreen: %s "
                                                       u"Current Object: %s",
                                                       ScreenId().GetText(), m_ObjectId.GetText()));
        return false;
    }
    // The flag is cleared and the INI read after the action returns, so nothing the action
    // triggers may delete this object.
    m_Executing = true;
    bool result = ExecuteAction();
    m_Executing = false;
    if (result && m_Ini->GetBool(u"RefreshPidList", m_Section.GetText()))
        m_SkinSet->Notify(SKINSET_NOTIFY_REFRESH_PID_LIST, PVariant(0u));
    return result;
}

// Tests the action names in turn, and the first match returns. True means done or handed over: the
// notification callback returns nothing, so the outcome of a notified request is not known here.
bool SkinSetObject::ExecuteAction()
{
    PString action = GetKey(u"ObjectAction");
    PString target = GetKey(u"ActionTarget");
    PString value = GetKey(u"ActionValue");
    // A slider may have no action, as setting the mapped value can be its whole work. For other
    // types an empty action ends in the unknown-action message.
    if (action.IsEmpty() && m_Type == SKINSET_OBJECT_SLIDER)
        return true;

    SkinSet* set = m_SkinSet;
    Zephboard* dashboard = m_Screen->GetDashboard();
    const PChar* screenId = ScreenId().GetText();
    const PChar* objectId = m_ObjectId.GetText();
    // Most failures name the value, the screen, the object and the target.
    auto fail = [&](const PChar* format) {
        // The argument order is fixed, so a format given to fail needs its four %s as value,
        // screen, object, target; failNoValue takes the last three.
        set->AddErrorMessage(PString::FromFormat(format, value.GetText(), screenId, objectId, target.GetText()));
        return false;
    };
    auto failNoValue = [&](const PChar* format) {
        set->AddErrorMessage(PString::FromFormat(format, screenId, objectId, target.GetText()));
        return false;
    };

    if (Is(action, u"SwitchScreen")) {
        PString transition = GetKey(u"TransitionEffect");
        bool switched;
        // Both special targets wrap around the screen list. They give false when no other screen
        // qualifies, and that is reported below.
        if (Is(target, kNextScreen))
            switched = set->SwitchToNextScreen(transition, true);
        else if (Is(target, kPreviousScreen))
            switched = set->SwitchToPreviousScreen(transition, true);
        else
            switched = set->SwitchToScreenById(target, transition);
        if (!switched) {
            set->AddErrorMessage(PString::FromFormat(u"Failed to switch to screen: %s.\nScreen: %s Object: %s",
                                                     target.GetText(), screenId, objectId));
        }
        return switched;
    }
    if (Is(action, u"DismissErrorScreen")) {
        set->DismissErrorMessage();
        return true;
    }
    // The dashboard actions work on this object's own screen, even when an action list on another
    // screen started them.
    if (Is(action, u"SetState")) {
        return ZephSetObjectState(dashboard, target, value) != 0 ||
               fail(u"Failed to set object state to: %s.\nScreen: %s Object: %s Target: %s");
    }
    if (Is(action, u"CycleState")) {
        return ZephNextObjectState(dashboard, target) != 0 ||
               failNoValue(u"Failed to cycle object state.\nScreen: %s Object: %s Target: %s");
    }
    if (Is(action, u"SetLoggingMode")) {
        // The numbers match the targets of SKINSET_NOTIFY_SET_LOGGING_MODE; 0 marks an unknown
        // word and is not sent.
        uint32_t mode = Is(target, u"Monitoring") ? 1 : Is(target, u"Recording") ? 2 : Is(target, u"Playback") ? 3 : 0;
        if (mode == 0) {
            set->AddErrorMessage(PString::FromFormat(u"Unknown logging mode target: %s.\nScreen: %s Object: %s "
                                                     u"Action: %s",
                                                     target.GetText(), screenId, objectId, action.GetText()));
            return false;
        }
        set->Notify(SKINSET_NOTIFY_SET_LOGGING_MODE, PVariant(mode));
        return true;
    }
    if (Is(action, u"ResetLoggedValues")) {
        set->Notify(SKINSET_NOTIFY_RESET_LOGGED_VALUES, PVariant(0u));
        return true;
    }
    if (Is(action, u"ReadCodes")) {
        set->Notify(SKINSET_NOTIFY_READ_CODES, PVariant(0u));
        return true;
    }
    if (Is(action, u"ClearCodes")) {
        set->Notify(SKINSET_NOTIFY_CLEAR_CODES, PVariant(0u));
        return true;
    }
    if (Is(action, u"SetTextObjectString")) {
        return ZephSetObjectText(dashboard, target, value) ||
               fail(u"Failed to set text object string to: %s.\nScreen: %s Object: %s Target: %s");
    }
    if (Is(action, u"HideObject"))
        return ZephHideObject(dashboard, target) ||
               failNoValue(u"Failed to hide object.\nScreen: %s Object: %s Target: %s");
    if (Is(action, u"ShowObject"))
        return ZephShowObject(dashboard, target) ||
               failNoValue(u"Failed to show object.\nScreen: %s Object: %s Target: %s");
    if (Is(action, u"ToggleObjectVisibility")) {
        return ZephToggleObject(dashboard, target) ||
               failNoValue(u"Failed to toggle object visibility.\nScreen: %s Object: %s Target: %s");
    }
    if (Is(action, u"SetObjectPid")) {
        // A new value name changes what has to be polled, hence the notification, which is skipped
        // on failure.
        if (!ZephSetObjectValueName(dashboard, target, value))
            return fail(u"Failed to set object PID to: %s.\nScreen: %s Object: %s Target: %s");
        set->Notify(SKINSET_NOTIFY_REFRESH_PID_LIST, PVariant(0u));
        return true;
    }
    if (Is(action, u"SetObjectPidValue")) {
        return ZephApplyObjectValueExpression(dashboard, target, value) ||
               fail(u"Failed to set object PID value to: %s.\nScreen: %s Object: %s Target: %s");
    }
    if (Is(action, u"SetObjectPidValueType")) {
        // The whole text must match apart from case: "value max (number)" is found, while "Value
        // Max" falls through to the unknown-type message.
        for (const ValueTypeName& entry : kValueTypes) {
            if (Is(value, entry.name)) {
                return ZephSetObjectValueType(dashboard, target, entry.type) ||
                       fail(u"Failed to set object PID value type to: %s.\nScreen: %s Object: %s Target: %s");
            }
        }
        return fail(u"Unknown value type: %s.\nScreen: %s Object: %s Target: %s");
    }
    if (Is(action, u"SetObjectPidUnits")) {
        ZephUnitSystem units;
        if (Is(value, u"English"))
            units = ZEPH_UNITS_ENGLISH;
        else if (Is(value, u"Metric"))
            units = ZEPH_UNITS_METRIC;
        else
            return fail(u"Unknown unit type: %s.\nScreen: %s Object: %s Target: %s");
        return ZephSetObjectUnitSystem(dashboard, target, units) ||
               fail(u"Failed to set object PID units to: %s.\nScreen: %s Object: %s Target: %s");
    }
    if (Is(action, u"ExecuteMultipleObjectActions"))
        return ExecuteMultipleObjectActions(target, value);
    if (Is(action, u"ClearScriptPidStateDataValues") || Is(action, u"ClearPidStateDataValues")) {
        set->Notify(SKINSET_NOTIFY_CLEAR_PID_STATE_VALUES, PVariant(target), PVariant(value));
        return true;
    }
    if (Is(action, u"SetScriptPidStateDataValue") || Is(action, u"SetPidStateDataValue")) {
        set->Notify(SKINSET_NOTIFY_SET_PID_STATE_VALUE, PVariant(target), PVariant(value));
        return true;
    }
    bool number = Is(action, u"SetUserDefinedValueNumber");
    if (number || Is(action, u"SetUserDefinedValueString")) {
        if (target.IsEmpty()) {
            set->AddErrorMessage(PString::FromFormat(u"Empty action target: %s.\nScreen: %s Object: %s",
                                                     value.GetText(), screenId, objectId));
            return false;
        }
        if (number)
            set->GetUserValues().SetNumber(target, value.ToDouble());
        else
            set->GetUserValues().SetText(target, value);
        set->RefreshValues();
        return true;
    }
    set->AddErrorMessage(PString::FromFormat(u"Unknown object action.\nScreen: %s Object: %s Action: %s", screenId,
                                             objectId, action.GetText()));
    return false;
}

// Runs other objects' actions in list order, on the target screen or, with an empty target, on
// this object's own. One failure does not stop the rest, but makes the result false. An id listed
// twice runs twice.
bool SkinSetObject::ExecuteMultipleObjectActions(const PString& target, const PString& value)
{
    const PChar* screenId = ScreenId().GetText();
    const PChar* objectId = m_ObjectId.GetText();
    // Ids are taken as written between the commas: a blank is part of an id.
    PArrayString ids;
    PString rest = value;
    // Empty entries are dropped: "A,,B," gives A and B. A list of nothing but commas ends up empty
    // and is reported below.
    while (!rest.IsEmpty()) {
        int comma = rest.FindChar(u',');
        PString id = comma < 0 ? rest : rest.Left(comma);
        if (!id.IsEmpty())
            ids.Add(id);
        if (comma < 0)
            break;
        rest = rest.Mid(comma + 1, rest.GetLength() - comma - 1);
    }
    if (ids.IsEmpty()) {
        m_SkinSet->AddErrorMessage(PString::FromFormat(u"Object id list is empty.\nScreen: %s Object: %s Target "
                                                       u"Screen: %s",
                                                       screenId, objectId, target.GetText()));
        return false;
    }
    // Looked up once before the loop, so a listed action that switches screens does not redirect
    // the later ids.
    SkinSetScreen* screen = target.IsEmpty() ? m_Screen : m_SkinSet->FindScreen(target);
    if (!screen) {
        m_SkinSet->AddErrorMessage(PString::FromFormat(u"Failed to find target screen to execute object actions.\n"
                                                       u"Screen: %s Object: %s Target Screen: %s",
                                                       screenId, objectId, target.GetText()));
        return false;
    }
    bool all = true;
    for (uint32_t i = 0; i < ids.GetCount(); ++i) {
        const PString& id = ids.GetAt(i);
        SkinSetObject* object = screen->FindObject(id);
        if (!object) {
            m_SkinSet->AddErrorMessage(PString::FromFormat(u"Target object not found.\nScreen: %s Object: %s Target "
                                                           u"Screen: %s Target Object: %s",
                                                           screenId, objectId, target.GetText(), id.GetText()));
            all = false;
        } else if (object == this) {
            // ExecuteGuarded would refuse this too, as m_Executing is still set, but with the
            // general recursion message.
            m_SkinSet->AddErrorMessage(PString::FromFormat(u"Cannot execute self as part of multiple object action "
                                                           u"list.\nScreen: %s Object: %s Target Screen: %s Object Id "
                                                           u"List: %s",
                                                           screenId, objectId, target.GetText(), value.GetText()));
            all = false;
        } else if (!object->ExecuteGuarded()) {
            m_SkinSet->AddErrorMessage(PString::FromFormat(u"Failed to execute object action as part of multiple "
                                                           u"object action list.\nScreen: %s Object: %s Target "
                                                           u"Screen: %s Target Object: %s",
                                                           screenId, objectId, target.GetText(), id.GetText()));
            all = false;
        }
    }
    return all;
}

// ---- SkinSetTouchTracker ----

bool SkinSetTouchTracker::HandleEvent(SkinSetScreen* screen, uint32_t type, int32_t width, int32_t height, int32_t x,
                                      int32_t y)
{
    switch (type) {
    case SKINSET_TOUCH_PRESS:
        // Ends a press whose release did not arrive, so its object does not keep the depressed
        // look. This happens even when no screen is given.
        Cancel();
        if (!screen)
            return false;
        for (uint32_t i = 0; i < screen->GetObjectCount(); ++i) {
            SkinSetObject* object = screen->GetObject(i);
            // The first hit in list order takes the touch whatever its type, and later objects are
            // not asked.
            if (!object->HitTest(width, height, x, y))
                continue;
            m_PressX = x;
            m_PressY = y;
            m_Screen = screen;
            m_Object = object;
            m_Pressed = true;
            object->Press();
            return true;
        }
        return false;
    case SKINSET_TOUCH_RELEASE: {
        // Release and move count just for the screen where the press landed. For another screen
        // the answer is false and the press stays tracked.
        if (!m_Pressed || m_Screen != screen || !m_Object)
            return false;
        // A copy, so that Release still has its object if the click's action leads to Cancel,
        // which sets m_Object to null.
        SkinSetObject* object = m_Object;
        // Tested at the release point, so sliding off a button before letting go gives no click.
        // Release comes after the click, so a button keeps its pressed look while its action runs.
        if (object->HitTest(width, height, x, y))
            object->Click();
        object->Release();
        Reset();
        return true;
    }
    case SKINSET_TOUCH_MOVE:
        if (!m_Pressed || m_Screen != screen || !m_Object)
            return false;
        m_Object->Drag(x, y, m_PressX, m_PressY, width, height);
        return true;
    default:
        return false;
    }
}

// Ends a press without a click. The tracked object must still exist, so this has to run before its
// screen is deleted.
void SkinSetTouchTracker::Cancel()
{
    if (m_Pressed && m_Object)
        m_Object->Release();
    Reset();
}

// Forgets the press without restoring the object's look; Cancel and the release case call Release
// first.
void SkinSetTouchTracker::Reset()
{
    m_Pressed = false;
    m_PressX = 0;
    m_PressY = 0;
    m_Screen = nullptr;
    m_Object = nullptr;
}

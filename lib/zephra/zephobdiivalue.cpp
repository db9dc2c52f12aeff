/*
 * Keeps one bound value current for its owner and lets the property grid and XML edit and store
 * the binding. UpdateValue sends "ZEPHRA." names to the local clock and other names to the
 * dashboard, picking a text or a number call by value type. Fetched, clock and pushed values all
 * end in StoreNumber or StoreText, whose result tells whether what is held has changed. Numbers
 * may pass a smoothing filter on the way, and that filter is emptied whenever the host loses the
 * value. Editing or loading replaces only the settings, so the held value stays until the next
 * update or push.
 */
#include "zephra/zephobdiivalue.h"

#include <wx/intl.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/pnumber.h"
#include "foundation/ptime.h"
#include "foundation/ptinyxmlhelpers.h"
#include "foundation/wx/pstringwx.h"
#include "zephra/zephboard.h"
#include "zephra/zephchoicelist.h"
#include "zephra/zephclock.h"
#include "zephra/zephgrid.h"
#include "zephra/zephxml.h"

namespace {

// Wider than the clock table below: a name with this prefix that is no clock name is still kept
// from the host, and its updates change nothing.
const PChar kInternalPrefix[] = u"ZEPHRA.";

// The clock values, in the order the editor offers them.
enum ClockValue { CLOCK_HOUR12, CLOCK_HOUR24, CLOCK_MIN, CLOCK_SEC, CLOCK_MS, CLOCK_AMPM, CLOCK_CLOCK12, CLOCK_CLOCK24 };

// The position in this table is the ClockValue that UpdateInternalValue switches on, so both lists
// must keep the same order.
const PChar* const kClockNames[] = {
    u"ZEPHRA.TIME.HOUR12", u"ZEPHRA.TIME.HOUR24", u"ZEPHRA.TIME.MIN",     u"ZEPHRA.TIME.SEC",
    u"ZEPHRA.TIME.MS",     u"ZEPHRA.TIME.AMPM",   u"ZEPHRA.TIME.CLOCK12", u"ZEPHRA.TIME.CLOCK24",
};

// Offered in the grid only. These names lack the "ZEPHRA." prefix, so UpdateValue fetches them
// from the dashboard like a vehicle parameter.
const PChar* const kStateNames[] = {
    u"INTERNAL.IS_MONITORING", u"INTERNAL.IS_RECORDING", u"INTERNAL.IS_PLAYING",
    u"INTERNAL.IS_STOPPED",    u"INTERNAL.IS_CONNECTED",
};

// A type without a label shows, and an unknown text reads as, the first.
ZephChoiceList& TypeChoices()
{
    static ZephChoiceList list({{wxTRANSLATE("Name (String)"), ZEPH_VALUE_NAME_STRING},
                                {wxTRANSLATE("Unit (String)"), ZEPH_VALUE_UNIT_STRING},
                                {wxTRANSLATE("Value (String)"), ZEPH_VALUE_VALUE_STRING},
                                {wxTRANSLATE("Value (Number)"), ZEPH_VALUE_VALUE_NUMBER},
                                {wxTRANSLATE("Value Min (Number)"), ZEPH_VALUE_MIN_NUMBER},
                                {wxTRANSLATE("Value Max (Number)"), ZEPH_VALUE_MAX_NUMBER},
                                {wxTRANSLATE("Value Average (Number)"), ZEPH_VALUE_AVERAGE_NUMBER},
                                {wxTRANSLATE("PID Support Status (Number)"), ZEPH_VALUE_SUPPORT_STATUS_NUMBER},
                                {wxTRANSLATE("Unit/Format Setting (String)"), ZEPH_VALUE_UNIT_FORMAT_STRING},
                                {wxTRANSLATE("User-Defined Value (Number)"), ZEPH_VALUE_USER_NUMBER},
                                {wxTRANSLATE("User-Defined Value (String)"), ZEPH_VALUE_USER_STRING}},
                               ZEPH_VALUE_NAME_STRING);
    return list;
}

ZephChoiceList& UnitChoices()
{
    static ZephChoiceList list(
        {{wxTRANSLATE("Metric"), ZEPH_UNITS_METRIC}, {wxTRANSLATE("English"), ZEPH_UNITS_ENGLISH}}, ZEPH_UNITS_METRIC);
    return list;
}

// The clock value a name stands for (case ignored), or -1.
int ClockIndex(const PString& name)
{
    // The index found here doubles as the ClockValue, e.g. 3 for "ZEPHRA.TIME.SEC".
    for (int i = 0; i < static_cast<int>(sizeof kClockNames / sizeof kClockNames[0]); i++) {
        if (name.CompareNoCase(kClockNames[i]) == 0)
            return i;
    }
    return -1;
}

// A row name with the binding's index appended (none for -1).
wxString RowName(const wchar_t* name, int32_t index)
{
    // Filling and reading the grid both build their row names here, so two bindings can share one
    // grid: index 2 turns "Obdii_Pid" into "Obdii_Pid2".
    wxString result(name);
    if (index >= 0)
        result << index;
    return result;
}

}  // namespace

namespace {

// What a binding shows before its first value.
const PChar* const kFirstText = u"DATA";

// The kinds of number the host keeps per parameter, which it may not have.
bool IsLiveNumber(int32_t valueType)
{
    return valueType == ZEPH_VALUE_VALUE_NUMBER || valueType == ZEPH_VALUE_MIN_NUMBER ||
           valueType == ZEPH_VALUE_MAX_NUMBER || valueType == ZEPH_VALUE_AVERAGE_NUMBER;
}

}  // namespace

// Starts as if a value were present, so that an owner does not draw "no value" before the first
// update has asked the host.
ZephObdiiValue::ZephObdiiValue()
    : m_ValueName(u"SAE.RPM"), m_ValueType(ZEPH_VALUE_VALUE_NUMBER), m_UnitSystem(ZEPH_UNITS_METRIC),
      m_TextValue(kFirstText), m_NumberValue(0), m_SmoothingEnabled(false), m_DisableDataSmoothing(false),
      m_HasValue(true)
{
}

ZephObdiiValue::~ZephObdiiValue() = default;

bool ZephObdiiValue::IsTextType(int32_t valueType)
{
    switch (valueType) {
    case ZEPH_VALUE_NAME_STRING:
    case ZEPH_VALUE_UNIT_STRING:
    case ZEPH_VALUE_VALUE_STRING:
    case ZEPH_VALUE_UNIT_FORMAT_STRING:
    case ZEPH_VALUE_USER_STRING:
        return true;
    default:
        return false;
    }
}

bool ZephObdiiValue::IsNumericType(int32_t valueType)
{
    // The range test relies on the types from value number to support status being numbered
    // without a gap.
    return (valueType >= ZEPH_VALUE_VALUE_NUMBER && valueType <= ZEPH_VALUE_SUPPORT_STATUS_NUMBER) ||
           valueType == ZEPH_VALUE_USER_NUMBER;
}

bool ZephObdiiValue::IsInternalValue(const PString& name)
{
    return name.StartsWith(kInternalPrefix);
}

// The comparison uses the smoothed number, so a binding can go on reporting changes while the
// filter catches up with a steady input.
bool ZephObdiiValue::StoreNumber(double value, bool smooth)
{
    if (smooth && m_SmoothingEnabled && !m_DisableDataSmoothing) {
        m_Filter.AddSample(value);
        value = m_Filter.GetValue();
    }
    // Must be worked out before the fields are overwritten. The m_HasValue part matters when a
    // real 0 follows a missing value: the number was already 0, yet the owner has to redraw.
    bool changed = !DoubleAlmostEqualUlps(value, m_NumberValue, 2) || !m_HasValue;
    m_TextValue.Clear();
    m_NumberValue = value;
    m_HasValue = true;
    return changed;
}

bool ZephObdiiValue::StoreText(const PString& text)
{
    bool changed = !m_TextValue.IsEqual(text);
    m_TextValue = text;
    m_NumberValue = 0;
    return changed;
}

bool ZephObdiiValue::UpdateValue(Zephboard* dashboard)
{
    // Comes before the type tests, so that neither a text nor a number clock name reaches the
    // dashboard.
    if (IsInternalValue(m_ValueName))
        return UpdateInternalValue(dashboard);
    if (IsTextType()) {
        if (m_ValueType == ZEPH_VALUE_USER_STRING)
            return StoreText(dashboard->GetUserText(m_ValueName));
        return StoreText(dashboard->GetValueText(m_ValueName, m_ValueType, m_UnitSystem));
    }
    // Only these four kinds can be missing. Support status and user numbers skip the question and
    // are fetched directly.
    if (IsLiveNumber(m_ValueType) && !dashboard->HasValue(m_ValueName, m_ValueType, m_UnitSystem)) {
        // True only on the step from a value to none; later updates without a value return false
        // and cause no further redraw.
        const bool changed = m_HasValue;
        m_HasValue = false;
        m_TextValue.Clear();
        m_NumberValue = 0;
        // Without this, samples from before the gap would be mixed into the first numbers after
        // it.
        m_Filter.Reset();
        return changed;
    }
    double value = m_ValueType == ZEPH_VALUE_USER_NUMBER
                       ? dashboard->GetUserNumber(m_ValueName)
                       : dashboard->GetValueNumber(m_ValueName, m_ValueType, m_UnitSystem);
    return StoreNumber(value, true);
}

bool ZephObdiiValue::UpdateInternalValue(Zephboard*)
{
    int clock = ClockIndex(m_ValueName);
    if (clock < 0)
        return false;
    PTimeOfDay time;
    // The time is split once, so hour, minute and second in a clock text belong to the same
    // instant.
    PTimeSplitMs(ZephLocalMs(), &time);
    // Hour 11 gives AM, 12 gives PM and 0 gives AM.
    const PChar* ampm = time.hour24 > 11 ? u"PM" : u"AM";
    switch (clock) {
    case CLOCK_HOUR12:
        // Clock numbers bypass the filter, since smoothing the jump from 59 to 0 could show
        // seconds that never occurred.
        return SetNumber(time.hour12, false);
    case CLOCK_HOUR24:
        return SetNumber(time.hour24, false);
    case CLOCK_MIN:
        return SetNumber(time.minute, false);
    case CLOCK_SEC:
        return SetNumber(time.second, false);
    case CLOCK_MS:
        return SetNumber(time.millisecond, false);
    case CLOCK_AMPM:
        return SetText(PString(ampm));
    case CLOCK_CLOCK12:
        // Minutes and seconds are padded but the hour is not: four minutes and nine seconds past
        // 15 reads "3:04:09 PM". The text changes with the second, so updates within one second
        // report no change.
        return SetText(PString::FromFormat(u"%u:%02u:%02u %s", time.hour12, time.minute, time.second, ampm));
    default:
        return SetText(PString::FromFormat(u"%u:%02u:%02u", time.hour24, time.minute, time.second));
    }
}

bool ZephObdiiValue::SetNumber(double value, bool smooth)
{
    // Guards pushed numbers as well as clock numbers; the fetch path has already chosen by type
    // and calls StoreNumber directly.
    if (IsTextType())
        return false;
    return StoreNumber(value, smooth);
}

bool ZephObdiiValue::SetText(const PString& text)
{
    if (!IsTextType())
        return false;
    return StoreText(text);
}

void ZephObdiiValue::Forget()
{
    m_TextValue = kFirstText;
    m_NumberValue = 0;
    // True as in the constructor: nothing fetched yet is not the same as the host having no value.
    m_HasValue = true;
    m_Filter.Reset();
}

void ZephObdiiValue::SetDataSmoothing(bool enable, int32_t, bool interpolation, uint64_t maxIntervalMs)
{
    // Kept apart from m_DisableDataSmoothing, so the host's switch cannot override the binding's
    // own setting; StoreNumber needs both to agree.
    m_SmoothingEnabled = enable;
    m_Filter.SetParameters(interpolation, maxIntervalMs);
}

void ZephObdiiValue::AddValueNames(PArrayString& names) const
{
    // These types return before the name is looked at; state names with the remaining types are
    // added like parameters.
    switch (m_ValueType) {
    case ZEPH_VALUE_SUPPORT_STATUS_NUMBER:
    case ZEPH_VALUE_UNIT_FORMAT_STRING:
    case ZEPH_VALUE_USER_NUMBER:
    case ZEPH_VALUE_USER_STRING:
        return;
    default:
        break;
    }
    // The binding computes these itself; the host is never asked for them.
    if (IsInternalValue(m_ValueName))
        return;
    names.Add(m_ValueName);
}

void ZephObdiiValue::FillPropertyGrid(wxPropertyGrid* grid)
{
    FillPropertyGrid(grid, -1);
}

void ZephObdiiValue::OnPropertyChanged(wxPropertyGrid* grid)
{
    OnPropertyChanged(grid, -1);
}

void ZephObdiiValue::FillPropertyGrid(wxPropertyGrid* grid, int32_t index)
{
    wxString category = _("OBD-II Value");
    if (index >= 0)
        category << wxS(" ") << index;
    grid->Append(new wxPropertyCategory(category));

    wxPGChoices names;
    for (const PChar* name : kClockNames)
        names.Add(PStringToWx(PString(name)));
    for (const PChar* name : kStateNames)
        names.Add(PStringToWx(PString(name)));
    // An editable list: the names are suggestions, and a parameter outside them, such as
    // "SAE.RPM", can still be shown and typed.
    grid->Append(new wxEditEnumProperty(wxS("PID"), RowName(L"Obdii_Pid", index), names,
                                        PStringToWx(m_ValueName)));

    TypeChoices().AppendRow(grid, wxS("Value Type"), RowName(L"Obdii_ValueType", index), m_ValueType);
    UnitChoices().AppendRow(grid, wxS("Unit System"), RowName(L"Obdii_UnitSystem", index), m_UnitSystem);

    grid->Append(new wxBoolProperty(wxS("Disable Data Smoothing"), RowName(L"Obdii_DisableDataSmoothing", index),
                                    m_DisableDataSmoothing));
}

// Reads all four rows back whichever one changed, so the grid must have been filled with the same
// index.
void ZephObdiiValue::OnPropertyChanged(wxPropertyGrid* grid, int32_t index)
{
    m_ValueName = PString(ZephGridGetRowText(grid, RowName(L"Obdii_Pid", index)));
    m_ValueType = static_cast<ZephValueType>(TypeChoices().ReadRow(grid, RowName(L"Obdii_ValueType", index)));
    m_UnitSystem = static_cast<ZephUnitSystem>(UnitChoices().ReadRow(grid, RowName(L"Obdii_UnitSystem", index)));

    m_DisableDataSmoothing = ZephGridGetBool(grid, RowName(L"Obdii_DisableDataSmoothing", index));
}

TiXmlElement* ZephObdiiValue::WriteXml(TiXmlElement* parent, const PChar* elementName) const
{
    // The null result lets a caller without a parent element skip writing.
    if (parent == nullptr)
        return nullptr;
    TiXmlElement* element = TinyXmlAddChildElement(parent, elementName);
    ZephXmlWriteText(element, u"pid", m_ValueName.GetText());
    ZephXmlWriteUint(element, u"value_type", static_cast<uint32_t>(m_ValueType));
    ZephXmlWriteUint(element, u"unit_system", static_cast<uint32_t>(m_UnitSystem));
    ZephXmlWriteBool(element, u"disable_data_smoothing", m_DisableDataSmoothing);
    return element;
}

void ZephObdiiValue::ReadXml(PXml* doc, PXmlNode parent, const PChar* elementName)
{
    PXmlElement element = parent != nullptr ? doc->FindChildElement(parent, elementName) : nullptr;
    if (element == nullptr) {
        // Clears the settings instead of leaving them, so that the constructor's "SAE.RPM" or an
        // earlier binding does not survive a load without this element.
        m_ValueName.Clear();
        m_ValueType = static_cast<ZephValueType>(0);
        m_UnitSystem = static_cast<ZephUnitSystem>(0);
        m_DisableDataSmoothing = false;
        return;
    }
    m_ValueName = ZephXmlReadText(doc, element, u"pid");
    m_ValueType = static_cast<ZephValueType>(ZephXmlReadUint(doc, element, u"value_type"));
    m_UnitSystem = static_cast<ZephUnitSystem>(ZephXmlReadUint(doc, element, u"unit_system"));
    m_DisableDataSmoothing = ZephXmlReadBool(doc, element, u"disable_data_smoothing");
}

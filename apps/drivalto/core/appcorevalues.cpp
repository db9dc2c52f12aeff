// The answers to the two readers of live values: the dashboards' process-wide
// value callbacks (UI thread, on every refresh) and the PID scripts' host
// requests (worker thread, inside the stack with its API mutex held). Both
// read the data log's current frame and statistics, the descriptors, the
// unit formats, the vehicle's settings and the logging state.

#include <cmath>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiipublicscriptobject.h"
#include "zephra/zephboard.h"

namespace {

// Used in place of digits whenever the chosen side of a record is not a finite number.
const PChar* const kNanText = u"### NAN or INF ###";
// The precision comes from the OBD-II database or a log file: kept to what
// a double can show.
constexpr int32_t kMaximumPrecision = 15;

// Null while there is no controller, so each callback in this file tests the result before it
// reads from the data log.
AppCore* Core()
{
    AppController* controller = GetAppController();
    return controller ? &controller->GetCore() : nullptr;
}

SkinSetInternalVariables* InternalVariables()
{
    AppController* controller = GetAppController();
    return controller ? &controller->GetSkinSet().GetInternalVariables() : nullptr;
}

// The text the text callback hands out: valid until its next call. Only the
// UI thread calls it.
PString g_ResultText;

// Callers pass temporaries, so the text is copied into g_ResultText first; a pointer into the
// argument would dangle as soon as the callback returned. Each answer overwrites the one before
// it.
const PChar* Answer(const PString& text)
{
    g_ResultText = text;
    return g_ResultText.GetText();
}

// A frame index below 0 or past the last stored frame reads the current
// frame, as does the index equal to the frame count.
bool ReadValueAt(AppCore& core, const PString& uniqueId, int32_t index, PidValueRecord& record)
{
    LogFileVersion4& log = core.GetDataLog();
    const uint32_t count = log.GetFrameCount();
    // With 10 stored frames, index 9 reads the last of them, while 10 and -1 both read the current
    // frame. The sign is tested first, so the cast only sees values of 0 or more.
    if (index < 0 || static_cast<uint32_t>(index) >= count)
        return log.GetCurrentFrameValue(uniqueId, record);
    return log.GetFrameValue(static_cast<uint32_t>(index), uniqueId, record);
}

// The fallback for ids that the data log could not answer. State names are compared without regard
// to case; a name that is none of them goes to the skin set's variables, or gives 0.0 when there
// is no controller.
double StateNumber(AppCore& core, const PString& name)
{
    if (name.CompareNoCase(u"INTERNAL.IS_MONITORING") == 0)
        return core.GetLoggingState() == APP_LOGGING_MONITORING ? 1.0 : 0.0;
    if (name.CompareNoCase(u"INTERNAL.IS_RECORDING") == 0)
        return core.GetLoggingState() == APP_LOGGING_RECORDING ? 1.0 : 0.0;
    if (name.CompareNoCase(u"INTERNAL.IS_PLAYING") == 0)
        return core.GetLoggingState() == APP_LOGGING_PLAYBACK ? 1.0 : 0.0;
    if (name.CompareNoCase(u"INTERNAL.IS_STOPPED") == 0) {
        const uint32_t state = core.GetLoggingState();
        // A state numbered above playback also counts as stopped, so a state added after it would
        // read 1 here until this test is changed.
        return state == APP_LOGGING_STOPPED || state > APP_LOGGING_PLAYBACK ? 1.0 : 0.0;
    }
    if (name.CompareNoCase(u"INTERNAL.IS_CONNECTED") == 0)
        return core.IsConnected() ? 1.0 : 0.0;
    SkinSetInternalVariables* internal = InternalVariables();
    return internal ? internal->GetNumber(name) : 0.0;
}

}  // namespace

double GetPidValueNumber(const PidValueRecord& record, bool english)
{
    return english ? record.EnglishValue : record.MetricValue;
}

PString AppCore::GetPidValueText(const PidValueRecord& record, bool english)
{
    // Only records of type 1 get their text from the number. For the others the string stored for
    // the chosen unit side is returned unchanged.
    if (record.PidValueType != 1)
        return english ? record.EnglishValueString : record.MetricValueString;
    return FormatPidValueText(record, english);
}

PString AppCore::FormatPidValueText(const PidValueRecord& record, bool english)
{
    const double value = GetPidValueNumber(record, english);
    // Tested before the descriptor is looked up, so NaN and infinity give the same fixed text
    // whether or not the id is known.
    if (!std::isfinite(value))
        return PString(kNanText);
    ObdiiPidInfo info;
    // Without a descriptor there is no precision to apply, so %g picks the digits.
    if (!GetPidInfo(record.UniqueId, info))
        return PString::FromFormat(u"%g", value);
    int32_t precision = english ? info.EnglishPrecision : info.MetricPrecision;
    // Keeps the precision within 0 to 15: a stored -1 becomes 0 and a stored 40 becomes 15. The
    // cast to unsigned below relies on the lower bound.
    if (precision < 0)
        precision = 0;
    else if (precision > kMaximumPrecision)
        precision = kMaximumPrecision;
    // Formats in two steps. The doubled percent sign comes out as a single one, so precision 2
    // gives the format "%.2f", which then turns 3.14159 into "3.14".
    const PString format = PString::FromFormat(u"%%.%uf", static_cast<uint32_t>(precision));
    return PString::FromFormat(format.GetText(), value);
}

bool AppCore::RegisterValueCallbacks()
{
    // The callbacks are free functions that look up the core through the controller on each call,
    // so nothing registered here holds a pointer to this object.
    ZephSetGlobalValueCallback(ZEPH_CALLBACK_VALUE_TEXT, ZephValueCallbackSlot(&AppCoreValueTextCallback));
    ZephSetGlobalValueCallback(ZEPH_CALLBACK_VALUE_NUMBER, ZephValueCallbackSlot(&AppCoreValueNumberCallback));
    ZephSetGlobalValuePresenceCallback(&AppCoreValuePresenceCallback);
    return true;
}

bool AppCoreValuePresenceCallback(const PChar* name, ZephValueType type, ZephUnitSystem)
{
    AppCore* core = Core();
    // A null name becomes an empty id, so the lookups below never see a null pointer.
    const PString id(name ? name : u"");
    // The application's states and the skin set's own variables always have
    // a value.
    if (!core || id.Left(9).CompareNoCase(u"INTERNAL.") == 0)
        return true;
    LogFileVersion4& log = core->GetDataLog();
    PidValueRecord record;
    // The same four lookups as in AppCoreValueNumberCallback. The two switches must agree, or a
    // value could be reported present and then not be found.
    switch (type) {
    case ZEPH_VALUE_VALUE_NUMBER:
        return log.GetCurrentFrameValue(id, record);
    case ZEPH_VALUE_MIN_NUMBER:
        return log.GetPidMinimum(id, record);
    case ZEPH_VALUE_MAX_NUMBER:
        return log.GetPidMaximum(id, record);
    case ZEPH_VALUE_AVERAGE_NUMBER:
        return log.GetPidAverage(id, record);
    // Other types, such as the texts and the support status, are reported present without a
    // lookup.
    default:
        return true;
    }
}

const PChar* AppCoreValueTextCallback(const PChar* name, ZephValueType type, ZephUnitSystem units)
{
    AppCore* core = Core();
    const PString id(name ? name : u"");
    const bool metric = units == ZEPH_UNITS_METRIC;
    // Each case either returns its answer or breaks out, and a break leads to the skin set's
    // variables at the end. An id that the log or the descriptors do not know can therefore still
    // get a text.
    if (core) {
        switch (type) {
        case ZEPH_VALUE_NAME_STRING:
        case ZEPH_VALUE_UNIT_STRING: {
            ObdiiPidInfo info;
            if (!core->GetPidInfo(id, info))
                break;
            if (type == ZEPH_VALUE_NAME_STRING)
                return Answer(PString(info.Name));
            return Answer(PString(metric ? info.MetricUnits : info.EnglishUnits));
        }
        case ZEPH_VALUE_VALUE_STRING: {
            PidValueRecord record;
            if (!core->GetDataLog().GetCurrentFrameValue(id, record))
                break;
            // Hands out the strings stored in the record; FormatPidValueText is not run here, so
            // the descriptor's precision plays no part.
            return Answer(metric ? record.MetricValueString : record.EnglishValueString);
        }
        case ZEPH_VALUE_UNIT_FORMAT_STRING: {
            PString value;
            if (!core->GetUnitFormatSettings().GetValue(id, value))
                break;
            return Answer(value);
        }
        default:
            break;
        }
    }
    // Reached without a core, after a failed lookup and for types the switch does not handle. The
    // answer is an empty text when there is no controller.
    SkinSetInternalVariables* internal = InternalVariables();
    return Answer(internal ? internal->GetText(id) : PString());
}

double AppCoreValueNumberCallback(const PChar* name, ZephValueType type, ZephUnitSystem units)
{
    AppCore* core = Core();
    const PString id(name ? name : u"");
    if (!core) {
        SkinSetInternalVariables* internal = InternalVariables();
        return internal ? internal->GetNumber(id) : 0.0;
    }
    const bool metric = units == ZEPH_UNITS_METRIC;
    LogFileVersion4& log = core->GetDataLog();
    PidValueRecord record;
    bool found = false;
    switch (type) {
    case ZEPH_VALUE_VALUE_NUMBER:
        found = log.GetCurrentFrameValue(id, record);
        break;
    case ZEPH_VALUE_MIN_NUMBER:
        found = log.GetPidMinimum(id, record);
        break;
    case ZEPH_VALUE_MAX_NUMBER:
        found = log.GetPidMaximum(id, record);
        break;
    case ZEPH_VALUE_AVERAGE_NUMBER:
        found = log.GetPidAverage(id, record);
        break;
    case ZEPH_VALUE_SUPPORT_STATUS_NUMBER: {
        ObdiiPidInfo info;
        // Returns directly instead of setting found: an unknown id means "not supported" and gives
        // 0.0, and must not go on to StateNumber.
        return core->GetPidInfo(id, info) && info.Supported ? 1.0 : 0.0;
    }
    default:
        break;
    }
    // Unit systems other than metric read the English side.
    if (found)
        return GetPidValueNumber(record, !metric);
    // State names such as INTERNAL.IS_RECORDING have no record in the log, so a failed lookup is
    // the normal way for them to get here.
    return StateNumber(*core, id);
}

// Returns 1 when an answer was written and 0 otherwise. The kind tells which one of integer,
// number and text holds the answer; the other two are left alone. What extra points to depends on
// the request: a frame index for the value and time stamp requests, a unit text for the qualified
// setting.
int32_t OnScriptHostRequest(uint32_t request, const PString& id, const void* extra, uint32_t* kind, int64_t* integer,
                            double* number, PString* text)
{
    AppCore* core = Core();
    if (!core || !kind || !integer || !number || !text)
        return 0;
    LogFileVersion4& log = core->GetDataLog();
    PidValueRecord record;
    bool found = false;
    switch (request) {
    case kObdiiHostRequestCurrentFrame:
        *kind = kObdiiHostValueInteger;
        *integer = log.GetCurrentFrameIndex();
        return 1;
    case kObdiiHostRequestValueEnglish:
    case kObdiiHostRequestValueMetric:
    case kObdiiHostRequestTimeStamp: {
        // Without an index, -1 makes ReadValueAt take the current frame.
        const int32_t index = extra ? *static_cast<const int32_t*>(extra) : -1;
        found = ReadValueAt(*core, id, index, record);
        break;
    }
    case kObdiiHostRequestMinEnglish:
    case kObdiiHostRequestMinMetric:
        found = log.GetPidMinimum(id, record);
        break;
    case kObdiiHostRequestMaxEnglish:
    case kObdiiHostRequestMaxMetric:
        found = log.GetPidMaximum(id, record);
        break;
    case kObdiiHostRequestAverageEnglish:
    case kObdiiHostRequestAverageMetric:
        found = log.GetPidAverage(id, record);
        break;
    case kObdiiHostRequestUnitFormatSetting:
        *kind = kObdiiHostValueText;
        // The kind is already set when the lookup fails, here and in the vehicle setting requests,
        // so a caller must go by the return value and not by the kind.
        return core->GetUnitFormatSettings().GetValue(id, *text) ? 1 : 0;
    case kObdiiHostRequestVehicleSettingQualified: {
        *kind = kObdiiHostValueText;
        // Here extra is a PString, not an index. Null asks with an empty unit.
        const PString unit = extra ? *static_cast<const PString*>(extra) : PString();
        return core->GetVehicleSettingsCache().GetValueForUnit(id, unit, *text) ? 1 : 0;
    }
    case kObdiiHostRequestVehicleSetting:
        *kind = kObdiiHostValueText;
        return core->GetVehicleSettingsCache().GetValue(id, *text) ? 1 : 0;
    case kObdiiHostRequestVehicleSettingUnits:
        *kind = kObdiiHostValueText;
        return core->GetVehicleSettingsCache().GetUnit(id, *text) ? 1 : 0;
    default:
        return 0;
    }
    if (!found)
        return 0;
    // Has to come before the even and odd test: a time stamp has no unit side and goes out as an
    // integer whatever type the record has.
    if (request == kObdiiHostRequestTimeStamp) {
        *kind = kObdiiHostValueInteger;
        *integer = record.TimeStamp;
        return 1;
    }
    // Even codes ask for the English side, odd ones for the metric.
    const bool english = request % 2 == 0;
    // Type 1 goes out as the raw number, not rounded to the descriptor's precision. For other
    // types GetPidValueText returns the stored string.
    if (record.PidValueType == 1) {
        *kind = kObdiiHostValueNumber;
        *number = GetPidValueNumber(record, english);
    } else {
        *kind = kObdiiHostValueText;
        *text = core->GetPidValueText(record, english);
    }
    return 1;
}

int32_t OnGetPidValueRecord(const PString& uniqueId, int32_t frameIndex, PidValueRecord* record)
{
    AppCore* core = Core();
    if (!core || !record)
        return 0;
    // Read into a local first, so the caller's record stays untouched when the lookup fails.
    PidValueRecord found;
    if (!ReadValueAt(*core, uniqueId, frameIndex, found))
        return 0;
    *record = found;
    return 1;
}

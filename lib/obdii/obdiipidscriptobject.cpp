// The Obdii tree of the parameter-script engine on SpiderMonkey 102.
//
// Each object of the tree belongs to an engine class of its own name with
// one reserved slot holding this script object. Properties with behaviour
// are accessor properties whose natives read and write the current
// parameter; constants are read-only data properties.
//
// Integer property ids a class does not define are refused by the class's
// resolve hook, which the engine asks whenever a property is missing on the
// object: the hook prints the class's "Invalid property id" line and fails,
// which ends the run. The engine keeps negative numbers as text ids, so a
// canonical negative number counts as an integer id too. ValidEcuList
// instead answers any non-negative integer with itself (defined read-only
// on first access) and enumerates, through its enumerate hook, a snapshot
// of the current parameter's valid ECUs.
//
// Argument checks are exact: an integer is an integral number that fits 32
// bits (signed or unsigned), so 0x7E8 and 4/2 pass and 2.5 is refused. A
// refused call prints its line at level 1 and fails without an exception,
// which ends the run as a failed execution.

#include "obdii/obdiipidscriptobject.h"

#include <jsapi.h>

#include <js/CallArgs.h>
#include <js/Class.h>
#include <js/Conversions.h>
#include <js/GlobalObject.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <js/String.h>

#include <cmath>
#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiscriptnative.h"
#include "obdii/obdiivehicleselection.h"
#include "obdii/pscriptengine.h"

namespace {

//------------------------------------------------------------------------------
// Property ids

bool ResolveObdii(JSContext*, JS::HandleObject, JS::HandleId id, bool* resolvedp)
{
    // A name the object lacks is the only thing that brings the engine here, since the named
    // members are put on the object from the spec tables when the tree is built. The hook itself
    // defines nothing; the text is the class name for the refusal line.
    return ObdiiScriptRefuseIntegerId(id, u"Obdii", resolvedp);
}

bool ResolvePidValue(JSContext*, JS::HandleObject, JS::HandleId id, bool* resolvedp)
{
    return ObdiiScriptRefuseIntegerId(id, u"PidValue", resolvedp);
}

bool ResolveRawValue(JSContext*, JS::HandleObject, JS::HandleId id, bool* resolvedp)
{
    return ObdiiScriptRefuseIntegerId(id, u"RawValue", resolvedp);
}

bool ResolveThisPid(JSContext*, JS::HandleObject, JS::HandleId id, bool* resolvedp)
{
    return ObdiiScriptRefuseIntegerId(id, u"ThisPid", resolvedp);
}

bool ResolveStatus(JSContext*, JS::HandleObject, JS::HandleId id, bool* resolvedp)
{
    return ObdiiScriptRefuseIntegerId(id, u"Status", resolvedp);
}

// Answers list[n] with n without looking at the parameter's ECUs: 0x7E8 yields 2024 whether or not
// that ECU is in the list. Membership shows only in enumeration. Returning true with resolvedp
// false means the property does not exist, while returning false is a failure that ends the run.
bool ResolveValidEcuList(JSContext* cx, JS::HandleObject obj, JS::HandleId id, bool* resolvedp)
{
    *resolvedp = false;
    // isInt() holds only for non-negative integer ids, so names, symbols and negative numbers take
    // the refusal path of the other classes.
    if (!id.isInt())
        return ObdiiScriptRefuseIntegerId(id, u"ValidEcuList", resolvedp);
    // Without JSPROP_ENUMERATE a number that was merely read does not join a later for-in loop;
    // what such a loop visits comes from the enumerate hook.
    if (!JS_DefineElement(cx, obj, uint32_t(id.toInt()), id.toInt(), JSPROP_READONLY))
        return false;
    *resolvedp = true;
    return true;
}

// Adds one key per valid ECU, the key being the ECU's address and not its position: ECUs 0x7E8 and
// 0x7EA give the keys 2024 and 2026, not 0 and 1. A for-in loop hands keys to the script as text,
// so reading list[key] through the resolve hook is what turns a key back into a number. The
// unnamed last argument, the engine's enumerable-only flag, is ignored.
bool EnumerateValidEcuList(JSContext* cx, JS::HandleObject obj, JS::MutableHandleIdVector properties, bool)
{
    // The slot's pointer is read as the PScriptObject base first and narrowed by a checked cast
    // after that. A null slot, another kind of script object and the time outside a run all end as
    // a null parameter, which enumerates as an empty list and not as a failure.
    auto* self = dynamic_cast<ObdiiPidScriptObject*>(static_cast<PScriptObject*>(PScriptGetPrivate(obj)));
    ObdiiPid* pid = self ? self->GetPid() : nullptr;
    if (!pid)
        return true;
    for (uint32_t i = 0; i < pid->GetValidEcuCount(); ++i) {
        // The void key only makes room: JS_IndexToId writes through a handle, so it needs an
        // element that already sits in the rooted vector.
        if (!properties.append(JS::PropertyKey::Void())) {
            JS_ReportOutOfMemory(cx);
            return false;
        }
        if (!JS_IndexToId(cx, pid->GetValidEcu(i), properties[properties.length() - 1]))
            return false;
    }
    return true;
}

//------------------------------------------------------------------------------
// Classes

constexpr uint32_t kTreeClassFlags = JSCLASS_HAS_RESERVED_SLOTS(1);

// The entries are positional: the fourth is the new-style enumerate hook, which fills a vector of
// ids, and the fifth is resolve. A null in the sixth, mayResolve, makes the engine assume that
// resolve may answer any id. There is no finalizer, so collecting a tree object frees nothing of
// the script object its slot points to.
const JSClassOps kObdiiOps = {nullptr, nullptr, nullptr, nullptr, ResolveObdii, nullptr, nullptr, nullptr, nullptr, nullptr};
const JSClassOps kPidValueOps = {nullptr, nullptr, nullptr, nullptr, ResolvePidValue,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};
const JSClassOps kRawValueOps = {nullptr, nullptr, nullptr, nullptr, ResolveRawValue,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};
const JSClassOps kThisPidOps = {nullptr, nullptr, nullptr, nullptr, ResolveThisPid,
                                nullptr, nullptr, nullptr, nullptr, nullptr};
// The only class with both hooks: resolve answers single reads, and enumerate supplies the keys
// for loops, because numbers resolved on demand do not exist on the object until they are read.
const JSClassOps kValidEcuListOps = {nullptr, nullptr, nullptr, EnumerateValidEcuList, ResolveValidEcuList,
                                     nullptr, nullptr, nullptr, nullptr, nullptr};
const JSClassOps kStatusOps = {nullptr, nullptr, nullptr, nullptr, ResolveStatus,
                               nullptr, nullptr, nullptr, nullptr, nullptr};

// The address of each class is its identity, which IsTreeObject compares, so these must stay
// single static objects that outlive the engine's use of them.
const JSClass kObdiiClass = {"Obdii", kTreeClassFlags, &kObdiiOps, nullptr, nullptr, nullptr};
const JSClass kPidValueClass = {"PidValue", kTreeClassFlags, &kPidValueOps, nullptr, nullptr, nullptr};
const JSClass kRawValueClass = {"RawValue", kTreeClassFlags, &kRawValueOps, nullptr, nullptr, nullptr};
const JSClass kThisPidClass = {"ThisPid", kTreeClassFlags, &kThisPidOps, nullptr, nullptr, nullptr};
const JSClass kValidEcuListClass = {"ValidEcuList", kTreeClassFlags, &kValidEcuListOps, nullptr, nullptr, nullptr};
const JSClass kStatusClass = {"Status", kTreeClassFlags, &kStatusOps, nullptr, nullptr, nullptr};

// Compares class addresses and not names, so an object of another engine's class that is also
// called Status does not pass. A class added to the tree has to be added here too, because
// ScriptObjectOf uses this test to recognise the object a native was called on.
bool IsTreeObject(JSObject* object)
{
    const JSClass* c = JS::GetClass(object);
    return c == &kObdiiClass || c == &kPidValueClass || c == &kRawValueClass || c == &kThisPidClass ||
           c == &kValidEcuListClass || c == &kStatusClass;
}

//------------------------------------------------------------------------------
// Helpers of the natives

// The script object of the tree the function was called on, or of the
// engine's global for a function taken off its object.
ObdiiPidScriptObject* ScriptObjectOf(JSContext* cx, const JS::CallArgs& args)
{
    // An owner of another script object type becomes null here, and PID_SCRIPT_SELF then fails the
    // native before anything is read from it.
    return dynamic_cast<ObdiiPidScriptObject*>(ObdiiScriptOwnerOf(cx, args, IsTreeObject));
}

// The parameter being run; outside a run the call fails with a line.
ObdiiPid* CurrentPid(ObdiiPidScriptObject* self, const PChar* what)
{
    // A null script object is treated like one without a parameter, so callers have a single null
    // result to check. The text names the property for the printed line.
    return ObdiiScriptNeedPid(self ? self->GetPid() : nullptr, what);
}

// Every native starts the same way: its arguments and its script object.
#define PID_SCRIPT_SELF                                  \
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);    \
    ObdiiPidScriptObject* self = ScriptObjectOf(cx, args); \
    if (!self)                                           \
        return false

//------------------------------------------------------------------------------
// Obdii

bool ObdiiConsolePrint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Declares args and self for the rest of the body. It relies on the native's parameters being
    // called cx, argc and vp, and it can return false on its own, so it has to come first and only
    // fits functions that return bool.
    PID_SCRIPT_SELF;
    // The three print functions differ only in where the joined text goes: error level here, the
    // script trace for TracePrint, info level for DebugPrint. The text is passed as the argument
    // of %s and never as the format, so a script that prints 50% gets exactly that.
    return ObdiiScriptPrintJoined(cx, args,
                                  [](const PString& text) { ObdiiLogPrint(kObdiiLogError, u"%s", text.GetText()); });
}

bool ObdiiTracePrint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    return ObdiiScriptPrintJoined(cx, args, [](const PString& text) { ObdiiScriptPrint(u"%s", text.GetText()); });
}

bool ObdiiDebugPrint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    return ObdiiScriptPrintJoined(cx, args,
                                  [](const PString& text) { ObdiiLogPrint(kObdiiLogInfo, u"%s", text.GetText()); });
}

bool ObdiiDtcValueToString(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    int64_t value = 0;
    if (args.length() != 1 || !ObdiiScriptInteger(args[0], &value))
        return ObdiiScriptRefuse(u"Script Error: Obdii.DtcValueToString() only takes one integer parameter!");
    ObdiiDtc dtc;
    // Only the low 16 bits count: 0x10133 gives the same code as 0x0133, and -1 is taken as
    // 0xFFFF.
    dtc.SetValue(static_cast<uint16_t>(value & 0xFFFF));
    return ObdiiScriptReturnText(cx, args, dtc.GetCodeString());
}

// Looks up another parameter by its text id and makes that parameter's reply from one ECU the
// value Obdii.RawValue reads from then on. Neither the parameter found nor the current one is
// changed. The result is false, with Obdii.RawValue left as it was, when the instance, the list,
// the parameter or the ECU's reply is missing, so a script has to test it before reading bytes.
bool ObdiiGetValidEcuRawValue(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    int64_t address = 0;
    if (args.length() != 2 || !args[0].isString() || !ObdiiScriptInteger(args[1], &address))
        return ObdiiScriptRefuse(
            u"Script Error: Obdii.GetValidEcuRawValue() takes two parameters, one string, and one integer!");
    ObdiiPidList* list = self->GetInstance() ? self->GetInstance()->GetPidList() : nullptr;
    ObdiiPid* pid = list ? list->FindById(ObdiiScriptText(cx, args[0])) : nullptr;
    ObdiiRawValue rawValue;
    bool found = pid && pid->GetValidEcuRawValue(static_cast<uint32_t>(address), rawValue);
    if (found)
        self->SetRawValue(rawValue);
    args.rval().setBoolean(found);
    return true;
}

// Null when there is no instance; the three variable getters treat that like an unknown variable
// and answer with the script's fallback.
ObdiiVehicleSelection* VehicleOf(ObdiiPidScriptObject* self)
{
    return self->GetInstance() ? self->GetInstance()->GetVehicleSelection() : nullptr;
}

bool ObdiiGetVehicleVariableString(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    if (args.length() != 2 || !args[0].isString() || !args[1].isString())
        return ObdiiScriptRefuse(u"Script Error: Obdii.GetVehicleVariableString() takes two string parameters!");
    ObdiiVehicleSelection* vehicle = VehicleOf(self);
    PString value;
    // The fallback is assigned after a failed lookup, so whatever the lookup may have left in
    // value does not reach the script.
    if (!vehicle || !vehicle->GetVehicleVariableString(ObdiiScriptText(cx, args[0]), value))
        value = ObdiiScriptText(cx, args[1]);
    return ObdiiScriptReturnText(cx, args, value);
}

bool ObdiiGetVehicleVariableUint32(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    int64_t fallback = 0;
    if (args.length() != 2 || !args[0].isString() || !ObdiiScriptInteger(args[1], &fallback))
        return ObdiiScriptRefuse(
            u"Script Error: Obdii.GetVehicleVariableUint32() takes two parameters, the first must be a "
            u"string, and the second must be an integer!");
    ObdiiVehicleSelection* vehicle = VehicleOf(self);
    uint32_t value = 0;
    // The fallback is brought into the variable's own type, so a script that passes -1 gets
    // 4294967295 back when the variable is missing. It has to compare with that number and not
    // with -1.
    if (!vehicle || !vehicle->GetVehicleVariableUint32(ObdiiScriptText(cx, args[0]), value))
        value = static_cast<uint32_t>(fallback);
    // Values above 2147483647 do not fit the engine's 32-bit integer form; NumberValue turns those
    // into doubles, so they stay positive.
    args.rval().set(JS::NumberValue(value));
    return true;
}

bool ObdiiGetVehicleVariableFloat64(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    // Any number will do as the fallback, whole or fractional, unlike the integer check of the
    // Uint32 getter, and it comes back unchanged.
    if (args.length() != 2 || !args[0].isString() || !args[1].isNumber())
        return ObdiiScriptRefuse(
            u"Script Error: Obdii.GetVehicleVariableFloat64() takes two parameters, the first must be a "
            u"string, and the second must be a double!");
    ObdiiVehicleSelection* vehicle = VehicleOf(self);
    double value = 0.0;
    if (!vehicle || !vehicle->GetVehicleVariableFloat64(ObdiiScriptText(cx, args[0]), value))
        value = args[1].toNumber();
    args.rval().setNumber(value);
    return true;
}

bool ObdiiGetScriptStatus(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    ObdiiPid* pid = CurrentPid(self, u"Obdii.ScriptStatus");
    if (!pid)
        return false;
    args.rval().setInt32(pid->GetScriptStatus());
    return true;
}

bool ObdiiSetScriptStatus(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    ObdiiPid* pid = CurrentPid(self, u"Obdii.ScriptStatus");
    if (!pid)
        return false;
    int64_t status = 0;
    // get(0) yields undefined when there is no argument, so a setter function called by hand with
    // nothing is refused instead of reading past the arguments.
    if (!ObdiiScriptInteger(args.get(0), &status))
        return ObdiiScriptRefuse(u"Script Error: Obdii.ScriptStatus only takes an integer!");
    // Stored as a signed 32-bit number: a script that assigns 4294967295 reads back -1.
    pid->SetScriptStatus(static_cast<int32_t>(status));
    args.rval().setUndefined();
    return true;
}

//------------------------------------------------------------------------------
// Obdii.PidValue

// The accessors of Obdii.PidValue on the parameter being run.
template <class Access>
bool OnPidValue(JSContext* cx, unsigned argc, JS::Value* vp, Access access)
{
    // Shared start of the six accessors: find the script object, then the parameter being run,
    // then hand both to the access function. Outside a run pid is null and the result is false, so
    // reading Obdii.PidValue there ends the script and does not yield undefined.
    PID_SCRIPT_SELF;
    ObdiiPid* pid = CurrentPid(self, u"Obdii.PidValue");
    return pid && access(cx, args, pid);
}

bool PidValueGetEnglish(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // The last argument picks the unit system, true for English and false for Metric; nothing else
    // distinguishes the two pairs of accessors.
    return OnPidValue(cx, argc, vp, [](JSContext* cx, const JS::CallArgs& args, ObdiiPid* pid) {
        return ObdiiScriptReadPidValue(cx, args, pid, true);
    });
}

bool PidValueSetEnglish(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // A script writes English and Metric separately, and RunPublicScript checks both: it answers
    // 408 when English was not written and 409 when only English was.
    return OnPidValue(cx, argc, vp, [](JSContext* cx, const JS::CallArgs& args, ObdiiPid* pid) {
        return ObdiiScriptWritePidValue(cx, args, pid, true);
    });
}

bool PidValueGetMetric(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return OnPidValue(cx, argc, vp, [](JSContext* cx, const JS::CallArgs& args, ObdiiPid* pid) {
        return ObdiiScriptReadPidValue(cx, args, pid, false);
    });
}

bool PidValueSetMetric(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return OnPidValue(cx, argc, vp, [](JSContext* cx, const JS::CallArgs& args, ObdiiPid* pid) {
        return ObdiiScriptWritePidValue(cx, args, pid, false);
    });
}

bool PidValueGetTimeStamp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return OnPidValue(cx, argc, vp, [](JSContext*, const JS::CallArgs& args, ObdiiPid* pid) {
        return ObdiiScriptReadPidTimeStamp(args, pid);
    });
}

bool PidValueSetTimeStamp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return OnPidValue(cx, argc, vp, [](JSContext*, const JS::CallArgs& args, ObdiiPid* pid) {
        return ObdiiScriptWritePidTimeStamp(args, pid);
    });
}

//------------------------------------------------------------------------------
// Obdii.RawValue

// A RawValue function without arguments; any argument refuses the call.
template <class Read>
bool ReadRawValue(JSContext* cx, unsigned argc, JS::Value* vp, const PChar* refusal, Read read)
{
    // Works on the reply held by the script object and not on the current parameter, so unlike the
    // PidValue accessors it needs no parameter check.
    PID_SCRIPT_SELF;
    if (args.length() != 0)
        return ObdiiScriptRefuse(refusal);
    // The readers all return double, which holds every unsigned 32-bit value exactly; NumberValue
    // stores whole results that fit as integers again.
    args.rval().set(JS::NumberValue(read(self->GetRawValue())));
    return true;
}

bool RawValueGetByteCount(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return ReadRawValue(cx, argc, vp,
                        u"Script Error: Obdii.RawValue.GetByteCount() doesn't take any function parameters!",
                        [](const ObdiiRawValue& raw) { return double(raw.GetByteCount()); });
}

bool RawValueGetBitLength(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return ReadRawValue(cx, argc, vp,
                        u"Script Error: Obdii.RawValue.GetBitLength() doesn't take any function parameters!",
                        [](const ObdiiRawValue& raw) { return double(raw.GetBitLength()); });
}
bool RawValueGetByte(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    if (args.length() != 1)
        return ObdiiScriptRefuse(u"Script Error: Obdii.RawValue.GetByte() only takes 1 function parameter!");
    int64_t position = 0;
    // Count and type are checked apart so that each mistake prints its own line.
    if (!ObdiiScriptInteger(args[0], &position))
        return ObdiiScriptRefuse(u"Script Error: Obdii.RawValue.GetByte() requires an integer function parameter!");
    args.rval().setInt32(self->GetRawValue().GetByte(static_cast<uint32_t>(position)));
    return true;
}

bool RawValueGetBytesAsUint32(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return ReadRawValue(cx, argc, vp,
                        u"Script Error: Obdii.RawValue.GetBytesAsUint32() doesn't take any function parameters!",
                        [](const ObdiiRawValue& raw) { return double(raw.GetBytesAsUint32()); });
}

bool RawValueGetBytesAsFloat64(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return ReadRawValue(cx, argc, vp,
                        u"Script Error: Obdii.RawValue.GetBytesAsFloat64() doesn't take any function parameters!",
                        [](const ObdiiRawValue& raw) { return raw.GetBytesAsFloat64(); });
}

bool RawValueGetBytesAsFloat64Signed(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return ReadRawValue(
        cx, argc, vp, u"Script Error: Obdii.RawValue.GetBytesAsFloat64Signed() doesn't take any function parameters!",
        [](const ObdiiRawValue& raw) { return raw.GetBytesAsFloat64Signed(); });
}
// Reads the reply as a fixed-point number with the given count of binary places, so the result is
// the integer times 2 to the power of minus point. Bytes that read as 384 with point 8 give 384 /
// 256 = 1.5, and a signed reading of -128 gives -0.5. A negative point scales up: 3 with point -2
// gives 12.
bool RawValueGetFordBPPAsFloat64(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    if (args.length() != 2)
        return ObdiiScriptRefuse(
            u"Script Error: Obdii.RawValue.RawValue_GetFordBPPAsFloat64() requires two function parameters!");
    int64_t point = 0;
    if (!ObdiiScriptInteger(args[0], &point))
        return ObdiiScriptRefuse(
            u"Script Error: Obdii.RawValue.RawValue_GetFordBPPAsFloat64() requires the first function "
            u"parameter to be an integer!");
    // The flag has to be a real boolean; 0 or 1 is refused and not converted.
    if (!args[1].isBoolean())
        return ObdiiScriptRefuse(
            u"Script Error: Obdii.RawValue.RawValue_GetFordBPPAsFloat64() requires the second function "
            u"parameter to be a boolean!");
    const ObdiiRawValue& raw = self->GetRawValue();
    double value = args[1].toBoolean() ? raw.GetBytesAsFloat64Signed() : raw.GetBytesAsFloat64();
    // Past these exponents every double is 0 or infinite anyway.
    if (point > 4096)
        point = 4096;
    // The limits also matter for the next step: point can be as large as 4294967295, which would
    // not survive the cast to int.
    if (point < -4096)
        point = -4096;
    args.rval().setNumber(std::ldexp(value, -static_cast<int>(point)));
    return true;
}

bool RawValueGetTimeStamp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    args.rval().set(JS::NumberValue(self->GetRawValue().GetTimeStamp()));
    return true;
}

bool RawValueSetTimeStamp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    int64_t stamp = 0;
    if (!ObdiiScriptInteger(args.get(0), &stamp))
        return ObdiiScriptRefuse(u"Script Error: Obdii.RawValue.TimeStamp only takes an integer!");
    // Changes a copy and puts it back, so the new stamp is seen through Obdii.RawValue while the
    // parameter's own raw value keeps its stamp.
    ObdiiRawValue raw = self->GetRawValue();
    raw.SetTimeStamp(static_cast<uint32_t>(stamp));
    self->SetRawValue(raw);
    args.rval().setUndefined();
    return true;
}

//------------------------------------------------------------------------------
// Obdii.ThisPid

// One of the parameter's own steps, bypassing its script; the status is
// the result. Any argument refuses the call.
template <class Step>
bool RunDefaultStep(JSContext* cx, unsigned argc, JS::Value* vp, const PChar* refusal, Step step)
{
    PID_SCRIPT_SELF;
    if (args.length() != 0)
        return ObdiiScriptRefuse(refusal);
    ObdiiPid* pid = CurrentPid(self, u"Obdii.ThisPid");
    if (!pid)
        return false;
    // A step that fails does not fail the call: its status comes back as an ordinary number and
    // the script goes on, so the script has to compare it with Obdii.Status.Success itself. Only
    // an argument or a missing parameter ends the run.
    args.rval().set(JS::NumberValue(step(pid)));
    return true;
}

bool ThisPidDefaultPreScan(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Scripts cannot pass a time budget, so the step is given 0 milliseconds.
    return RunDefaultStep(cx, argc, vp, u"Script Error: Obdii.ThisPid.DefaultPreScan() doesn't take any parameters!",
                          [](ObdiiPid* pid) { return pid->DefaultPreScan(0); });
}

bool ThisPidDefaultPostScan(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return RunDefaultStep(cx, argc, vp, u"Script Error: Obdii.ThisPid.DefaultPostScan() doesn't take any parameters!",
                          [](ObdiiPid* pid) { return pid->DefaultPostScan(0); });
}

bool ThisPidDefaultPrimaryValidate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return RunDefaultStep(cx, argc, vp,
                          u"Script Error: Obdii.ThisPid.DefaultPrimaryValidate() doesn't take any parameters!",
                          [](ObdiiPid* pid) { return pid->DefaultPrimaryValidate(); });
}

bool ThisPidDefaultScaleValue(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // The default scaling reads the parameter's own raw value, so a script that wants a certain
    // ECU's reply scaled calls Obdii.ThisPid.GetValidEcuRawValue() first. For an ObdiiPidScript
    // this step is itself a run of its script in a fresh scope.
    return RunDefaultStep(cx, argc, vp,
                          u"Script Error: Obdii.ThisPid.DefaultScaleValue() doesn't take any parameters!",
                          [](ObdiiPid* pid) { return pid->DefaultScaleValue(); });
}
bool ThisPidLookupEnumString(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    // Any number passes, not just integers: 2.9 looks up 2, -1 looks up 4294967295 and NaN looks
    // up 0.
    if (args.length() != 1 || !args[0].isNumber())
        return ObdiiScriptRefuse(u"Script Error: Obdii.ThisPid.LookupEnumString() only takes one numeric parameter!");
    ObdiiPid* pid = CurrentPid(self, u"Obdii.ThisPid");
    // Truncated toward zero, then taken as an unsigned 32-bit number.
    return pid && ObdiiScriptReturnText(cx, args, pid->LookupEnumString(JS::ToUint32(args[0].toNumber())));
}

bool ThisPidGetValidEcuRawValue(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    int64_t address = 0;
    if (args.length() != 1 || !ObdiiScriptInteger(args[0], &address))
        return ObdiiScriptRefuse(
            u"Script Error: Obdii.ThisPid.GetValidEcuRawValue() only takes one integer parameter!");
    ObdiiPid* pid = CurrentPid(self, u"Obdii.ThisPid");
    if (!pid)
        return false;
    // The parameter's own raw value changes (its default scaling reads it);
    // Obdii.RawValue keeps showing the reply the run began with.
    ObdiiRawValue rawValue;
    bool found = pid->GetValidEcuRawValue(static_cast<uint32_t>(address), rawValue);
    // When the ECU has no reply the parameter keeps the raw value it had, and the script learns of
    // it only through the false result.
    if (found)
        pid->SetRawValue(rawValue);
    args.rval().setBoolean(found);
    return true;
}

bool ThisPidRemoveValidEcu(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PID_SCRIPT_SELF;
    int64_t address = 0;
    if (args.length() != 1 || !ObdiiScriptInteger(args[0], &address))
        return ObdiiScriptRefuse(u"Script Error: Obdii.ThisPid.RemoveValidEcu() only takes one integer parameter!");
    ObdiiPid* pid = CurrentPid(self, u"Obdii.ThisPid");
    if (!pid)
        return false;
    // The script is not told whether the address was in the list. Removing ECUs inside a for-in
    // loop over ValidEcuList does not disturb the loop, which walks the keys gathered when it
    // began.
    pid->RemoveValidEcu(static_cast<uint32_t>(address));
    args.rval().setUndefined();
    return true;
}

//------------------------------------------------------------------------------
// Specs

const JSFunctionSpec kObdiiFunctions[] = {
    JS_FN("ConsolePrint", ObdiiConsolePrint, 1, kObdiiScriptFunctionFlags),
    JS_FN("TracePrint", ObdiiTracePrint, 1, kObdiiScriptFunctionFlags),
    JS_FN("DebugPrint", ObdiiDebugPrint, 1, kObdiiScriptFunctionFlags),
    JS_FN("BreakPoint", ObdiiScriptBreakPoint, 0, kObdiiScriptFunctionFlags),
    JS_FN("DtcValueToString", ObdiiDtcValueToString, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetValidEcuRawValue", ObdiiGetValidEcuRawValue, 2, kObdiiScriptFunctionFlags),
    JS_FN("GetVehicleVariableString", ObdiiGetVehicleVariableString, 2, kObdiiScriptFunctionFlags),
    JS_FN("GetVehicleVariableUint32", ObdiiGetVehicleVariableUint32, 2, kObdiiScriptFunctionFlags),
    JS_FN("GetVehicleVariableFloat64", ObdiiGetVehicleVariableFloat64, 2, kObdiiScriptFunctionFlags),
    JS_FS_END,
};

// The engine reads these tables up to their end marker and not by a count, so JS_PS_END or
// JS_FS_END has to stay last.
const JSPropertySpec kObdiiProperties[] = {
    JS_PSGS("ScriptStatus", ObdiiGetScriptStatus, ObdiiSetScriptStatus, kObdiiScriptPropertyFlags),
    JS_PS_END,
};

const JSPropertySpec kPidValueProperties[] = {
    JS_PSGS("English", PidValueGetEnglish, PidValueSetEnglish, kObdiiScriptPropertyFlags),
    JS_PSGS("Metric", PidValueGetMetric, PidValueSetMetric, kObdiiScriptPropertyFlags),
    JS_PSGS("TimeStamp", PidValueGetTimeStamp, PidValueSetTimeStamp, kObdiiScriptPropertyFlags),
    JS_PS_END,
};

// The number after each native is only the length a script sees on the function. The engine does
// not enforce it; the natives check their own argument counts.
const JSFunctionSpec kRawValueFunctions[] = {
    JS_FN("GetByteCount", RawValueGetByteCount, 0, kObdiiScriptFunctionFlags),
    JS_FN("GetBitLength", RawValueGetBitLength, 0, kObdiiScriptFunctionFlags),
    JS_FN("GetByte", RawValueGetByte, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetBytesAsUint32", RawValueGetBytesAsUint32, 0, kObdiiScriptFunctionFlags),
    JS_FN("GetBytesAsFloat64", RawValueGetBytesAsFloat64, 0, kObdiiScriptFunctionFlags),
    JS_FN("GetBytesAsFloat64Signed", RawValueGetBytesAsFloat64Signed, 0, kObdiiScriptFunctionFlags),
    // Declared with three arguments, though exactly two are taken.
    JS_FN("GetFordBPPAsFloat64", RawValueGetFordBPPAsFloat64, 3, kObdiiScriptFunctionFlags),
    JS_FS_END,
};

const JSPropertySpec kRawValueProperties[] = {
    JS_PSGS("TimeStamp", RawValueGetTimeStamp, RawValueSetTimeStamp, kObdiiScriptPropertyFlags),
    JS_PS_END,
};

// ValidEcuList is missing here because it is an object with its own class, which InitObject
// attaches to ThisPid.
const JSFunctionSpec kThisPidFunctions[] = {
    JS_FN("DefaultPreScan", ThisPidDefaultPreScan, 0, kObdiiScriptFunctionFlags),
    JS_FN("DefaultPostScan", ThisPidDefaultPostScan, 0, kObdiiScriptFunctionFlags),
    JS_FN("DefaultPrimaryValidate", ThisPidDefaultPrimaryValidate, 0, kObdiiScriptFunctionFlags),
    JS_FN("DefaultScaleValue", ThisPidDefaultScaleValue, 0, kObdiiScriptFunctionFlags),
    JS_FN("LookupEnumString", ThisPidLookupEnumString, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetValidEcuRawValue", ThisPidGetValidEcuRawValue, 1, kObdiiScriptFunctionFlags),
    JS_FN("RemoveValidEcu", ThisPidRemoveValidEcu, 1, kObdiiScriptFunctionFlags),
    JS_FS_END,
};

// Plain constants without natives, so they can be read outside a run as well. Success is the 0
// that the default steps return when they succeed.
const JSPropertySpec kStatusProperties[] = {
    JS_INT32_PS("Success", 0, JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_INT32_PS("Error", 10, JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_PS_END,
};

}  // namespace

// Without a parameter until SetPid is called. The natives test the instance for null before each
// use, so a script object without one still works, with lookups finding nothing.
ObdiiPidScriptObject::ObdiiPidScriptObject(ObdiiInstance* instance) : m_Pid(nullptr), m_Instance(instance) {}

ObdiiPidScriptObject::~ObdiiPidScriptObject()
{
    // The tree's objects point back to this object through their slots, so they are let go while
    // it still exists.
    ReleaseTree();
}

// Also runs before the first build and again in the destructor, so it has to accept members that
// hold no object.
void ObdiiPidScriptObject::ReleaseTree()
{
    ObdiiScriptReleaseObject(m_ObdiiObject);
    ObdiiScriptReleaseObject(m_PidValueObject);
    ObdiiScriptReleaseObject(m_RawValueObject);
    ObdiiScriptReleaseObject(m_ThisPidObject);
    ObdiiScriptReleaseObject(m_ValidEcuListObject);
    ObdiiScriptReleaseObject(m_StatusObject);
}

bool ObdiiPidScriptObject::InitObject(PScriptContext* context)
{
    // Lets go of an earlier tree first, so that calling this again for a new context does not
    // leave members holding objects of the old one.
    ReleaseTree();
    return ObdiiScriptBuildTree(context, this, [this](JSContext* cx, JS::HandleObject global) {
        // The order matters, since each object is defined on a parent that must already exist:
        // Obdii on the global, then its children, with ValidEcuList after ThisPid. The chain stops
        // at the first failure and the whole call reports false; what was built by then is in the
        // members that ReleaseTree clears.
        return ObdiiScriptDefineObject(cx, global, "Obdii", &kObdiiClass, this, kObdiiFunctions, kObdiiProperties,
                                       m_ObdiiObject) &&
               ObdiiScriptDefineObject(cx, m_ObdiiObject, "PidValue", &kPidValueClass, this, nullptr,
                                       kPidValueProperties, m_PidValueObject) &&
               ObdiiScriptDefineObject(cx, m_ObdiiObject, "RawValue", &kRawValueClass, this, kRawValueFunctions,
                                       kRawValueProperties, m_RawValueObject) &&
               ObdiiScriptDefineObject(cx, m_ObdiiObject, "ThisPid", &kThisPidClass, this, kThisPidFunctions,
                                       nullptr, m_ThisPidObject) &&
               ObdiiScriptDefineObject(cx, m_ThisPidObject, "ValidEcuList", &kValidEcuListClass, this, nullptr,
                                       nullptr, m_ValidEcuListObject) &&
               ObdiiScriptDefineObject(cx, m_ObdiiObject, "Status", &kStatusClass, this, nullptr, kStatusProperties,
                                       m_StatusObject);
    });
}

// Starts a run with a parameter and ends it with null. The parameter is only borrowed; the
// destructor does not delete it.
void ObdiiPidScriptObject::SetPid(ObdiiPid* pid)
{
    m_Pid = pid;
    // The reply is taken over at this moment, so Obdii.RawValue does not follow later changes to
    // the parameter's raw value. A null parameter leaves the last reply in place, and the RawValue
    // functions still read it, while natives that need the current parameter refuse.
    if (pid)
        m_RawValue = pid->GetRawValue();
}

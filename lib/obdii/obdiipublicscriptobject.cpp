// The Obdii tree of the public engine on SpiderMonkey 102, built like the
// parameter-script engine's tree (obdiipidscriptobject.cpp): one engine
// class per object with the script object in reserved slot 0, accessor
// properties with native getters and setters, resolve hooks that refuse
// integer property ids the class does not define.
//
// Argument checks are exact: an integer is an integral number that fits 32
// bits (signed or unsigned), so 2.5 is refused where an integer is asked
// for. A refused call prints its line at level 1 and fails without an
// exception, which ends the run as a failed execution (407).
//
// CurrentFrame and ExecutionMode carry the property ids 1 and 2 (the
// version is 0); a write to either prints the class's "Invalid property id"
// line with that id and fails.

#include "obdii/obdiipublicscriptobject.h"

#include <jsapi.h>

#include <js/CallArgs.h>
#include <js/Class.h>
#include <js/Object.h>
#include <js/PropertySpec.h>

#include <cmath>
#include <cstdint>
#include <string_view>

#include "foundation/ptime.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiiscanmode.h"
#include "obdii/obdiiscriptnative.h"
#include "obdii/pscriptengine.h"

namespace {

// The property ids of the tree's own integer properties.
enum : int32_t { kCurrentFrameId = 1, kExecutionModeId = 2 };

//------------------------------------------------------------------------------
// Classes

bool ResolveObdii(JSContext*, JS::HandleObject, JS::HandleId id, bool* resolvedp)
{
    // The hook itself decides nothing. It names its own class, so that a refusal line tells which
    // of the three objects was asked for the bad id.
    return ObdiiScriptRefuseIntegerId(id, u"Obdii", resolvedp);
}

bool ResolvePidValue(JSContext*, JS::HandleObject, JS::HandleId id, bool* resolvedp)
{
    return ObdiiScriptRefuseIntegerId(id, u"PidValue", resolvedp);
}

bool ResolvePidState(JSContext*, JS::HandleObject, JS::HandleId id, bool* resolvedp)
{
    return ObdiiScriptRefuseIntegerId(id, u"PidState", resolvedp);
}

constexpr uint32_t kTreeClassFlags = JSCLASS_HAS_RESERVED_SLOTS(1);

// The initialiser is positional: the fifth entry is the resolve hook and the seventh, left null,
// is finalize. Collecting a tree object therefore runs no code here and does not delete the C++
// script object it refers to.
const JSClassOps kObdiiOps = {nullptr, nullptr, nullptr, nullptr, ResolveObdii, nullptr, nullptr, nullptr, nullptr, nullptr};
const JSClassOps kPidValueOps = {nullptr, nullptr, nullptr, nullptr, ResolvePidValue,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};
const JSClassOps kPidStateOps = {nullptr, nullptr, nullptr, nullptr, ResolvePidState,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};

// The address of each class is its identity. IsTreeObject compares pointers, not names, so an
// object of another engine class that is also called "Obdii" does not match.
const JSClass kObdiiClass = {"Obdii", kTreeClassFlags, &kObdiiOps, nullptr, nullptr, nullptr};
const JSClass kPidValueClass = {"PidValue", kTreeClassFlags, &kPidValueOps, nullptr, nullptr, nullptr};
const JSClass kPidStateClass = {"PidState", kTreeClassFlags, &kPidStateOps, nullptr, nullptr, nullptr};

// Tells whether an object belongs to this tree, whichever of its three levels it is.
// ScriptObjectOf hands it on as the test for the object a native was called on. A class added to
// the tree has to be added here too, or its natives will find no script object.
bool IsTreeObject(JSObject* object)
{
    const JSClass* c = JS::GetClass(object);
    return c == &kObdiiClass || c == &kPidValueClass || c == &kPidStateClass;
}

//------------------------------------------------------------------------------
// Helpers of the natives

ObdiiPublicScriptObject* ScriptObjectOf(JSContext* cx, const JS::CallArgs& args)
{
    // The dynamic_cast yields null both for a missing owner and for an owner of another script
    // object type. PUBLIC_SCRIPT_SELF turns that null into a failed call before the native touches
    // self.
    return dynamic_cast<ObdiiPublicScriptObject*>(ObdiiScriptOwnerOf(cx, args, IsTreeObject));
}

// The running parameter's unique id for the refusal lines; empty outside a
// run.
PString RunningId(ObdiiPublicScriptObject* self)
{
    // GetCurrentScript is null between runs, hence the test. The line is then still printed, with
    // nothing between its brackets.
    ObdiiPidScript* script = self->GetCurrentScript();
    return script ? script->GetUniqueId() : PString();
}

// Gives the running script, or null when there is none; callers answer null by returning false at
// once. The parameter what is the script-side name of the function or object, for use in the
// refusal line.
ObdiiPidScript* CurrentScript(ObdiiPublicScriptObject* self, const PChar* what)
{
    // The helper works on a more general pointer type, so its result is cast back. That holds
    // because the pointer passed in came from GetCurrentScript and is an ObdiiPidScript already.
    return static_cast<ObdiiPidScript*>(ObdiiScriptNeedPid(self->GetCurrentScript(), what));
}

// The refusal of a call, with the running parameter's id in the line.
#define REFUSE(format) return ObdiiScriptRefuseFor(format, RunningId(self))

// Every native starts the same way: its arguments and its script object.
#define PUBLIC_SCRIPT_SELF                                    \
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);         \
    ObdiiPublicScriptObject* self = ScriptObjectOf(cx, args); \
    if (!self)                                                \
        return false

// The answer of a host request, or null when it was not answered.
bool ReturnHostAnswer(JSContext* cx, const JS::CallArgs& args, ObdiiPublicScriptObject* self, uint32_t request,
                      const PString& text, const void* extra)
{
    // The answer may be a freshly made script string, so it sits in a rooted value where the
    // collector can see it until it is stored in rval.
    JS::RootedValue answer(cx);
    // A false here covers a missing callback object, a request the application declined, an answer
    // of unknown kind and a string that could not be made. The script sees null for each of them
    // and keeps running.
    if (!self->HostRequest(cx, request, &text, extra, &answer))
        answer.setNull();
    args.rval().set(answer);
    return true;
}

//------------------------------------------------------------------------------
// Obdii properties

bool ObdiiGetCurrentFrame(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Unlike the functions that go through ReturnHostAnswer, this getter refuses when no answer
    // comes, which ends the run instead of giving the script a null frame.
    PUBLIC_SCRIPT_SELF;
    JS::RootedValue answer(cx);
    if (!self->HostRequest(cx, kObdiiHostRequestCurrentFrame, nullptr, nullptr, &answer))
        REFUSE(u"Script Error [%s]: Obdii.CurrentFrame is not available!");
    args.rval().set(answer);
    return true;
}

// The two integer properties are the application's and the engine's to
// set, never a script's.
bool RefuseWrite(int32_t id)
{
    // Returning false with no exception pending is an uncatchable failure in SpiderMonkey, so a
    // try/catch in the script cannot swallow the refusal.
    ObdiiLogPrint(kObdiiLogError, u"ERROR: (%s) Invalid property id: %d", u"Obdii", id);
    return false;
}

// The setter exists just to fail loudly. An accessor without a setter would let non-strict script
// code assign to it with no effect and no message.
bool ObdiiSetCurrentFrame(JSContext*, unsigned, JS::Value*)
{
    return RefuseWrite(kCurrentFrameId);
}

// Lets a script find out whether it is being run to collect the parameters it depends on. With no
// running script the answer is the normal mode, not a refusal.
bool ObdiiGetExecutionMode(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PUBLIC_SCRIPT_SELF;
    ObdiiPidScript* script = self->GetCurrentScript();
    // The conditional operator binds more loosely than &&, so the whole of "script && ..." is the
    // condition and a null script falls to the normal mode.
    args.rval().setInt32(script && script->IsFindingRequiredPids() ? kObdiiExecutionModeFindRequiredPids
                                                                   : kObdiiExecutionModeNormal);
    return true;
}

bool ObdiiSetExecutionMode(JSContext*, unsigned, JS::Value*)
{
    return RefuseWrite(kExecutionModeId);
}

//------------------------------------------------------------------------------
// Obdii functions

bool ObdiiConsolePrint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Joins its arguments into one text and logs it at error level, the same level as refusals.
    // With no argument it refuses, and that line carries no parameter id, unlike the REFUSE lines.
    PUBLIC_SCRIPT_SELF;
    if (args.length() == 0)
        return ObdiiScriptRefuse(u"Script Error: Obdii.ConsolePrint() needs at least one parameter!");
    ObdiiPidScript* script = self->GetCurrentScript();
    // The script pointer is tested before its type is read, as there may be no running script. For
    // a type 4 script with id "ABC", the text "ABC ready" is logged unchanged, while "ready"
    // becomes "ABC: ready". The test is a plain prefix match, so "ABCD" also counts as already
    // named.
    return ObdiiScriptPrintJoined(cx, args, [script](const PString& text) {
        // The scripts carried in the program name themselves in their output.
        if (!script || script->GetPidType() != 4)
            ObdiiLogPrint(kObdiiLogError, u"Script Output: %s", text.GetText());
        else if (text.StartsWith(script->GetUniqueId()))
            ObdiiLogPrint(kObdiiLogError, u"%s", text.GetText());
        else
            ObdiiLogPrint(kObdiiLogError, u"%s: %s", script->GetUniqueId().GetText(), text.GetText());
    });
}

// Differs from ConsolePrint in two ways: the text goes out through ObdiiScriptPrint instead of the
// log, and an empty argument list is not refused here.
bool ObdiiTracePrint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PUBLIC_SCRIPT_SELF;
    return ObdiiScriptPrintJoined(cx, args,
                                  [](const PString& text) { ObdiiScriptPrint(u"Script Output: %s", text.GetText()); });
}

// Logs at info level, so the output appears under a different log setting from that of
// ConsolePrint. No id is put before the text, whatever the type of the running script.
bool ObdiiDebugPrint(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PUBLIC_SCRIPT_SELF;
    return ObdiiScriptPrintJoined(
        cx, args, [](const PString& text) { ObdiiLogPrint(kObdiiLogInfo, u"Script Output: %s", text.GetText()); });
}

// Returns elapsed milliseconds, not a time of day: the local clock minus the time held by the scan
// mode. If the scan holds 10000 and the clock reads 12500, the script gets 2500.
bool ObdiiGetCurrentTime(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PUBLIC_SCRIPT_SELF;
    if (args.length() != 0)
        REFUSE(u"Script Error [%s]: Obdii.GetCurrentTime() does not take any parameters!");
    ObdiiInstance* instance = self->GetInstance();
    ObdiiScanMode* scan = instance ? instance->GetScanMode() : nullptr;
    // Without an instance or a scan mode there is nothing to measure from, and the result is 0. A
    // script cannot tell that from a call made in the very millisecond the scan holds.
    int64_t now = scan ? static_cast<int64_t>(PTimeGetLocalMs() - scan->GetCurrentTime()) : 0;
    // The difference is 64 bits wide while script numbers are doubles. The conversion is exact up
    // to 2 to the power 53, far beyond any real span in milliseconds.
    args.rval().setNumber(static_cast<double>(now));
    return true;
}

// Returns one field of a separated text, counted from 0, or null when the text has fewer fields.
// It walks from separator to separator without building an array, so asking for a late field
// rescans the text from its start.
bool ObdiiExtractArrayElementFromString(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PUBLIC_SCRIPT_SELF;
    if (args.length() != 3)
        REFUSE(u"Script Error [%s]: Obdii.ExtractArrayElementFromString() requires exactly three parameters!");
    if (!args[0].isString())
        REFUSE(u"Script Error [%s]: Obdii.ExtractArrayElementFromString() must take a string for the first "
               u"parameter!");
    if (!args[1].isString())
        REFUSE(u"Script Error [%s]: Obdii.ExtractArrayElementFromString() must take a string for the second "
               u"parameter!");
    int64_t index = 0;
    // Zero passes this test and names the first field. Negative, fractional and non-numeric values
    // are refused, so the loop below can count up to index without further checks.
    if (!ObdiiScriptInteger(args[2], &index) || index < 0)
        REFUSE(u"Script Error [%s]: Obdii.ExtractArrayElementFromString() must take a positive integer value for "
               u"the third parameter!");

    PString textValue = ObdiiScriptText(cx, args[0]);
    PString separatorValue = ObdiiScriptText(cx, args[1]);
    // The two views borrow the characters of textValue and separatorValue and own nothing. Those
    // strings must stay alive and unchanged until the result has been built.
    std::u16string_view text(textValue.GetText(), size_t(textValue.GetLength()));
    std::u16string_view separator(separatorValue.GetText(), size_t(separatorValue.GetLength()));
    // An empty separator separates nothing: the text is its only field.
    if (separator.empty()) {
        // This case needs its own branch because a search for an empty string succeeds at once
        // without moving forward. The loop below would never run out of fields, and each one would
        // come out empty.
        if (index == 0)
            return ObdiiScriptReturnText(cx, args, textValue);
        args.rval().setNull();
        return true;
    }
    size_t position = 0;
    // Each pass skips one field. For "a,b,,d" with "," and index 2, position goes 0, 2, 4; the
    // next separator is at 4, so the field is empty text. Index 4 finds no fourth separator and
    // gives null. A huge index costs no more than a small excess, since the first failed search
    // ends the loop.
    for (int64_t i = 0; i < index; ++i) {
        size_t found = text.find(separator, position);
        if (found == std::u16string_view::npos) {
            args.rval().setNull();
            return true;
        }
        // Position may now equal the length of the text, when it ends in a separator. Both find
        // and substr accept that offset, so "a," has an empty field at index 1 instead of null.
        position = found + separator.size();
    }
    size_t end = text.find(separator, position);
    // When no separator follows, npos is passed as the count, which makes substr take the rest of
    // the text. Otherwise the count is the distance from position to the separator, which is left
    // out of the field.
    std::u16string_view field = text.substr(position, end == std::u16string_view::npos ? end : end - position);
    return ObdiiScriptReturnText(cx, args, PString(field.data(), int(field.size())));
}

// The functions that take a parameter id and, optionally, a frame index.
struct FrameRequest {
    // The request code is what the application receives. The four texts are formats for REFUSE, so
    // each must hold exactly one %s, for the running parameter's id.
    uint32_t request;
    const PChar* noArgument;
    const PChar* tooMany;
    const PChar* notText;
    const PChar* notInteger;
};

// Rows are bound to script functions by index alone: kObdiiFunctions uses AskWithFrame<0>, <1> and
// <2>. Moving or inserting a row without changing those numbers makes a function ask for the wrong
// thing and name another function in its refusals.
const FrameRequest kFrameRequests[] = {
    {kObdiiHostRequestValueEnglish,
     u"Script Error [%s]: Obdii.GetPidValueEnglish() needs at least one parameter!",
     u"Script Error [%s]: Obdii.GetPidValueEnglish() only takes max two parameters!",
     u"Script Error [%s]: Obdii.GetPidValueEnglish() must take a string for the first parameter!",
     u"Script Error [%s]: Obdii.GetPidValueEnglish() must take an integer for the second parameter!"},
    {kObdiiHostRequestValueMetric,
     u"Script Error [%s]: Obdii.GetPidValueMetric() needs at least one parameter!",
     u"Script Error [%s]: Obdii.GetPidValueMetric() only takes max two parameters!",
     u"Script Error [%s]: Obdii.GetPidValueMetric() must take a string for the first parameter!",
     u"Script Error [%s]: Obdii.GetPidValueMetric() must take an integer for the second parameter!"},
    {kObdiiHostRequestTimeStamp,
     u"Script Error [%s]: Obdii.GetPidTimeStamp() needs at least one parameter!",
     u"Script Error [%s]: Obdii.GetPidTimeStamp() only takes max two parameters!",
     u"Script Error [%s]: Obdii.GetPidTimeStamp() must take a string for the first parameter!",
     u"Script Error [%s]: Obdii.GetPidTimeStamp() must take an integer for the second parameter!"},
};

// The native of kFrameRequests[N].
template <size_t N>
bool AskWithFrame(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // The checks go from argument count to argument types, so args[0] is not examined before it is
    // known to exist and the refusal names the first thing wrong.
    PUBLIC_SCRIPT_SELF;
    const FrameRequest& texts = kFrameRequests[N];
    if (args.length() == 0)
        REFUSE(texts.noArgument);
    if (args.length() > 2)
        REFUSE(texts.tooMany);
    if (!args[0].isString())
        REFUSE(texts.notText);
    // Left out: the latest frame. A negative index asks for the first
    // frame; one past the 32-bit range for the latest, like any index
    // beyond the last frame.
    int32_t frame = -1;
    // The value -1 is kept for "no index given". A script that passes -1 itself must therefore not
    // reach the application with it, which is why negative numbers are raised to 0.
    if (args.length() == 2) {
        int64_t given = 0;
        if (!ObdiiScriptInteger(args[1], &given))
            REFUSE(texts.notInteger);
        // Clamping comes before the narrowing cast, which could otherwise turn a large index into
        // a negative one. So -5 becomes 0, 7 stays 7 and 3000000000 becomes 2147483647.
        frame = given < 0 ? 0 : given > INT32_MAX ? INT32_MAX : static_cast<int32_t>(given);
    }
    // The application receives the address of this local variable, so it may read the frame during
    // the request but must not keep the pointer.
    return ReturnHostAnswer(cx, args, self, texts.request, ObdiiScriptText(cx, args[0]), &frame);
}

// The functions of exactly one string argument that ask the application.
struct TextRequest {
    // As in FrameRequest, the code goes to the application and the text is a format with one %s. A
    // single text is enough, because a wrong count and a wrong type get the same refusal.
    uint32_t request;
    const PChar* refusal;
};

// The row number is the template argument of AskWithText in kObdiiFunctions, where the functions
// stand in a different order: rows 6 and 7 are used there on both sides of GetVehicleSetting. New
// rows are best added at the end.
const TextRequest kTextRequests[] = {
    {kObdiiHostRequestMinEnglish, u"Script Error [%s]: Obdii.GetPidMinValueEnglish() needs one string parameter!"},
    {kObdiiHostRequestMinMetric, u"Script Error [%s]: Obdii.GetPidMinValueMetric() needs one string parameter!"},
    {kObdiiHostRequestMaxEnglish, u"Script Error [%s]: Obdii.GetPidMaxValueEnglish() needs one string parameter!"},
    {kObdiiHostRequestMaxMetric, u"Script Error [%s]: Obdii.GetPidMaxValueMetric() needs one string parameter!"},
    {kObdiiHostRequestAverageEnglish,
     u"Script Error [%s]: Obdii.GetPidAverageValueEnglish() needs one string parameter!"},
    {kObdiiHostRequestAverageMetric,
     u"Script Error [%s]: Obdii.GetPidAverageValueMetric() needs one string parameter!"},
    {kObdiiHostRequestUnitFormatSetting,
     u"Script Error [%s]: Obdii.GetUnitFormatSetting() needs one string parameter!"},
    {kObdiiHostRequestVehicleSettingUnits,
     u"Script Error [%s]: Obdii.GetVehicleSettingUnits() needs one string parameter!"},
};

// The native of kTextRequests[N].
template <size_t N>
bool AskWithText(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // No extra data goes with these requests. The meaning of the extra pointer depends on the
    // request code: a frame index for AskWithFrame, a qualifier string for GetVehicleSetting, null
    // here.
    PUBLIC_SCRIPT_SELF;
    if (args.length() != 1 || !args[0].isString())
        REFUSE(kTextRequests[N].refusal);
    return ReturnHostAnswer(cx, args, self, kTextRequests[N].request, ObdiiScriptText(cx, args[0]), nullptr);
}

bool ObdiiGetVehicleSetting(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // The number of arguments, not their content, picks the request. A second argument that is an
    // empty string still sends the qualified request, so the application can tell it from a call
    // with one argument.
    PUBLIC_SCRIPT_SELF;
    if (args.length() == 0)
        REFUSE(u"Script Error [%s]: Obdii.GetVehicleSetting() needs at least one parameter!");
    if (args.length() > 2)
        REFUSE(u"Script Error [%s]: Obdii.GetVehicleSetting() only takes max two parameters!");
    if (!args[0].isString())
        REFUSE(u"Script Error [%s]: Obdii.GetVehicleSetting() must take a string for the first parameter!");
    if (args.length() == 2 && !args[1].isString())
        REFUSE(u"Script Error [%s]: Obdii.GetVehicleSetting() must take a string for the second parameter!");
    PString qualifier = args.length() == 2 ? ObdiiScriptText(cx, args[1]) : PString();
    uint32_t request =
        args.length() == 2 ? kObdiiHostRequestVehicleSettingQualified : kObdiiHostRequestVehicleSetting;
    // The qualifier's address is passed in both cases, so for these two requests extra is never
    // null; with one argument it points to an empty string. It is a local, valid for the length of
    // the call.
    return ReturnHostAnswer(cx, args, self, request, ObdiiScriptText(cx, args[0]), &qualifier);
}

// Answers from the parameter list of the instance, without asking the application and without
// needing a running script. An unknown id, a missing list and a missing instance give false, the
// same as a parameter that is known but not supported.
bool ObdiiIsPidSupported(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PUBLIC_SCRIPT_SELF;
    if (args.length() != 1 || !args[0].isString())
        REFUSE(u"Script Error [%s]: Obdii.IsPidSupported() requires exactly one string parameter!");
    ObdiiInstance* instance = self->GetInstance();
    ObdiiPidList* list = instance ? instance->GetPidList() : nullptr;
    ObdiiPid* pid = list ? list->FindById(ObdiiScriptText(cx, args[0])) : nullptr;
    args.rval().setBoolean(pid && pid->IsSupported());
    return true;
}

// Records a parameter id on the script now running, so it fails outside a run. The arguments are
// checked first; a bad call is reported as such even when no script is running.
bool ObdiiAddRequiredPid(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PUBLIC_SCRIPT_SELF;
    if (args.length() != 1 || !args[0].isString())
        REFUSE(u"Script Error [%s]: Obdii.AddRequiredPid() needs one string parameter!");
    ObdiiPidScript* script = CurrentScript(self, u"Obdii.AddRequiredPid()");
    if (!script)
        return false;
    script->AddRequiredPid(ObdiiScriptText(cx, args[0]));
    args.rval().setUndefined();
    return true;
}

//------------------------------------------------------------------------------
// Obdii.PidValue

template <class Access>
bool OnPidValue(JSContext* cx, unsigned argc, JS::Value* vp, Access access)
{
    // Shared front of the six PidValue accessors. It finds the running script and hands it to
    // access as the parameter to read or write, so Obdii.PidValue always means the value of the
    // script that is executing.
    PUBLIC_SCRIPT_SELF;
    ObdiiPidScript* script = CurrentScript(self, u"Obdii.PidValue");
    // The && keeps access from being called with a null script. The refusal has been made by then,
    // and the false simply passes it on.
    return script && access(cx, args, self, script);
}

// The last argument of the read and write helpers chooses the unit system: true for English, false
// for metric.
bool PidValueGetEnglish(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return OnPidValue(cx, argc, vp, [](JSContext* cx, const JS::CallArgs& args, ObdiiPublicScriptObject*,
                                       ObdiiPid* pid) { return ObdiiScriptReadPidValue(cx, args, pid, true); });
}

bool PidValueSetEnglish(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return OnPidValue(cx, argc, vp,
                      [](JSContext* cx, const JS::CallArgs& args, ObdiiPublicScriptObject* self, ObdiiPid* pid) {
                          // A refused value returns before the flag is raised, so the flag stands
                          // for a write that succeeded and not for an attempt.
                          if (!ObdiiScriptWritePidValue(cx, args, pid, true))
                              return false;
                          // SetCurrentScript lowers this flag, so it tells whether English was
                          // written since the current script was set. English and metric have
                          // separate flags, and writing one leaves the other as it was.
                          self->SetEnglishSet(true);
                          return true;
                      });
}

bool PidValueGetMetric(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return OnPidValue(cx, argc, vp, [](JSContext* cx, const JS::CallArgs& args, ObdiiPublicScriptObject*,
                                       ObdiiPid* pid) { return ObdiiScriptReadPidValue(cx, args, pid, false); });
}

bool PidValueSetMetric(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return OnPidValue(cx, argc, vp,
                      [](JSContext* cx, const JS::CallArgs& args, ObdiiPublicScriptObject* self, ObdiiPid* pid) {
                          if (!ObdiiScriptWritePidValue(cx, args, pid, false))
                              return false;
                          // Raises the metric flag alone. Setting the English flag here by mistake
                          // would make a run that wrote just a metric value look as if it had
                          // supplied both.
                          self->SetMetricSet(true);
                          return true;
                      });
}

bool PidValueGetTimeStamp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return OnPidValue(cx, argc, vp, [](JSContext*, const JS::CallArgs& args, ObdiiPublicScriptObject*,
                                       ObdiiPid* pid) { return ObdiiScriptReadPidTimeStamp(args, pid); });
}

bool PidValueSetTimeStamp(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // The time stamp has no "was set" flag, so unlike the two value setters this one passes on the
    // helper's result directly.
    return OnPidValue(cx, argc, vp, [](JSContext*, const JS::CallArgs& args, ObdiiPublicScriptObject*,
                                       ObdiiPid* pid) { return ObdiiScriptWritePidTimeStamp(args, pid); });
}

//------------------------------------------------------------------------------
// Obdii.PidState

bool PidStateGetDataValue(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // State values are stored by type and the script does not say which it wants, so the getters
    // are tried in turn: float, integer, string. The first to report success decides the type
    // returned. A name that none of them knows gives null, not a refusal.
    PUBLIC_SCRIPT_SELF;
    if (args.length() != 1 || !args[0].isString())
        REFUSE(u"Script Error [%s]: Obdii.PidState.GetDataValue() requires exactly one string parameter!");
    ObdiiPidScript* script = CurrentScript(self, u"Obdii.PidState");
    if (!script)
        return false;
    PString name = ObdiiScriptText(cx, args[0]);
    double number = 0.0;
    uint32_t integer = 0;
    PString text;
    if (script->GetDataValueFloat(name, number) == kObdiiStatusSuccess)
        args.rval().setNumber(number);
    else if (script->GetDataValueInt(name, integer) == kObdiiStatusSuccess)
        args.rval().setNumber(integer);
    else if (script->GetDataValueString(name, text) == kObdiiStatusSuccess)
        return ObdiiScriptReturnText(cx, args, text);
    else
        args.rval().setNull();
    return true;
}

bool HasWhitespace(const PString& text)
{
    // FindAnyOf gives the position of the first match, or a negative number for none; position 0
    // counts as a match, hence >= 0. Empty text has no whitespace and passes.
    return text.FindAnyOf(u" \t\r\n") >= 0;
}

bool PidStateSetDataValue(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // Nothing is stored until the whole call has been checked, including the optional arguments,
    // so a refused call leaves the state as it was.
    PUBLIC_SCRIPT_SELF;
    if (args.length() < 2)
        REFUSE(u"Script Error [%s]: Obdii.PidState.SetDataValue() requires at least two parameters!");
    if (args.length() > 4)
        REFUSE(u"Script Error [%s]: Obdii.PidState.SetDataValue() accepts no more than four parameters!");
    if (!args[0].isString())
        REFUSE(u"Script Error [%s]: Obdii.PidState.SetDataValue() must take a string for the first parameter!");
    if (!args[1].isString() && !args[1].isNumber())
        REFUSE(u"Script Error [%s]: Obdii.PidState.SetDataValue() must take a string or a number for the second "
               u"parameter!");
    if (args.length() > 2 && !args[2].isNumber())
        REFUSE(u"Script Error [%s]: Obdii.PidState.SetDataValue() must take a number for the third parameter!");
    if (args.length() > 3 && !args[3].isString())
        REFUSE(u"Script Error [%s]: Obdii.PidState.SetDataValue() must take a string for the fourth parameter!");
    // toNumber is valid because the argument was checked as a number above. The fraction is
    // dropped before the range test: 2.9 counts as level 2, -0.5 as level 0, and 3 is refused.
    // Left out, the level is 0.
    double level = args.length() > 2 ? std::trunc(args[2].toNumber()) : 0.0;
    // The test is written as "not inside the range" so that NaN, for which each comparison is
    // false, is refused too. Turned round into "below 0 or above 2" it would let NaN through to
    // the integer cast further down.
    if (!(level >= 0.0 && level <= 2.0))
        REFUSE(u"Script Error [%s]: Obdii.PidState.SetDataValue() does not support the supplied persistence "
               u"level!");
    PString tags = args.length() > 3 ? ObdiiScriptText(cx, args[3]) : PString();
    if (HasWhitespace(tags))
        REFUSE(u"Script Error [%s]: Obdii.PidState.SetDataValue() does not allow whitespace in the tags!");
    ObdiiPidScript* script = CurrentScript(self, u"Obdii.PidState");
    if (!script)
        return false;

    PString name = ObdiiScriptText(cx, args[0]);
    uint32_t persistence = static_cast<uint32_t>(level);
    int64_t integer = 0;
    // The script value's own type chooses the store. The string "5" stays a string, 5 goes in as
    // an integer, and 2.5 and -3 go in as floats. A whole number too large for 32 bits is not an
    // integer by ObdiiScriptInteger's rule and is kept as a float as well, so the cast to uint32_t
    // loses nothing.
    if (args[1].isString())
        script->SetDataValueString(name, ObdiiScriptText(cx, args[1]), persistence, tags);
    else if (ObdiiScriptInteger(args[1], &integer) && integer >= 0)
        script->SetDataValueInt(name, static_cast<uint32_t>(integer), persistence, tags);
    else
        // Integer state values are unsigned: a negative one is kept as a
        // floating-point number so that the script reads back what it wrote.
        script->SetDataValueFloat(name, args[1].toNumber(), persistence, tags);
    args.rval().setUndefined();
    return true;
}

bool PidStateClearDataValue(JSContext* cx, unsigned argc, JS::Value* vp)
{
    // The first argument is a text of tags, not the name of a value. The optional second one
    // narrows the clearing to the running script; left out or false, the request goes to the
    // parameter list of the whole instance.
    PUBLIC_SCRIPT_SELF;
    if (args.length() < 1)
        REFUSE(u"Script Error [%s]: Obdii.PidState.ClearDataValue() requires at least one parameter!");
    if (args.length() > 2)
        REFUSE(u"Script Error [%s]: Obdii.PidState.ClearDataValue() accepts no more than two parameters!");
    if (!args[0].isString())
        REFUSE(u"Script Error [%s]: Obdii.PidState.ClearDataValue() must take a string for the first parameter!");
    if (args.length() > 1 && !args[1].isBoolean())
        REFUSE(u"Script Error [%s]: Obdii.PidState.ClearDataValue() must take a bool for the second parameter!");
    PString tags = ObdiiScriptText(cx, args[0]);
    // The length is tested first because the second argument is optional; toBoolean is then valid,
    // as the type was checked above.
    if (args.length() > 1 && args[1].toBoolean()) {
        ObdiiPidScript* script = CurrentScript(self, u"Obdii.PidState");
        if (!script)
            return false;
        PArrayString list;
        // The script's own removal takes a list of separate tags, so the text is split here. The
        // parameter list in the other branch is given the text unsplit.
        ObdiiPidList::SplitTagText(tags, list);
        script->RemoveStateValuesByTags(list);
    } else {
        // This branch needs no running script. Without an instance or a list there is nothing to
        // clear, and the call still succeeds.
        ObdiiInstance* instance = self->GetInstance();
        if (instance && instance->GetPidList())
            instance->GetPidList()->ClearStateValues(tags, PString());
    }
    args.rval().setUndefined();
    return true;
}

bool PidStateIsDataValueSet(JSContext* cx, unsigned argc, JS::Value* vp)
{
    PUBLIC_SCRIPT_SELF;
    if (args.length() != 1 || !args[0].isString())
        REFUSE(u"Script Error [%s]: Obdii.PidState.IsDataValueSet() requires exactly one string parameter!");
    // State values belong to a script, so the question makes sense just during a run; outside one
    // the call fails instead of answering false.
    ObdiiPidScript* script = CurrentScript(self, u"Obdii.PidState");
    if (!script)
        return false;
    args.rval().setBoolean(script->IsDataValueSet(ObdiiScriptText(cx, args[0])));
    return true;
}

//------------------------------------------------------------------------------
// Specs

const JSFunctionSpec kObdiiFunctions[] = {
    JS_FN("ConsolePrint", ObdiiConsolePrint, 1, kObdiiScriptFunctionFlags),
    JS_FN("TracePrint", ObdiiTracePrint, 1, kObdiiScriptFunctionFlags),
    JS_FN("DebugPrint", ObdiiDebugPrint, 1, kObdiiScriptFunctionFlags),
    JS_FN("BreakPoint", ObdiiScriptBreakPoint, 0, kObdiiScriptFunctionFlags),
    JS_FN("GetCurrentTime", ObdiiGetCurrentTime, 0, kObdiiScriptFunctionFlags),
    JS_FN("ExtractArrayElementFromString", ObdiiExtractArrayElementFromString, 3, kObdiiScriptFunctionFlags),
    JS_FN("GetPidValueEnglish", AskWithFrame<0>, 2, kObdiiScriptFunctionFlags),
    JS_FN("GetPidValueMetric", AskWithFrame<1>, 2, kObdiiScriptFunctionFlags),
    JS_FN("GetPidMinValueEnglish", AskWithText<0>, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetPidMinValueMetric", AskWithText<1>, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetPidMaxValueEnglish", AskWithText<2>, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetPidMaxValueMetric", AskWithText<3>, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetPidAverageValueEnglish", AskWithText<4>, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetPidAverageValueMetric", AskWithText<5>, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetPidTimeStamp", AskWithFrame<2>, 2, kObdiiScriptFunctionFlags),
    JS_FN("IsPidSupported", ObdiiIsPidSupported, 1, kObdiiScriptFunctionFlags),
    JS_FN("AddRequiredPid", ObdiiAddRequiredPid, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetUnitFormatSetting", AskWithText<6>, 1, kObdiiScriptFunctionFlags),
    JS_FN("GetVehicleSetting", ObdiiGetVehicleSetting, 2, kObdiiScriptFunctionFlags),
    JS_FN("GetVehicleSettingUnits", AskWithText<7>, 1, kObdiiScriptFunctionFlags),
    JS_FS_END,
};

// ScriptApiVersion is a plain read-only constant, so writing to it does not reach RefuseWrite. The
// other two are accessors computed at each read. The end marker must stay last, as the engine
// reads the array until it meets it.
const JSPropertySpec kObdiiProperties[] = {
    JS_INT32_PS("ScriptApiVersion", kObdiiScriptApiVersion, JSPROP_READONLY | kObdiiScriptPropertyFlags),
    JS_PSGS("CurrentFrame", ObdiiGetCurrentFrame, ObdiiSetCurrentFrame, kObdiiScriptPropertyFlags),
    JS_PSGS("ExecutionMode", ObdiiGetExecutionMode, ObdiiSetExecutionMode, kObdiiScriptPropertyFlags),
    JS_PS_END,
};

const JSPropertySpec kPidValueProperties[] = {
    JS_PSGS("English", PidValueGetEnglish, PidValueSetEnglish, kObdiiScriptPropertyFlags),
    JS_PSGS("Metric", PidValueGetMetric, PidValueSetMetric, kObdiiScriptPropertyFlags),
    JS_PSGS("TimeStamp", PidValueGetTimeStamp, PidValueSetTimeStamp, kObdiiScriptPropertyFlags),
    JS_PS_END,
};

// The number in each entry is only the function's length property as scripts see it; the engine
// does not enforce it. SetDataValue says 4 yet accepts two to four arguments, and the native's own
// checks decide that.
const JSFunctionSpec kPidStateFunctions[] = {
    JS_FN("GetDataValue", PidStateGetDataValue, 1, kObdiiScriptFunctionFlags),
    JS_FN("SetDataValue", PidStateSetDataValue, 4, kObdiiScriptFunctionFlags),
    JS_FN("ClearDataValue", PidStateClearDataValue, 2, kObdiiScriptFunctionFlags),
    JS_FN("IsDataValueSet", PidStateIsDataValueSet, 1, kObdiiScriptFunctionFlags),
    JS_FS_END,
};

}  // namespace

// Builds no script objects; the tree appears with InitObject. The instance is borrowed and not
// deleted here, and it may be null, which the natives that use it allow for.
ObdiiPublicScriptObject::ObdiiPublicScriptObject(ObdiiInstance* instance)
    : m_CurrentScript(nullptr), m_Instance(instance), m_EnglishSet(false), m_MetricSet(false)
{
}

ObdiiPublicScriptObject::~ObdiiPublicScriptObject()
{
    // The tree objects refer back to this object, so the hold on them is given up while it still
    // exists.
    ReleaseTree();
}

void ObdiiPublicScriptObject::ReleaseTree()
{
    // Called from the destructor and at the start of each InitObject, so it has to cope with
    // members that were never filled because no tree has been built yet.
    ObdiiScriptReleaseObject(m_ObdiiObject);
    ObdiiScriptReleaseObject(m_PidValueObject);
    ObdiiScriptReleaseObject(m_PidStateObject);
}

bool ObdiiPublicScriptObject::InitObject(PScriptContext* context)
{
    // Objects of an earlier tree are let go first, so a second call does not mix them with those
    // of the new context.
    ReleaseTree();
    return ObdiiScriptBuildTree(context, this, [this](JSContext* cx, JS::HandleObject global) {
        // The order matters: m_ObdiiObject is filled by the first call and is the parent in the
        // other two. The && chain stops at the first failure, so PidValue and PidState are not
        // defined on a parent that does not exist.
        return ObdiiScriptDefineObject(cx, global, "Obdii", &kObdiiClass, this, kObdiiFunctions, kObdiiProperties,
                                       m_ObdiiObject) &&
               ObdiiScriptDefineObject(cx, m_ObdiiObject, "PidValue", &kPidValueClass, this, nullptr,
                                       kPidValueProperties, m_PidValueObject) &&
               ObdiiScriptDefineObject(cx, m_ObdiiObject, "PidState", &kPidStateClass, this, kPidStateFunctions,
                                       nullptr, m_PidStateObject);
    });
}

// Marks the start of a run, or its end when given null. Both written flags are cleared each time,
// even for the same script, so whoever needs them must read them before the next call.
void ObdiiPublicScriptObject::SetCurrentScript(ObdiiPidScript* script)
{
    m_CurrentScript = script;
    m_EnglishSet = false;
    m_MetricSet = false;
}

// The one way from the natives to the application. A false result leaves the value untouched, and
// the caller chooses what that means: null in ReturnHostAnswer, a refusal in ObdiiGetCurrentFrame.
bool ObdiiPublicScriptObject::HostRequest(JSContext* cx, uint32_t request, const PString* text, const void* extra,
                                          JS::MutableHandleValue result)
{
    ObdiiCallbacks* callbacks = m_Instance ? m_Instance->GetCallbacks() : nullptr;
    if (!callbacks)
        return false;
    uint32_t kind = 0;
    int64_t integer = 0;
    double number = 0.0;
    PString answer;
    // A null text is sent as an empty string, as happens for the current frame. The application
    // fills kind and the variable that goes with it; the switch reads that one alone.
    if (!callbacks->ScriptHostRequest(request, text ? *text : PString(), extra, &kind, &integer, &number, &answer))
        return false;
    switch (kind) {
    case kObdiiHostValueInteger:
        // Script numbers are doubles, so a 64-bit answer is exact up to 9007199254740992 in size
        // and rounded beyond that.
        result.setNumber(static_cast<double>(integer));
        return true;
    case kObdiiHostValueNumber:
        result.setNumber(number);
        return true;
    case kObdiiHostValueText: {
        JSString* string = PScriptStringToValue(cx, answer);
        if (!string) {
            // A failed string creation can leave an exception pending. The callers treat false as
            // "not answered" and may go on to return true with null, which the engine does not
            // allow while an exception is pending, so it is cleared here.
            JS_ClearPendingException(cx);
            return false;
        }
        result.setString(string);
        return true;
    }
    default:
        // An answer of a kind not listed above counts as no answer. A new kind in the application
        // needs a case here before scripts can see its values.
        return false;
    }
}

/*
 * Converts between script values and C++ types for the natives, ties script objects to their C++
 * owner and moves a parameter's scaled value in and out. A refusal is logged and answered with
 * false, which the native passes on to the engine. No script exception is set on that path, so the
 * script cannot catch it and the run ends. The owner pointer is stored when an object is defined,
 * read back on each call that looks up its owner, and cleared on release.
 */
#include "obdii/obdiiscriptnative.h"

#include <jsapi.h>

#include <js/GlobalObject.h>
#include <js/PropertyAndElement.h>
#include <js/String.h>

#include <cmath>

#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/pscriptengine.h"
#include "obdii/pscriptobject.h"

bool ObdiiScriptIntegerId(JS::HandleId id, int32_t* number)
{
    if (id.isInt()) {
        *number = id.toInt();
        return true;
    }
    if (!id.isAtom())
        return false;
    JSLinearString* text = JS::AtomToLinearString(id.toAtom());
    size_t length = JS::GetLinearStringLength(text);
    // The longest text that can fit is "-2147483648" with 11 characters; the lower bound rules out
    // a lone minus sign.
    if (length < 2 || length > 11 || JS::GetLinearStringCharAt(text, 0) != u'-')
        return false;
    int64_t magnitude = 0;
    for (size_t i = 1; i < length; ++i) {
        char16_t c = JS::GetLinearStringCharAt(text, i);
        // A leading zero is refused, so "-0" and "-07" stay ordinary property names.
        if (c < u'0' || c > u'9' || (i == 1 && c == u'0'))
            return false;
        magnitude = magnitude * 10 + (c - u'0');
    }
    // Ten digits at most reach this point, so the 64-bit sum cannot overflow. 2147483648 itself
    // passes, because its negative is the lowest 32-bit number.
    if (magnitude > 2147483648LL)
        return false;
    *number = static_cast<int32_t>(-magnitude);
    return true;
}

bool ObdiiScriptRefuseIntegerId(JS::HandleId id, const PChar* className, bool* resolvedp)
{
    *resolvedp = false;
    int32_t number = 0;
    if (!ObdiiScriptIntegerId(id, &number))
        return true;
    ObdiiLogPrint(kObdiiLogError, u"ERROR: (%s) Invalid property id: %d", className, number);
    return false;
}

bool ObdiiScriptInteger(const JS::Value& value, int64_t* number)
{
    if (value.isInt32()) {
        *number = value.toInt32();
        return true;
    }
    if (!value.isDouble())
        return false;
    double d = value.toDouble();
    // NaN fails the comparison with its own truncation, and the infinities fail the range.
    // 3000000000 passes as an unsigned value, which is why the result is 64 bits wide.
    if (!(d == std::trunc(d) && d >= -2147483648.0 && d <= 4294967295.0))
        return false;
    *number = static_cast<int64_t>(d);
    return true;
}

bool ObdiiScriptRefuse(const PChar* message)
{
    ObdiiLogPrint(kObdiiLogError, u"%s", message);
    return false;
}

bool ObdiiScriptRefuseFor(const PChar* format, const PString& uniqueId)
{
    ObdiiLogPrint(kObdiiLogError, format, uniqueId.GetText());
    return false;
}

PString ObdiiScriptText(JSContext* cx, JS::HandleValue value)
{
    return PScriptValueToString(cx, value);
}

bool ObdiiScriptReturnText(JSContext* cx, const JS::CallArgs& args, const PString& text)
{
    JSString* string = PScriptStringToValue(cx, text);
    if (!string)
        return false;
    args.rval().setString(string);
    return true;
}

bool ObdiiScriptJoinArguments(JSContext* cx, const JS::CallArgs& args, PString& text)
{
    if (args.length() == 0)
        return false;
    // Appends to whatever the text already holds, so the caller hands in an empty one.
    for (unsigned i = 0; i < args.length(); ++i)
        text += ObdiiScriptText(cx, args[i]);
    return true;
}

bool ObdiiScriptBreakPoint(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    return true;
}

PScriptObject* ObdiiScriptOwnerOf(JSContext* cx, const JS::CallArgs& args, bool (*isTreeObject)(JSObject*))
{
    // The class test must come before the slot is read, since the slot holds an owner only on
    // objects of the tree. Any other "this" value falls through to the global.
    if (args.thisv().isObject() && isTreeObject(&args.thisv().toObject()))
        return static_cast<PScriptObject*>(PScriptGetPrivate(&args.thisv().toObject()));
    JSObject* global = JS::CurrentGlobalOrNull(cx);
    return global ? static_cast<PScriptObject*>(PScriptGetPrivate(global)) : nullptr;
}

bool ObdiiScriptDefineObject(JSContext* cx, JS::HandleObject parent, const char* name, const JSClass* clasp,
                             PScriptObject* owner, const JSFunctionSpec* functions,
                             const JSPropertySpec* properties, JS::PersistentRootedObject& root)
{
    // Rooted at once: defining the functions may collect garbage.
    JSObject* object = JS_DefineObject(cx, parent, name, clasp, kObdiiScriptObjectFlags);
    if (!object)
        return false;
    root.init(cx, object);
    PScriptSetPrivate(object, owner);
    // A null list is skipped. When a definition fails, the object is already rooted and carries
    // its owner, so the caller still has to release the root.
    return (!functions || JS_DefineFunctions(cx, root, functions)) &&
           (!properties || JS_DefineProperties(cx, root, properties));
}

void ObdiiScriptReleaseObject(JS::PersistentRootedObject& root)
{
    // After the engine context is gone the root has been reset already.
    if (!root.initialized())
        return;
    // A script may keep a reference to the object after the root is gone. With the slot cleared, a
    // later call through it finds a null owner instead of a dangling pointer.
    if (root.get())
        PScriptSetPrivate(root.get(), nullptr);
    root.reset();
}

ObdiiPid* ObdiiScriptNeedPid(ObdiiPid* pid, const PChar* what)
{
    if (!pid)
        ObdiiLogPrint(kObdiiLogError, u"Script Error: %s needs a current parameter!", what);
    return pid;
}

bool ObdiiScriptReadPidValue(JSContext* cx, const JS::CallArgs& args, ObdiiPid* pid, bool english)
{
    const PidValueRecord& value = pid->GetScaledValue();
    if (value.PidValueType == 2)
        return ObdiiScriptReturnText(cx, args, english ? value.EnglishValueString : value.MetricValueString);
    args.rval().setNumber(english ? value.EnglishValue : value.MetricValue);
    return true;
}

bool ObdiiScriptWritePidValue(JSContext* cx, const JS::CallArgs& args, ObdiiPid* pid, bool english)
{
    PidValueRecord& value = pid->GetScaledValue();
    value.UniqueId = pid->GetUniqueId();
    // Without an argument this is undefined, which ends in the refusal below.
    JS::HandleValue written = args.get(0);
    // Only the chosen unit system's number and text are written, while the type counts for both:
    // after a text is written to English, reading Metric gives the metric text, whatever it held
    // before.
    double& number = english ? value.EnglishValue : value.MetricValue;
    PString& text = english ? value.EnglishValueString : value.MetricValueString;
    if (written.isString()) {
        value.PidValueType = 2;
        number = 0.0;
        text = ObdiiScriptText(cx, written);
    } else if (written.isNumber()) {
        value.PidValueType = 1;
        number = written.toNumber();
        text.Clear();
    } else {
        return ObdiiScriptRefuse(english ? u"Script Error: Obdii.PidValue.English only takes a string or a number!"
                                         : u"Script Error: Obdii.PidValue.Metric only takes a string or a number!");
    }
    args.rval().setUndefined();
    return true;
}

bool ObdiiScriptReadPidTimeStamp(const JS::CallArgs& args, ObdiiPid* pid)
{
    args.rval().set(JS::NumberValue(pid->GetScaledValue().TimeStamp));
    return true;
}

bool ObdiiScriptWritePidTimeStamp(const JS::CallArgs& args, ObdiiPid* pid)
{
    PidValueRecord& value = pid->GetScaledValue();
    value.UniqueId = pid->GetUniqueId();
    int64_t stamp = 0;
    if (!ObdiiScriptInteger(args.get(0), &stamp))
        return ObdiiScriptRefuse(u"Script Error: Obdii.PidValue.TimeStamp only takes an integer!");
    // Negative input passes the check above and wraps round here: -1 becomes 4294967295.
    value.TimeStamp = static_cast<uint32_t>(stamp);
    args.rval().setUndefined();
    return true;
}

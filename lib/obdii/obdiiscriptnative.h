#pragma once
// What the natives of the two Obdii trees share: the one of the
// parameter-script engine (ObdiiPidScriptObject) and the one of the public
// engine (ObdiiPublicScriptObject). Both check their arguments exactly, refuse
// integer property ids their classes do not define, answer texts as engine
// strings, hang their objects on the tree with the owning script object in
// reserved slot 0, and read and write a parameter's scaled value through
// Obdii.PidValue the same way.
//
// Everything here runs inside a native call, on the thread that owns the
// engine (the worker).

#include <jsapi.h>

#include <js/CallArgs.h>
#include <js/PropertyDescriptor.h>
#include <js/PropertySpec.h>
#include <js/RootingAPI.h>
#include <js/TypeDecls.h>

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/pscriptengine.h"
#include "obdii/pscriptobject.h"

class ObdiiPid;

// The flags of a tree's named objects and functions: they cannot be
// replaced or deleted by a script.
constexpr unsigned kObdiiScriptFunctionFlags = JSPROP_READONLY | JSPROP_PERMANENT;
constexpr unsigned kObdiiScriptObjectFlags = JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE;
constexpr unsigned kObdiiScriptPropertyFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;

// An integer id as the scripts of old wrote them: a non-negative index, or
// the text of a negative 32-bit number (the engine keeps those as text).
bool ObdiiScriptIntegerId(JS::HandleId id, int32_t* number);
// For a class's resolve hook: an integer id prints "ERROR: (<class>)
// Invalid property id: %d" at level 1 and fails; any other id is left to
// the engine.
bool ObdiiScriptRefuseIntegerId(JS::HandleId id, const PChar* className, bool* resolvedp);

// An integral number that fits 32 bits, signed or unsigned: 0x7E8 and 4/2
// pass, 2.5, texts and booleans do not.
bool ObdiiScriptInteger(const JS::Value& value, int64_t* number);

// A refused call: the message at level 1, and false, which ends the run.
bool ObdiiScriptRefuse(const PChar* message);
// The same with the running parameter's unique id in place of the one %s.
bool ObdiiScriptRefuseFor(const PChar* format, const PString& uniqueId);

PString ObdiiScriptText(JSContext* cx, JS::HandleValue value);
bool ObdiiScriptReturnText(JSContext* cx, const JS::CallArgs& args, const PString& text);
// The arguments as texts joined without separator; false without any.
bool ObdiiScriptJoinArguments(JSContext* cx, const JS::CallArgs& args, PString& text);

// The print functions of both trees: the arguments joined, handed to the
// printer, nothing returned; false, quietly, without arguments.
template <class Print>
bool ObdiiScriptPrintJoined(JSContext* cx, const JS::CallArgs& args, Print print)
{
    PString text;
    if (!ObdiiScriptJoinArguments(cx, args, text))
        return false;
    print(text);
    args.rval().setUndefined();
    return true;
}
// Obdii.BreakPoint of both trees: does nothing, whatever it is given.
bool ObdiiScriptBreakPoint(JSContext* cx, unsigned argc, JS::Value* vp);

// The script object a native belongs to: the private data of the tree
// object it was called on, or, for a function taken off its object, of the
// global of the running engine. Null when it is neither.
PScriptObject* ObdiiScriptOwnerOf(JSContext* cx, const JS::CallArgs& args, bool (*isTreeObject)(JSObject*));

// Builds a tree in the realm of the owner's global: build(cx, global).
// False when the context or the global is missing, or the build fails.
template <class Build>
bool ObdiiScriptBuildTree(PScriptContext* context, PScriptObject* owner, Build build)
{
    JSContext* cx = context ? context->GetJsContext() : nullptr;
    JSObject* globalObject = owner->GetJsObject();
    if (!cx || !globalObject)
        return false;
    JS::RootedObject global(cx, globalObject);
    JSAutoRealm realm(cx, global);
    return build(cx, global);
}
// A named object of the tree on its parent, carrying the owner in slot 0,
// held by the root for the owner's life.
bool ObdiiScriptDefineObject(JSContext* cx, JS::HandleObject parent, const char* name, const JSClass* clasp,
                             PScriptObject* owner, const JSFunctionSpec* functions,
                             const JSPropertySpec* properties, JS::PersistentRootedObject& root);
// Detaches the object from its owner and lets it go.
void ObdiiScriptReleaseObject(JS::PersistentRootedObject& root);

// The parameter the run works on; without one the call fails with
// "Script Error: <what> needs a current parameter!".
ObdiiPid* ObdiiScriptNeedPid(ObdiiPid* pid, const PChar* what);

// Obdii.PidValue on a parameter's scaled value. Reading English or Metric
// gives the text when the value type is 2, else the number. Writing a text
// makes the type 2 (number 0), a number type 1 (text empty): one type
// serves both unit systems, so the last write decides it. Every write
// copies the parameter's unique id into the value. The writers refuse
// values of other kinds.
bool ObdiiScriptReadPidValue(JSContext* cx, const JS::CallArgs& args, ObdiiPid* pid, bool english);
bool ObdiiScriptWritePidValue(JSContext* cx, const JS::CallArgs& args, ObdiiPid* pid, bool english);
bool ObdiiScriptReadPidTimeStamp(const JS::CallArgs& args, ObdiiPid* pid);
bool ObdiiScriptWritePidTimeStamp(const JS::CallArgs& args, ObdiiPid* pid);

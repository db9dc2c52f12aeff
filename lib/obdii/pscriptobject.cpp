/*
 * Ties a native object to an engine object, which is either a new global with its own realm or a
 * per-run scope that inherits from another object's global. Both creation paths drop what was held
 * before, take the engine context from the script context and root the result through Hold, which
 * records the calling thread. Release compares that thread before it touches the root.
 */
#include "obdii/pscriptobject.h"

#include <jsapi.h>

#include <js/Class.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Object.h>
#include <js/Realm.h>
#include <js/friend/JSMEnvironment.h>

#include <new>

#include "obdii/obdiilog.h"
#include "obdii/pscriptengine.h"

namespace {

// Standard classes are defined eagerly when asked for, so the class has no
// resolve hooks; the global trace hook is required of every global class.
const JSClassOps kGlobalOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, JS_GlobalObjectTraceHook,
};

const JSClass kGlobalClass = {"PScriptObject", JSCLASS_GLOBAL_FLAGS, &kGlobalOps, nullptr, nullptr, nullptr};

}  // namespace

void PScriptSetPrivate(JSObject* object, void* native)
{
    if (!object || JSCLASS_RESERVED_SLOTS(JS::GetClass(object)) <= PSCRIPT_PRIVATE_SLOT)
        return;
    JS::SetReservedSlot(object, PSCRIPT_PRIVATE_SLOT, native ? JS::PrivateValue(native) : JS::UndefinedValue());
}

void* PScriptGetPrivate(JSObject* object)
{
    if (!object || JSCLASS_RESERVED_SLOTS(JS::GetClass(object)) <= PSCRIPT_PRIVATE_SLOT)
        return nullptr;
    const JS::Value& value = JS::GetReservedSlot(object, PSCRIPT_PRIVATE_SLOT);
    // An engine private value holds its pointer in bits that read as a double, so this test
    // separates a stored pointer from the undefined left in an unset or cleared slot.
    return value.isDouble() ? value.toPrivate() : nullptr;
}

PScriptObject::PScriptObject() : m_JsObject(nullptr) {}

PScriptObject::~PScriptObject()
{
    Release();
}

bool PScriptObject::InitObject(PScriptContext* context)
{
    (void)context;
    return true;
}

void PScriptObject::Release()
{
    if (!m_JsObject)
        return;
    if (m_Thread != std::this_thread::get_id()) {
        // The engine object and its root stay with the engine, which resets
        // the root when it goes.
        ObdiiLogPrint(kObdiiLogError,
                      u"ERROR: PScriptObject released on a thread other than the one that created it; the engine "
                      u"objects are left as they are.\n");
        // Deleting the root would unlink it from a list that belongs to another thread's engine
        // context, so only the pointer is dropped.
        m_JsObject = nullptr;
        return;
    }
    // After the engine context is gone the root has been reset already.
    JSObject* object = m_JsObject->initialized() ? m_JsObject->get() : nullptr;
    // The engine object can outlive this one until it is collected, so the slot is cleared to keep
    // native code from reading a dangling pointer.
    if (object && PScriptGetPrivate(object) == this)
        PScriptSetPrivate(object, nullptr);
    delete m_JsObject;
    m_JsObject = nullptr;
}

bool PScriptObject::Hold(JSContext* cx, JSObject* object)
{
    m_JsObject = new (std::nothrow) JS::PersistentRootedObject(cx, object);
    m_Thread = std::this_thread::get_id();
    return m_JsObject != nullptr;
}

bool PScriptObject::Create(PScriptContext* context, bool defineStandardClasses, bool callInitObject)
{
    Release();
    JSContext* cx = context ? context->GetJsContext() : nullptr;
    if (!cx)
        return false;
    JS::RealmOptions options;
    JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
    if (!global) {
        JS_ClearPendingException(cx);
        return false;
    }
    if (!Hold(cx, global))
        return false;
    // Set before InitObject runs, so that native code called from there already finds this object.
    // If a later step fails, Create answers false but the global stays held until the next
    // Release.
    PScriptSetPrivate(global, this);
    JSAutoRealm realm(cx, global);
    if (defineStandardClasses && !InitStandardClasses(context))
        return false;
    if (callInitObject && !InitObject(context)) {
        JS_ClearPendingException(cx);
        return false;
    }
    return true;
}

bool PScriptObject::CreateWithPrototype(PScriptContext* context, PScriptObject* prototype)
{
    // Released first, so an object given as its own prototype is already empty below and the call
    // fails.
    Release();
    JSContext* cx = context ? context->GetJsContext() : nullptr;
    JSObject* shared = prototype ? prototype->GetJsObject() : nullptr;
    if (!cx || !shared)
        return false;
    // Rooted before RelieveHeap, whose collection may move objects and leave the raw pointer
    // stale.
    JS::RootedObject proto(cx, shared);
    JSAutoRealm realm(cx, proto);
    context->RelieveHeap();
    JS::RootedObject scope(cx, JS::NewJSMEnvironment(cx));
    if (!scope || !JS_SetPrototype(cx, scope, proto)) {
        JS_ClearPendingException(cx);
        return false;
    }
    return Hold(cx, scope);
}

bool PScriptObject::InitStandardClasses(PScriptContext* context)
{
    JSContext* cx = context ? context->GetJsContext() : nullptr;
    JSObject* object = GetJsObject();
    if (!cx || !object)
        return false;
    JSAutoRealm realm(cx, object);
    JS::RootedObject global(cx, object);
    // The guards come second because they act on JSON.parse, which the first call defines.
    if (!JS::InitRealmStandardClasses(cx) || !PScriptGuardStandardClasses(cx, global)) {
        JS_ClearPendingException(cx);
        return false;
    }
    return true;
}

JSObject* PScriptObject::GetJsObject() const
{
    return m_JsObject && m_JsObject->initialized() ? m_JsObject->get() : nullptr;
}

#include "obdii/pscriptobject.h"

#include <jsapi.h>

#include <js/Class.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Object.h>
#include <js/Realm.h>
#include <js/friend/JSMEnvironment.h>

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
    return value.isDouble() ? value.toPrivate() : nullptr;
}

PScriptObject::PScriptObject() {}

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
    // After the engine context is gone the root has been reset already.
    if (!m_JsObject.initialized())
        return;
    JSObject* object = m_JsObject.get();
    if (object && PScriptGetPrivate(object) == this)
        PScriptSetPrivate(object, nullptr);
    m_JsObject.reset();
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
    m_JsObject.init(cx, global);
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
    Release();
    JSContext* cx = context ? context->GetJsContext() : nullptr;
    JSObject* shared = prototype ? prototype->GetJsObject() : nullptr;
    if (!cx || !shared)
        return false;
    JS::RootedObject proto(cx, shared);
    JSAutoRealm realm(cx, proto);
    context->RelieveHeap();
    JS::RootedObject scope(cx, JS::NewJSMEnvironment(cx));
    if (!scope || !JS_SetPrototype(cx, scope, proto)) {
        JS_ClearPendingException(cx);
        return false;
    }
    m_JsObject.init(cx, scope);
    return true;
}

bool PScriptObject::InitStandardClasses(PScriptContext* context)
{
    JSContext* cx = context ? context->GetJsContext() : nullptr;
    JSObject* object = GetJsObject();
    if (!cx || !object)
        return false;
    JSAutoRealm realm(cx, object);
    if (!JS::InitRealmStandardClasses(cx)) {
        JS_ClearPendingException(cx);
        return false;
    }
    return true;
}

JSObject* PScriptObject::GetJsObject() const
{
    return m_JsObject.initialized() ? m_JsObject.get() : nullptr;
}

#pragma once
// The base of every native object the system exposes to scripts as a global
// object, and the per-run scope that gives each script run fresh top-level
// variables over a shared global.

#include <thread>

#include <js/RootingAPI.h>
#include <js/TypeDecls.h>

class PScriptContext;

// Engine objects of our classes keep the native object they stand for in
// reserved slot 0 (global classes have it among their application slots).
// A class that uses these declares at least one reserved slot.
enum : uint32_t { PSCRIPT_PRIVATE_SLOT = 0 };
void PScriptSetPrivate(JSObject* object, void* native);
// Null when the object's class has no reserved slot or none was set.
void* PScriptGetPrivate(JSObject* object);

class PScriptObject {
public:
    PScriptObject();
    virtual ~PScriptObject();

    PScriptObject(const PScriptObject&) = delete;
    PScriptObject& operator=(const PScriptObject&) = delete;

    // Where a derived class defines its classes, functions and properties.
    virtual bool InitObject(PScriptContext* context);

    // A new global object of the "PScriptObject" class (its own realm) with
    // this object in its private slot; then, as asked, the standard classes
    // (with the bridge's guards, see PScriptGuardStandardClasses) and
    // InitObject. False as soon as a step fails.
    bool Create(PScriptContext* context, bool defineStandardClasses, bool callInitObject);
    // A fresh per-run scope over the prototype's global: top-level variables
    // and functions of a run land on it and vanish with it, while every name
    // of the prototype stays reachable. No private data, no classes of its own.
    bool CreateWithPrototype(PScriptContext* context, PScriptObject* prototype);
    bool InitStandardClasses(PScriptContext* context);

    JSObject* GetJsObject() const;

private:
    void Release();
    bool Hold(JSContext* cx, JSObject* object);

    // Held apart so that an object dropped on the wrong thread can be left to
    // its engine rather than unrooted from a thread that does not own it.
    JS::PersistentRootedObject* m_JsObject;
    std::thread::id m_Thread;
};

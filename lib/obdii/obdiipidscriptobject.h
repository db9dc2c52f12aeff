#pragma once
// The global object of the parameter-script engine, in which a parameter's
// own scripts run (pre-scan, post-scan, both validations, conversion). It
// gives them one object tree, Obdii, through which they reach the parameter
// being run (ThisPid), its raw reply (RawValue), its scaled value
// (PidValue), its valid ECUs, other parameters' replies, the selected
// vehicle's variables, trouble-code texts and the trace, and through which
// they report success (ScriptStatus, Status.Success).
//
// The instance creates one with the engine, on the thread that runs the
// scripts (the worker), and deletes it there. The parameter code makes a
// parameter current around each run; between runs there is none.

#include <js/RootingAPI.h>
#include <js/TypeDecls.h>

#include "obdii/obdiirawvalue.h"
#include "obdii/pscriptobject.h"

class ObdiiInstance;
class ObdiiPid;

class ObdiiPidScriptObject : public PScriptObject {
public:
    explicit ObdiiPidScriptObject(ObdiiInstance* instance);
    ~ObdiiPidScriptObject() override;

    // Defines Obdii on the global object, then PidValue, RawValue and
    // ThisPid on it, ValidEcuList on ThisPid and Status on Obdii, each with
    // its functions and properties; false at the first that fails.
    bool InitObject(PScriptContext* context) override;

    // The parameter scripts act on (null between runs); setting one also
    // takes a copy of its raw value, which the RawValue object reads.
    void SetPid(ObdiiPid* pid);
    ObdiiPid* GetPid() const { return m_Pid; }
    ObdiiInstance* GetInstance() const { return m_Instance; }
    void SetRawValue(const ObdiiRawValue& rawValue) { m_RawValue = rawValue; }
    const ObdiiRawValue& GetRawValue() const { return m_RawValue; }

private:
    void ReleaseTree();

    // The tree's objects, held for the life of this object.
    JS::PersistentRootedObject m_ObdiiObject;
    JS::PersistentRootedObject m_PidValueObject;
    JS::PersistentRootedObject m_RawValueObject;
    JS::PersistentRootedObject m_ThisPidObject;
    JS::PersistentRootedObject m_ValidEcuListObject;
    JS::PersistentRootedObject m_StatusObject;
    ObdiiPid* m_Pid;
    ObdiiInstance* m_Instance;
    ObdiiRawValue m_RawValue;
};

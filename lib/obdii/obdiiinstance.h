#pragma once
// The owner of every object of one OBD-II session: settings, adapter driver,
// vehicle selection, trouble-code and parameter lists, callbacks, scan
// engine, aux inputs, databases, reply buffers and the two script engines.
// Every other object of the stack gets a pointer to it and reaches its
// siblings through it. Used under the facade's lock; no lock of its own.
//
// The adapter driver, the aux inputs of the list and the databases are
// handed in and taken out by the facade, which closes the connection and
// unloads the databases before the instance goes; the instance deletes
// everything else it holds.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiAuxInput;
class ObdiiCallbacks;
class ObdiiDatabase;
class ObdiiDiagnosticSystem;
class ObdiiDtcHelper;
class ObdiiDtcList;
class ObdiiEnvironment;
class ObdiiInterface;
class ObdiiMessageList;
class ObdiiMonitorHelper;
class ObdiiPidList;
class ObdiiPidScriptObject;
class ObdiiPublicScriptObject;
class ObdiiScanMode;
class ObdiiVehicleSelection;
class PScriptContext;
class PScriptRuntime;
class PVehicleModuleInfo;

class ObdiiInstance {
public:
    ObdiiInstance();
    virtual ~ObdiiInstance();
    ObdiiInstance(const ObdiiInstance&) = delete;
    ObdiiInstance& operator=(const ObdiiInstance&) = delete;

    void GetLanguage(PString& language) const { language = m_Language; }
    void SetLanguage(const PString& language) { m_Language = language; }

    ObdiiEnvironment* GetEnvironment() const { return m_Environment; }
    // Setting 13 as a truth value.
    bool IsAsyncDataPortIoDisabled() const;

    // The connected adapter driver, null while closed. Setting it does not
    // delete the old one and empties both reply buffers.
    ObdiiInterface* GetInterface() const { return m_Interface; }
    void SetInterface(ObdiiInterface* adapter);

    // One of the vehicle selection's systems (not owned), or null.
    ObdiiDiagnosticSystem* GetCurrentDiagnosticSystem() const { return m_CurrentDiagnosticSystem; }
    void SetCurrentDiagnosticSystem(ObdiiDiagnosticSystem* system) { m_CurrentDiagnosticSystem = system; }

    ObdiiDtcHelper* GetDtcHelper() const { return m_DtcHelper; }
    ObdiiDtcList* GetDtcList() const { return m_DtcList; }
    ObdiiPidList* GetPidList() const { return m_PidList; }
    ObdiiMonitorHelper* GetMonitorHelper() const { return m_MonitorHelper; }
    PVehicleModuleInfo* GetModuleInfo() const { return m_ModuleInfo; }
    ObdiiCallbacks* GetCallbacks() const { return m_Callbacks; }
    // Owns the ObdiiPlugin objects it holds.
    PArrayPointer& GetPluginList() { return m_Plugins; }
    ObdiiVehicleSelection* GetVehicleSelection() const { return m_VehicleSelection; }

    // The running scan engine, null while not logging. Setting deletes the
    // one held (null allowed).
    ObdiiScanMode* GetScanMode() const { return m_ScanMode; }
    void SetScanMode(ObdiiScanMode* scanMode);

    // True while the facade validates the parameter set: it holds pointers
    // to the parameters across the client's progress callbacks, so nothing
    // may replace the set meanwhile.
    bool IsValidationRunning() const { return m_ValidationRunning; }
    void SetValidationRunning(bool running) { m_ValidationRunning = running; }

    // Aux inputs: the list is filled and emptied by the facade.
    uint32_t GetAuxInputCount() const { return m_AuxInputs.GetCount(); }
    // Null at or beyond the count.
    ObdiiAuxInput* GetAuxInputAt(uint32_t index) const;
    // The instance keeps it until it is taken out again.
    void AddAuxInput(ObdiiAuxInput* auxInput) { m_AuxInputs.Add(auxInput); }
    // Removes the entry and hands it to the caller; null at or beyond the
    // count.
    ObdiiAuxInput* TakeAuxInputAt(uint32_t index);
    // The first in list order whose type id matches, else null.
    ObdiiAuxInput* FindAuxInputByType(uint32_t type) const;
    // One aux input kept apart from the list and owned: setting deletes the
    // one held.
    void SetDedicatedAuxInput(ObdiiAuxInput* auxInput);
    ObdiiAuxInput* GetDedicatedAuxInput() const { return m_DedicatedAuxInput; }

    // Loaded OBD-II databases in load order.
    uint32_t GetDatabaseCount() const { return m_Databases.GetCount(); }
    ObdiiDatabase* GetDatabaseAt(uint32_t index) const;
    void AddDatabase(ObdiiDatabase* database) { m_Databases.Add(database); }
    ObdiiDatabase* TakeDatabaseAt(uint32_t index);

    // Why the last connection attempt failed, in words for the user, when
    // the driver can say more than its status code: the facade empties it
    // before each attempt.
    const PString& GetConnectionFailureText() const { return m_ConnectionFailureText; }
    void SetConnectionFailureText(const PString& text) { m_ConnectionFailureText = text; }

    // The supported-PID replies and the ECU-init replies the standard
    // parameters collect.
    ObdiiMessageList* GetFirstReplyBuffer() const { return m_FirstReplyBuffer; }
    ObdiiMessageList* GetSecondReplyBuffer() const { return m_SecondReplyBuffer; }

    // Builds the parameter-script engine, then the public-script engine:
    // 0, or 50 at the first step that fails (what was made stays for
    // DestroyScriptEngines).
    ObdiiStatusCode InitScriptEngines();
    // Tears both down, parameter-script engine first; 0.
    ObdiiStatusCode DestroyScriptEngines();
    // For a teardown on a thread that does not own the engines: both
    // engines, and the parameters whose compiled scripts live in them, go to
    // a process-wide store untouched and stay there until the process exits;
    // the instance keeps an empty parameter list and no engine.
    void AbandonScriptEngines();
    PScriptContext* GetPidScriptContext() const { return m_PidScriptContext; }
    ObdiiPidScriptObject* GetPidScriptObject() const { return m_PidScriptObject; }
    PScriptContext* GetPublicScriptContext() const { return m_PublicScriptContext; }
    ObdiiPublicScriptObject* GetPublicScriptObject() const { return m_PublicScriptObject; }

private:
    PString m_Language;
    PString m_ConnectionFailureText;
    ObdiiEnvironment* m_Environment;
    ObdiiInterface* m_Interface;
    ObdiiDiagnosticSystem* m_CurrentDiagnosticSystem;
    ObdiiDtcHelper* m_DtcHelper;
    ObdiiDtcList* m_DtcList;
    ObdiiPidList* m_PidList;
    ObdiiMonitorHelper* m_MonitorHelper;
    PVehicleModuleInfo* m_ModuleInfo;
    ObdiiCallbacks* m_Callbacks;
    PArrayPointer m_Plugins;
    ObdiiVehicleSelection* m_VehicleSelection;
    ObdiiScanMode* m_ScanMode;
    bool m_ValidationRunning = false;
    PArrayPointer m_AuxInputs;
    ObdiiAuxInput* m_DedicatedAuxInput;
    PArrayPointer m_Databases;
    ObdiiMessageList* m_FirstReplyBuffer;
    ObdiiMessageList* m_SecondReplyBuffer;
    PScriptRuntime* m_PidScriptRuntime;
    PScriptContext* m_PidScriptContext;
    ObdiiPidScriptObject* m_PidScriptObject;
    PScriptRuntime* m_PublicScriptRuntime;
    PScriptContext* m_PublicScriptContext;
    ObdiiPublicScriptObject* m_PublicScriptObject;
};

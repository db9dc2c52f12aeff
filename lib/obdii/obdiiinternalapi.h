#pragma once
// The one object through which the application drives the whole OBD-II
// stack: set-up and databases, the vehicle selection, the adapter
// connection and aux inputs, trouble codes, readiness monitors and the VIN,
// the parameter set with its validation and state values, data logging and
// the periodic worker step that keeps everything alive.
//
// Every operation takes the API lock (recursive) for its whole run and
// answers a status code; texts and records come back through out-arguments.
// Callbacks (ObdiiCallbacks) run synchronously on the calling thread with
// the lock held, so a callback may call back into the facade but must not
// wait for another thread that wants it.
//
// Threads: the script engines belong to the thread that ran Initialize. The
// application creates, initialises, drives and destroys the facade on its
// worker thread. Operations that compile, run or release scripts (parameter
// loading, validation, script removal, logging start and the worker step)
// refuse to run elsewhere with 55 "Invalid state.", touching no engine; a
// facade destroyed elsewhere leaves its engines to process exit.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/parray.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiistatuscode.h"

class ObdiiPid;
class PDataPort;
class TiXmlNode;
struct ObdiiMonitorStatus;
struct PidScriptListItem;

// Field sizes of ObdiiPidInfo, in UTF-16 units with the terminating zero.
enum : uint32_t {
    kObdiiPidInfoIdSize = 64,
    kObdiiPidInfoNameSize = 128,
    kObdiiPidInfoTextSize = 64,
    kObdiiPidInfoUnitsSize = 32,
};

// What the application learns of one parameter. Texts are zero-terminated
// and cut to their field.
struct ObdiiPidInfo {
    int32_t Supported;
    // Every aux-device channel reads 10000, whatever its device.
    uint32_t Type;
    int32_t MetricPrecision;
    int32_t EnglishPrecision;
    int32_t Priority;
    PChar UniqueId[kObdiiPidInfoIdSize];
    PChar DataId[kObdiiPidInfoIdSize];
    PChar Name[kObdiiPidInfoNameSize];
    PChar Category[kObdiiPidInfoTextSize];
    PChar Manufacturer[kObdiiPidInfoTextSize];
    PChar EnglishUnits[kObdiiPidInfoUnitsSize];
    PChar MetricUnits[kObdiiPidInfoUnitsSize];
};

// Copies a text into a fixed ObdiiPidInfo field, cut to the field with its
// zero; a cut never leaves the first half of a surrogate pair behind.
template <size_t Size>
void ObdiiCopyPidInfoText(PChar (&field)[Size], const PString& text)
{
    uint32_t count = static_cast<uint32_t>(text.GetLength());
    if (count > Size - 1) {
        count = Size - 1;
        const PChar last = text[count - 1];
        if (last >= 0xD800 && last <= 0xDBFF)
            --count;
    }
    std::memcpy(field, text.GetText(), count * sizeof(PChar));
    field[count] = 0;
}

// The type every aux-device parameter is reported as.
constexpr uint32_t kObdiiPidInfoAuxType = 10000;

// How an aux input delivers: when its device's latest reading came and now,
// on the driver's clock (local ms; the reading 0 before the first), the
// silence past which it has stopped delivering (0: not watched), and the
// unique ids of the channels of its type in the parameter list.
struct ObdiiAuxInputDelivery {
    uint32_t type = 0;
    uint64_t latestReadingMs = 0;
    uint64_t nowMs = 0;
    uint32_t replyTimeoutMs = 0;
    PArrayString channelIds;
};

class ObdiiInternalAPI {
public:
    ObdiiInternalAPI();
    // Shuts down (closes the connection, unloads the databases), then the
    // instance goes with everything it owns.
    virtual ~ObdiiInternalAPI();
    ObdiiInternalAPI(const ObdiiInternalAPI&) = delete;
    ObdiiInternalAPI& operator=(const ObdiiInternalAPI&) = delete;

    //--------------------------------------------------------------------------
    // Set-up

    // The language of database texts, then both script engines, which
    // belong to the calling thread from now on: 0, or 50.
    ObdiiStatusCode Initialize(const PString& language);
    // Closes an open connection and unloads the databases: 0.
    ObdiiStatusCode Shutdown();
    ObdiiStatusCode EnvironmentSetString(uint32_t index, const PString& text);
    ObdiiStatusCode EnvironmentSetNumber(uint32_t index, double value);
    // The slot's function, replacing an earlier one (null empties it): 0.
    ObdiiStatusCode CallbackSet(uint32_t slot, ObdiiCallbackFunction function);

    //--------------------------------------------------------------------------
    // Databases and the vehicle

    // 0 with the database added after the others; 307 when it cannot be
    // made, 308 when the file does not open (the reason is logged).
    ObdiiStatusCode DatabaseLoad(const PString& path, const PString& password);
    ObdiiStatusCode DatabaseUnloadAll();
    // The key of the first database that knows the vehicle: 0, or 53.
    ObdiiStatusCode VehicleFind(const PString& year, const PString& make, const PString& model, const PString& type,
                                PString& obdiiKey);
    // Selects the vehicle and loads its systems, variables and variants
    // from every database: 0, 310 or 312 (the last failure decides). A
    // connection stays open when the new vehicle has a system of the
    // current system's name, which stays current; otherwise it is closed.
    ObdiiStatusCode VehicleSelect(const PString& year, const PString& make, const PString& model,
                                  const PString& type, const PString& obdiiKey, uint32_t flags);

    //--------------------------------------------------------------------------
    // Connection

    // Opens the adapter of the type on the data port ("AUTO" searches the
    // ports) for the named system and connects the vehicle's systems;
    // "DUMMY" makes the demonstration adapter without a vehicle connection.
    // 0; 70; 80 for a system the vehicle does not have; 112 for an unknown
    // type; 100 for a port that does not open; else the driver's or the
    // systems' code, leaving nothing open. A connection already open is
    // closed first, but only once those checks have passed: their failures
    // change nothing (a reopen on the port that connection holds closes it
    // before its port can be opened again).
    ObdiiStatusCode ConnectionOpen(const PString& interfaceType, const PString& interfaceName,
                                   const PString& dataPortName, const PString& systemName);
    // Closes and deletes the adapter and the aux inputs: 0.
    ObdiiStatusCode ConnectionClose();
    bool ConnectionIsOpen();
    // After a failed ConnectionOpen: why, in words for the user, where the
    // driver could say more than the status code (a pass-thru library that
    // cannot be loaded names itself and the reason), or the stack saw more:
    // an unknown type with the known ones, the system's reason a port did
    // not open, nothing or something else answering on the port, a driver
    // that needs a serial port given another kind; empty otherwise.
    void ConnectionGetFailureText(PString& text);
    // Empty while closed.
    void ConnectionGetInterfaceName(PString& name);
    void ConnectionGetInterfaceDescription(PString& description);
    // The protocol family the adapter talks on, 0 while closed.
    uint32_t ConnectionGetProtocol();
    // Empty when no system is current.
    void GetCurrentDiagnosticSystemName(PString& name);
    // An aux device of the type on the port, appended to the aux inputs:
    // 0; 70; 800 for a type without a driver; 100 when the port does not
    // open.
    ObdiiStatusCode AuxInputConnect(const PString& dataPortName, const PString& deviceType);
    // The aux inputs connected, in the order they were (the one an adapter
    // reads through its own link first); and how one of them delivers: 0,
    // or 801 when there is none at that position.
    uint32_t AuxInputGetCount();
    ObdiiStatusCode AuxInputGetDelivery(uint32_t position, ObdiiAuxInputDelivery& delivery);

    //--------------------------------------------------------------------------
    // Vehicle information, trouble codes, monitors

    // 0 with the VIN; 70; 201 when no method finds one; a self-reading
    // adapter's own code.
    ObdiiStatusCode VehicleReadVin(PString& vin);
    // Replace the code list with what the vehicle reports: 0 when a system
    // answered, else the first communication failure (200-203); 107; 70.
    ObdiiStatusCode DtcReadStored();
    ObdiiStatusCode DtcReadPending();
    ObdiiStatusCode DtcReadPermanent();
    uint32_t DtcGetCount();
    // The code at the index with the description of the first system that
    // knows it: 0, or 54 with empty texts and address 0.
    ObdiiStatusCode DtcGetAt(uint32_t index, PString& code, PString& description, uint32_t& ecuAddress);
    // The same answers as the reads.
    ObdiiStatusCode DtcClear();
    ObdiiStatusCode ReadMonitorStatus(ObdiiMonitorStatus& status);

    //--------------------------------------------------------------------------
    // Parameters, validation, state values

    // The vehicle's parameters from its systems' databases, in place of the
    // list: 0; 70; 705 while logging; 311 (what loaded before stays).
    ObdiiStatusCode ParameterLoadSet();
    ObdiiStatusCode ParameterLoadAuxDevicePids(const PString& deviceType);
    ObdiiStatusCode ParameterLoadCalcPids(const PString& manufacturer);
    ObdiiStatusCode ParameterLoadBuiltInPids();
    uint32_t ParameterGetCount();
    // 0, or 400 for an id the list does not hold (exact id).
    ObdiiStatusCode ParameterGetInfo(const PString& uniqueId, ObdiiPidInfo& info);
    // 0; 401 at or past the count.
    ObdiiStatusCode ParameterGetInfoByIndex(uint32_t index, ObdiiPidInfo& info);
    // Which parameters the vehicle supports (mode kObdiiValidationNormal or
    // kObdiiValidationAggressive), with progress through the
    // ValidationProgress callback (which may cancel each pass): 0; 70; 107;
    // 705; 15 when called from inside a validation; a self-reading adapter's
    // own code. While it runs, parameter loads are refused with 15; a
    // connection closed from the callback ends it with 107.
    ObdiiStatusCode ParameterValidate(uint32_t mode, uint32_t userValue);
    // Which ECUs answered which parameter, into or out of the element.
    ObdiiStatusCode ParameterSavePidInfo(TiXmlNode* element);
    ObdiiStatusCode ParameterLoadPidInfo(TiXmlNode* element);
    // Removes the user's script parameters; built-in ones stay: 0.
    ObdiiStatusCode ParameterRemovePidScripts();
    // Compiles and appends one user script: 0, 403 or 405.
    ObdiiStatusCode ParameterAddPidScript(const PidScriptListItem& item);
    // The parameters' state values of one persistence level written into
    // the XML text, other levels kept; a text that is not XML is replaced.
    void PidStateDataSave(PString& stateText, uint32_t level);
    // The level's values replaced by those of the text.
    void PidStateDataLoad(const PString& stateText, uint32_t level);
    void PidStateDataClearValues(const PString& tags, const PString& uniqueId);
    void PidStateDataSetValue(const PString& tags, const PString& value);
    void PidStateDataClear(uint32_t level);

    //--------------------------------------------------------------------------
    // Logging and the worker step

    // Starts scanning the parameters of the ids (with those they require,
    // each id once whatever its case) in a scan mode of the type, then the
    // aux inputs, a self-reading adapter and the plug-ins: 0; 70; 107; 710
    // while logging; 701 for an unknown type; the first refusal, which
    // removes the scan again; else the last plug-in's answer.
    ObdiiStatusCode LoggingStart(uint32_t scanModeType, const PArrayString& uniqueIds, bool resetValues);
    bool LoggingIsStarted();
    // 709 when not logging, else the last answer of the scan, the aux
    // inputs, the adapter and the plug-ins.
    ObdiiStatusCode LoggingStop();
    // The scan's time base in local ms; 0 while not logging.
    uint64_t LoggingGetCurrentTime();
    void LoggingSetCurrentTime(uint64_t timeMs);
    // One pass: keep-alives, the vehicle ping (three misses in a row ask the
    // client whether to re-establish the connection, or close it), aux
    // inputs, plug-ins and the scan. 10 when any part answered non-zero,
    // else 0.
    ObdiiStatusCode ObdiiWorker();
    // True while logging when the scan's next step has work ready at once
    // (see ObdiiScanMode::IsStepReady): the caller steps again without
    // pausing.
    bool IsScanStepReady();
    // False when a worker pass would poll nothing: no adapter, aux input,
    // plug-in or scan. The caller may then rest until it is given a task.
    bool HasWorkerDuties();

protected:
    // For the tests' view of the session.
    ObdiiInstance& GetInstance() { return m_Instance; }

private:
    // 0 on the engine thread, and before Initialize made engines; elsewhere
    // 55 with a level-1 line naming the operation.
    ObdiiStatusCode CheckEngineThread(const PChar* operation) const;
    // The body under the lock, on the engine thread only.
    template <class Body>
    ObdiiStatusCode OnEngineThread(const PChar* operation, Body body)
    {
        PMutexLocker lock(m_Lock);
        const ObdiiStatusCode status = CheckEngineThread(operation);
        return status != kObdiiStatusSuccess ? status : body();
    }
    // What validation and logging need: the engine thread, a vehicle (70),
    // an adapter (107) and, while a scan runs, the caller's refusal.
    ObdiiStatusCode CheckScanPreconditions(const PChar* operation, ObdiiStatusCode whileLogging) const;
    bool IsVehicleSelected() const;
    ObdiiDiagnosticSystem* SystemAt(uint32_t index) const;
    uint32_t SystemCount() const;
    // What a trouble-code read or clear over the available systems answers,
    // given each system's operation.
    template <class Operation>
    ObdiiStatusCode RunOnAvailableSystems(Operation operation);
    // 107 without an adapter, 70 without a vehicle, else 0.
    ObdiiStatusCode CheckCodeServices() const;
    // The checks, then the code list emptied and filled by the operation on
    // each available system (the stored codes by an adapter that reads the
    // vehicle itself).
    template <class Operation>
    ObdiiStatusCode ReadCodes(bool storedCodes, Operation operation);
    // Removes and deletes every aux input of the list, first entry first.
    void DeleteAuxInputs();
    // Keeps why the open failed (ConnectionGetFailureText) unless the driver
    // said so itself; the port is the failed adapter's, null before one was
    // made. Answers result.
    ObdiiStatusCode FailOpen(ObdiiStatusCode result, const PString& interfaceType, const PString& dataPortName,
                             const PDataPort* port);

    ObdiiInstance m_Instance;
    PMutexHolder m_Lock;
    uint32_t m_PingFailCount;
    // The data port name the open connection was opened with; empty while
    // closed.
    PString m_ConnectionPortName;
    // Counts every open and close, so that work that calls the client back
    // can tell whether the connection it started on is still the one held.
    uint64_t m_ConnectionSerial = 0;
    // The kernel id of the thread whose engines these are; 0 before
    // Initialize.
    uint32_t m_EngineThread;
};

/*
 * Carries the application's requests to the selected vehicle's systems, the open adapter, the aux
 * inputs and the trouble-code list, all reached through one shared instance. Databases come first,
 * then a vehicle selection that loads its systems from them, then a connection that ties an
 * adapter to one of those systems; the VIN and code reads work on what these steps left behind.
 * Opening, closing, reselecting and shutting down call one another, which the recursive lock
 * permits. A failed open can leave a reason in words beside its status code, and changes of the
 * connection reach the client through a callback.
 */
#include "obdii/obdiiinternalapi.h"

#include <new>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"

#include "foundation/platform/psystemerror.h"
#include "foundation/platform/pthreadid.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiiauxpid.h"
#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiiinterfacedummy.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimonitorhelper.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiplugin.h"
#include "obdii/obdiivehicleinfomanager.h"
#include "obdii/obdiivehicleselection.h"
#include "obdii/pvehiclemoduleinfo.h"

namespace {

// The mask names the bits being reported and state gives their new values. A mask of adapter and
// vehicle with a state of adapter alone, as the dummy connection sends, means the adapter is up
// and the vehicle is not.
void ReportConnection(ObdiiInstance& instance, int32_t mask, int32_t state)
{
    instance.GetCallbacks()->ConnectionStatus(mask, state);
}

// The text comes back by value, so a pointer from GetText() on the result lasts only to the end of
// the full expression. The callers below therefore use it inside the FromFormat call itself.
PString Translated(const PChar* format)
{
    return ObdiiTranslate(format);
}

// What the stack saw of a connection that failed, for the user beside the
// status text, which alone cannot tell a wrong port from a wrong type: the
// system's reason a port did not open, whether anything answered on the
// port, and a driver that needs a serial port given another kind. Empty
// when there is nothing to add.
PString DescribeOpenFailure(ObdiiStatusCode result, const PString& type, const PString& portName,
                            const PDataPort* port)
{
    // These two codes explain themselves without a look at the port. The others fall through to
    // the evidence the port gives.
    switch (result) {
    case kObdiiStatusInvalidInterfaceType: {
        // The known names are joined with a comma between them, none before the first, so the user
        // can compare the rejected name with the accepted ones.
        const PArrayString names = ObdiiGetInterfaceTypeNames();
        PString known;
        for (uint32_t i = 0; i < names.GetCount(); ++i) {
            if (i)
                known += u", ";
            known += names.GetAt(i);
        }
        return PString::FromFormat(Translated(u"\"%s\" is no interface type this program knows (%s).").GetText(),
                                   type.GetText(), known.GetText());
    }
    case kObdiiStatusDataPortOpenFailed: {
        // The system's reason is kept for the serial ports the factory opens
        // by name; the T21's USB port keeps none.
        const int error = IsSerialPortName(portName) ? GetDataPortOpenError() : 0;
        // Zero stands for no known reason, and the text then names the port alone.
        if (error == 0)
            return PString::FromFormat(Translated(u"%s could not be opened.").GetText(), portName.GetText());
        return PString::FromFormat(Translated(u"%s could not be opened: %s.").GetText(), portName.GetText(),
                                   PSystemErrorText(error).GetText());
    }
    default:
        break;
    }
    // Without a port there are no received bytes to judge by. Only a search that ended in one of
    // the two codes below can still be put in words; the rest get an empty text.
    if (!port) {
        if (portName.CompareNoCase(u"AUTO") == 0 &&
            (result == kObdiiStatusInterfaceNotFound || result == kObdiiStatusInterfaceCommFailure))
            return PString::FromFormat(Translated(u"No %s adapter answered on any port searched.").GetText(),
                                       type.GetText());
        return PString();
    }
    // This test has to come before the byte count: a port of the wrong kind may well have received
    // nothing, and the user would then be told that nobody answered instead of that the port does
    // not suit the driver.
    if (result == kObdiiStatusCommPortConfigFailed && port->GetPortType() != PDATAPORT_TYPE_RS232)
        return PString::FromFormat(Translated(u"The %s driver needs a serial port; %s is not one.").GetText(),
                                   type.GetText(), portName.GetText());
    // Counts raw bytes, not valid replies, so even an unintelligible answer moves on to the test
    // below.
    if (port->GetReceivedByteCount() == 0)
        return PString::FromFormat(Translated(u"Nothing answered the %s driver on %s.").GetText(), type.GetText(),
                                   portName.GetText());
    // Something answered: an adapter of another kind, unless the adapter
    // was content and only the vehicle stayed silent.
    if (result == kObdiiStatusInterfaceCommFailure || result == kObdiiStatusInterfaceNotFound ||
        result == kObdiiStatusCommPortConfigFailed || result == kObdiiStatusInterfaceNotSupported)
        return PString::FromFormat(Translated(u"A device answered on %s, but not as the %s driver expects.").GetText(),
                                   portName.GetText(), type.GetText());
    return PString();
}

}  // namespace

ObdiiInternalAPI::ObdiiInternalAPI() : m_PingFailCount(0), m_EngineThread(0) {}

ObdiiInternalAPI::~ObdiiInternalAPI()
{
    // Closing the connection and unloading the databases comes first, on whatever thread this is.
    // The engines are dealt with afterwards, but still before the members, m_Instance among them,
    // are destroyed.
    Shutdown();
    if (m_EngineThread != 0 && m_EngineThread != PThreadGetCurrentId()) {
        // Engines cannot be torn down from a thread that does not own them;
        // they stay until the process exits.
        ObdiiLogPrint(kObdiiLogError,
                      u"WARNING: ObdiiInternalAPI destroyed away from the thread that initialized it; its script "
                      u"engines are left until the program exits.\n");
        m_Instance.AbandonScriptEngines();
    }
}

ObdiiStatusCode ObdiiInternalAPI::CheckEngineThread(const PChar* operation) const
{
    // A thread id of 0 passes so that the first Initialize can get through its own check. After
    // that, the same test refuses an Initialize from another thread.
    if (m_EngineThread == 0 || m_EngineThread == PThreadGetCurrentId())
        return kObdiiStatusSuccess;
    ObdiiLogPrint(kObdiiLogError,
                  u"ERROR: ObdiiInternalAPI::%s() must run on the thread that initialized the OBD-II stack!\n",
                  operation);
    return kObdiiStatusInvalidState;
}

ObdiiStatusCode ObdiiInternalAPI::CheckScanPreconditions(const PChar* operation, ObdiiStatusCode whileLogging) const
{
    // The order decides which code the caller sees when several things are missing: the wrong
    // thread first, then the vehicle, then the adapter, and a running scan last. The scan's code
    // comes from the caller because validation and logging start answer it differently, with 705
    // and 710.
    const ObdiiStatusCode status = CheckEngineThread(operation);
    if (status != kObdiiStatusSuccess)
        return status;
    if (!IsVehicleSelected())
        return kObdiiStatusNoVehicleSelected;
    if (!m_Instance.GetInterface())
        return kObdiiStatusInterfaceNotConnected;
    if (m_Instance.GetScanMode())
        return whileLogging;
    return kObdiiStatusSuccess;
}

bool ObdiiInternalAPI::IsVehicleSelected() const
{
    return m_Instance.GetVehicleSelection()->IsVehicleSelected();
}

uint32_t ObdiiInternalAPI::SystemCount() const
{
    return m_Instance.GetVehicleSelection()->GetDiagnosticSystemCount();
}

ObdiiDiagnosticSystem* ObdiiInternalAPI::SystemAt(uint32_t index) const
{
    return m_Instance.GetVehicleSelection()->GetDiagnosticSystem(index);
}

//------------------------------------------------------------------------------
// Set-up

ObdiiStatusCode ObdiiInternalAPI::Initialize(const PString& language)
{
    return OnEngineThread(u"Initialize", [&]() -> ObdiiStatusCode {
        // The thread is recorded before the engines are made, so even when InitScriptEngines fails
        // this thread stays the owner and a later attempt has to come from it.
        m_Instance.SetLanguage(language);
        m_EngineThread = PThreadGetCurrentId();
        return m_Instance.InitScriptEngines();
    });
}

ObdiiStatusCode ObdiiInternalAPI::Shutdown()
{
    // ConnectionClose and DatabaseUnloadAll take the same lock again, so it must stay recursive.
    // Holding it here keeps other callers out between the two steps.
    PMutexLocker lock(m_Lock);
    if (ConnectionIsOpen())
        ConnectionClose();
    DatabaseUnloadAll();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInternalAPI::EnvironmentSetString(uint32_t index, const PString& text)
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetEnvironment()->SetString(index, text);
}

ObdiiStatusCode ObdiiInternalAPI::EnvironmentSetNumber(uint32_t index, double value)
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetEnvironment()->SetNumber(index, value);
}

ObdiiStatusCode ObdiiInternalAPI::CallbackSet(uint32_t slot, ObdiiCallbackFunction function)
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetCallbacks()->Set(slot, function);
}

//------------------------------------------------------------------------------
// Databases and the vehicle

ObdiiStatusCode ObdiiInternalAPI::DatabaseLoad(const PString& path, const PString& password)
{
    PMutexLocker lock(m_Lock);
    // The nothrow form turns a failed allocation into a status code. This method owns the database
    // until AddDatabase, so a file that does not open has to be deleted here.
    ObdiiDatabase* database = new (std::nothrow) ObdiiDatabase(&m_Instance);
    if (!database)
        return kObdiiStatusDatabaseCreateFailed;
    if (!database->Open(path, password)) {
        delete database;
        return kObdiiStatusDatabaseOpenFailed;
    }
    m_Instance.AddDatabase(database);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInternalAPI::DatabaseUnloadAll()
{
    PMutexLocker lock(m_Lock);
    // TakeDatabaseAt removes the entry from the list and hands the object over for deletion.
    // Removal moves the next one to index 0, which is why the index never advances.
    while (m_Instance.GetDatabaseCount() != 0)
        delete m_Instance.TakeDatabaseAt(0);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInternalAPI::VehicleFind(const PString& year, const PString& make, const PString& model,
                                              const PString& type, PString& obdiiKey)
{
    PMutexLocker lock(m_Lock);
    // Databases are asked in the order they were loaded, and the first match wins. Any other
    // answer, whatever its code, just moves the search on, so the caller sees either success or
    // not found.
    for (uint32_t i = 0; i < m_Instance.GetDatabaseCount(); ++i) {
        if (m_Instance.GetDatabaseAt(i)->FindVehicleKey(year, make, model, type, obdiiKey) == kObdiiStatusSuccess)
            return kObdiiStatusSuccess;
    }
    return kObdiiStatusNotFound;
}

ObdiiStatusCode ObdiiInternalAPI::VehicleSelect(const PString& year, const PString& make, const PString& model,
                                                const PString& type, const PString& obdiiKey, uint32_t flags)
{
    PMutexLocker lock(m_Lock);
    // The selection deletes the old systems: remember the current one by
    // name only.
    PString previousSystem;
    const bool hadSystem = m_Instance.GetCurrentDiagnosticSystem() != nullptr;
    if (hadSystem) {
        previousSystem = m_Instance.GetCurrentDiagnosticSystem()->GetName();
        // The pointer is cleared before Select runs, because the system it points to is deleted
        // there. Only the copied name is used to find its successor.
        m_Instance.SetCurrentDiagnosticSystem(nullptr);
    }

    ObdiiVehicleSelection* vehicle = m_Instance.GetVehicleSelection();
    ObdiiStatusCode result = vehicle->Select(year, make, model, type, obdiiKey, flags);
    if (result == kObdiiStatusSuccess) {
        // A failed load does not stop the loop, and a later success does not erase the failure. If
        // the first database fails on vehicle information (312) and the second on its systems
        // (310), the answer is 310, while what did load stays.
        for (uint32_t i = 0; i < m_Instance.GetDatabaseCount(); ++i) {
            ObdiiDatabase* database = m_Instance.GetDatabaseAt(i);
            if (!database->LoadDiagnosticSystems())
                result = kObdiiStatusDiagnosticSystemsLoadFailed;
            if (!database->LoadVehicleInformation())
                result = kObdiiStatusVehicleSettingsLoadFailed;
        }
    }

    // This runs even when the selection or a load failed, so a system missing after such a failure
    // also closes the connection. Where no system was current, as with the dummy adapter, there is
    // nothing to match and the connection is left alone.
    if (hadSystem) {
        if (ObdiiDiagnosticSystem* system = vehicle->FindDiagnosticSystem(previousSystem)) {
            m_Instance.SetCurrentDiagnosticSystem(system);
        } else {
            ObdiiLogTranslated(kObdiiLogError,
                               u"Warning: You have changed the vehicle selection to an incompatible vehicle.");
            ObdiiLogTranslated(kObdiiLogError, u"Warning: You will have to reconnect to the vehicle now.");
            if (m_Instance.GetInterface())
                ConnectionClose();
        }
    }
    return result;
}

//------------------------------------------------------------------------------
// Connection

ObdiiStatusCode ObdiiInternalAPI::ConnectionOpen(const PString& interfaceType, const PString& interfaceName,
                                                 const PString& dataPortName, const PString& systemName)
{
    PMutexLocker lock(m_Lock);
    // FailOpen writes only into an empty text, so a reason left from an earlier attempt would
    // otherwise be shown for this one. The checks that return without FailOpen leave the text
    // empty.
    m_Instance.SetConnectionFailureText(PString());
    // A second open must not orphan the driver (and its port) already held;
    // but an open that fails its checks leaves a working connection alone.
    if (interfaceType.CompareNoCase(u"DUMMY") == 0) {
        // The dummy path asks for no vehicle and ignores the system name, so the current system is
        // null while this connection is open. Code that uses the current system has to allow for
        // that.
        if (m_Instance.GetInterface())
            ConnectionClose();
        ObdiiInterface* dummy = new ObdiiInterfaceDummy();
        dummy->SetInstance(&m_Instance);
        m_Instance.SetInterface(dummy);
        ++m_ConnectionSerial;
        m_Instance.SetCurrentDiagnosticSystem(nullptr);
        m_ConnectionPortName.Clear();
        ReportConnection(m_Instance, kObdiiConnectionAdapter | kObdiiConnectionVehicle, kObdiiConnectionAdapter);
    } else {
        // The vehicle and the system name are checked before any port is touched, so a failure
        // here leaves an open connection running.
        if (!IsVehicleSelected())
            return kObdiiStatusNoVehicleSelected;
        ObdiiDiagnosticSystem* system = m_Instance.GetVehicleSelection()->FindDiagnosticSystem(systemName);
        if (!system)
            return kObdiiStatusInvalidDiagnosticSystem;

        // Until SetInterface takes it, the new adapter is held by this local alone, and the
        // failure path below has to delete it.
        ObdiiInterface* adapter = nullptr;
        if (dataPortName.CompareNoCase(u"AUTO") == 0) {
            // No port is opened yet; the search would not find the one the
            // open connection holds, so that goes before the search.
            adapter = CreateObdiiInterfaceForSearch(interfaceType, interfaceName, &m_Instance);
            if (!adapter)
                return FailOpen(kObdiiStatusInvalidInterfaceType, interfaceType, dataPortName, nullptr);
        } else {
            // The port the open connection holds cannot be opened twice: a
            // reopen on it closes the connection first, once the type is
            // known. Any other port is opened before the old one goes.
            if (m_Instance.GetInterface() && dataPortName.CompareNoCase(m_ConnectionPortName) == 0) {
                // The type name is tested here because the close below cannot be undone: a
                // mistyped name would otherwise cost the user a working connection.
                if (!ObdiiIsInterfaceTypeName(interfaceType)) {
                    ObdiiLogTranslated(kObdiiLogError, u"ERROR: Unknown interface type!\n");
                    return FailOpen(kObdiiStatusInvalidInterfaceType, interfaceType, dataPortName, nullptr);
                }
                // From here on a failure leaves no connection at all, since the old one is gone
                // before the port is tried again.
                ConnectionClose();
            }
            const ObdiiStatusCode created =
                CreateObdiiInterface(interfaceType, interfaceName, dataPortName, &m_Instance, &adapter);
            if (created != kObdiiStatusSuccess)
                return FailOpen(created, interfaceType, dataPortName, nullptr);
        }
        // ConnectionClose deletes the adapter held by the instance, not the new one, which is
        // still only in the local variable. It has already run when the same port is being
        // reopened, and the test then finds nothing.
        if (m_Instance.GetInterface())
            ConnectionClose();

        // The adapter speaks the protocol of the chosen system, even though the vehicle's other
        // systems share the connection afterwards.
        ObdiiStatusCode result = adapter->OpenConnection(system->GetProtocolCode());
        if (result == kObdiiStatusSuccess) {
            m_Instance.SetInterface(adapter);
            ++m_ConnectionSerial;
            m_Instance.SetCurrentDiagnosticSystem(system);
            result = system->ApplyMessageFilters();
        }
        // The three steps overwrite one result. If the sessions of three systems answer 0, 201 and
        // 0, the result is 0; with a message adapter the ping of the chosen system then replaces
        // even that.
        if (result == kObdiiStatusSuccess) {
            // The chosen system already has its filters, and their failure would have ended the
            // open. The answers of the other systems' filters are not looked at.
            for (uint32_t i = 0; i < SystemCount(); ++i) {
                if (SystemAt(i) != system)
                    SystemAt(i)->ApplyMessageFilters();
            }
            // Self-driven adapters: the last system's session start decides.
            for (uint32_t i = 0; i < SystemCount(); ++i)
                result = SystemAt(i)->StartDiagnosticSession();
            // Stack-driven adapters: the vehicle's answer decides.
            if (adapter->IsObdiiMessageInterface())
                result = system->PingEcu();
        }
        if (result != kObdiiStatusSuccess) {
            // The reason must be worked out before the delete, because DescribeOpenFailure reads
            // the type and the byte count of the adapter's port. The return value is the same
            // result and can be dropped.
            FailOpen(result, interfaceType, dataPortName, adapter->GetDataPort());
            delete adapter;
            // When the failure came after SetInterface, the instance still points to the adapter
            // just deleted, so both pointers are cleared before the callback runs and can ask for
            // them.
            m_Instance.SetInterface(nullptr);
            m_Instance.SetCurrentDiagnosticSystem(nullptr);
            ReportConnection(m_Instance, kObdiiConnectionAdapter | kObdiiConnectionVehicle, 0);
            return result;
        }
        // The name is stored only after full success, and a later open compares its own port name
        // with it to decide whether to close first.
        m_ConnectionPortName = dataPortName;
        // Misses of an earlier connection say nothing about this one.
        m_PingFailCount = 0;
        ReportConnection(m_Instance, kObdiiConnectionAdapter | kObdiiConnectionVehicle,
                         kObdiiConnectionAdapter | kObdiiConnectionVehicle);
    }

    // Plug-ins are told of a dummy connection as well as a real one. Their answers are not
    // checked, so a plug-in cannot fail the open.
    PArrayPointer& plugins = m_Instance.GetPluginList();
    for (uint32_t i = 0; i < ObdiiPluginListGetCount(plugins); ++i)
        ObdiiPluginListGetAt(plugins, i)->OpenConnection();
    // The Innovate adapter carries the MTS sensor chain on the same link.
    if (m_Instance.GetInterface()->GetInterfaceType() == kObdiiInterfaceTypeInnovate)
        AuxInputConnect(u"OBDII", u"Innovate MTS");
    return kObdiiStatusSuccess;
}

// Returns result unchanged, so a failed check in ConnectionOpen can record the reason and leave in
// one statement.
ObdiiStatusCode ObdiiInternalAPI::FailOpen(ObdiiStatusCode result, const PString& interfaceType,
                                           const PString& dataPortName, const PDataPort* port)
{
    // A driver that said why itself is not second-guessed.
    if (m_Instance.GetConnectionFailureText().IsEmpty())
        m_Instance.SetConnectionFailureText(DescribeOpenFailure(result, interfaceType, dataPortName, port));
    return result;
}

void ObdiiInternalAPI::DeleteAuxInputs()
{
    // Taking an input out of the list passes ownership here, so it is removed before it is deleted
    // and the list holds no pointer to a dead object.
    while (m_Instance.GetAuxInputCount() != 0)
        delete m_Instance.TakeAuxInputAt(0);
}

ObdiiStatusCode ObdiiInternalAPI::ConnectionClose()
{
    PMutexLocker lock(m_Lock);
    // Calling this with nothing open is allowed: the adapter part is skipped, but the rest still
    // runs, including the plug-in calls and the report to the client.
    if (ObdiiInterface* adapter = m_Instance.GetInterface()) {
        adapter->CloseConnection();
        delete adapter;
    }
    // The instance holds a pointer to the deleted adapter until this line, so nothing that asks it
    // for the interface may be placed between the delete and here.
    m_Instance.SetInterface(nullptr);
    m_Instance.SetCurrentDiagnosticSystem(nullptr);
    m_ConnectionPortName.Clear();
    ++m_ConnectionSerial;
    // All aux inputs go, including those on ports of their own, so after a reconnect the client
    // has to connect them again.
    DeleteAuxInputs();
    PArrayPointer& plugins = m_Instance.GetPluginList();
    for (uint32_t i = 0; i < ObdiiPluginListGetCount(plugins); ++i)
        ObdiiPluginListGetAt(plugins, i)->CloseConnection();
    // Sent last, so that a callback which asks about the connection finds it already closed. The
    // mask includes the lost bit, which clears an earlier report of a lost connection.
    ReportConnection(m_Instance, kObdiiConnectionAdapter | kObdiiConnectionVehicle | kObdiiConnectionLost, 0);
    return kObdiiStatusSuccess;
}

bool ObdiiInternalAPI::ConnectionIsOpen()
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetInterface() != nullptr;
}

void ObdiiInternalAPI::ConnectionGetFailureText(PString& text)
{
    PMutexLocker lock(m_Lock);
    text = m_Instance.GetConnectionFailureText();
}

void ObdiiInternalAPI::ConnectionGetInterfaceName(PString& name)
{
    PMutexLocker lock(m_Lock);
    name.Clear();
    if (ObdiiInterface* adapter = m_Instance.GetInterface())
        adapter->GetName(name);
}

void ObdiiInternalAPI::ConnectionGetInterfaceDescription(PString& description)
{
    PMutexLocker lock(m_Lock);
    description.Clear();
    if (ObdiiInterface* adapter = m_Instance.GetInterface())
        adapter->GetDescription(description);
}

uint32_t ObdiiInternalAPI::ConnectionGetProtocol()
{
    PMutexLocker lock(m_Lock);
    ObdiiInterface* adapter = m_Instance.GetInterface();
    // The adapter's own protocol code is reduced to its family, the same grouping the drivers
    // switch on.
    return adapter ? ObdiiProtocolFamilyOf(adapter->GetProtocol()) : 0;
}

void ObdiiInternalAPI::GetCurrentDiagnosticSystemName(PString& name)
{
    PMutexLocker lock(m_Lock);
    name.Clear();
    if (ObdiiDiagnosticSystem* system = m_Instance.GetCurrentDiagnosticSystem())
        name = system->GetName();
}

ObdiiStatusCode ObdiiInternalAPI::AuxInputConnect(const PString& dataPortName, const PString& deviceType)
{
    PMutexLocker lock(m_Lock);
    // An aux input needs a selected vehicle but no open adapter.
    if (!IsVehicleSelected())
        return kObdiiStatusNoVehicleSelected;
    return ObdiiAuxInput::CreateFromTypeName(dataPortName, deviceType, &m_Instance, false);
}

uint32_t ObdiiInternalAPI::AuxInputGetCount()
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetAuxInputCount();
}

ObdiiStatusCode ObdiiInternalAPI::AuxInputGetDelivery(uint32_t position, ObdiiAuxInputDelivery& delivery)
{
    PMutexLocker lock(m_Lock);
    // The record is reset first, so a position without an input gives back defaults and not the
    // values of an earlier call.
    delivery = ObdiiAuxInputDelivery();
    ObdiiAuxInput* input = m_Instance.GetAuxInputAt(position);
    if (!input)
        return kObdiiStatusAuxInputNotConnected;
    delivery.type = input->GetType();
    // The reading time is fetched before the current time, so on a clock that does not run
    // backwards the silence worked out from the two cannot come out negative.
    delivery.latestReadingMs = input->GetLatestReadingTime();
    delivery.nowMs = input->GetNowMs();
    delivery.replyTimeoutMs = input->GetReplyTimeoutMs();
    // Channels are matched by device type, not by the single input, so two inputs of one type list
    // the same ids. Without a parameter list the ids stay empty and the call still succeeds.
    if (ObdiiPidList* pids = m_Instance.GetPidList()) {
        for (uint32_t i = 0; i < pids->GetCount(); ++i) {
            ObdiiPid* pid = pids->GetAt(i);
            if (ObdiiAuxInputTypeOfPidType(pid->GetPidType()) == delivery.type)
                delivery.channelIds.Add(pid->GetUniqueId());
        }
    }
    return kObdiiStatusSuccess;
}

//------------------------------------------------------------------------------
// Vehicle information, trouble codes, monitors

ObdiiStatusCode ObdiiInternalAPI::VehicleReadVin(PString& vin)
{
    PMutexLocker lock(m_Lock);
    if (!IsVehicleSelected())
        return kObdiiStatusNoVehicleSelected;
    ObdiiInterface* adapter = m_Instance.GetInterface();
    // An adapter that reads the vehicle itself answers directly. A missing adapter is not refused
    // here: the call takes the path below and ends in no response if the store stays empty.
    if (adapter && !adapter->IsObdiiMessageInterface())
        return adapter->ReadVin(vin);

    PVehicleModuleInfo store;
    // Only the first system is asked, and the store's content decides the outcome, not an answer
    // from RetrieveVin.
    if (ObdiiDiagnosticSystem* system = SystemAt(0)) {
        ObdiiVehicleInfoManager manager;
        manager.RetrieveVin(system, &store);
    }
    // Data is looked up by module address, so the index is first turned into one. The first VIN
    // entry wins, and vin is left untouched when there is none.
    for (uint32_t module = 0; module < store.GetModuleCount(); ++module) {
        const uint32_t address = store.GetModuleAddress(module);
        for (uint32_t i = 0; i < store.GetModuleDataCount(address); ++i) {
            uint32_t type = 0;
            PString name;
            PString value;
            if (store.GetModuleData(address, i, type, name, value) && type == kModuleDataTypeVin) {
                vin = value;
                return kObdiiStatusSuccess;
            }
        }
    }
    return kObdiiStatusNoResponse;
}

template <class Operation>
ObdiiStatusCode ObdiiInternalAPI::RunOnAvailableSystems(Operation operation)
{
    // A system that was answered makes the whole read good; otherwise the
    // first communication failure tells the client why nothing came. An
    // unknown mode keyword (80) is the database's fault, already logged,
    // and must not hide the codes read before it.
    bool answered = false;
    // Success doubles as the mark for no failure seen yet. Answers of 202 then 201 give 202, and
    // 201 then 0 gives 0. A lone 80 lies outside the range and leaves success, as does a vehicle
    // with no available system.
    ObdiiStatusCode failure = kObdiiStatusSuccess;
    for (uint32_t i = 0; i < SystemCount(); ++i) {
        ObdiiDiagnosticSystem* system = SystemAt(i);
        if (!system->IsAvailable())
            continue;
        const ObdiiStatusCode status = operation(system);
        if (status == kObdiiStatusSuccess)
            answered = true;
        else if (failure == kObdiiStatusSuccess && status >= kObdiiStatusCommError &&
                 status <= kObdiiStatusGeneralResponse)
            failure = status;
    }
    return answered ? kObdiiStatusSuccess : failure;
}

ObdiiStatusCode ObdiiInternalAPI::CheckCodeServices() const
{
    // The adapter is checked before the vehicle, the reverse of CheckScanPreconditions, so with
    // both missing a code read answers 107 where a scan start answers 70.
    if (!m_Instance.GetInterface())
        return kObdiiStatusInterfaceNotConnected;
    if (!IsVehicleSelected())
        return kObdiiStatusNoVehicleSelected;
    return kObdiiStatusSuccess;
}

template <class Operation>
ObdiiStatusCode ObdiiInternalAPI::ReadCodes(bool storedCodes, Operation operation)
{
    PMutexLocker lock(m_Lock);
    const ObdiiStatusCode status = CheckCodeServices();
    if (status != kObdiiStatusSuccess)
        return status;
    // The list is emptied only after the checks, so a refused read keeps the codes of the last
    // one. A read that fails later leaves the list without them.
    m_Instance.GetDtcList()->Clear();
    ObdiiInterface* adapter = m_Instance.GetInterface();
    if (adapter->IsObdiiMessageInterface())
        return RunOnAvailableSystems(operation);
    // An adapter that reads the vehicle itself fills the list directly, and its own status is the
    // answer.
    if (storedCodes)
        return adapter->ReadTroubleCodes(*m_Instance.GetDtcList());
    // The systems are asked all the same, but an adapter that reads the
    // stored codes its own way may carry no requests at all: its systems'
    // failures are no reason to tell the user that reading failed.
    RunOnAvailableSystems(operation);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInternalAPI::DtcReadStored()
{
    // The true flag lets a self-reading adapter use its own ReadTroubleCodes. The pending and
    // permanent reads pass false, because that call covers stored codes alone.
    return ReadCodes(true, [](ObdiiDiagnosticSystem* system) { return system->ReadTroubleCodes(); });
}

ObdiiStatusCode ObdiiInternalAPI::DtcReadPending()
{
    return ReadCodes(false, [](ObdiiDiagnosticSystem* system) { return system->ReadPendingTroubleCodes(); });
}

ObdiiStatusCode ObdiiInternalAPI::DtcReadPermanent()
{
    return ReadCodes(false, [](ObdiiDiagnosticSystem* system) { return system->ReadPermanentTroubleCodes(); });
}

uint32_t ObdiiInternalAPI::DtcGetCount()
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetDtcList()->GetCount();
}

ObdiiStatusCode ObdiiInternalAPI::DtcGetAt(uint32_t index, PString& code, PString& description,
                                           uint32_t& ecuAddress)
{
    PMutexLocker lock(m_Lock);
    code.Clear();
    description.Clear();
    ecuAddress = 0;
    // The lock is released between DtcGetCount and this call, and a new read in between may have
    // shortened the list, so the index is tested again here.
    if (index >= m_Instance.GetDtcList()->GetCount())
        return kObdiiStatusIndexOutOfRange;
    const ObdiiDtc dtc = m_Instance.GetDtcList()->GetAt(index);
    ecuAddress = dtc.GetEcuAddress();
    code = dtc.GetCodeString();
    PString manufacturer;
    // The first system that knows the code supplies the description; the manufacturer text is
    // required by the call but not passed on.
    for (uint32_t i = 0; i < SystemCount(); ++i) {
        if (SystemAt(i)->GetTroubleCodeDescription(code, description, manufacturer))
            return kObdiiStatusSuccess;
    }
    // An unsuccessful lookup may have left text behind. A code without a description still counts
    // as success, and the caller gets the code and address with an empty description.
    description.Clear();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInternalAPI::DtcClear()
{
    PMutexLocker lock(m_Lock);
    const ObdiiStatusCode status = CheckCodeServices();
    if (status != kObdiiStatusSuccess)
        return status;
    // The clear goes through the systems for every kind of adapter, with no special path for a
    // self-reading one as in ReadCodes. This method does not itself empty the code list.
    return RunOnAvailableSystems([](ObdiiDiagnosticSystem* system) { return system->ClearTroubleCodes(); });
}

ObdiiStatusCode ObdiiInternalAPI::ReadMonitorStatus(ObdiiMonitorStatus& status)
{
    PMutexLocker lock(m_Lock);
    // Only the vehicle is checked here; the helper's own status goes back to the caller unchanged.
    if (!IsVehicleSelected())
        return kObdiiStatusNoVehicleSelected;
    return m_Instance.GetMonitorHelper()->ReadMonitorStatus(&m_Instance, status);
}

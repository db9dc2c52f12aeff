/*
 * Connects to a dongle over a serial port or through a TCP service, and runs its functions. Each
 * function is a request that must be acknowledged, may be followed by an XML document, and ends
 * with a completion message, all within one time-out measured by one stopwatch. The dongle's
 * status document doubles as the test for presence: detection, ping and connecting all go through
 * IsInterfaceConnected(). Raw OBD-II messages and filters are not supported. Re-establishing works
 * on the present port first and goes back to searching after repeated failures.
 */
#include "obdii/obdiiinterfacesuperchips.h"

#include <memory>
#include <mutex>

#include "comm/pdataport.h"
#include "comm/pdataportsocket.h"
#include "comm/psocket.h"
#include "foundation/pstopwatch.h"
#include "foundation/pxmltinyxml.h"
#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"

namespace {

// Guards g_Settings, which is only handed in and out as a whole copy, so no reference to it is
// held outside the lock.
std::mutex g_SettingsLock;
ObdiiSuperchipsSettings g_Settings;

// The dongle's local service: a loopback TCP port.
const uint16_t kServicePort = 35000;
const uint32_t kServiceConnectTimeoutMs = 10000;
// The new service port's flags as the search passes them; they set none of
// the flags a port knows.
const uint32_t kServicePortFlags = 5000;
// Keeps the loop that waits for the service connection from spinning.
const uint32_t kServicePollPauseMs = 1;

const uint32_t kStatusTimeoutMs = 2000;
const uint32_t kReEstablishAttempts = 3;

const PChar kBanner[] = u"========================================================================";

}  // namespace

// Also runs for g_Settings during static initialisation. kServicePort is a compile-time constant,
// so it has its value by then although it is declared after g_Settings.
ObdiiSuperchipsSettings::ObdiiSuperchipsSettings() : serviceAddress(u"127.0.0.1"), servicePort(kServicePort) {}

void ObdiiSuperchipsSetSettings(const ObdiiSuperchipsSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_SettingsLock);
    g_Settings = settings;
}

ObdiiSuperchipsSettings ObdiiSuperchipsGetSettings()
{
    std::lock_guard<std::mutex> lock(g_SettingsLock);
    return g_Settings;
}

ObdiiInterfaceSuperchips::ObdiiInterfaceSuperchips(const PString& adapterName)
    : ObdiiInterfaceSuperchips(adapterName, nullptr)
{
}

ObdiiInterfaceSuperchips::ObdiiInterfaceSuperchips(const PString& adapterName, PDataPort* dataPort)
    : ObdiiInterface(adapterName, dataPort),
      m_MessageIndex(1),
      m_LastErrorMessageEnum(-1),
      m_ReEstablishFailCount(0),
      m_PortFailed(false),
      m_DaqActive(false),
      m_DaqBufferStart(0)
{
    // A stream chunk is up to 64 bytes: grow in steps that hold a few.
    m_DaqBuffer.SetGrowBy(1024);
    ResetConnectionState();
}

ObdiiInterfaceSuperchips::~ObdiiInterfaceSuperchips() = default;

// Leaves the port and m_ReEstablishFailCount alone; ReEstablishVehicleCommunications() resets
// those itself when it gives up on a port.
void ObdiiInterfaceSuperchips::ResetConnectionState()
{
    m_MessageIndex = 1;
    m_LastMessage.Clear();
    m_LastErrorMessageEnum = -1;
    ClearDaqState();
}

uint32_t ObdiiInterfaceSuperchips::GetInterfaceType() { return kObdiiInterfaceTypeSuperchips; }

PString& ObdiiInterfaceSuperchips::GetName(PString& name)
{
    name = u"Superchips";
    return name;
}

PString& ObdiiInterfaceSuperchips::GetDescription(PString& description)
{
    description = u"Vivid Linq";
    return description;
}

ObdiiProtocolCode ObdiiInterfaceSuperchips::GetProtocol() { return kLinqProtocol; }

bool ObdiiInterfaceSuperchips::IsObdiiMessageInterface() { return false; }

// Filters select raw bus messages, which this driver does not exchange, so these three calls and
// the two message calls below refuse without touching the port.
ObdiiStatusCode ObdiiInterfaceSuperchips::AddPassFilter(uint32_t, uint32_t) { return kObdiiStatusNotImplemented; }

ObdiiStatusCode ObdiiInterfaceSuperchips::AddMixedModePassFilter(uint32_t, uint32_t)
{
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiInterfaceSuperchips::AddFlowControlFilter(uint32_t, uint32_t)
{
    return kObdiiStatusNotImplemented;
}

bool ObdiiInterfaceSuperchips::RealSendObdiiMessage(const ObdiiMessage&)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::RealSendObdiiMessage() NOT IMPLEMENTED!");
    return false;
}

bool ObdiiInterfaceSuperchips::RealReceivePendingObdiiMessages(uint32_t) { return false; }

//------------------------------------------------------------------------------
// Device functions

bool ObdiiInterfaceSuperchips::StartDeviceFunction(const PChar* operation, uint16_t function, uint16_t subFunction,
                                                   const uint8_t* payload, uint16_t length, uint32_t timeoutMs,
                                                   PStopwatch& stopwatch)
{
    ObdiiLogPrint(kObdiiLogDriver, u"%s", kBanner);
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::%s() Timeout = %u", operation, timeoutMs);
    ObdiiLogPrint(kObdiiLogDriver, u"%s", kBanner);
    // The stopwatch belongs to the caller and goes on running after the acknowledgement, so later
    // steps share the same time-out: with 2000 ms and an acknowledgement after 300 ms, 1700 ms are
    // left for them.
    stopwatch.Start();
    // A request that did not go out cannot be acknowledged: no use waiting.
    if (!SendLinqMessage(kLinqTypeFunction, function, subFunction, payload, length, true) ||
        !WaitForSpecificMessage(kLinqTypeFunction, function, kLinqStatusAcknowledge, true,
                                stopwatch.GetRemainingMs(timeoutMs))) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::%s() acknowledge failed!", operation);
        return false;
    }
    return true;
}

// Takes the time left, not a fresh time-out. Both callers ignore the result, so a missing
// completion message costs the remaining time and a log line but does not fail the function.
bool ObdiiInterfaceSuperchips::WaitForFunctionComplete(const PChar* operation, uint16_t function, uint32_t timeLeftMs)
{
    if (WaitForSpecificMessage(kLinqTypeStatus, function, kLinqStatusFunctionComplete, true, timeLeftMs))
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::%s() error waiting for function completion!", operation);
    return false;
}

// For functions that return no data. The acknowledgement alone decides the result: true means that
// the dongle accepted the request, not that it reported the end of it.
bool ObdiiInterfaceSuperchips::RunAcknowledgedFunction(const PChar* operation, uint16_t function,
                                                       uint16_t subFunction, uint32_t timeoutMs)
{
    PStopwatch stopwatch;
    if (!StartDeviceFunction(operation, function, subFunction, nullptr, 0, timeoutMs, stopwatch))
        return false;
    WaitForFunctionComplete(operation, function, stopwatch.GetRemainingMs(timeoutMs));
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::%s() success!", operation);
    return true;
}

bool ObdiiInterfaceSuperchips::ReturnToMainLoop(uint32_t timeoutMs)
{
    return RunAcknowledgedFunction(u"ReturnToMainLoop", kLinqFunctionMainLoop, kLinqMainLoopReturn, timeoutMs);
}

bool ObdiiInterfaceSuperchips::RebootDongle(uint32_t timeoutMs)
{
    return RunAcknowledgedFunction(u"RebootDongle", kLinqFunctionDongle, kLinqDongleReboot, timeoutMs);
}

// The document is read between the acknowledgement and the completion message, the order in which
// this code expects them. Failing to get either of the first two fails the call; the completion
// message does not matter to the result.
bool ObdiiInterfaceSuperchips::ReadFunctionXml(const PChar* operation, uint16_t function, uint16_t subFunction,
                                               PXml& document, uint32_t timeoutMs)
{
    PStopwatch stopwatch;
    if (!StartDeviceFunction(operation, function, subFunction, nullptr, 0, timeoutMs, stopwatch))
        return false;
    if (!ReadXmlFile(document, function, stopwatch.GetRemainingMs(timeoutMs))) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::%s() XML failed!", operation);
        return false;
    }
    WaitForFunctionComplete(operation, function, stopwatch.GetRemainingMs(timeoutMs));
    return true;
}

// True as soon as the document has been read. The vehicle's status and type are only logged, so a
// dongle without a known vehicle still counts as present.
bool ObdiiInterfaceSuperchips::ReadDongleStatusVehicleStatus(uint32_t timeoutMs)
{
    PXmlTinyXml document(PXML_TEXT_UTF16);
    if (!ReadFunctionXml(u"ReadDongleStatusVehicleStatus", kLinqFunctionDongle, kLinqDongleStatus, document,
                         timeoutMs))
        return false;
    PXmlElement vehicle = document.FindChildElement(document.GetRootElement(), u"Vehicle");
    PXmlElement status = document.FindChildElement(vehicle, u"Status");
    PXmlElement type = document.FindChildElement(vehicle, u"VehicleType");
    // The values serve the log alone, so the lookups are skipped at lower debug levels.
    if (ObdiiGetDebugLevel() >= kObdiiLogDriver) {
        // Each value is copied: the document's text ring would be reused.
        const PString statusText = document.GetAttributeValueByName(status, u"Text");
        const PString statusEnum = document.GetAttributeValueByName(status, u"Enum");
        const PString typeText = document.GetAttributeValueByName(type, u"Text");
        const PString typeEnum = document.GetAttributeValueByName(type, u"Enum");
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadDongleStatusVehicleStatus() dumping info:");
        ObdiiLogPrint(kObdiiLogDriver, u"Status: %s", statusText.GetText());
        ObdiiLogPrint(kObdiiLogDriver, u"StatusEnum: %s", statusEnum.GetText());
        ObdiiLogPrint(kObdiiLogDriver, u"VehicleType: %s", typeText.GetText());
        ObdiiLogPrint(kObdiiLogDriver, u"VehicleTypeEnum: %s", typeEnum.GetText());
    }
    return true;
}

//------------------------------------------------------------------------------
// The connection

bool ObdiiInterfaceSuperchips::IsInterfaceConnected()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::IsInterfaceConnected()");
    const bool connected = ReadDongleStatusVehicleStatus(kStatusTimeoutMs);
    ObdiiLogPrint(kObdiiLogDriver, connected ? u"Interface is connected!" : u"Interface is NOT connected!");
    return connected;
}

// Tests the port the driver holds now, so one must be set first. Message numbering starts again at
// 1 before the first request goes out. The result of stopping the stream is ignored, as the status
// query decides.
ObdiiStatusCode ObdiiInterfaceSuperchips::DetectInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DetectInterface()");
    m_MessageIndex = 1;
    // A stream left running would bury the answers.
    DAQStop(kLinqShortTimeoutMs);
    return IsInterfaceConnected() ? kObdiiStatusSuccess : kObdiiStatusInterfaceCommFailure;
}

// Tries the serial ports first and the TCP service after them. The service connection is started
// beforehand, so its up to 10 s run alongside the serial search instead of being added to it.
ObdiiStatusCode ObdiiInterfaceSuperchips::SearchForInterface()
{
    const PChar* adapter = GetAdapterName().GetText();
    ObdiiLogTranslated(kObdiiLogError, u"Searching for %s interface...", adapter);
    ObdiiLogPrint(kObdiiLogDriver, u"Initiating asynchronous TCP connections to all WiFi/WLAN ports...");
    ObdiiLogPrint(kObdiiLogDriver, u"Initiating asynchronous TCP connections to Vivid Linq on localhost...");

    // A copy, so settings changed during the search only take effect at the next one.
    const ObdiiSuperchipsSettings settings = ObdiiSuperchipsGetSettings();
    // Owned here until it is connected: when a serial port is found first, or the connection
    // fails, leaving the function destroys it.
    std::unique_ptr<PDataPortTCP> pending(
        OpenTcpDataPortAsync(PSocketAddress(settings.serviceAddress, settings.servicePort, PSOCKET_ADDRESS_IPV4),
                             kServicePortFlags, kServiceConnectTimeoutMs));

    // The serial ports are tried while the service connect runs.
    if (ObdiiSearchSerialPorts(*this, [this] { return DetectInterface() == kObdiiStatusSuccess; }))
        return kObdiiStatusSuccess;

    ObdiiLogTranslated(kObdiiLogError, u"Checking WiFi/WLAN...");
    // The loop has no time limit of its own; it depends on the port to finish connecting, or give
    // up, within the time-out it was given. Without a port it is skipped.
    while (pending) {
        Sleep(kServicePollPauseMs);
        pending->PollAsyncConnect();
        if (!pending->IsConnectFinished())
            continue;
        if (!pending->IsConnected())
            break;
        // release() hands the port to the driver and leaves pending empty, so the loop ends after
        // this one test even if the dongle is not detected.
        SetDataPort(pending.release());
        if (DetectInterface() == kObdiiStatusSuccess) {
            ObdiiLogTranslated(kObdiiLogError, u"Found %s interface on WiFi/WLAN!", adapter);
            return kObdiiStatusSuccess;
        }
        // The driver must not keep a port where no dongle answered, or the next OpenConnection()
        // would test it instead of searching.
        SetDataPort(nullptr);
    }
    return kObdiiStatusInterfaceNotFound;
}

ObdiiStatusCode ObdiiInterfaceSuperchips::EstablishConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::EstablishConnection() ObdiiProtocol = 0x%08x", protocol);
    // The result is not looked at: whether the dongle answers is settled by the status query that
    // follows.
    ReturnToMainLoop(kLinqShortTimeoutMs);
    const bool connected = IsInterfaceConnected();
    ObdiiInstance* instance = GetInstance();
    // Reported for success and failure alike, and before the return below. An instance or its
    // callbacks may be missing.
    if (instance && instance->GetCallbacks())
        instance->GetCallbacks()->ConnectionStatus(1, connected ? 1 : 0);
    if (!connected)
        return kObdiiStatusInterfaceCommFailure;
    m_ReEstablishFailCount = 0;
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection opened successfully!");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceSuperchips::OpenConnection(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::OpenConnection()");
    // Only the generic request is accepted, although GetProtocol() reports kLinqProtocol; passing
    // that value back in here is refused unless it equals ALL_OBDII.
    if (protocol != ALL_OBDII) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"ObdiiInterfaceSuperchips::OpenConnection() Error - only generic OBD-II protocols are "
                      u"supported!");
        return kObdiiStatusProtocolNotSupported;
    }
    // A port that is already set is the only one tested: if the dongle does not answer there, the
    // call fails without a search and the port stays set.
    if (GetDataPort()) {
        const ObdiiStatusCode result = DetectInterface();
        if (result != kObdiiStatusSuccess)
            return result;
        ObdiiLogTranslated(kObdiiLogError, u"Found %s interface!", GetAdapterName().GetText());
    } else {
        const ObdiiStatusCode result = SearchForInterface();
        if (result != kObdiiStatusSuccess)
            return result;
    }
    GetDataPort()->Flush();
    return EstablishConnection(protocol);
}

ObdiiStatusCode ObdiiInterfaceSuperchips::CloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::CloseConnection()");
    ResetConnectionState();
    ObdiiLogPrint(kObdiiLogDriver, u"OBD-II connection closed successfully!");
    return kObdiiStatusSuccess;
}

// Runs the whole status query, XML document included, so a ping may take up to kStatusTimeoutMs,
// plus whatever the last read needs.
ObdiiStatusCode ObdiiInterfaceSuperchips::PingInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::PingInterface()");
    if (IsInterfaceConnected()) {
        ObdiiLogPrint(kObdiiLogDriver, u"Interface ping successful!");
        return kObdiiStatusSuccess;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Interface ping failed!");
    return kObdiiStatusInterfaceCommFailure;
}

ObdiiStatusCode ObdiiInterfaceSuperchips::ReEstablishVehicleCommunications()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReEstablishVehicleCommunications()");
    // The test is "more than", so with kReEstablishAttempts = 3 it takes four failures in a row to
    // get here: they bring the count to 4, and the fifth call drops the port and searches again.
    if (m_ReEstablishFailCount > kReEstablishAttempts) {
        CloseConnection();
        SetDataPort(nullptr);
        // Without this, a count still above the limit would make every later call drop the port
        // again, even one just found.
        m_ReEstablishFailCount = 0;
    }
    if (!GetDataPort()) {
        const ObdiiStatusCode result = SearchForInterface();
        // The port decides, not the result: as long as the search left one, the connection is
        // tried on it.
        if (!GetDataPort())
            return result;
    }
    const ObdiiStatusCode result = EstablishConnection(ALL_OBDII);
    // Counts only failures on a port that is set. A success has already put the count back to 0 in
    // EstablishConnection(), so the failures must follow each other to add up.
    if (result != kObdiiStatusSuccess)
        ++m_ReEstablishFailCount;
    return result;
}

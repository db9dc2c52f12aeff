/*
 * Turns a session keyword into one request on the bus and the outcome into a status. The two
 * keyword entry points look their text up in a table and call the matching service method, which
 * frames the bytes and lets the instance's adapter do the exchange. Nothing here remembers whether
 * a session is up or when it was last kept alive; the caller has to track both.
 */
#include "obdii/obdiidiagnosticsession.h"

#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiikeyword.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"

namespace {

const uint8_t kServiceSessionControl = 0x10;
const uint8_t kServiceVehicleInformation = 0x09;
const uint8_t kServiceTesterPresent = 0x3E;

enum class InitKind { Mode10, Mode09 };

struct InitCommand {
    const PChar* name;
    InitKind kind;
    uint8_t argument;
};

// The keyword spells the service and its argument in hexadecimal, so 10_92 goes out as the bytes
// 10 92.
const InitCommand kInitCommands[] = {
    {u"10_92", InitKind::Mode10, 0x92},
    {u"10_01", InitKind::Mode10, 0x01},
    {u"09_02", InitKind::Mode09, 0x02},
};

struct KeepAliveCommand {
    const PChar* name;
    // When false, the keep-alive reports success without looking for an adapter.
    bool sends;
    uint8_t subFunction;
};

// In ISO 14229 a sub-function with bit 7 set tells the ECU to hold back its positive answer.
// KeepAliveMode3E waits for a reply, so a row with that bit set would report a failure for a
// healthy session.
const KeepAliveCommand kKeepAliveCommands[] = {
    {u"NONE", false, 0},
    {u"$3E", true, 0x01},
    {u"ISO14229_3E", true, 0x00},
};

}  // namespace

ObdiiDiagnosticSession::ObdiiDiagnosticSession(ObdiiInstance* instance, ObdiiDiagnosticSystem* system)
    : m_Instance(instance), m_System(system)
{
}

ObdiiDiagnosticSession::~ObdiiDiagnosticSession() = default;

ObdiiStatusCode ObdiiDiagnosticSession::InitializeDiagnosticSession(const PString& initCommand)
{
    ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDiagnosticSession::InitializeDiagnosticSession() strInitCmd = %s\n",
                  initCommand.GetText());
    const InitCommand* command = ObdiiFindKeyword(kInitCommands, initCommand);
    if (!command) {
        ObdiiLogPrint(kObdiiLogInfo,
                      u"ObdiiDiagnosticSession::InitializeDiagnosticSession() Unknown diagnostic session type!\n");
        return kObdiiStatusInvalidSessionType;
    }
    // Whatever is not Mode10 is sent as Mode09, so a third kind needs a branch of its own here.
    return command->kind == InitKind::Mode10 ? InitMode10(command->argument) : InitMode09(command->argument);
}

ObdiiStatusCode ObdiiDiagnosticSession::KeepAliveDiagnosticSession(const PString& keepAliveCommand)
{
    ObdiiLogPrint(kObdiiLogProtocol, u"ObdiiDiagnosticSession::KeepAliveDiagnosticSession() strKeepAliveCmd = %s\n",
                  keepAliveCommand.GetText());
    const KeepAliveCommand* command = ObdiiFindKeyword(kKeepAliveCommands, keepAliveCommand);
    if (!command) {
        ObdiiLogPrint(kObdiiLogProtocol,
                      u"ObdiiDiagnosticSession::KeepAliveDiagnosticSession() Unknown keep alive command!\n");
        return kObdiiStatusInvalidSessionType;
    }
    return command->sends ? KeepAliveMode3E(command->subFunction) : kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiDiagnosticSession::InitMode10(uint8_t sessionType)
{
    ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDiagnosticSession::InitMode10() SessionType = 0x%02x\n", sessionType);
    ObdiiMessage request;
    BuildSystemRequest(kServiceSessionControl, sessionType, request);
    return Initialize(u"InitMode10", request);
}

ObdiiStatusCode ObdiiDiagnosticSession::InitMode09(uint8_t infoType)
{
    ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDiagnosticSession::InitMode09() InfoType = 0x%02x\n", infoType);
    ObdiiMessageJ1979 request;
    request.SetService(kServiceVehicleInformation);
    request.SetPid(infoType);
    // The system contributes only its protocol list to this request; its target address is not
    // used.
    request.SetValidProtocols(m_System->GetProtocolList());
    return Initialize(u"InitMode09", request);
}

ObdiiStatusCode ObdiiDiagnosticSession::KeepAliveMode3E(uint8_t subFunction)
{
    ObdiiLogPrint(kObdiiLogProtocol, u"ObdiiDiagnosticSession::KeepAliveMode3E() SubFunctionByte = $%02X\n",
                  subFunction);
    ObdiiInterface* adapter = m_Instance ? m_Instance->GetInterface() : nullptr;
    // Preset so that a missing adapter passes through the same failure log and return as a failed
    // exchange.
    ObdiiStatusCode status = kObdiiStatusInterfaceNotConnected;
    if (adapter) {
        ObdiiMessage request;
        BuildSystemRequest(kServiceTesterPresent, subFunction, request);
        // The request goes to one physical address, so one reply is expected. The count has to be
        // set before the exchange it applies to.
        adapter->SetExpectedResponseCount(1);
        ObdiiMessage reply;
        status = adapter->RequestResponse(request, reply);
    }
    if (status != kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogProtocol, u"ObdiiDiagnosticSession::KeepAliveMode3E() Failed!\n");
        return status;
    }
    ObdiiLogPrint(kObdiiLogProtocol, u"ObdiiDiagnosticSession::KeepAliveMode3E() Success!\n");
    return kObdiiStatusSuccess;
}

void ObdiiDiagnosticSession::BuildSystemRequest(uint8_t service, uint8_t argument, ObdiiMessage& request) const
{
    request.SetAddressingType(ObdiiMessage::kAddressingPhysical);
    request.SetEcuAddress(m_System->GetTargetAddress());
    if (m_System->IsExtendedAddressing())
        request.SetExtendedAddress(m_System->GetExtendedAddress());
    request.SetValidProtocols(m_System->GetProtocolList());
    // The bytes are appended, so the request must arrive without data; the service has to come
    // first.
    request.AppendDataByte(service);
    request.AppendDataByte(argument);
}

// The name only fills in the log lines. A refusal is the one result recoded here, since it means
// the session was denied and not that the bus failed; the other failures pass through unchanged.
// KeepAliveMode3E does no such recoding.
ObdiiStatusCode ObdiiDiagnosticSession::Initialize(const PChar* name, ObdiiMessage& request)
{
    ObdiiInterface* adapter = m_Instance ? m_Instance->GetInterface() : nullptr;
    ObdiiStatusCode status = kObdiiStatusInterfaceNotConnected;
    if (adapter) {
        ObdiiMessage reply;
        status = adapter->RequestResponse(request, reply);
        // The ECU heard the request and refused the session.
        if (status == kObdiiStatusGeneralResponse)
            status = kObdiiStatusSessionInitFailed;
    }
    if (status != kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDiagnosticSession::%s() Failed!\n", name);
        return status;
    }
    ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDiagnosticSession::%s() Success!\n", name);
    return kObdiiStatusSuccess;
}

/*
 * Carries requests to a vehicle through an adapter driver, pairs the replies with them, and builds
 * the driver for a type name. SendObdiiMessage checks and stamps a request and passes it to the
 * driver's RealSendObdiiMessage; what the driver reads comes in through OnMessageReceived, which
 * queues it, and the receive methods take it from that queue. The count of outstanding answers,
 * set by a send and lowered by matching replies, lets the receive methods stop before their
 * time-out. The times of the last send, receive and keep-alive decide when the bus needs a pause,
 * a keep-alive or a ping. The factories try registered test types before the built-in table and
 * give the new driver its instance.
 */
#include "obdii/obdiiinterface.h"

#include <mutex>
#include <utility>
#include <vector>

#include "comm/pdataport.h"
#include "foundation/pstopwatch.h"
#include "foundation/ptime.h"
#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfaceautotap.h"
#include "obdii/obdiiinterfaceavt.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiiinterfacegolink.h"
#include "obdii/obdiiinterfaceinnovate.h"
#include "obdii/obdiiinterfacej2534.h"
#include "obdii/obdiiinterfaceozen.h"
#include "obdii/obdiiinterfacesuperchips.h"
#include "obdii/obdiiinterfacet16.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiivehicleselection.h"

namespace {

// The keep-alive interval when setting 1 cannot be read.
const uint64_t kUnreadableKeepAliveIntervalMs = 3000;
// A vehicle that said something this recently needs no ping.
const uint64_t kPingQuietTimeMs = 5000;
// Silence in milliseconds after which a ping first asks whether the port has hung up. It lies well
// below kPingQuietTimeMs, so a lost port is noticed long before a vehicle ping would be due.
const uint64_t kPortGoneCheckMs = 250;
// The tester's own address on the K-line and KWP buses.
const uint32_t kTesterAddress = 0xF1;
// On 11-bit CAN an ECU answers on its request identifier plus 8.
const uint32_t kCan11BitResponseOffset = 8;

// The variable's value is a spacing in milliseconds, read by SendIsoKwpKeepAlive.
const PChar kForceKeepAliveVariable[] = u"FORCE_KEEPALIVE";
const PChar kNotAResponseText[] = u"The message we received was not a response to our request message.\n";

// title, then " $XX" for each header byte, the extended address when set
// and each data byte.
void LogMessageBytes(const PChar* title, const ObdiiMessage& message)
{
    static const PChar kHex[] = u"0123456789ABCDEF";
    PString line(title);
    // The upper four bits pick the first digit and the lower four the second, so 0x4F is written
    // as " $4F" and 0x05 keeps its leading zero.
    auto append = [&line](uint8_t byte) {
        line += u" $";
        line += kHex[byte >> 4];
        line += kHex[byte & 0x0F];
    };
    for (uint32_t i = 0; i < message.GetHeaderLength(); ++i)
        append(message.GetHeaderByte(i));
    if (message.HasExtendedAddress())
        append(message.GetExtendedAddress());
    for (uint32_t i = 0; i < message.GetDataLength(); ++i)
        append(message.GetDataByte(i));
    line += u"\n";
    // The line goes in as an argument, not as the format, so nothing in the title can be taken for
    // a format code.
    ObdiiLogPrint(kObdiiLogProtocol, u"%s", line.GetText());
}

// A driver row of the factories.
struct DriverType {
    // Compared without regard to case, and also the text that ObdiiGetInterfaceTypeNames lists.
    const PChar* name;
    // False for drivers that bind a device of their own (J2534).
    bool opensDataPort;
    // port is null for the searching form.
    ObdiiInterface* (*create)(const PString& adapterName, PDataPort* port);
};

// The drivers by type name. Every driver class adds its row; a name that is
// not here is refused as an unknown type.
const std::vector<DriverType>& DriverTypes()
{
    // Built on the first call and kept until the process ends, so the row pointers FindDriverType
    // gives out stay valid.
    static const std::vector<DriverType> types = {
        {u"ELM", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             return new ObdiiInterfaceElm32x(adapterName, port);
         }},
        {u"J2534", false,
         [](const PString& adapterName, PDataPort*) -> ObdiiInterface* {
             return new ObdiiInterfaceJ2534(adapterName);
         }},
        {u"T16", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             return new ObdiiInterfaceT16(adapterName, port);
         }},
        {u"GoPoint", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             // Two type names lead to this driver class; the rows differ in nothing but the name.
             return new ObdiiInterfaceGolink(adapterName, port);
         }},
        {u"goLINK", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             return new ObdiiInterfaceGolink(adapterName, port);
         }},
        {u"Innovate", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             return new ObdiiInterfaceInnovate(adapterName, port);
         }},
        {u"AVT838", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             // One class serves both AVT rows and learns from this number which of the two it was
             // created for.
             return new ObdiiInterfaceAVT(adapterName, 838, port);
         }},
        {u"AVT841", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             return new ObdiiInterfaceAVT(adapterName, 841, port);
         }},
        {u"Ozen", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             return new ObdiiInterfaceOzen(adapterName, port);
         }},
        {u"Autotap", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             return new ObdiiInterfaceAutotap(adapterName, port);
         }},
        {u"Superchips", true,
         [](const PString& adapterName, PDataPort* port) -> ObdiiInterface* {
             return new ObdiiInterfaceSuperchips(adapterName, port);
         }},
    };
    return types;
}

// Null for an unknown name. The callers test for that, as the row also decides whether a port has
// to be opened.
const DriverType* FindDriverType(const PString& typeName)
{
    for (const DriverType& type : DriverTypes()) {
        if (typeName.CompareNoCase(type.name) == 0)
            return &type;
    }
    return nullptr;
}

// Guards the list of test types. FindTestType returns a copy of the creator, so the creator runs
// after the lock is released and may itself register or look up types.
std::mutex g_TestTypesLock;
std::vector<std::pair<PString, ObdiiInterfaceTestCreator>> g_TestTypes;

// The test creator registered under typeName, or an empty function.
ObdiiInterfaceTestCreator FindTestType(const PString& typeName)
{
    std::lock_guard<std::mutex> hold(g_TestTypesLock);
    for (const auto& entry : g_TestTypes) {
        if (typeName.CompareNoCase(entry.first) == 0)
            return entry.second;
    }
    return ObdiiInterfaceTestCreator();
}

// Gives a new driver its way to the settings and the vehicle selection. Null passes through, so a
// creator's result can be handed in unchecked.
ObdiiInterface* Adopt(ObdiiInterface* adapter, ObdiiInstance* instance)
{
    if (adapter)
        adapter->SetInstance(instance);
    return adapter;
}

}  // namespace

// Splits one raw CAN frame into identifier, length and data. With a two-byte identifier, 07 E8 06
// 41 00 BE 3F A8 13 gives the header 00 00 07 E8, Length 6 and the data from 41 on. False means
// the identifier size is outside 1 to 4, the bytes do not cover it, or there are none.
bool ObdiiFillCanFrame(const uint8_t* bytes, uint32_t count, uint32_t idByteCount, OBDII_CAN_FRAME& frame)
{
    // Emptied before the checks, so a refused input leaves an empty frame and not the content of
    // an earlier one.
    frame.HeaderBytes.RemoveAll();
    frame.DataBytes.RemoveAll();
    frame.PciByte = 0;
    frame.Length = 0;
    if (idByteCount < 1 || idByteCount > 4 || count < idByteCount || !bytes)
        return false;

    // Shorter identifiers are filled up with leading zeros, so an accepted frame has four header
    // bytes whatever the identifier's size.
    for (uint32_t i = idByteCount; i < 4; ++i)
        frame.HeaderBytes.Add(0);
    for (uint32_t i = 0; i < idByteCount; ++i)
        frame.HeaderBytes.Add(bytes[i]);

    const uint8_t* payload = bytes + idByteCount;
    const uint32_t payloadLength = count - idByteCount;
    // An identifier without payload is accepted: the data stays empty and the length 0. Returning
    // here also keeps payload[0] from being read past the end.
    if (payloadLength == 0)
        return true;
    const uint8_t pci = payload[0];
    uint32_t dataStart = 1;
    // A single frame: the byte is the length itself, and PciByte stays 0.
    if (pci <= 0x0F) {
        frame.Length = pci;
    } else if (pci <= 0x1F) {
        frame.PciByte = pci;
        // The first frame of a longer message spreads its length over 12 bits, the upper four here
        // and the lower eight in the next byte: 0x12 0x34 gives 2 * 256 + 52 = 564. Data then
        // starts at the third payload byte. If the second byte is absent, Length holds the upper
        // part alone.
        frame.Length = static_cast<uint16_t>((pci & 0x0F) * 256);
        if (payloadLength > 1) {
            frame.Length = static_cast<uint16_t>(frame.Length + payload[1]);
            dataStart = 2;
        }
    } else if (pci <= 0x2F) {
        // A consecutive frame carries a sequence number in place of a length, so Length stays 0.
        frame.PciByte = pci;
    }
    for (uint32_t i = dataStart; i < payloadLength; ++i)
        frame.DataBytes.Add(payload[i]);
    return true;
}

// Takes over the port, which may be null. A count of -1 means that the number of answers is not
// known. The zero times make the bus look long silent until the first traffic is stamped.
ObdiiInterface::ObdiiInterface(const PString& adapterName, PDataPort* dataPort)
    : m_Instance(nullptr),
      m_DataPort(dataPort),
      m_AdapterName(adapterName),
      m_LastKeepAliveTime(0),
      m_LastSendTime(0),
      m_LastReceiveTime(0),
      m_KeepAliveFailCount(0),
      m_ExpectedResponseCount(-1),
      m_AnswersOutstanding(-1),
      m_PingInProgress(false),
      m_KeepAliveInProgress(false),
      m_Clock(PTimeGetLocalMs),
      m_Sleep(PSleep)
{
}

ObdiiInterface::ObdiiInterface(const PString& adapterName) : ObdiiInterface(adapterName, nullptr) {}

// A driver's own destructor runs before this one, so the port still exists while the driver shuts
// down.
ObdiiInterface::~ObdiiInterface()
{
    delete m_DataPort;
    m_DataPort = nullptr;
}

// From here to ValidatePids are the answers of a driver without the feature in question. Callers
// can tell "not implemented" from a failed exchange by the status code.
bool ObdiiInterface::IsOpenConnectionExSupported() { return false; }
ObdiiStatusCode ObdiiInterface::OpenConnectionEx(ObdiiProtocolCode) { return kObdiiStatusNotImplemented; }
ObdiiStatusCode ObdiiInterface::ContinueOpenConnectionEx() { return kObdiiStatusNotImplemented; }
ObdiiStatusCode ObdiiInterface::GetOpenConnectionExStatus() { return kObdiiStatusNotImplemented; }
uint32_t ObdiiInterface::GetInterfaceType() { return kObdiiInterfaceTypeBase; }

ObdiiStatusCode ObdiiInterface::GetBatteryVoltage(double& volts)
{
    // Set even though the call fails, so the caller does not go on with an uninitialized value.
    volts = 0.0;
    return kObdiiStatusNotImplemented;
}

bool ObdiiInterface::IsObdiiMessageInterface() { return true; }
ObdiiStatusCode ObdiiInterface::ReadVin(PString&) { return kObdiiStatusNotImplemented; }
ObdiiStatusCode ObdiiInterface::RequestSupportedPids() { return kObdiiStatusNotImplemented; }
ObdiiStatusCode ObdiiInterface::LoggingStart(const PArrayString&) { return kObdiiStatusNotImplemented; }
ObdiiStatusCode ObdiiInterface::LoggingStop() { return kObdiiStatusNotImplemented; }
void ObdiiInterface::AcquisitionWorker() {}
ObdiiStatusCode ObdiiInterface::ReadTroubleCodes(ObdiiDtcList&) { return kObdiiStatusNotImplemented; }
ObdiiStatusCode ObdiiInterface::ValidatePids() { return kObdiiStatusNotImplemented; }

// Installs nothing; it reports whether the requested filter agrees with what the base can offer.
// CAN families are refused by protocol, and on the other buses the second value has to be the
// tester's address.
ObdiiStatusCode ObdiiInterface::AddPassFilter(uint32_t, uint32_t second)
{
    if (ObdiiIsIso15765Family(GetProtocolFamily()))
        return kObdiiStatusInvalidProtocol;
    return second == kTesterAddress ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
}

ObdiiStatusCode ObdiiInterface::AddMixedModePassFilter(uint32_t, uint32_t) { return kObdiiStatusInvalidMessageFilter; }

// Accepts the standard pairing and installs nothing. On 11-bit CAN, request 0x7E0 goes with
// response 0x7E8; on 29-bit CAN the request value has to be the tester address 0xF1, and the
// response value is not looked at. Families other than these two have no flow control here.
ObdiiStatusCode ObdiiInterface::AddFlowControlFilter(uint32_t responseId, uint32_t requestId)
{
    switch (GetProtocolFamily()) {
    case kObdiiFamilyCan11Bit:
        return responseId == requestId + kCan11BitResponseOffset ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
    case kObdiiFamilyCan29Bit:
        return requestId == kTesterAddress ? kObdiiStatusSuccess : kObdiiStatusInvalidMessageFilter;
    default:
        return kObdiiStatusInvalidProtocol;
    }
}

ObdiiStatusCode ObdiiInterface::AddFlowControlExtendedAddressFilter(uint64_t, uint64_t)
{
    return kObdiiStatusInvalidMessageFilter;
}

// Takes ownership of the new port and deletes the old one; null just drops it. Without the early
// return, setting the port already held would delete it and keep a dangling pointer.
void ObdiiInterface::SetDataPort(PDataPort* dataPort)
{
    if (dataPort == m_DataPort)
        return;
    delete m_DataPort;
    m_DataPort = dataPort;
}

// Null brings back the local clock, so m_Clock can be called without a check.
void ObdiiInterface::SetClock(ObdiiInterfaceClock clock)
{
    m_Clock = clock ? clock : PTimeGetLocalMs;
}

// Null brings back the real sleep, as SetClock does for the clock.
void ObdiiInterface::SetSleepFunction(ObdiiInterfaceSleepFunction sleep)
{
    m_Sleep = sleep ? sleep : PSleep;
}

// A negative value stands for the configured response time-out. Zero is kept as zero and does not
// fall back to the setting.
uint32_t ObdiiInterface::ResolveTimeout(int32_t timeoutMs) const
{
    if (timeoutMs >= 0)
        return static_cast<uint32_t>(timeoutMs);
    return ObdiiGetResponseTimeoutMs(m_Instance ? m_Instance->GetEnvironment() : nullptr);
}

// Works on a copy, so generated header bytes do not reach the caller's request, which is just
// stamped with the protocol family. The expected response count applies to one send: each way out
// puts it back to -1, and the next request starts without it.
bool ObdiiInterface::SendObdiiMessage(ObdiiMessage& request, bool generateHeader)
{
    // Taken before the keep-alive, whose own send resets it.
    const int32_t expected = m_ExpectedResponseCount;
    // Forgets the previous request's count. A leftover 0 would make IsReplyComplete end a later
    // wait before anything was read.
    m_AnswersOutstanding = -1;
    WaitForMinimumBusIdleTime();
    // Its status is not looked at: the request goes out even if the keep-alive got no answer. It
    // has to run before ClearReceiveQueue and m_AwaitedRequest are dealt with below, as it sends
    // and receives through the same members.
    SendIsoKwpKeepAlive();

    const ObdiiProtocolCode protocol = GetProtocol();
    const uint8_t family = ObdiiProtocolFamilyOf(protocol);
    ObdiiMessage copy(request);
    if (generateHeader && !copy.GenerateHeaderBytes(protocol)) {
        ObdiiLogPrint(kObdiiLogProtocol, u"ERROR: Failed to send OBD-II message (invalid header)!\n");
        m_ExpectedResponseCount = -1;
        // Lets a failed send find out that the port is gone or the vehicle silent. The guard in
        // PingVehicle keeps a ping whose own send fails from starting another.
        PingVehicle();
        return false;
    }
    if (ObdiiGetDebugLevel() >= kObdiiLogProtocol)
        LogMessageBytes(u"Sending OBD-II message:", copy);

    // Ford's ISO 9141 variant travels on a plain ISO 9141 connection.
    const PArrayUint32& valid = copy.GetValidProtocols();
    if (!ObdiiProtocolListContains(valid, protocol) &&
        !(family == kObdiiFamilyIso9141 && ObdiiProtocolListContains(valid, kObdiiFamilyFordIso9141))) {
        ObdiiLogPrint(kObdiiLogProtocol, u"ERROR: Failed to send OBD-II message (invalid protocol)!\n");
        m_ExpectedResponseCount = -1;
        PingVehicle();
        return false;
    }

    // Replies are stamped with the family alone; the request is too, so
    // that matching compares like with like.
    request.SetProtocol(family);
    copy.SetProtocol(family);
    // Late replies to an earlier request must not pass for replies to this one.
    ClearReceiveQueue();

    // Set before the send: a driver may read the first reply within it.
    m_AwaitedRequest = copy;
    // Zero and negative counts both become -1, as 0 would mean "complete" before the first reply.
    // An expected count of 2 falls to 1 and then to 0 as matching replies arrive, and reading
    // stops there.
    m_AnswersOutstanding = expected > 0 ? expected : -1;
    const bool sent = RealSendObdiiMessage(copy);
    if (sent) {
        m_LastSendTime = GetCurrentTimeMs();
    } else {
        // Nothing went out, so no answers are awaited. Cleared before the ping, which must not
        // inherit the count.
        m_AnswersOutstanding = -1;
        PingVehicle();
    }
    if (ObdiiGetDebugLevel() >= kObdiiLogProtocol) {
        if (sent)
            ObdiiLogPrint(kObdiiLogVerbose, u"OBD-II message sent successfully!\n");
        else
            ObdiiLogPrint(kObdiiLogProtocol, u"Failed to send OBD-II message!\n");
    }
    m_ExpectedResponseCount = -1;
    return sent;
}

// Returns the next message whatever it is, without matching it to a request. A negative time-out
// uses the setting.
bool ObdiiInterface::ReceiveObdiiMessage(ObdiiMessage& message, int32_t timeoutMs)
{
    return ReceiveQueued(message, ResolveTimeout(timeoutMs));
}

// Queued messages go out first, oldest first, even once the reply is complete; the driver is asked
// to read just when the queue is empty. The sender's address is worked out here from the
// connection's full protocol, as the message itself may be stamped with the family alone.
bool ObdiiInterface::ReceiveQueued(ObdiiMessage& message, uint32_t timeout)
{
    // A driver that claims to have queued something but did not is taken at
    // its queue, not at its word. One whose reply is complete has nothing
    // more to read.
    if (m_ReceiveQueue.GetCount() == 0 &&
        (IsReplyComplete() || !RealReceivePendingObdiiMessages(timeout) || m_ReceiveQueue.GetCount() == 0))
        return false;
    message = m_ReceiveQueue.GetAt(0);
    m_ReceiveQueue.RemoveAt(0);
    message.SetEcuAddressFromHeaderBytes(GetProtocol());
    return true;
}

// Not the opposite of IsReplyPending: with the count at -1 both are false, and the caller has to
// wait out its time-out.
bool ObdiiInterface::IsReplyComplete() const
{
    return m_AnswersOutstanding == 0;
}

bool ObdiiInterface::IsReplyPending() const
{
    return m_AnswersOutstanding > 0;
}

// Passes over messages that do not answer the request. A negative response is returned without
// being matched to it. One read is made even with a time-out of 0. After false, reply may hold the
// last message passed over.
bool ObdiiInterface::ReceiveResponseMessage(const ObdiiMessage& request, ObdiiMessage& reply, int32_t timeoutMs)
{
    const uint32_t timeout = ResolveTimeout(timeoutMs);
    PStopwatch watch;
    watch.Start();
    do {
        // Each read gets what is left of the total: with a time-out of 200 ms and a stray message
        // at 150 ms, the next read waits at most 50 ms.
        if (ReceiveQueued(reply, watch.GetRemainingMs(timeout))) {
            if (reply.IsNegativeResponse() || reply.IsResponseToRequest(request))
                return true;
            ObdiiLogPrint(kObdiiLogProtocol, kNotAResponseText);
        } else if (IsReplyComplete()) {
            // Asking again until the time-out would only spin.
            break;
        }
    } while (watch.GetElapsedMs() < timeout);
    return false;
}

// A negative response has a status of its own, and reply is then filled, so the caller can look at
// the reason the ECU gave.
ObdiiStatusCode ObdiiInterface::RequestResponse(ObdiiMessage& request, ObdiiMessage& reply)
{
    if (!SendObdiiMessage(request, true))
        return kObdiiStatusCommError;
    if (!ReceiveResponseMessage(request, reply, -1))
        return kObdiiStatusNoResponse;
    return reply.IsNegativeResponse() ? kObdiiStatusGeneralResponse : kObdiiStatusSuccess;
}

// Prefers the ECU named in the settings and keeps the first answer from elsewhere as a substitute.
// With primary 0x7E8 and a first answer from 0x7E9, the wait goes on; 0x7E8 wins if it answers in
// time, otherwise the message from 0x7E9 is returned.
bool ObdiiInterface::ReceivePrimaryEcuResponse(const ObdiiMessage& request, ObdiiMessage& reply, int32_t timeoutMs)
{
    uint32_t primary = 0;
    ObdiiEnvironment* environment = m_Instance ? m_Instance->GetEnvironment() : nullptr;
    if (environment)
        environment->GetUInt32(kObdiiEnvPrimaryEcuAddress, primary);
    if (primary == 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"The primary ECU address has not been set. Returning first reply we find...\n");
        return ReceiveResponseMessage(request, reply, timeoutMs);
    }

    const uint32_t timeout = ResolveTimeout(timeoutMs);
    PStopwatch watch;
    watch.Start();
    ObdiiMessage message;
    ObdiiMessage first;
    bool haveFirst = false;
    for (;;) {
        if (ReceiveQueued(message, watch.GetRemainingMs(timeout))) {
            const bool answers = message.IsResponseToRequest(request);
            // Just a matching answer can become the substitute. It may come from the primary ECU
            // too, in which case the branch below returns at once.
            if (!haveFirst && answers) {
                first = message;
                haveFirst = true;
            }
            if (message.GetEcuAddress() == primary) {
                if (message.IsNegativeResponse() || answers) {
                    reply = message;
                    return true;
                }
                ObdiiLogPrint(kObdiiLogProtocol, kNotAResponseText);
            } else {
                ObdiiLogPrint(kObdiiLogProtocol, u"The message we received had the wrong ECU address (not from the primary ECU).\n");
            }
        } else if (IsReplyComplete()) {
            break;
        }
        // Checked after every message as well, so that other ECUs talking
        // without pause cannot hold the wait past its time-out.
        if (watch.GetElapsedMs() >= timeout)
            break;
    }
    if (!haveFirst)
        return false;
    reply = first;
    ObdiiLogPrint(kObdiiLogProtocol, u"We did not receive a message from the primary ECU. Returning the first message we did receive...\n");
    return true;
}

// Appends to m_BufferedMessages without matching or emptying it first. The time-out starts anew
// for each message: with 100 ms and replies at 50, 100 and 150 ms, the loop ends at about 250 ms,
// or sooner if the expected count is reached.
bool ObdiiInterface::CollectAllResponses(int32_t timeoutMs)
{
    const uint32_t timeout = ResolveTimeout(timeoutMs);
    ObdiiMessage message;
    bool collected = false;
    while (ReceiveQueued(message, timeout)) {
        m_BufferedMessages.Add(message);
        collected = true;
    }
    return collected;
}

// Where drivers hand in what they have read. It may run within RealSendObdiiMessage, so the
// awaited request and its count have to be in place by then.
void ObdiiInterface::OnMessageReceived(const ObdiiMessage& message, uint64_t receivedAtMs)
{
    m_ReceiveQueue.Add(message);
    m_LastReceiveTime = receivedAtMs;
    // Unrelated bus traffic is queued but not counted; otherwise it would end the wait before the
    // real answers were in.
    if (m_AnswersOutstanding > 0 && message.IsResponseToRequest(m_AwaitedRequest))
        --m_AnswersOutstanding;
    if (m_KeepAliveFailCount != 0) {
        m_KeepAliveFailCount = 0;
        ObdiiLogPrint(kObdiiLogProtocol, u"We just received a message from the vehicle.\n");
        ObdiiLogPrint(kObdiiLogProtocol, u"Resetting the ISO/KWP keep alive fail count back to zero.\n");
    }
    if (ObdiiGetDebugLevel() >= kObdiiLogProtocol)
        LogMessageBytes(u"Received OBD-II message:", message);
}

// Keeps the configured gap between the last received message and the next send. With a minimum of
// 50 ms and a message 20 ms ago it sleeps 30 ms. A setting that is absent or 0 means no wait.
ObdiiStatusCode ObdiiInterface::WaitForMinimumBusIdleTime()
{
    uint32_t minimumIdle = 0;
    ObdiiEnvironment* environment = m_Instance ? m_Instance->GetEnvironment() : nullptr;
    if (!environment || environment->GetUInt32(kObdiiEnvMinimumBusIdleTime, minimumIdle) != kObdiiStatusSuccess ||
        minimumIdle == 0)
        return kObdiiStatusSuccess;
    const uint64_t sinceReceive = GetCurrentTimeMs() - m_LastReceiveTime;
    if (sinceReceive < minimumIdle) {
        const uint32_t left = minimumIdle - static_cast<uint32_t>(sinceReceive);
        ObdiiLogPrint(kObdiiLogProtocol, u"(MinBusIdleTime = %u TimeLeftToWait = %u) Waiting for minimum vehicle bus idle timeout...",
                      minimumIdle, left);
        Sleep(left);
    }
    return kObdiiStatusSuccess;
}

// Keeps a K-line or KWP session from lapsing by asking for mode 01 PID 00. With an interval of
// 3000 ms, a last send 4000 ms ago and a last keep-alive 10000 ms ago, one goes out; traffic both
// ways within 3000 ms holds it back. Other families return success at once.
ObdiiStatusCode ObdiiInterface::SendIsoKwpKeepAlive()
{
    // The keep-alive goes out through SendObdiiMessage, which calls this method again. With a
    // forced spacing of 0 the time test would pass each time, and without this flag the calls
    // would nest without end.
    if (m_KeepAliveInProgress)
        return kObdiiStatusSuccess;
    const uint8_t family = GetProtocolFamily();
    if (family != kObdiiFamilyIso9141 && family != kObdiiFamilyIso14230)
        return kObdiiStatusSuccess;

    uint64_t interval = kUnreadableKeepAliveIntervalMs;
    double setting = 0;
    ObdiiEnvironment* environment = m_Instance ? m_Instance->GetEnvironment() : nullptr;
    // Zero and negative settings give an interval of 0, under which recent traffic no longer holds
    // the keep-alive back.
    if (environment && environment->GetNumber(kObdiiEnvIsoKwpKeepAliveInterval, setting) == kObdiiStatusSuccess)
        interval = setting > 0 ? static_cast<uint64_t>(setting) : 0;

    // The vehicle variable asks for a keep-alive at least every V ms, bus
    // traffic or not.
    uint32_t forcedSpacing = 0;
    ObdiiVehicleSelection* vehicle = m_Instance ? m_Instance->GetVehicleSelection() : nullptr;
    const bool hasForceVariable = vehicle && vehicle->GetVehicleVariableUint32(kForceKeepAliveVariable, forcedSpacing);

    const uint64_t now = GetCurrentTimeMs();
    const uint64_t sinceKeepAlive = now - m_LastKeepAliveTime;
    const uint64_t sinceSend = now - m_LastSendTime;
    const uint64_t sinceReceive = now - m_LastReceiveTime;
    if (sinceSend < interval && sinceReceive < interval && !hasForceVariable)
        return kObdiiStatusSuccess;
    // With a variable of 1000 and the last keep-alive 1200 ms ago this is true, even if the bus
    // was busy a moment ago and the normal interval of 3000 ms has not passed.
    const bool forced = hasForceVariable && sinceKeepAlive >= forcedSpacing;
    if (!(sinceKeepAlive > interval || forced))
        return kObdiiStatusSuccess;
    if (forced)
        ObdiiLogPrint(kObdiiLogProtocol, u"Forcing ISO/KWP keep alive message!");

    // Stamped before the attempt, so a failed one also counts, and a silent vehicle does not cost
    // a reply time-out before each request that follows.
    m_LastKeepAliveTime = now;
    ObdiiLogPrint(kObdiiLogProtocol, u"Sending ISO/KWP keep alive message...\n");
    ObdiiMessageJ1979 request;
    request.SetService(0x01);
    request.SetPid(0x00);
    // SendObdiiMessage refuses a request whose list does not hold the connection's protocol, so
    // the variants have to be named here.
    request.AddValidProtocols(OBDII_ISO9141_SLOW_INIT);
    request.AddValidProtocols(OBDII_ISO14230_SLOW_INIT);
    request.AddValidProtocols(OBDII_ISO14230_FAST_INIT);

    // The keep-alive usually runs inside the send of another request, whose
    // expected response count must survive it and must not go out with it.
    const int32_t callersExpectedCount = m_ExpectedResponseCount;
    m_ExpectedResponseCount = -1;
    m_KeepAliveInProgress = true;
    ObdiiStatusCode status = kObdiiStatusSuccess;
    ObdiiMessage reply;
    if (!SendObdiiMessage(request, true))
        status = kObdiiStatusInterfaceCommFailure;
    else if (!ReceiveResponseMessage(request, reply, -1))
        status = kObdiiStatusNoResponse;
    // Success and failure both come through here; a flag left set would switch off later
    // keep-alives.
    m_KeepAliveInProgress = false;
    m_ExpectedResponseCount = callersExpectedCount;

    if (status != kObdiiStatusSuccess) {
        ++m_KeepAliveFailCount;
        ObdiiLogPrint(kObdiiLogProtocol, u"ISO/KWP keep alive failed. Current fail count is: %d\n", m_KeepAliveFailCount);
        return status;
    }
    m_KeepAliveFailCount = 0;
    return kObdiiStatusSuccess;
}

// False for a driver without a data port, such as J2534, whose loss cannot be seen this way.
bool ObdiiInterface::IsDataPortGone() const
{
    return m_DataPort && m_DataPort->IsGone();
}

// A ping inside a ping gets its own status, so that a failing send within the ping cannot recurse
// through SendObdiiMessage.
ObdiiStatusCode ObdiiInterface::PingVehicle()
{
    if (m_PingInProgress)
        return kObdiiStatusRecursiveCall;
    m_PingInProgress = true;
    const ObdiiStatusCode status = PingVehicleUnguarded();
    m_PingInProgress = false;
    return status;
}

// The length of the silence decides. At 100 ms the result is success without a look at the port;
// at 400 ms a port that has hung up fails the ping, while a live one passes; at 6000 ms the
// vehicle itself is asked through the current diagnostic system.
ObdiiStatusCode ObdiiInterface::PingVehicleUnguarded()
{
    const uint64_t sinceReceive = GetCurrentTimeMs() - m_LastReceiveTime;
    const uint32_t type = GetInterfaceType();
    if (type == kObdiiInterfaceTypeDummy)
        return kObdiiStatusSuccess;
    // A port that has hung up (the adapter unplugged or its connection
    // closed) answers no more: the ping fails at once, without the quiet
    // time and the reply time-outs of a request, or its last values would
    // pass for live ones meanwhile. Asked only after a short silence, as a
    // running scan hears from the adapter every few milliseconds.
    if (sinceReceive >= kPortGoneCheckMs && IsDataPortGone()) {
        ObdiiLogPrint(kObdiiLogProtocol, u"ObdiiInterface::PingVehicle() The data port has hung up.");
        return kObdiiStatusCommError;
    }
    if (sinceReceive < kPingQuietTimeMs)
        return kObdiiStatusSuccess;
    // This adapter reads the vehicle itself: its own answer is the vehicle's.
    if (type == kObdiiInterfaceTypeSuperchips)
        return PingInterface();

    ObdiiLogPrint(kObdiiLogProtocol, u"ObdiiInterface::PingVehicle() TimeSinceLastReceive = %u", static_cast<uint32_t>(sinceReceive));
    ObdiiLogPrint(kObdiiLogProtocol, u"Pinging vehicle...");
    ObdiiDiagnosticSystem* system = m_Instance ? m_Instance->GetCurrentDiagnosticSystem() : nullptr;
    // Without a selected system there is no ECU to ask, and that is not counted as a lost vehicle.
    if (!system) {
        ObdiiLogPrint(kObdiiLogInfo, u"No active diagnostic system!");
        return kObdiiStatusSuccess;
    }
    const ObdiiStatusCode status = system->PingEcu();
    if (status != kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogInfo, u"Vehicle ping failed!");
        return status;
    }
    ObdiiLogPrint(kObdiiLogProtocol, u"Vehicle ping successful!");
    return kObdiiStatusSuccess;
}

// On success the caller gets a driver that holds its opened port; on failure *adapter is null. The
// port is opened before an unknown type is refused, so a bad type together with a bad port name
// reports the port.
ObdiiStatusCode CreateObdiiInterface(const PString& typeName, const PString& adapterName, const PString& portName,
                                     ObdiiInstance* instance, ObdiiInterface** adapter)
{
    if (!adapter)
        return kObdiiStatusInvalidInterfaceType;
    *adapter = nullptr;

    // Test types come first and may thus stand in for a built-in name. They get no port, and
    // portName is not used.
    if (ObdiiInterfaceTestCreator create = FindTestType(typeName)) {
        *adapter = Adopt(create(adapterName), instance);
        if (*adapter)
            return kObdiiStatusSuccess;
        ObdiiLogTranslated(kObdiiLogError, u"ERROR: Unknown interface type!\n");
        return kObdiiStatusInvalidInterfaceType;
    }

    const DriverType* type = FindDriverType(typeName);
    // Such a driver finds its device by itself, so no port is opened, and portName is ignored.
    if (type && !type->opensDataPort) {
        *adapter = Adopt(type->create(adapterName, nullptr), instance);
        return kObdiiStatusSuccess;
    }

    const uint32_t flags = instance && instance->IsAsyncDataPortIoDisabled() ? uint32_t(PDATAPORT_FLAG_NO_ASYNC_IO) : 0u;
    PDataPort* port = nullptr;
    if (typeName.CompareNoCase(u"T16") == 0 && portName == u"USB")
        port = ObdiiCreateT21DataPort(flags);
    else
        port = OpenDataPortByName(portName, flags);
    if (!port)
        return kObdiiStatusDataPortOpenFailed;
    if (!type) {
        // No driver was made to take over the port, so it has to be released here.
        delete port;
        ObdiiLogTranslated(kObdiiLogError, u"ERROR: Unknown interface type!\n");
        return kObdiiStatusInvalidInterfaceType;
    }
    *adapter = Adopt(type->create(adapterName, port), instance);
    return kObdiiStatusSuccess;
}

bool ObdiiIsInterfaceTypeName(const PString& typeName)
{
    return FindTestType(typeName) || FindDriverType(typeName);
}

// Names in table order; registered test types are not among them, though ObdiiIsInterfaceTypeName
// accepts those as well.
PArrayString ObdiiGetInterfaceTypeNames()
{
    PArrayString names;
    for (const DriverType& type : DriverTypes())
        names.Add(type.name);
    return names;
}

// Makes the driver without opening a port, even for types that need one; SetDataPort can supply it
// later. Null for an unknown type, and the caller owns the result.
ObdiiInterface* CreateObdiiInterfaceForSearch(const PString& typeName, const PString& adapterName,
                                              ObdiiInstance* instance)
{
    ObdiiInterface* adapter = nullptr;
    if (ObdiiInterfaceTestCreator create = FindTestType(typeName))
        adapter = create(adapterName);
    else if (const DriverType* type = FindDriverType(typeName))
        adapter = type->create(adapterName, nullptr);
    if (!adapter)
        ObdiiLogTranslated(kObdiiLogError, u"ERROR: Unknown interface type!\n");
    return Adopt(adapter, instance);
}

// An earlier entry of the same name, in whatever case, is removed first, so a name has at most one
// creator. An empty function therefore unregisters the name.
void ObdiiRegisterTestInterfaceType(const PString& typeName, ObdiiInterfaceTestCreator create)
{
    std::lock_guard<std::mutex> hold(g_TestTypesLock);
    for (auto it = g_TestTypes.begin(); it != g_TestTypes.end(); ++it) {
        if (typeName.CompareNoCase(it->first) == 0) {
            g_TestTypes.erase(it);
            break;
        }
    }
    if (create)
        g_TestTypes.emplace_back(typeName, std::move(create));
}

// Tests whether the vehicle answers on a protocol. On success the protocol stays in use; if the
// send or the reply fails, dropProtocol undoes useProtocol. For a protocol without the OBD-II bit
// it returns true and calls none of the three functions.
bool ObdiiInterface::ProbeMode01Pid00(ObdiiProtocolCode code, const std::function<void()>& useProtocol,
                                      const std::function<void()>& dropProtocol,
                                      const std::function<bool()>& awaitReply)
{
    if (!(code & kObdiiProtocolObdiiBit)) {
        ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() This protocol isn't an OBD-II protocol, and requires no "
                                       u"Mode $01 Pid $00 support. Returning success!");
        return true;
    }
    ObdiiMessage request;
    // Fails before useProtocol has run, so there is nothing to drop.
    if (!ObdiiMakeMode01Pid00Request(code, request))
        return false;

    // A reply left from a protocol tried earlier would otherwise pass for an answer on this one.
    ClearReceiveQueue();
    useProtocol();
    // Goes straight to the driver, past the idle wait, keep-alive and ping of SendObdiiMessage,
    // which belong to an established connection.
    if (!RealSendObdiiMessage(request)) {
        ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() - Error sending vehicle message!");
        dropProtocol();
        return false;
    }
    if (awaitReply())
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() - No response!");
    dropProtocol();
    return false;
}

// Discards unwanted messages from the front and leaves the wanted one queued for the next receive:
// from A, B, C with B wanted, B and C remain. False means that the queue is now empty.
bool ObdiiInterface::KeepFirstQueuedMessage(const std::function<bool(const ObdiiMessage&)>& isWanted)
{
    while (m_ReceiveQueue.GetCount() != 0) {
        if (isWanted(m_ReceiveQueue.GetAt(0)))
            return true;
        m_ReceiveQueue.RemoveAt(0);
    }
    return false;
}

// Copes with a clock that is set back, where the unsigned difference would wrap to a huge value.
// With start 5000 and now 4000 it moves start to 4000 and returns 0; at 4300 it then returns 300.
uint64_t ObdiiInterface::ElapsedSince(uint64_t& start) const
{
    const uint64_t now = GetCurrentTimeMs();
    if (now < start)
        start = now;
    return now - start;
}

// Stamps first and hands over second, as OnMessageReceived queues the message and matches it at
// once. SendObdiiMessage stamps the awaited request with the protocol family, so the protocol
// passed here has to be in the same form for the two to match.
void ObdiiInterface::DeliverReceivedMessage(ObdiiMessage& message, ObdiiProtocolCode protocol)
{
    message.SetTimeStamp(GetCurrentTimeMs());
    message.SetProtocol(protocol);
    OnMessageReceived(message);
}

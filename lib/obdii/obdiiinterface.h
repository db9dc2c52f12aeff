#pragma once
// The abstract vehicle adapter driver. The session holds exactly one while a
// connection is open, talks to it only through this class and deletes it
// after closing. A driver turns the bytes of its data port (or of a vendor
// library) into OBD-II messages and back; this base keeps what every driver
// shares: the receive queue, the send and receive rules, the ISO/KWP
// keep-alive, the vehicle ping and the filters a plain adapter applies by
// itself.
//
// Drivers run on the thread that calls the session, under the session's
// lock; the class takes no lock of its own. The ping guard protects against
// recursion (a ping sends, and a failed send pings), not against threads.

#include <cstdint>
#include <functional>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiiprotocolcode.h"
#include "obdii/obdiistatuscode.h"

class ObdiiDtcList;
class ObdiiInstance;
class PDataPort;

// Driver type ids answered by GetInterfaceType.
enum : uint32_t {
    kObdiiInterfaceTypeBase = 0,
    kObdiiInterfaceTypeElm = 1,
    kObdiiInterfaceTypeT16 = 2,
    kObdiiInterfaceTypeAutotap = 3,
    kObdiiInterfaceTypeJ2534 = 4,
    kObdiiInterfaceTypeOzen = 5,
    kObdiiInterfaceTypeAvt = 6,
    kObdiiInterfaceTypeInnovate = 7,
    kObdiiInterfaceTypeGolink = 8,
    kObdiiInterfaceTypeSuperchips = 9,
    kObdiiInterfaceTypeDummy = 100,
};

// Where the driver reads the time for its keep-alive, ping and bus-idle
// intervals: local wall-clock milliseconds (PTimeGetLocalMs) unless a test
// puts its own clock in. Receive waits always run on the monotonic clock.
typedef uint64_t (*ObdiiInterfaceClock)();

// How a driver pauses between steps of its protocol (PSleep unless a test
// records the pauses instead of waiting them out).
typedef void (*ObdiiInterfaceSleepFunction)(uint32_t ms);

// One received ISO 15765 CAN frame as the session's reassembly takes it.
struct OBDII_CAN_FRAME {
    // The identifier as four bytes, most significant first: 00 00 07 E8 for
    // 11-bit CAN, 18 DA F1 10 for 29-bit CAN.
    PArrayUint8 HeaderBytes;
    // 0 for a single frame; the whole byte for a first frame (0x10-0x1F) or
    // a consecutive frame (0x20-0x2F).
    uint8_t PciByte = 0;
    // Single frame: the data length from the PCI byte; first frame: the
    // whole message length; otherwise 0.
    uint16_t Length = 0;
    // What follows the PCI byte (for a first frame, the length byte).
    PArrayUint8 DataBytes;
};

// Fills frame from one received CAN frame: idByteCount identifier bytes (1
// to 4; short identifiers are padded with leading zero bytes) followed by the
// payload. Never reads beyond count: a first frame cut before its length
// byte keeps the length the PCI byte gives. False, frame emptied, when the
// identifier does not fit.
bool ObdiiFillCanFrame(const uint8_t* bytes, uint32_t count, uint32_t idByteCount, OBDII_CAN_FRAME& frame);

// A time budget in ms as a receive time-out, whose negative values stand for
// the response time-out: a budget beyond that range is simply long.
inline int32_t ObdiiTimeoutFromBudget(uint32_t budgetMs)
{
    return budgetMs > uint32_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(budgetMs);
}

class ObdiiInterface {
public:
    // Takes ownership of the port (null allowed).
    ObdiiInterface(const PString& adapterName, PDataPort* dataPort);
    explicit ObdiiInterface(const PString& adapterName);
    // Deletes the data port, the queues and the name.
    virtual ~ObdiiInterface();
    ObdiiInterface(const ObdiiInterface&) = delete;
    ObdiiInterface& operator=(const ObdiiInterface&) = delete;

    // Stepwise connection opening, offered by drivers whose open takes long.
    virtual bool IsOpenConnectionExSupported();
    virtual ObdiiStatusCode OpenConnectionEx(ObdiiProtocolCode protocol);
    virtual ObdiiStatusCode ContinueOpenConnectionEx();
    virtual ObdiiStatusCode GetOpenConnectionExStatus();

    // 0 once the vehicle answers on the diagnostic system's protocol.
    virtual ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) = 0;
    virtual ObdiiStatusCode CloseConnection() = 0;
    // The full code of the open connection's protocol; callers compare its
    // family (low byte).
    virtual ObdiiProtocolCode GetProtocol() = 0;
    // 0 when the adapter itself answers: tells a dead adapter from a silent
    // vehicle.
    virtual ObdiiStatusCode PingInterface() = 0;

    // The first two steps of every send; the worker also calls the
    // keep-alive and the ping on every pass.
    virtual ObdiiStatusCode WaitForMinimumBusIdleTime();
    virtual ObdiiStatusCode SendIsoKwpKeepAlive();
    virtual ObdiiStatusCode PingVehicle();
    virtual ObdiiStatusCode ReEstablishVehicleCommunications() = 0;

    virtual uint32_t GetInterfaceType();
    // Short type name and display description; each returns its argument.
    virtual PString& GetName(PString& name) = 0;
    virtual PString& GetDescription(PString& description) = 0;
    virtual ObdiiStatusCode GetBatteryVoltage(double& volts);

    // False for adapters that read the vehicle themselves: the session then
    // asks them for the VIN, codes and values (ReadVin to ValidatePids)
    // instead of sending OBD-II requests.
    virtual bool IsObdiiMessageInterface();

    // The message filters of the diagnostic systems, values in the order the
    // filter entry gives them. The base accepts what a plain adapter does by
    // itself: PASS to the tester address 0xF1 off CAN, the standard CAN
    // flow-control pairs.
    virtual ObdiiStatusCode AddPassFilter(uint32_t first, uint32_t second);
    virtual ObdiiStatusCode AddMixedModePassFilter(uint32_t first, uint32_t second);
    virtual ObdiiStatusCode AddFlowControlFilter(uint32_t responseId, uint32_t requestId);
    virtual ObdiiStatusCode AddFlowControlExtendedAddressFilter(uint64_t first, uint64_t second);

    // The self-reading adapter's own services; 13 on the base.
    virtual ObdiiStatusCode ReadVin(PString& vin);
    virtual ObdiiStatusCode RequestSupportedPids();
    virtual ObdiiStatusCode LoggingStart(const PArrayString& pidIds);
    virtual ObdiiStatusCode LoggingStop();
    virtual void AcquisitionWorker();
    virtual ObdiiStatusCode ReadTroubleCodes(ObdiiDtcList& codes);
    virtual ObdiiStatusCode ValidatePids();

protected:
    // Transmits one request: true when sent. Only SendObdiiMessage calls it.
    virtual bool RealSendObdiiMessage(const ObdiiMessage& message) = 0;
    // Reads what the adapter received within timeoutMs and hands each
    // message to OnMessageReceived: true when at least one was queued.
    virtual bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) = 0;

public:
    // What a driver knows of the last request's replies. Complete: nothing
    // more can arrive until the next request (an adapter that ends every
    // answer with a prompt has printed it), so a wait for more ends at once.
    // Pending: the answer is still on its way, and a receive call waits for
    // it without spinning. The base counts: a request sent with an expected
    // response count is pending until that many replies answering it have
    // arrived, then complete; one sent without a count is neither, and the
    // receive loops wait out their time-outs.
    virtual bool IsReplyComplete() const;
    virtual bool IsReplyPending() const;

    PDataPort* GetDataPort() const { return m_DataPort; }
    // The adapter's port has hung up: unplugged, or its connection closed.
    bool IsDataPortGone() const;
    // Deletes the port held, then keeps this one.
    void SetDataPort(PDataPort* dataPort);
    ObdiiInstance* GetInstance() const { return m_Instance; }
    void SetInstance(ObdiiInstance* instance) { m_Instance = instance; }
    const PString& GetAdapterName() const { return m_AdapterName; }

    // Replies the next request expects, -1 for not given. Every
    // SendObdiiMessage resets it, sent or not.
    int32_t GetExpectedResponseCount() const { return m_ExpectedResponseCount; }
    void SetExpectedResponseCount(int32_t count) { m_ExpectedResponseCount = count; }

    // Sends a copy of request (with a header made for the connection's
    // protocol when generateHeader is set) after the bus-idle wait and the
    // keep-alive, with the receive queue emptied first. Stamps request with
    // the connection's protocol family so that replies can be matched to it.
    // True when sent; a refused or failed send pings the vehicle.
    bool SendObdiiMessage(ObdiiMessage& request, bool generateHeader);
    // The oldest received message, its ECU address taken from its header.
    // A time-out of -1 (any negative) means setting 6.
    bool ReceiveObdiiMessage(ObdiiMessage& message, int32_t timeoutMs);
    // The first reply to request, or negative reply, within the time-out;
    // other messages are dropped.
    bool ReceiveResponseMessage(const ObdiiMessage& request, ObdiiMessage& reply, int32_t timeoutMs);
    // One request and its answer: SendObdiiMessage with the header, then
    // ReceiveResponseMessage within setting 6. 0 with the reply, 200 not
    // sent, 201 no answer, 203 a negative reply (in reply).
    ObdiiStatusCode RequestResponse(ObdiiMessage& request, ObdiiMessage& reply);
    // Like ReceiveResponseMessage from the ECU of setting 5 when set; when
    // it stays silent, the first reply any other ECU gave.
    bool ReceivePrimaryEcuResponse(const ObdiiMessage& request, ObdiiMessage& reply, int32_t timeoutMs);
    // Moves every message that arrives, each within a fresh time-out, to the
    // buffered messages: true when at least one came.
    bool CollectAllResponses(int32_t timeoutMs);
    // The caller empties it before collecting.
    ObdiiMessageList& GetBufferedMessages() { return m_BufferedMessages; }
    uint32_t ResolveTimeout(int32_t timeoutMs) const;
    // Every received message comes here, from the driver or from the CAN
    // frame reassembly on its behalf.
    void OnMessageReceived(const ObdiiMessage& message) { OnMessageReceived(message, GetCurrentTimeMs()); }
    // The same for a message whose receipt time (of this interface's clock)
    // the caller already holds: a driver that reads a batch of messages in
    // one call reads the clock once for all of them.
    void OnMessageReceived(const ObdiiMessage& message, uint64_t receivedAtMs);
    void ClearReceiveQueue() { m_ReceiveQueue.Clear(); }

    // Consecutive failed keep-alives; any received message resets it.
    int32_t GetKeepAliveFailCount() const { return m_KeepAliveFailCount; }

    uint64_t GetCurrentTimeMs() const { return m_Clock(); }
    // Null restores the wall clock.
    void SetClock(ObdiiInterfaceClock clock);
    // Null restores PSleep.
    void SetSleepFunction(ObdiiInterfaceSleepFunction sleep);

protected:
    void Sleep(uint32_t ms) { m_Sleep(ms); }
    // For drivers whose adapter says things that are no OBD-II messages:
    // it answered, so the vehicle needs no ping yet.
    void SetLastReceiveTime(uint64_t timeMs) { m_LastReceiveTime = timeMs; }
    // The received messages not yet taken, oldest first, for a driver's own
    // probe that looks through them.
    ObdiiMessageList& GetReceiveQueue() { return m_ReceiveQueue; }

    // The Mode $01 PID $00 probe of a driver that proves a protocol by its
    // own request (goLINK, Innovate). A code without the OBD-II bit needs no
    // proof and passes. Otherwise the receive queue is emptied, useProtocol
    // makes code the driver's protocol, the functional 01 00 request goes
    // out and awaitReply waits for an answer in the driver's own way (its
    // clock, its read slices, what ends its wait early), looking through the
    // queue with KeepFirstQueuedMessage. When the request cannot be sent or
    // no answer comes, dropProtocol takes the protocol back and the result
    // is false; the log says which.
    bool ProbeMode01Pid00(ObdiiProtocolCode code, const std::function<void()>& useProtocol,
                          const std::function<void()>& dropProtocol, const std::function<bool()>& awaitReply);
    // The last step of a driver that builds a received message itself: the
    // message stamped with the interface's clock and protocol, then handed
    // to OnMessageReceived.
    void DeliverReceivedMessage(ObdiiMessage& message, ObdiiProtocolCode protocol);
    // Time since start on the interface's clock (GetCurrentTimeMs), for the
    // long waits a driver measures itself. A wall clock set back counts from
    // where it was set (start moves there): it would otherwise stretch the
    // wait by as much again.
    uint64_t ElapsedSince(uint64_t& start) const;
    // True when the receive queue holds a message isWanted accepts: the
    // messages before it are dropped, it stays queued for whoever asks next.
    // Without one the queue is left empty.
    bool KeepFirstQueuedMessage(const std::function<bool(const ObdiiMessage&)>& isWanted);

private:
    // The family of GetProtocol, which every comparison looks at.
    uint8_t GetProtocolFamily() { return ObdiiProtocolFamilyOf(GetProtocol()); }
    ObdiiStatusCode PingVehicleUnguarded();
    // ReceiveObdiiMessage with the time-out resolved.
    bool ReceiveQueued(ObdiiMessage& message, uint32_t timeoutMs);

    ObdiiInstance* m_Instance;
    PDataPort* m_DataPort;
    PString m_AdapterName;
    uint64_t m_LastKeepAliveTime;
    uint64_t m_LastSendTime;
    uint64_t m_LastReceiveTime;
    int32_t m_KeepAliveFailCount;
    int32_t m_ExpectedResponseCount;
    // Replies the last request still awaits, -1 when it gave no count; and
    // that request, to tell its replies from other traffic.
    int32_t m_AnswersOutstanding;
    ObdiiMessage m_AwaitedRequest;
    ObdiiMessageList m_ReceiveQueue;
    ObdiiMessageList m_BufferedMessages;
    bool m_PingInProgress;
    // The keep-alive sends through SendObdiiMessage, which runs the
    // keep-alive first: without this a keep-alive forced on every send
    // would recurse without end.
    bool m_KeepAliveInProgress;
    ObdiiInterfaceClock m_Clock;
    ObdiiInterfaceSleepFunction m_Sleep;
};

// Creates the driver for a type name (compared without regard to case):
// opens the named data port first (a T21 USB port for "T16" on "USB"),
// asynchronous unless the instance's setting 13 says otherwise. 0 with the
// driver in *adapter, 100 when the port does not open, 112 for an unknown
// name. *adapter is null on failure.
ObdiiStatusCode CreateObdiiInterface(const PString& typeName, const PString& adapterName, const PString& portName,
                                     ObdiiInstance* instance, ObdiiInterface** adapter);
// True when the factories know the type name (compared without regard to
// case); nothing is created.
bool ObdiiIsInterfaceTypeName(const PString& typeName);
// The type names of the drivers the factories build, as the factories
// spell them.
PArrayString ObdiiGetInterfaceTypeNames();
// The same driver without a data port: it searches the ports when it opens
// the connection. Null for an unknown name.
ObdiiInterface* CreateObdiiInterfaceForSearch(const PString& typeName, const PString& adapterName,
                                              ObdiiInstance* instance);

// For tests: both factories create what create returns under typeName
// (compared without regard to case, ahead of the drivers' own names), with
// no data port; the factories then set the instance. An empty function
// removes the name. Not for the program.
typedef std::function<ObdiiInterface*(const PString& adapterName)> ObdiiInterfaceTestCreator;
void ObdiiRegisterTestInterfaceType(const PString& typeName, ObdiiInterfaceTestCreator create);

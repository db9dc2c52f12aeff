#pragma once
// A scripted vehicle behind a scripted adapter: an ObdiiInterface driver for
// tests and benchmarks of everything above the adapter (parameters, scan
// engine, trouble codes, vehicle information, the facade, the application).
//
// The bus
//   AddEcu puts an ECU on the bus. Each ECU has the header bytes of the
//   replies it sends, the address physical requests reach it by, an
//   extended address and a mixed-mode flag copied onto its replies, and a
//   delay before it answers. Rules say what it answers:
//
//       FakeObdiiInterface fake;
//       fake.SetProtocol(OBDII_ISO15765_11BIT_500);
//       int ecm = fake.AddEcu(FakeEcu::Can11(0x7E8));
//       fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
//       fake.AddNegativeRule(ecm, FakeHex("09 02"), 0x12);      // 7F 09 12
//       fake.AddRule(ecm, FakeHex("01 00"), {...}, 1);           // answers once
//
//   A request reaches every ECU when functionally addressed, and only the
//   ECUs whose request address equals its ECU address when physically
//   addressed (an ECU with request address 0 takes every request). An ECU
//   answers with the first of its rules, in the order they were added, whose
//   request bytes begin the request's data and that has answers left; an
//   empty rule request matches everything. Nothing matched: silence.
//   Inject schedules a message no request asked for.
//
// Time
//   Replies become due on the monotonic clock, really waited for: after the
//   request's transfer time, the ECU's delay and its first reply's delay,
//   the first reply takes its transfer time; each further reply follows its
//   own delay after the one before it. All replies share one line, so one
//   ECU's reply waits while another's is on it. Transfer
//   time is bytes (header and data) x 10 bits / baud; SetBaudRate(0), the
//   default, makes transfers instant. A receive delivers every due reply at
//   once and otherwise waits for the next one up to its time-out (the whole
//   time-out when none is coming), so keep setting 6 small in tests.
//   The base's own intervals (keep-alive, ping, bus idle) read the driver's
//   clock: give it FakeObdiiClock::Now with SetClock and move that clock by
//   hand, and no test sleeps for them.
//
// The adapter
//   SetProtocol sets what GetProtocol answers (replies are stamped with its
//   family). OpenConnection, CloseConnection, PingInterface and
//   ReEstablishVehicleCommunications answer SetResult's status (0 unless
//   set) and change nothing else. SetRefuseSends makes every send fail in
//   the driver, after the base's checks. Filters answer what the base
//   answers unless SetFilterResult says otherwise. SetInterfaceType, SetName
//   and SetDescription set the identity (type 0, "FAKE", "Fake OBD-II
//   adapter").
//
//   GetBatteryVoltage answers like the base (0 V, 13) until
//   SetBatteryVoltage gives it a value (then with SetResult's status).
//   SetMessageInterface(false) makes the adapter one that reads the vehicle
//   itself: then ReadVin, RequestSupportedPids, LoggingStart, LoggingStop,
//   ReadTroubleCodes and ValidatePids give the canned answers (SetVin,
//   SetSupportedPids, SetTroubleCodes, each with SetResult's status) and
//   AcquisitionWorker runs SetAcquisitionAction. While it is a message
//   interface they answer like the base (13).
//
// Records
//   GetSends: every request the driver was asked to transmit, with the
//   expected response count it carried and whether it went out.
//   GetFilters: every filter call with its answer. GetCallCount: how often
//   each operation ran; GetVehiclePings the result of every PingVehicle;
//   GetOpenedProtocols and GetLoggedPidIds what OpenConnection and
//   LoggingStart were given.
//
// The factories
//   Register(type name, setup) makes CreateObdiiInterface and
//   CreateObdiiInterfaceForSearch create a fake under that name (no data
//   port), run setup on it and hand it over; GetLastCreated finds it.
//
// One thread: like every driver the fake is used by the thread that calls
// the session.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiimessage.h"

// Bytes from hexadecimal text: pairs of digits, blanks anywhere ("41 0C 1A").
std::vector<uint8_t> FakeHex(const char* text);
// The other way: "41 0C 1A F8".
std::string FakeHexText(const uint8_t* bytes, uint32_t count);

// A received CAN frame as a driver fills it: "07E8: 10 14 49 02 01 31 47 31"
// gives the identifier bytes before the colon and the frame's bytes after
// it (ObdiiFillCanFrame). An empty record when the text does not fit.
OBDII_CAN_FRAME FakeCanFrame(const char* text);

// A settable process-wide millisecond clock for SetClock. Starts at
// 1,000,000 so that "nothing happened yet" (time 0) lies far behind.
class FakeObdiiClock {
public:
    static uint64_t Now();
    static void Set(uint64_t ms);
    static void Advance(uint64_t ms);
};

// One ECU on the fake bus.
struct FakeEcu {
    std::vector<uint8_t> header;  // of every reply
    uint32_t requestAddress = 0;  // physical requests reach it by this; 0 any
    uint8_t extendedAddress = 0;  // copied onto every reply; 0 none
    bool mixedMode = false;       // replies come on the mixed 11/29-bit channel
    uint32_t delayMs = 0;         // before its first reply to a request

    // 11-bit CAN: header 00 00 id, physical requests to id - 8.
    static FakeEcu Can11(uint32_t responseId);
    // 29-bit CAN: header 18 DA F1 address, physical requests to address.
    static FakeEcu Can29(uint8_t address);
    // ISO 9141 / J1850: header 48 6B address, physical requests to address.
    static FakeEcu KLine(uint8_t address);
};

// One message an ECU sends in answer.
struct FakeReply {
    FakeReply() = default;
    FakeReply(std::vector<uint8_t> bytes, uint32_t delay = 0) : data(std::move(bytes)), delayMs(delay) {}
    std::vector<uint8_t> data;
    uint32_t delayMs = 0;  // after the previous reply of the answer went out
};

// The operations the fake counts (and, where it decides, scripts).
enum class FakeObdiiCall {
    OpenConnection,
    CloseConnection,
    PingInterface,
    ReEstablish,
    PingVehicle,
    KeepAlive,
    GetBatteryVoltage,
    ReadVin,
    RequestSupportedPids,
    LoggingStart,
    LoggingStop,
    AcquisitionWorker,
    ReadTroubleCodes,
    ValidatePids,
    Count
};

enum class FakeObdiiFilter { Pass, MixedModePass, FlowControl, FlowControlExtended, Count };

struct FakeObdiiSend {
    ObdiiMessage message;           // as the driver got it
    int32_t expectedResponses = -1; // GetExpectedResponseCount at that moment
    bool sent = false;
};

struct FakeObdiiFilterCall {
    FakeObdiiFilter kind;
    uint64_t first;
    uint64_t second;
    ObdiiStatusCode result;
};

class FakeObdiiInterface : public ObdiiInterface {
public:
    explicit FakeObdiiInterface(const PString& adapterName = PString(u"FAKE"));
    ~FakeObdiiInterface() override;

    // The bus.
    int AddEcu(const FakeEcu& ecu);
    // times: answers left, -1 for ever.
    void AddRule(int ecu, const std::vector<uint8_t>& request, const std::vector<FakeReply>& replies, int times = -1);
    // Answers 7F, the request's service byte and the code.
    void AddNegativeRule(int ecu, const std::vector<uint8_t>& request, uint8_t responseCode, int times = -1);
    // A message from the ECU, due after delayMs, that no request asked for.
    void Inject(int ecu, const std::vector<uint8_t>& data, uint32_t delayMs = 0);
    // Drops the replies not yet delivered.
    void ClearPending() { m_Pending.clear(); }
    size_t GetPendingCount() const { return m_Pending.size(); }
    void SetBaudRate(uint32_t baud) { m_BaudRate = baud; }

    // The adapter.
    void SetProtocol(ObdiiProtocolCode protocol) { m_Protocol = protocol; }
    void SetInterfaceType(uint32_t type) { m_InterfaceType = type; }
    void SetName(const PString& name) { m_Name = name; }
    void SetDescription(const PString& description) { m_Description = description; }
    void SetRefuseSends(bool refuse) { m_RefuseSends = refuse; }
    void SetResult(FakeObdiiCall call, ObdiiStatusCode status) { m_Results[static_cast<int>(call)] = status; }
    void SetFilterResult(FakeObdiiFilter kind, ObdiiStatusCode status);
    void SetMessageInterface(bool messageInterface) { m_MessageInterface = messageInterface; }
    void SetVin(const PString& vin) { m_Vin = vin; }
    // Replies 41 00/20/40 ... with the bitmap of these PIDs, each group
    // marking the next when a later PID needs it, for the instance's
    // supported-PID replies.
    void SetSupportedPids(const std::vector<uint8_t>& pids) { m_SupportedPids = pids; }
    void SetTroubleCodes(const std::vector<ObdiiDtc>& codes) { m_TroubleCodes = codes; }
    void SetBatteryVoltage(double volts)
    {
        m_BatteryVoltage = volts;
        m_HasBatteryVoltage = true;
    }
    void SetAcquisitionAction(std::function<void(FakeObdiiInterface&)> action) { m_AcquisitionAction = std::move(action); }
    // A reply not yet delivered is on its way.
    bool IsReplyPending() const override { return !m_Pending.empty(); }

    // The records.
    const std::vector<FakeObdiiSend>& GetSends() const { return m_Sends; }
    const std::vector<FakeObdiiFilterCall>& GetFilters() const { return m_Filters; }
    const std::vector<ObdiiStatusCode>& GetVehiclePings() const { return m_VehiclePings; }
    int GetCallCount(FakeObdiiCall call) const { return m_Calls[static_cast<int>(call)]; }
    const std::vector<ObdiiProtocolCode>& GetOpenedProtocols() const { return m_OpenedProtocols; }
    const PArrayString& GetLoggedPidIds() const { return m_LoggedPidIds; }
    void ClearRecords();
    // Off: sends and vehicle-ping results are not kept (for long benchmark
    // runs); the counts go on.
    void SetRecording(bool on) { m_Recording = on; }

    // The fake's own side of one exchange, without the base: the request is
    // taken as sent, the first reply due is handed back. What the base's
    // machinery is measured against.
    bool BareTransfer(const ObdiiMessage& request, ObdiiMessage& reply);

    // The factories' seam.
    static void Register(const PString& typeName, std::function<void(FakeObdiiInterface&)> setup);
    static void Unregister(const PString& typeName);
    // The most recently constructed fake still alive, else null.
    static FakeObdiiInterface* GetLastCreated();

    // ObdiiInterface.
    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override { return m_Protocol; }
    ObdiiStatusCode PingInterface() override;
    ObdiiStatusCode SendIsoKwpKeepAlive() override;
    ObdiiStatusCode PingVehicle() override;
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override { return m_InterfaceType; }
    PString& GetName(PString& name) override;
    PString& GetDescription(PString& description) override;
    ObdiiStatusCode GetBatteryVoltage(double& volts) override;
    bool IsObdiiMessageInterface() override { return m_MessageInterface; }
    ObdiiStatusCode AddPassFilter(uint32_t first, uint32_t second) override;
    ObdiiStatusCode AddMixedModePassFilter(uint32_t first, uint32_t second) override;
    ObdiiStatusCode AddFlowControlFilter(uint32_t responseId, uint32_t requestId) override;
    ObdiiStatusCode AddFlowControlExtendedAddressFilter(uint64_t first, uint64_t second) override;
    ObdiiStatusCode ReadVin(PString& vin) override;
    ObdiiStatusCode RequestSupportedPids() override;
    ObdiiStatusCode LoggingStart(const PArrayString& pidIds) override;
    ObdiiStatusCode LoggingStop() override;
    void AcquisitionWorker() override;
    ObdiiStatusCode ReadTroubleCodes(ObdiiDtcList& codes) override;
    ObdiiStatusCode ValidatePids() override;

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;

private:
    struct Rule {
        std::vector<uint8_t> request;
        std::vector<FakeReply> replies;
        int timesLeft;
    };
    struct Ecu {
        FakeEcu bus;
        std::vector<Rule> rules;
    };
    struct Pending {
        uint64_t dueUs;
        int ecu;
        std::vector<uint8_t> data;
    };

    int Count(FakeObdiiCall call) { return ++m_Calls[static_cast<int>(call)]; }
    ObdiiStatusCode Result(FakeObdiiCall call) const { return m_Results[static_cast<int>(call)]; }
    ObdiiStatusCode RecordFilter(FakeObdiiFilter kind, uint64_t first, uint64_t second, ObdiiStatusCode baseResult);
    uint64_t TransferUs(size_t bytes) const;
    // Matches the request against every ECU and puts the answers on the line.
    void Schedule(const ObdiiMessage& request);
    void Enqueue(Pending pending);
    // The earliest pending message if due, built as received.
    bool TakeDue(uint64_t nowUs, ObdiiMessage& message);

    std::vector<Ecu> m_Ecus;
    std::deque<Pending> m_Pending;
    uint64_t m_LineFreeUs = 0;
    uint32_t m_BaudRate = 0;

    ObdiiProtocolCode m_Protocol = 0;
    uint32_t m_InterfaceType = kObdiiInterfaceTypeBase;
    PString m_Name;
    PString m_Description;
    bool m_RefuseSends = false;
    bool m_MessageInterface = true;
    ObdiiStatusCode m_Results[static_cast<int>(FakeObdiiCall::Count)] = {};
    bool m_FilterOverridden[static_cast<int>(FakeObdiiFilter::Count)] = {};
    ObdiiStatusCode m_FilterResults[static_cast<int>(FakeObdiiFilter::Count)] = {};
    PString m_Vin;
    std::vector<uint8_t> m_SupportedPids;
    std::vector<ObdiiDtc> m_TroubleCodes;
    double m_BatteryVoltage = 0.0;
    bool m_HasBatteryVoltage = false;
    std::function<void(FakeObdiiInterface&)> m_AcquisitionAction;

    bool m_Recording = true;
    ObdiiMessage m_Incoming;  // reused for every delivery
    std::vector<FakeObdiiSend> m_Sends;
    std::vector<FakeObdiiFilterCall> m_Filters;
    std::vector<ObdiiStatusCode> m_VehiclePings;
    std::vector<ObdiiProtocolCode> m_OpenedProtocols;
    PArrayString m_LoggedPidIds;
    int m_Calls[static_cast<int>(FakeObdiiCall::Count)] = {};
};

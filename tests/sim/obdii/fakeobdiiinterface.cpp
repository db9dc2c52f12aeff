/*
 * Simulates an OBD-II adapter and the ECUs behind it at two levels. At message level a request is
 * matched against the ECUs' rules, and the replies are queued in m_Pending with due times that
 * model one shared line; the receiving methods sleep until an entry is due and hand it over. At
 * the level of whole operations, methods count the call and return a scripted result, and
 * m_MessageInterface makes several of them run the ObdiiInterface implementation instead. Due
 * times come from the steady clock, not from FakeObdiiClock, so advancing that clock brings no
 * reply closer.
 */
#include "sim/obdii/fakeobdiiinterface.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/pnumber.h"
#include "obdii/obdiiinstance.h"

namespace {

std::atomic<uint64_t> g_ClockMs{1000000};
std::atomic<FakeObdiiInterface*> g_LastCreated{nullptr};

uint64_t MonotonicUs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The length check has to come first, or std::equal would read past the message. An empty prefix
// matches every message.
bool BeginsWith(const ObdiiMessage& message, const std::vector<uint8_t>& bytes)
{
    if (bytes.size() > message.GetDataLength())
        return false;
    return std::equal(bytes.begin(), bytes.end(), message.GetData());
}

}  // namespace

// Pairs digits in the order they come, whatever is skipped between them. A last digit without a
// partner is dropped, so "410C1" gives 41 0C; null gives no bytes.
std::vector<uint8_t> FakeHex(const char* text)
{
    std::vector<uint8_t> bytes;
    int high = -1;
    for (const char* p = text; p && *p; ++p) {
        const int digit = PDigitValue(static_cast<PChar>(static_cast<unsigned char>(*p)));
        if (digit >= 16)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return bytes;
}

std::string FakeHexText(const uint8_t* bytes, uint32_t count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// The identifier needs an even number of digits, as FakeHex drops a leftover one: "000007E8:0341"
// gives idBytes 4 and 6 bytes in all.
OBDII_CAN_FRAME FakeCanFrame(const char* text)
{
    OBDII_CAN_FRAME frame;
    const char* colon = text ? std::strchr(text, ':') : nullptr;
    if (!colon)
        return frame;
    std::vector<uint8_t> bytes = FakeHex(std::string(text, colon).c_str());
    const uint32_t idBytes = static_cast<uint32_t>(bytes.size());
    const std::vector<uint8_t> payload = FakeHex(colon + 1);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    ObdiiFillCanFrame(bytes.data(), static_cast<uint32_t>(bytes.size()), idBytes, frame);
    return frame;
}

uint64_t FakeObdiiClock::Now() { return g_ClockMs.load(); }
void FakeObdiiClock::Set(uint64_t ms) { g_ClockMs.store(ms); }
void FakeObdiiClock::Advance(uint64_t ms) { g_ClockMs.fetch_add(ms); }

// The request address is 8 below the identifier the ECU answers with: 0x7E8 gives the header 00 00
// 07 E8 and request address 0x7E0.
FakeEcu FakeEcu::Can11(uint32_t responseId)
{
    FakeEcu ecu;
    ecu.header = {0x00, 0x00, static_cast<uint8_t>(responseId >> 8), static_cast<uint8_t>(responseId)};
    ecu.requestAddress = responseId - 8;
    return ecu;
}

FakeEcu FakeEcu::Can29(uint8_t address)
{
    FakeEcu ecu;
    ecu.header = {0x18, 0xDA, 0xF1, address};
    ecu.requestAddress = address;
    return ecu;
}

FakeEcu FakeEcu::KLine(uint8_t address)
{
    FakeEcu ecu;
    ecu.header = {0x48, 0x6B, address};
    ecu.requestAddress = address;
    return ecu;
}

FakeObdiiInterface::FakeObdiiInterface(const PString& adapterName)
    : ObdiiInterface(adapterName), m_Name(u"FAKE"), m_Description(u"Fake OBD-II adapter")
{
    g_LastCreated.store(this);
}

FakeObdiiInterface::~FakeObdiiInterface()
{
    FakeObdiiInterface* self = this;
    g_LastCreated.compare_exchange_strong(self, nullptr);
}

// The returned index is how AddRule, Inject and queued replies name the ECU; an index out of range
// makes AddRule and Inject throw std::out_of_range.
int FakeObdiiInterface::AddEcu(const FakeEcu& ecu)
{
    m_Ecus.push_back(Ecu{ecu, {}});
    return static_cast<int>(m_Ecus.size() - 1);
}

// Rules are tried in the order added. times counts the matches still allowed: a negative value
// never runs out, and 0 never matches. A rule for one time followed by an unlimited one with the
// same request therefore changes the answer after the first match.
void FakeObdiiInterface::AddRule(int ecu, const std::vector<uint8_t>& request, const std::vector<FakeReply>& replies,
                                 int times)
{
    m_Ecus.at(static_cast<size_t>(ecu)).rules.push_back(Rule{request, replies, times});
}

void FakeObdiiInterface::AddNegativeRule(int ecu, const std::vector<uint8_t>& request, uint8_t responseCode, int times)
{
    // Request 22 F1 90 with code 0x31 is answered by 7F 22 31.
    const uint8_t service = request.empty() ? 0 : request[0];
    AddRule(ecu, request, {FakeReply({0x7F, service, responseCode})}, times);
}

// Queues a message no request asked for. It still takes its turn on the line, starting after the
// delay or when the line falls free, whichever is later.
void FakeObdiiInterface::Inject(int ecu, const std::vector<uint8_t>& data, uint32_t delayMs)
{
    const Ecu& sender = m_Ecus.at(static_cast<size_t>(ecu));
    const uint64_t ready = MonotonicUs() + uint64_t(delayMs) * 1000;
    const uint64_t due = std::max(ready, m_LineFreeUs) + TransferUs(sender.bus.header.size() + data.size());
    m_LineFreeUs = due;
    Enqueue(Pending{due, ecu, data});
}

void FakeObdiiInterface::SetFilterResult(FakeObdiiFilter kind, ObdiiStatusCode status)
{
    // A separate flag marks the override, so that any status, success included, can be forced.
    m_FilterOverridden[static_cast<int>(kind)] = true;
    m_FilterResults[static_cast<int>(kind)] = status;
}

// Only what was recorded goes; ECUs, rules with their used-up counts, queued replies and
// overridden filter results stay.
void FakeObdiiInterface::ClearRecords()
{
    m_Sends.clear();
    m_Filters.clear();
    m_VehiclePings.clear();
    m_OpenedProtocols.clear();
    m_LoggedPidIds.RemoveAll();
    std::fill(std::begin(m_Calls), std::end(m_Calls), 0);
}

uint64_t FakeObdiiInterface::TransferUs(size_t bytes) const
{
    // Ten bit times per byte: 13 bytes at 10400 baud take 130 * 1000000 / 10400 = 12500 us. A rate
    // of 0 makes transfers take no time.
    return m_BaudRate == 0 ? 0 : uint64_t(bytes) * 10 * 1000000 / m_BaudRate;
}

void FakeObdiiInterface::Enqueue(Pending pending)
{
    // m_Pending stays sorted by due time, which lets the readers look at the front alone.
    // upper_bound puts an entry behind those with the same time, keeping equal ones in the order
    // they were queued.
    auto at = std::upper_bound(m_Pending.begin(), m_Pending.end(), pending.dueUs,
                               [](uint64_t due, const Pending& other) { return due < other.dueUs; });
    m_Pending.insert(at, std::move(pending));
}

void FakeObdiiInterface::Schedule(const ObdiiMessage& request)
{
    // The request occupies the line too, so no reply delay starts before its last byte is out.
    const uint64_t requestDone = std::max(m_LineFreeUs, MonotonicUs()) +
                                 TransferUs(request.GetHeaderLength() + request.GetDataLength());
    m_LineFreeUs = requestDone;

    const bool physical = request.GetAddressingType() == ObdiiMessage::kAddressingPhysical;
    // The answering ECUs, each with its replies still to go and when the
    // next one is ready.
    struct Answer {
        int ecu;
        const std::vector<FakeReply>* replies;
        size_t next;
        uint64_t readyUs;
    };
    std::vector<Answer> answers;
    for (size_t i = 0; i < m_Ecus.size(); ++i) {
        Ecu& ecu = m_Ecus[i];
        // A physical request is offered only to the ECU addressed and to those with request
        // address 0; other requests are offered to every ECU.
        if (physical && ecu.bus.requestAddress != 0 && ecu.bus.requestAddress != request.GetEcuAddress())
            continue;
        auto rule = std::find_if(ecu.rules.begin(), ecu.rules.end(), [&request](const Rule& candidate) {
            return candidate.timesLeft != 0 && BeginsWith(request, candidate.request);
        });
        if (rule == ecu.rules.end())
            continue;
        // Used up even when the rule has no replies, which makes an ECU swallow a request in
        // silence.
        if (rule->timesLeft > 0)
            --rule->timesLeft;
        if (!rule->replies.empty()) {
            answers.push_back(Answer{static_cast<int>(i), &rule->replies, 0,
                                     requestDone + uint64_t(ecu.bus.delayMs + rule->replies[0].delayMs) * 1000});
        }
    }
    // The replies share the one line: the earliest ready goes out once the
    // line is free, and its ECU's next reply is ready its delay after that.
    while (!answers.empty()) {
        // With a baud rate of 0, an ECU ready at 10 ms whose second reply has a 30 ms delay, and
        // another ready at 25 ms, give due times of 10, 25 and 40 ms. On a tie the ECU added first
        // goes first.
        auto first = std::min_element(answers.begin(), answers.end(),
                                      [](const Answer& a, const Answer& b) { return a.readyUs < b.readyUs; });
        const FakeReply& reply = (*first->replies)[first->next];
        const size_t bytes = m_Ecus[static_cast<size_t>(first->ecu)].bus.header.size() + reply.data.size();
        const uint64_t due = std::max(first->readyUs, m_LineFreeUs) + TransferUs(bytes);
        m_LineFreeUs = due;
        Enqueue(Pending{due, first->ecu, reply.data});
        if (++first->next < first->replies->size())
            first->readyUs = due + uint64_t((*first->replies)[first->next].delayMs) * 1000;
        else
            answers.erase(first);
    }
}

bool FakeObdiiInterface::TakeDue(uint64_t nowUs, ObdiiMessage& message)
{
    if (m_Pending.empty() || m_Pending.front().dueUs > nowUs)
        return false;
    const Pending& pending = m_Pending.front();
    const FakeEcu& ecu = m_Ecus[static_cast<size_t>(pending.ecu)].bus;
    message.Reset();
    message.SetHeaderBytes(static_cast<uint32_t>(ecu.header.size()), ecu.header.data());
    message.SetData(static_cast<uint32_t>(pending.data.size()), pending.data.data());
    message.SetExtendedAddress(ecu.extendedAddress);
    message.SetMixedModeCan(ecu.mixedMode);
    message.SetProtocol(ObdiiProtocolFamilyOf(m_Protocol));
    message.SetTimeStamp(GetCurrentTimeMs());
    // pending refers into the queue, so the entry is removed only after its last use.
    m_Pending.pop_front();
    return true;
}

bool FakeObdiiInterface::RealSendObdiiMessage(const ObdiiMessage& message)
{
    // A refused send is recorded too, marked as not accepted, but uses up no rule and no line
    // time.
    if (m_Recording)
        m_Sends.push_back(FakeObdiiSend{message, GetExpectedResponseCount(), !m_RefuseSends});
    if (m_RefuseSends)
        return false;
    Schedule(message);
    return true;
}

// Delivers everything due in one pass and then returns without waiting out the timeout. A timeout
// of 0 still delivers what is due already.
bool FakeObdiiInterface::RealReceivePendingObdiiMessages(uint32_t timeoutMs)
{
    const uint64_t deadline = MonotonicUs() + uint64_t(timeoutMs) * 1000;
    for (;;) {
        const uint64_t now = MonotonicUs();
        bool delivered = false;
        while (TakeDue(now, m_Incoming)) {
            OnMessageReceived(m_Incoming);
            delivered = true;
        }
        if (delivered)
            return true;
        // Checked after the delivery, so a message due just at the deadline still gets through.
        if (now >= deadline)
            return false;
        // Sleeps to the next due time or the deadline, whichever is earlier. Both lie after now
        // here, so the unsigned difference cannot wrap.
        uint64_t wake = deadline;
        if (!m_Pending.empty())
            wake = std::min(wake, m_Pending.front().dueUs);
        std::this_thread::sleep_for(std::chrono::microseconds(wake - now));
    }
}

// Returns the first message to fall due, without passing it to OnMessageReceived; that may be one
// queued before this request. There is no timeout: the wait ends when a message is due, and fails
// at once if nothing is queued.
bool FakeObdiiInterface::BareTransfer(const ObdiiMessage& request, ObdiiMessage& reply)
{
    if (!RealSendObdiiMessage(request))
        return false;
    for (;;) {
        const uint64_t now = MonotonicUs();
        if (TakeDue(now, reply))
            return true;
        if (m_Pending.empty())
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(m_Pending.front().dueUs - now));
    }
}

ObdiiStatusCode FakeObdiiInterface::RecordFilter(FakeObdiiFilter kind, uint64_t first, uint64_t second,
                                                 ObdiiStatusCode baseResult)
{
    // The caller has run the base filter method by now, override or not; the override changes only
    // the status returned and recorded.
    const int index = static_cast<int>(kind);
    const ObdiiStatusCode result = m_FilterOverridden[index] ? m_FilterResults[index] : baseResult;
    m_Filters.push_back(FakeObdiiFilterCall{kind, first, second, result});
    return result;
}

ObdiiStatusCode FakeObdiiInterface::OpenConnection(ObdiiProtocolCode protocol)
{
    Count(FakeObdiiCall::OpenConnection);
    m_OpenedProtocols.push_back(protocol);
    return Result(FakeObdiiCall::OpenConnection);
}

ObdiiStatusCode FakeObdiiInterface::CloseConnection()
{
    Count(FakeObdiiCall::CloseConnection);
    return Result(FakeObdiiCall::CloseConnection);
}

ObdiiStatusCode FakeObdiiInterface::PingInterface()
{
    Count(FakeObdiiCall::PingInterface);
    return Result(FakeObdiiCall::PingInterface);
}

ObdiiStatusCode FakeObdiiInterface::SendIsoKwpKeepAlive()
{
    Count(FakeObdiiCall::KeepAlive);
    return ObdiiInterface::SendIsoKwpKeepAlive();
}

ObdiiStatusCode FakeObdiiInterface::PingVehicle()
{
    Count(FakeObdiiCall::PingVehicle);
    const ObdiiStatusCode status = ObdiiInterface::PingVehicle();
    if (m_Recording)
        m_VehiclePings.push_back(status);
    return status;
}

ObdiiStatusCode FakeObdiiInterface::ReEstablishVehicleCommunications()
{
    Count(FakeObdiiCall::ReEstablish);
    return Result(FakeObdiiCall::ReEstablish);
}

PString& FakeObdiiInterface::GetName(PString& name)
{
    name = m_Name;
    return name;
}

PString& FakeObdiiInterface::GetDescription(PString& description)
{
    description = m_Description;
    return description;
}

ObdiiStatusCode FakeObdiiInterface::GetBatteryVoltage(double& volts)
{
    Count(FakeObdiiCall::GetBatteryVoltage);
    if (!m_HasBatteryVoltage)
        return ObdiiInterface::GetBatteryVoltage(volts);
    // Set before the scripted status is looked up, so volts is written even when that status is a
    // failure.
    volts = m_BatteryVoltage;
    return Result(FakeObdiiCall::GetBatteryVoltage);
}

ObdiiStatusCode FakeObdiiInterface::AddPassFilter(uint32_t first, uint32_t second)
{
    return RecordFilter(FakeObdiiFilter::Pass, first, second, ObdiiInterface::AddPassFilter(first, second));
}

ObdiiStatusCode FakeObdiiInterface::AddMixedModePassFilter(uint32_t first, uint32_t second)
{
    return RecordFilter(FakeObdiiFilter::MixedModePass, first, second,
                        ObdiiInterface::AddMixedModePassFilter(first, second));
}

ObdiiStatusCode FakeObdiiInterface::AddFlowControlFilter(uint32_t responseId, uint32_t requestId)
{
    return RecordFilter(FakeObdiiFilter::FlowControl, responseId, requestId,
                        ObdiiInterface::AddFlowControlFilter(responseId, requestId));
}

ObdiiStatusCode FakeObdiiInterface::AddFlowControlExtendedAddressFilter(uint64_t first, uint64_t second)
{
    return RecordFilter(FakeObdiiFilter::FlowControlExtended, first, second,
                        ObdiiInterface::AddFlowControlExtendedAddressFilter(first, second));
}

ObdiiStatusCode FakeObdiiInterface::ReadVin(PString& vin)
{
    Count(FakeObdiiCall::ReadVin);
    if (m_MessageInterface)
        return ObdiiInterface::ReadVin(vin);
    const ObdiiStatusCode status = Result(FakeObdiiCall::ReadVin);
    // vin is left as it was when the scripted status is a failure.
    if (status == kObdiiStatusSuccess)
        vin = m_Vin;
    return status;
}

// In scripted mode this builds the replies that announce m_SupportedPids and puts them in the
// instance's first reply buffer, replacing its contents. A failing status or a missing instance
// leaves the buffer alone.
ObdiiStatusCode FakeObdiiInterface::RequestSupportedPids()
{
    Count(FakeObdiiCall::RequestSupportedPids);
    if (m_MessageInterface)
        return ObdiiInterface::RequestSupportedPids();
    const ObdiiStatusCode status = Result(FakeObdiiCall::RequestSupportedPids);
    ObdiiMessageList* replies = GetInstance() ? GetInstance()->GetFirstReplyBuffer() : nullptr;
    if (status != kObdiiStatusSuccess || !replies)
        return status;

    // PID p (1 and up) is bit 31 - (p - 1) % 32 of group (p - 1) / 32; the
    // last bit of a group says the next group is there.
    uint32_t lastGroup = 0;
    // PIDs 0x0C and 0x21 make two groups: 0x0C is bit 20 of group 0, 0x21 is bit 31 of group 1.
    // The replies become 41 00 00 10 00 01 and 41 20 80 00 00 00.
    for (uint8_t pid : m_SupportedPids) {
        // PID 0 is left out, as pid - 1u would wrap to a huge group number.
        if (pid != 0)
            lastGroup = std::max<uint32_t>(lastGroup, (pid - 1u) / 32);
    }
    std::vector<uint32_t> bitmaps(lastGroup + 1, 0);
    for (uint8_t pid : m_SupportedPids) {
        if (pid != 0)
            bitmaps[(pid - 1u) / 32] |= 1u << (31 - (pid - 1u) % 32);
    }
    for (uint32_t group = 0; group < lastGroup; ++group)
        bitmaps[group] |= 1u;

    replies->Clear();
    for (uint32_t group = 0; group <= lastGroup; ++group) {
        ObdiiMessage reply;
        if (!m_Ecus.empty()) {
            reply.SetHeaderBytes(static_cast<uint32_t>(m_Ecus[0].bus.header.size()), m_Ecus[0].bus.header.data());
            // As a received reply would be: the parameters read their ECUs
            // from these.
            reply.SetEcuAddressFromHeaderBytes(m_Protocol);
        }
        const uint32_t bitmap = bitmaps[group];
        const uint8_t data[] = {0x41, static_cast<uint8_t>(group * 32), static_cast<uint8_t>(bitmap >> 24),
                                static_cast<uint8_t>(bitmap >> 16), static_cast<uint8_t>(bitmap >> 8),
                                static_cast<uint8_t>(bitmap)};
        reply.SetData(sizeof(data), data);
        reply.SetProtocol(ObdiiProtocolFamilyOf(m_Protocol));
        reply.SetTimeStamp(GetCurrentTimeMs());
        replies->Add(reply);
    }
    return status;
}

ObdiiStatusCode FakeObdiiInterface::LoggingStart(const PArrayString& pidIds)
{
    Count(FakeObdiiCall::LoggingStart);
    if (m_MessageInterface)
        return ObdiiInterface::LoggingStart(pidIds);
    m_LoggedPidIds = pidIds;
    return Result(FakeObdiiCall::LoggingStart);
}

ObdiiStatusCode FakeObdiiInterface::LoggingStop()
{
    Count(FakeObdiiCall::LoggingStop);
    if (m_MessageInterface)
        return ObdiiInterface::LoggingStop();
    return Result(FakeObdiiCall::LoggingStop);
}

// Runs the scripted action in place of acquisition; in message mode the call is only counted.
void FakeObdiiInterface::AcquisitionWorker()
{
    Count(FakeObdiiCall::AcquisitionWorker);
    if (!m_MessageInterface && m_AcquisitionAction)
        m_AcquisitionAction(*this);
}

ObdiiStatusCode FakeObdiiInterface::ReadTroubleCodes(ObdiiDtcList& codes)
{
    Count(FakeObdiiCall::ReadTroubleCodes);
    if (m_MessageInterface)
        return ObdiiInterface::ReadTroubleCodes(codes);
    const ObdiiStatusCode status = Result(FakeObdiiCall::ReadTroubleCodes);
    if (status == kObdiiStatusSuccess) {
        for (const ObdiiDtc& code : m_TroubleCodes)
            codes.AddUnique(code);
    }
    return status;
}

ObdiiStatusCode FakeObdiiInterface::ValidatePids()
{
    Count(FakeObdiiCall::ValidatePids);
    if (m_MessageInterface)
        return ObdiiInterface::ValidatePids();
    return Result(FakeObdiiCall::ValidatePids);
}

// setup is kept in the creator and runs on every fake the factory makes, before the factory gets
// it.
void FakeObdiiInterface::Register(const PString& typeName, std::function<void(FakeObdiiInterface&)> setup)
{
    ObdiiRegisterTestInterfaceType(typeName, [setup](const PString& adapterName) -> ObdiiInterface* {
        FakeObdiiInterface* fake = new FakeObdiiInterface(adapterName);
        if (setup)
            setup(*fake);
        return fake;
    });
}

void FakeObdiiInterface::Unregister(const PString& typeName)
{
    ObdiiRegisterTestInterfaceType(typeName, ObdiiInterfaceTestCreator());
}

// Null once the newest fake is destroyed, even while an older one lives.
FakeObdiiInterface* FakeObdiiInterface::GetLastCreated() { return g_LastCreated.load(); }

// The Superchips driver's services to the session: data acquisition (the
// dongle samples Mode $01 PIDs and streams 16-byte frames, which the logged
// parameters decode as Mode $01 replies), the supported-PID masks, the VIN
// and the trouble codes.

#include "comm/pdataport.h"
#include "foundation/pstopwatch.h"
#include "foundation/pxmltinyxml.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfacesuperchips.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidobdii.h"

namespace {

// A frame is the marker 'D' 'A' in bytes 0 and 1, a big-endian time stamp in 2 to 5, the length in
// 6, the mode in 7, the big-endian PID number in 8 to 11 and the value in 12 to 15.
const uint32_t kDaqFrameSize = 16;
// One read takes up to four whole frames; a frame cut by the end of a read is completed by the
// next one.
const uint32_t kDaqReadChunk = 64;
// One entry is the mode (1 byte), the PID number (4), the value length (1) and the sample interval
// (2).
const uint32_t kDaqConfigureEntrySize = 8;
// Three masks of 32 bits cover the PIDs $01 to $60; a higher PID has no bit in them.
const uint32_t kPidMaskCount = 3;
const uint8_t kMode01 = 1;
// A reply carries the request's mode plus 0x40.
const uint8_t kMode01Reply = 0x41;

// Sample intervals by parameter priority.
const uint16_t kIntervalPriority1Ms = 100;
const uint16_t kIntervalPriority2Ms = 1000;
const uint16_t kIntervalPriority3Ms = 5000;

const uint32_t kMasksTimeoutMs = 2000;
const uint32_t kVehicleInfoTimeoutMs = 2000;
const uint32_t kDtcTimeoutMs = 5000;
const uint32_t kAcquisitionTimeoutMs = 10;
const int kReadVinAttempts = 3;

// Database parameters; the others (scripts, aux channels) cannot decode a
// reply.
const int32_t kFirstDatabasePidType = 100;
// Both ends of the range count as database types.
const int32_t kLastDatabasePidType = 200;

// Priority 1 and every value other than 2 and 3 get the shortest interval, 100 ms.
uint16_t IntervalForPriority(int32_t priority)
{
    switch (priority) {
    case 2:
        return kIntervalPriority2Ms;
    case 3:
        return kIntervalPriority3Ms;
    default:
        return kIntervalPriority1Ms;
    }
}

uint32_t BigEndian32(const uint8_t* bytes)
{
    // The bytes are widened before the shift: as a plain int, a first byte of 0x80 or more would
    // be shifted into the sign bit.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Writes exactly the given number of digits, highest first, and leaves the caller's pointer behind
// the last one. Leading zeros are kept and higher digits cut off: 0x0C with 2 digits takes the
// shifts 4 and 0 and gives "0C".
void PutHex(PChar*& out, uint32_t value, int digits)
{
    static const PChar kHex[] = u"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *out++ = kHex[(value >> shift) & 0xF];
}

bool NameIs(PXml& document, PXmlElement element, const PChar* name)
{
    // Upper and lower case are taken as equal, so "ECU" matches "ecu".
    return PString(document.GetElementName(element)).CompareNoCase(name) == 0;
}

}  // namespace

// LoggingStart files the parameters under this key and DAQWorkerProcessData looks them up by it,
// so both must build it here. Mode 1 with PID $0C gives "01:0000000C".
PString LinqDaqPidKey(uint8_t mode, uint32_t number)
{
    // Made for every frame of the stream: no format engine.
    PChar key[12];
    // Two digits, the colon, eight digits and the terminator fill the 12 characters exactly; a
    // longer key needs a larger array.
    PChar* out = key;
    PutHex(out, mode, 2);
    *out++ = u':';
    PutHex(out, number, 8);
    *out = 0;
    return PString(key);
}

void ObdiiInterfaceSuperchips::ClearDaqState()
{
    m_DaqActive = false;
    m_DaqBuffer.RemoveAll();
    // The offset must go back to 0 together with the emptied buffer, or the buffered count, a
    // difference of unsigned values, would wrap to a huge number.
    m_DaqBufferStart = 0;
    m_ConfiguredModes.RemoveAll();
    m_ConfiguredNumbers.RemoveAll();
    m_ConfiguredLengths.RemoveAll();
    m_ConfiguredRates.RemoveAll();
    // The table refers to parameters that belong to the session's list, so entries left here could
    // outlive them.
    m_PidTable.RemoveAll();
}

//------------------------------------------------------------------------------
// DAQ functions

bool ObdiiInterfaceSuperchips::SwitchDaq(const PChar* operation, uint16_t subFunction, bool active,
                                         uint32_t timeoutMs)
{
    PStopwatch stopwatch;
    if (!StartDeviceFunction(operation, kLinqFunctionDaq, subFunction, nullptr, 0, timeoutMs, stopwatch))
        return false;
    // The flag changes after the acknowledgement: a start or stop that the dongle did not
    // acknowledge leaves it as it was.
    m_DaqActive = active;
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::%s() success!", operation);
    return true;
}

bool ObdiiInterfaceSuperchips::DAQStart(uint32_t timeoutMs)
{
    return SwitchDaq(u"DAQStart", kLinqDaqStart, true, timeoutMs);
}

bool ObdiiInterfaceSuperchips::DAQStop(uint32_t timeoutMs)
{
    return SwitchDaq(u"DAQStop", kLinqDaqStop, false, timeoutMs);
}

bool ObdiiInterfaceSuperchips::DAQRequestAvailablePids(uint32_t* masks, uint32_t timeoutMs)
{
    // The request takes two answers: the acknowledgement, then a status message with the masks.
    // Both share one time-out, so if the first took 300 of 2000 ms, the second has 1700 left.
    PStopwatch stopwatch;
    if (!StartDeviceFunction(u"DAQRequestAvailablePids", kLinqFunctionDaq, kLinqDaqRequestAvailablePids, nullptr, 0,
                             timeoutMs, stopwatch))
        return false;
    if (!WaitForSpecificMessage(kLinqTypeStatus, kLinqFunctionDaq, kLinqStatusDaqPidsSupported, true,
                                stopwatch.GetRemainingMs(timeoutMs))) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"ObdiiInterfaceSuperchips::DAQRequestAvailablePids() error waiting for available PIDs!");
        return false;
    }
    // This refers to the last message itself, so no other message may be read while the payload is
    // in use.
    const PArrayUint8& payload = m_LastMessage.PLData;
    // At least 12 bytes are needed; what follows them is ignored. The check comes before the first
    // store, so a short payload leaves the caller's masks untouched.
    if (payload.GetCount() < kPidMaskCount * 4) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQRequestAvailablePids() error getting available "
                                       u"PIDs!");
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQRequestAvailablePids() dumping info:");
    for (uint32_t i = 0; i < kPidMaskCount; ++i) {
        // The top bit of each mask stands for its lowest PID: bit 31 of mask 0 is PID $01, bit 0
        // is PID $20.
        const uint32_t mask = BigEndian32(payload.GetAt(i * 4));
        ObdiiLogPrint(kObdiiLogDriver, u"PID Mask %u: 0x%08x", i, mask);
        if (masks)
            masks[i] = mask;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQRequestAvailablePids() success!");
    return true;
}

bool ObdiiInterfaceSuperchips::DAQConfigure(const PArrayUint8& modes, const PArrayUint32& numbers,
                                            const PArrayUint8& lengths, const PArrayUint16& rates, uint32_t timeoutMs)
{
    // The four arrays run in parallel: the entries at one index describe one PID, so their counts
    // must agree.
    const uint32_t count = modes.GetCount();
    if (numbers.GetCount() != count || lengths.GetCount() != count || rates.GetCount() != count) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQConfigure() PIDs to configure do not match!");
        return false;
    }
    // The payload's length is 16 bits: more entries than it holds cannot go.
    if (count > UINT16_MAX / kDaqConfigureEntrySize) {
        // The limit is 65535 / 8 = 8191 entries, or 65528 bytes; beyond it the cast of the payload
        // count to 16 bits would cut the length.
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQConfigure() too many PIDs to configure!");
        return false;
    }
    // The level is tested first so that the loop over the entries is not run for a log that does
    // not want it.
    if (ObdiiGetDebugLevel() >= kObdiiLogDriver) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQConfigure() Dumping %u PIDs:", count);
        for (uint32_t i = 0; i < count; ++i)
            ObdiiLogPrint(kObdiiLogDriver, u"%u: $%02X $%08X $%02X $%04X", i, modes.GetValue(i), numbers.GetValue(i),
                          lengths.GetValue(i), rates.GetValue(i));
    }
    // Mode 1, PID $0C, length 2 and an interval of 100 ms become the bytes 01 00 00 00 0C 02 00
    // 64.
    PArrayUint8 payload;
    payload.SetGrowBy(count * kDaqConfigureEntrySize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = numbers.GetValue(i);
        payload.Add(modes.GetValue(i));
        payload.Add(static_cast<uint8_t>(number >> 24));
        payload.Add(static_cast<uint8_t>(number >> 16));
        payload.Add(static_cast<uint8_t>(number >> 8));
        payload.Add(static_cast<uint8_t>(number));
        payload.Add(lengths.GetValue(i));
        payload.Add(static_cast<uint8_t>(rates.GetValue(i) >> 8));
        payload.Add(static_cast<uint8_t>(rates.GetValue(i)));
    }
    PStopwatch stopwatch;
    // With no entries the request still goes out, with a payload length of 0.
    if (!StartDeviceFunction(u"DAQConfigure", kLinqFunctionDaq, kLinqDaqConfigure, payload.GetStorage(),
                             static_cast<uint16_t>(payload.GetCount()), timeoutMs, stopwatch))
        return false;
    // Kept once the dongle has acknowledged them: DAQWorkerProcessData takes the value lengths
    // from here, so they must describe the stream that is really running.
    m_ConfiguredModes = modes;
    m_ConfiguredNumbers = numbers;
    m_ConfiguredLengths = lengths;
    m_ConfiguredRates = rates;
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQConfigure() success!");
    return true;
}

//------------------------------------------------------------------------------
// The stream

void ObdiiInterfaceSuperchips::AppendDaqBytes(const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        m_DaqBuffer.Add(bytes[i]);
}

void ObdiiInterfaceSuperchips::DropDaqBytes(uint32_t count)
{
    // The count must not exceed what is buffered. With 40 bytes buffered, taking two frames moves
    // the start to 32, and the 8 bytes left wait for the rest of their frame.
    m_DaqBufferStart += count;
    if (m_DaqBufferStart < m_DaqBuffer.GetCount())
        return;
    // Everything taken: the storage is used again from its start.
    m_DaqBuffer.RemoveAll();
    m_DaqBufferStart = 0;
}

bool ObdiiInterfaceSuperchips::DAQWorker(bool force, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQWorker() Timeout = %u", timeoutMs);
    // A forced call reads the port whatever the flag says.
    if (!m_DaqActive && !force) {
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQWorker() not DAQ'ing!");
        return false;
    }
    PDataPort* port = GetDataPort();
    PStopwatch stopwatch;
    stopwatch.Start();
    // The time left is measured anew before each read, so that several short reads together stay
    // within the time-out. A time-out of 0 or a missing port ends the loop before any read.
    for (uint32_t left; port && (left = stopwatch.GetRemainingMs(timeoutMs)) != 0;) {
        uint8_t chunk[kDaqReadChunk];
        uint32_t got = 0;
        if (port->Read(chunk, kDaqReadChunk, &got, left))
            AppendDaqBytes(chunk, got);
        // Reads of a port whose peer has closed return at once.
        if (got == 0 && port->IsGone())
            break;
        uint32_t processed = 0;
        // The loop ends because each call either takes 16 bytes or, on false, has skipped bytes
        // until fewer than 16 are left.
        while (GetDaqBufferedCount() >= kDaqFrameSize) {
            if (DAQWorkerProcessData())
                ++processed;
        }
        // The first read that completes a frame ends the wait; all whole frames of that read have
        // been reported by then.
        if (processed != 0)
            return true;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQWorker() Timeout!");
    return false;
}

bool ObdiiInterfaceSuperchips::DAQWorkerProcessData()
{
    for (;;) {
        if (GetDaqBufferedCount() < kDaqFrameSize)
            return false;
        // Fetched again on each pass, since dropping bytes moves the start. The 16 bytes checked
        // above make front[1] readable.
        const uint8_t* front = m_DaqBuffer.GetAt(m_DaqBufferStart);
        if (front[0] == 'D' && front[1] == 'A')
            break;
        ObdiiLogPrint(kObdiiLogDriver,
                      u"ObdiiInterfaceSuperchips::DAQWorkerProcessData() skipping unknown start of DAQ frame byte "
                      u"(0x%02x)!",
                      front[0]);
        // Dropping a single byte finds the marker at any offset: after one stray byte, the next
        // pass already sees 'D' 'A' in front.
        DropDaqBytes(1);
    }
    // The frame is copied before its bytes are dropped, because dropping the last ones empties the
    // buffer.
    uint8_t frame[kDaqFrameSize];
    for (uint32_t i = 0; i < kDaqFrameSize; ++i)
        frame[i] = m_DaqBuffer.GetValue(m_DaqBufferStart + i);
    DropDaqBytes(kDaqFrameSize);
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceSuperchips::DAQWorkerProcessData() Processing DAQ frame: %02X %02X %02X %02X %02X "
                  u"%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X",
                  frame[0], frame[1], frame[2], frame[3], frame[4], frame[5], frame[6], frame[7], frame[8], frame[9],
                  frame[10], frame[11], frame[12], frame[13], frame[14], frame[15]);

    // The dongle's time stamp goes to the log alone; the reply is stamped with the driver's own
    // clock.
    const uint32_t timeStamp = BigEndian32(frame + 2);
    // The frame's own length is a fallback: the length configured for the same mode and PID
    // replaces it.
    uint32_t length = frame[6];
    const uint8_t mode = frame[7];
    const uint32_t number = BigEndian32(frame + 8);
    for (uint32_t i = 0; i < m_ConfiguredNumbers.GetCount(); ++i) {
        if (m_ConfiguredModes.GetValue(i) == mode && m_ConfiguredNumbers.GetValue(i) == number) {
            length = m_ConfiguredLengths.GetValue(i);
            break;
        }
    }
    // The value is left-aligned in the last four bytes.
    const uint32_t valueBytes = length >= 1 && length <= 3 ? length : 4;
    // With length 2 and the bytes 1A F8 00 00 the value is 0x1AF8. A length of 0 or above 4 takes
    // all four bytes. The number is for the log; the parameters decode the bytes.
    uint32_t value = 0;
    for (uint32_t i = 0; i < valueBytes; ++i)
        value = value << 8 | frame[12 + i];
    ObdiiLogPrint(kObdiiLogDriver,
                  u"ObdiiInterfaceSuperchips::DAQWorkerProcessData() got DAQ frame for PID number $%08X: Timestamp: "
                  u"%u Length: %u Mode: $%02X Data: %04X",
                  number, timeStamp, length, mode, value);

    const uint64_t now = GetCurrentTimeMs();
    SetLastReceiveTime(now);
    // Rebuilds the reply a vehicle would give: PID $0C with the value 1A F8 becomes 41 0C 1A F8.
    // The fixed 0x41 fits because LoggingStart files parameters under mode 1 alone, so a frame of
    // another mode finds none below.
    uint8_t data[2 + 4] = {kMode01Reply, static_cast<uint8_t>(number)};
    for (uint32_t i = 0; i < valueBytes; ++i)
        data[2 + i] = frame[12 + i];
    ObdiiMessage reply;
    reply.SetData(2 + valueBytes, data);
    reply.SetTimeStamp(now);
    reply.SetProtocol(kLinqProtocol);

    // Several parameters may decode the same PID in different ways, so all entries of the key are
    // served. A frame without any still counts as taken, and the result is true.
    PArrayPointer pids;
    if (!m_PidTable.FindAll(LinqDaqPidKey(mode, number), pids))
        return true;
    ObdiiCallbacks* callbacks = GetInstance() ? GetInstance()->GetCallbacks() : nullptr;
    for (uint32_t i = 0; i < pids.GetCount(); ++i) {
        // The plain cast relies on LoggingStart, which inserts nothing but objects that passed its
        // dynamic_cast to this type.
        ObdiiPidObdii* pid = static_cast<ObdiiPidObdii*>(pids.GetPtr(i));
        const int32_t type = pid->GetPidType();
        if (type < kFirstDatabasePidType || type > kLastDatabasePidType)
            continue;
        // A parameter that cannot decode or scale the reply is passed over alone; the others of
        // the same PID still report.
        if (pid->DecodeResponse(reply) != kObdiiStatusSuccess)
            continue;
        // The order matters: scaling works on what DecodeResponse has just taken from the reply.
        pid->PrepareScaledValue();
        if (pid->RunScaleValue() != kObdiiStatusSuccess)
            continue;
        ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::DAQWorkerProcessData() Reporting value for PID: %s",
                      pid->GetUniqueId().GetText());
        if (callbacks)
            callbacks->ScanEvent(kObdiiScanEventValueScaled, &pid->GetScaledValue());
    }
    return true;
}

//------------------------------------------------------------------------------
// The session's slots

ObdiiStatusCode ObdiiInterfaceSuperchips::LoggingStart(const PArrayString& pidIds)
{
    // The old entries go first, so that frames of the new stream cannot reach parameters of an
    // earlier selection.
    m_PidTable.RemoveAll();
    PArrayUint8 modes;
    PArrayUint32 numbers;
    PArrayUint8 lengths;
    PArrayUint16 rates;
    ObdiiPidList* list = GetInstance() ? GetInstance()->GetPidList() : nullptr;
    for (uint32_t i = 0; list && i < pidIds.GetCount(); ++i) {
        // Unknown ids and objects of other classes both come out as null here and are left out
        // without an error, as are parameters of other modes.
        ObdiiPidObdii* pid = dynamic_cast<ObdiiPidObdii*>(list->FindById(pidIds.GetAt(i)));
        if (!pid || pid->GetObdiiType() != kObdiiRequestTypeMode01)
            continue;
        const uint32_t number = pid->GetParameterId();
        // Filed before the duplicate check: every parameter gets its values, while the dongle is
        // asked for each PID once.
        m_PidTable.Insert(LinqDaqPidKey(kMode01, number), pid);
        const uint16_t interval = IntervalForPriority(pid->GetPriority());
        int index = -1;
        if (numbers.Find(number, &index)) {
            // The shortest interval wins: a PID first wanted every 5000 ms and then every 100 ms
            // is sampled every 100 ms, and the reverse order gives the same.
            if (interval < rates.GetValue(uint32_t(index)))
                rates[uint32_t(index)] = interval;
            continue;
        }
        modes.Add(kMode01);
        numbers.Add(number);
        // The first parameter of a PID sets the length, which later decides how many bytes of the
        // frame reach all its parameters.
        lengths.Add(static_cast<uint8_t>(pid->GetPidLength()));
        rates.Add(interval);
    }
    // A stream the dongle did not take would leave the log empty without a
    // word: the session hears why instead.
    DAQStop(kLinqShortTimeoutMs);
    // The configuration must be acknowledged before the start is sent; if it fails, no start is
    // tried and the status comes from the configuration's error.
    if (!DAQConfigure(modes, numbers, lengths, rates, kLinqShortTimeoutMs) || !DAQStart(kLinqShortTimeoutMs))
        return MapLastErrorMessageEnumToStatusCode();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceSuperchips::LoggingStop()
{
    // The result is dropped and the session is told of success either way. The parameter table and
    // the configured arrays stay until they are replaced or cleared.
    DAQStop(kLinqShortTimeoutMs);
    return kObdiiStatusSuccess;
}

// Forced, so that reading does not hang on the DAQ active flag. The result is not needed, since
// the values leave through the scan callback.
void ObdiiInterfaceSuperchips::AcquisitionWorker() { DAQWorker(true, kAcquisitionTimeoutMs); }

ObdiiStatusCode ObdiiInterfaceSuperchips::RequestSupportedPids()
{
    // Emptied before the request, so that a failure does not leave replies of an earlier one
    // behind.
    ObdiiMessageList* replies = GetInstance() ? GetInstance()->GetFirstReplyBuffer() : nullptr;
    if (replies)
        replies->Clear();
    // Needs no initial values: a successful request fills all three, and after a failure they are
    // not read.
    uint32_t masks[kPidMaskCount];
    if (!DAQRequestAvailablePids(masks, kMasksTimeoutMs))
        return MapLastErrorMessageEnumToStatusCode();
    for (uint32_t i = 0; replies && i < kPidMaskCount; ++i) {
        // What the vehicle would answer to Mode $01 PID $00, $20 and $40.
        const uint8_t data[] = {kMode01Reply,
                                static_cast<uint8_t>(i * 0x20),
                                static_cast<uint8_t>(masks[i] >> 24),
                                static_cast<uint8_t>(masks[i] >> 16),
                                static_cast<uint8_t>(masks[i] >> 8),
                                static_cast<uint8_t>(masks[i])};
        ObdiiMessage reply;
        reply.SetData(sizeof data, data);
        reply.SetTimeStamp(GetCurrentTimeMs());
        reply.SetProtocol(kLinqProtocol);
        // The session thus gets three replies, for example 41 20 and the four bytes of mask 1 for
        // the PIDs $21 to $40.
        replies->Add(reply);
    }
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInterfaceSuperchips::ValidatePids()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ValidatePids()");
    uint32_t masks[kPidMaskCount];
    if (!DAQRequestAvailablePids(masks, kMasksTimeoutMs))
        return MapLastErrorMessageEnumToStatusCode();
    // Without an instance or a list the request has still been made, and success is returned with
    // nothing marked.
    ObdiiPidList* list = GetInstance() ? GetInstance()->GetPidList() : nullptr;
    for (uint32_t i = 0; list && i < list->GetCount(); ++i) {
        ObdiiPid* pid = list->GetAt(i);
        if (pid->GetObdiiType() != kObdiiRequestTypeMode01)
            continue;
        const uint32_t number = pid->GetParameterId();
        // PID $00 has no bit of its own: it lands past the masks.
        const uint32_t index = (number - 1) / 32;
        // PID $0C gives index 11 / 32 = 0 and bit 0x80000000 >> 11 = 0x00100000; PID $21 gives
        // index 1 and the top bit. For PID $00 the unsigned subtraction wraps to 0xFFFFFFFF, which
        // makes the index huge.
        const uint32_t bit = 0x80000000u >> ((number - 1) % 32);
        const PChar* id = pid->GetUniqueId().GetText();
        ObdiiLogPrint(kObdiiLogDriver, u"PID: %s ParameterId: $%02X PidMaskListIndex: %u PidMaskValue: 0x%08X", id,
                      number, index, bit);
        // The index is tested first, as it guards the array access; PIDs above $60 fail here as
        // well and stay unmarked.
        if (index < kPidMaskCount && (masks[index] & bit)) {
            ObdiiLogPrint(kObdiiLogDriver, u"PID %s is supported!", id);
            // The masks do not tell which ECU supports the PID, so each supported one is entered
            // under 0.
            pid->AddValidEcu(0);
        }
    }
    return kObdiiStatusSuccess;
}

bool ObdiiInterfaceSuperchips::ReadVehicleInformation(PString* vin, uint32_t timeoutMs)
{
    PXmlTinyXml document(PXML_TEXT_UTF16);
    if (!ReadFunctionXml(u"ReadVehicleInformation", kLinqFunctionVehicleInfo, kLinqVehicleInfoRead, document,
                         timeoutMs))
        return false;
    // The VIN is the Text attribute of the Vin element inside Vehicle, which lies directly under
    // the root.
    PXmlElement vehicle = document.FindChildElement(document.GetRootElement(), u"Vehicle");
    const PString text = document.GetAttributeValueByName(document.FindChildElement(vehicle, u"Vin"), u"Text");
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadVehicleInformation() dumping info:");
    ObdiiLogPrint(kObdiiLogDriver, u"VIN: %s", text.GetText());
    PXmlElement engine = document.FindChildElement(vehicle, u"Engine");
    for (PXmlElement child = document.FirstChildElement(engine); child;
         child = document.NextSiblingElement(engine, child)) {
        // The part numbers are only logged. This comparison is exact, unlike the one for the
        // trouble codes, which ignores case.
        if (PString(document.GetElementName(child)) == u"ecupn")
            ObdiiLogPrint(kObdiiLogDriver, u"EcuPN: %s", document.GetAttributeValueByName(child, u"Text"));
    }
    // The caller's string is written once the file has been read, so a failed attempt leaves it
    // unchanged. Null means that the log is enough.
    if (vin)
        *vin = text;
    return true;
}

bool ObdiiInterfaceSuperchips::ReadVehicleDtcs(PArrayString* codes, uint32_t timeoutMs)
{
    PXmlTinyXml document(PXML_TEXT_UTF16);
    if (!ReadFunctionXml(u"ReadVehicleDtcs", kLinqFunctionDtc, kLinqDtcRead, document, timeoutMs))
        return false;
    // Collected apart, so that the caller's array stays as it was when the file cannot be read.
    PArrayString found;
    PXmlElement root = document.GetRootElement();
    // The file holds ecu elements under the root, each with its dtc elements; the codes of all
    // ECUs go into one list in file order, and other elements are skipped.
    for (PXmlElement ecu = document.FirstChildElement(root); ecu; ecu = document.NextSiblingElement(root, ecu)) {
        if (!NameIs(document, ecu, u"ecu"))
            continue;
        for (PXmlElement dtc = document.FirstChildElement(ecu); dtc; dtc = document.NextSiblingElement(ecu, dtc)) {
            if (NameIs(document, dtc, u"dtc"))
                found.Add(document.GetAttributeValueByName(dtc, u"Text"));
        }
    }
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceSuperchips::ReadVehicleDtcs() dumping info:");
    for (uint32_t i = 0; i < found.GetCount(); ++i)
        ObdiiLogPrint(kObdiiLogDriver, u"DTC: %s", found.GetAt(i).GetText());
    // The assignment replaces what the caller's array held.
    if (codes)
        *codes = found;
    return true;
}

ObdiiStatusCode ObdiiInterfaceSuperchips::ReadVin(PString& vin)
{
    for (int attempt = 0; attempt < kReadVinAttempts; ++attempt) {
        // A fresh dongle for each attempt.
        RebootDongle(kLinqShortTimeoutMs);
        // The read is tried whether or not the reboot was acknowledged. The time-outs handed out
        // for three attempts add up to 3 x (500 + 2000) = 7500 ms, during which the calling thread
        // is blocked.
        if (ReadVehicleInformation(&vin, kVehicleInfoTimeoutMs))
            return kObdiiStatusSuccess;
    }
    // The status reflects the last attempt, since each new request clears the error enum of the
    // one before.
    return MapLastErrorMessageEnumToStatusCode();
}

ObdiiStatusCode ObdiiInterfaceSuperchips::ReadTroubleCodes(ObdiiDtcList& codes)
{
    PArrayString texts;
    if (!ReadVehicleDtcs(&texts, kDtcTimeoutMs))
        return MapLastErrorMessageEnumToStatusCode();
    // The list is added to, not cleared first, and AddUnique is used because two ECUs may report
    // the same code.
    for (uint32_t i = 0; i < texts.GetCount(); ++i)
        codes.AddUnique(ObdiiDtc(texts.GetAt(i).GetText(), 0, 1));
    return kObdiiStatusSuccess;
}

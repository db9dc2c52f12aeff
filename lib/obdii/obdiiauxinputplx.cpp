#include "obdii/obdiiauxinputplx.h"

#include <algorithm>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidplx.h"

namespace {

// The serial line of the sensor bus, and of a fast download.
const uint32_t kBaudRate = 19200;
const uint32_t kFastDownloadBaudRate = 150000;
// Bytes per read.
const uint32_t kReadSize = 4096;
// The shortest time between two switches of the adapter's mode, and the
// quiet after which iMFD mode ends without a packet.
const uint64_t kModeSwitchIntervalMs = 200;
// Each packet of a fast download stands for this much of the log.
const uint32_t kFastDownloadPacketMs = 100;

const uint8_t kStartBit = 0x80;
const uint8_t kStopBit = 0x40;
const uint8_t kSixBits = 0x3F;
// A packet: start byte, 5-byte records, stop byte.
const uint32_t kRecordLength = 5;
const uint32_t kMinPacketLength = 7;
// Far longer than the packet of any chain of modules: bytes after a start
// byte that reach this length without a stop byte are noise (a line held in
// break reads as endless zeros) and are dropped.
const uint32_t kMaxPacketLength = 2 + 200 * kRecordLength;

const uint8_t kPreambleAA = 0xAA;
const uint8_t kPreamble55 = 0x55;
const uint8_t kPreambleFF = 0xFF;
// A 0xFF where a packet would start ends a download.
const uint8_t kEndOfDownload = 0xFF;

}  // namespace

ObdiiAuxInputPLX::ObdiiAuxInputPLX(ObdiiInstance* instance, PDataPort* port)
    : ObdiiAuxStreamInput(instance, port, kBaudRate),
      m_SharedPort(0),
      m_ImfdMode(0),
      m_LastModeSwitch(0),
      m_LatestPacketTime(0),
      m_ByteCount(0),
      m_FastDownloadActive(0),
      m_WaitFirstAA(0),
      m_WaitFirst55(0),
      m_WaitSecondAA(0),
      m_WaitSecond55(0),
      m_WaitFF(0),
      m_WaitSensorCount(0),
      m_SensorCount(0),
      m_FastDownloadComplete(1),
      m_FastDownloadPacketCount(0),
      m_StopSearchedTo(0),
      m_ExaminedByteCount(0)
{
}

ObdiiAuxInputPLX::ObdiiAuxInputPLX(ObdiiInstance* instance) : ObdiiAuxInputPLX(instance, nullptr)
{
    m_SharedPort = 1;
}

uint32_t ObdiiAuxInputPLX::GetType()
{
    return kObdiiAuxInputPlx;
}

ObdiiInterfaceElm32x* ObdiiAuxInputPLX::GetElmInterface() const
{
    ObdiiInterface* adapter = GetInstance() ? GetInstance()->GetInterface() : nullptr;
    if (!adapter || adapter->GetInterfaceType() != kObdiiInterfaceTypeElm)
        return nullptr;
    return dynamic_cast<ObdiiInterfaceElm32x*>(adapter);
}

bool ObdiiAuxInputPLX::IsSwitchDue() const
{
    return GetLocalTimeMs() - m_LastModeSwitch >= kModeSwitchIntervalMs;
}

ObdiiStatusCode ObdiiAuxInputPLX::Worker()
{
    PDataPort* port = m_DataPort;
    if (IsSharedPort()) {
        ObdiiInterface* adapter = GetInstance() ? GetInstance()->GetInterface() : nullptr;
        if (!adapter || !adapter->GetDataPort())
            return kObdiiStatusNotInitialized;
        // The adapter may have left iMFD mode on its own (its connection was
        // closed or set up again): its port carries OBD-II replies then.
        ObdiiInterfaceElm32x* elm = GetElmInterface();
        if (IsImfdMode() && elm && !elm->IsImfdModeActive())
            m_ImfdMode = 0;
        if (!IsImfdMode())
            return kObdiiStatusSuccess;
        port = adapter->GetDataPort();
    }
    if (!port)
        return kObdiiStatusSuccess;

    uint8_t bytes[kReadSize];
    uint32_t got = 0;
    if (port->Read(bytes, kReadSize, &got, 0) && got != 0) {
        m_ByteCount += got;
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Read %u bytes of data from the PLX device (%u bytes total since data logging started).", got,
                      m_ByteCount);
        ProcessBytes(bytes, got);
    } else if (IsSharedPort() && IsImfdMode() && IsSwitchDue()) {
        // No packet came: the scan must not wait for ever.
        LeaveImfdMode();
    }
    return kObdiiStatusSuccess;
}

void ObdiiAuxInputPLX::DiscardReceivedBytes()
{
    ClearPacketBuffer();
}

void ObdiiAuxInputPLX::ClearPacketBuffer()
{
    m_PacketBuffer.RemoveAll();
    m_StopSearchedTo = 0;
}

void ObdiiAuxInputPLX::ProcessBytes(const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (m_FastDownloadActive && TakePreambleByte(b))
            continue;
        if (b & kStartBit) {
            ObdiiLogPrint(kObdiiLogDriver,
                          u"PLX start bit found, processing existing data (before adding new data)...");
            ProcessBuffer();
            ClearPacketBuffer();
        }
        m_PacketBuffer.Add(b);
        // However many bytes one read brings, the buffer stays bounded.
        if (m_PacketBuffer.GetCount() >= kMaxPacketLength)
            ProcessBuffer();
    }
    ProcessBuffer();
}

bool ObdiiAuxInputPLX::TakePreambleByte(uint8_t byte)
{
    // The first wait still pending takes the byte; a byte that is not the
    // one waited for is thrown out.
    struct Wait {
        uint8_t* pending;
        uint8_t expected;
        const PChar* thrownOut;
    };
    const Wait waits[] = {
        {&m_WaitFirstAA, kPreambleAA, u"PLX (Fast Download [0xAA 1]): Throwing out byte 0x%02x."},
        {&m_WaitFirst55, kPreamble55, u"PLX (Fast Download [0x55 2]): Throwing out byte 0x%02x."},
        {&m_WaitSecondAA, kPreambleAA, u"PLX (Fast Download [0xAA 3]): Throwing out byte 0x%02x."},
        {&m_WaitSecond55, kPreamble55, u"PLX (Fast Download [0x55 4]): Throwing out byte 0x%02x."},
    };
    for (const Wait& wait : waits) {
        if (!*wait.pending)
            continue;
        if (byte == wait.expected)
            *wait.pending = 0;
        else
            ObdiiLogPrint(kObdiiLogDriver, wait.thrownOut, unsigned(byte));
        return true;
    }
    if (m_WaitFF) {
        if (byte == kPreambleFF)
            m_WaitFF = 0;
        else
            ObdiiLogPrint(kObdiiLogDriver, u"PLX (Fast Download): Throwing out byte 0x%02x.", unsigned(byte));
        ClearPacketBuffer();
        return true;
    }
    if (m_WaitSensorCount) {
        m_SensorCount = byte;
        ObdiiLogPrint(kObdiiLogDriver, u"PLX (Fast Download): sensor count is 0x%02x.", unsigned(byte));
        m_WaitSensorCount = 0;
        return true;
    }
    return false;
}

void ObdiiAuxInputPLX::ProcessBuffer()
{
    // The bytes taken are cut off the front at one go at the end: one by
    // one, each would move all the rest. A packet still waiting for its stop
    // byte is searched on from where the last search ended, so a packet that
    // trickles in a byte a read costs each byte once.
    const uint32_t count = m_PacketBuffer.GetCount();
    uint32_t at = 0;
    uint32_t searchedTo = m_StopSearchedTo;
    m_StopSearchedTo = 0;
    for (;;) {
        const bool waiting =
            m_WaitFirstAA || m_WaitFirst55 || m_WaitSecondAA || m_WaitSecond55 || m_WaitFF || m_WaitSensorCount;
        if (m_FastDownloadActive && !waiting && !m_FastDownloadComplete && at < count &&
            m_PacketBuffer[at] == kEndOfDownload) {
            m_FastDownloadComplete = 1;
            break;
        }
        while (at < count && !(m_PacketBuffer[at] & kStartBit)) {
            ObdiiLogPrint(kObdiiLogDriver, u"PLX: Throwing out byte 0x%02x.", unsigned(m_PacketBuffer[at]));
            ++at;
            ++m_ExaminedByteCount;
        }
        if (at == count)
            break;
        uint32_t stop = std::max(at, searchedTo);
        searchedTo = 0;
        while (stop < count && !(m_PacketBuffer[stop] & kStopBit)) {
            ++stop;
            ++m_ExaminedByteCount;
        }
        if (stop == count) {
            if (count - at >= kMaxPacketLength) {
                ObdiiLogPrint(kObdiiLogDriver, u"PLX: Dropping %u bytes without a stop byte.", count - at);
                at = count;
            } else {
                m_StopSearchedTo = count - at;
            }
            break;
        }

        PArrayUint8 packet;
        packet.SetGrowBy(stop - at + 1);
        for (uint32_t i = at; i <= stop; ++i)
            packet.Add(m_PacketBuffer[i]);
        m_ExaminedByteCount += stop + 1 - at;
        at = stop + 1;
        ProcessFrame(packet);
        if (IsSharedPort() && IsImfdMode())
            LeaveImfdMode();
        // A client that stopped the download from the delivery flushed the
        // port, and the buffer with it.
        if (m_PacketBuffer.GetCount() != count)
            return;
    }
    m_PacketBuffer.RemoveFirst(at);
}

void ObdiiAuxInputPLX::ProcessFrame(const PArrayUint8& packet)
{
    const uint32_t length = packet.GetCount();
    ObdiiLogPrint(kObdiiLogDriver, u"Processing %u byte data frame from the PLX device.", length);
    if (length < kMinPacketLength || (length - 2) % kRecordLength != 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"Invalid PLX data frame!");
        return;
    }
    m_LatestPacketTime = GetLocalTimeMs();
    m_Addresses.RemoveAll();
    m_Instances.RemoveAll();
    m_Data.RemoveAll();
    // The records between the start and the stop byte.
    for (uint32_t at = 1; at + kRecordLength <= length - 1; at += kRecordLength) {
        const uint16_t address = uint16_t((packet[at] & kSixBits) * 64 + (packet[at + 1] & kSixBits));
        const uint8_t instance = packet[at + 2] & kSixBits;
        const uint16_t data = uint16_t((packet[at + 3] & kSixBits) * 64 + (packet[at + 4] & kSixBits));
        ObdiiLogPrint(kObdiiLogDriver, u"Found sensor data - ADDR: 0x%02x INST: 0x%02x DATA: 0x%02x", unsigned(address),
                      unsigned(instance), unsigned(data));
        m_Addresses.Add(address);
        m_Instances.Add(instance);
        m_Data.Add(data);
    }
    if (m_FastDownloadActive) {
        DeliverFastDownloadFrame();
        ++m_FastDownloadPacketCount;
    }
}

double ObdiiAuxInputPLX::GetSensorValue(uint16_t address, uint8_t instance) const
{
    for (uint32_t i = 0; i < m_Addresses.GetCount(); ++i) {
        if (m_Addresses[i] == address && m_Instances[i] == instance)
            return m_Data[i];
    }
    return 0.0;
}

bool ObdiiAuxInputPLX::HasSensorValue(uint16_t address, uint8_t instance) const
{
    for (uint32_t i = 0; i < m_Addresses.GetCount(); ++i) {
        if (m_Addresses[i] == address && m_Instances[i] == instance)
            return true;
    }
    return false;
}

uint32_t ObdiiAuxInputPLX::GetSampleTimeOffset() const
{
    if (m_FastDownloadActive)
        return m_FastDownloadPacketCount * kFastDownloadPacketMs;
    return ObdiiAuxSampleTimeOffset(GetInstance(), m_LatestPacketTime);
}

//------------------------------------------------------------------------------
// The adapter's modes

void ObdiiAuxInputPLX::EnterImfdMode()
{
    ObdiiInterfaceElm32x* elm = GetElmInterface();
    if (!elm || !IsSwitchDue())
        return;
    elm->SwitchToImfdMode();
    // Only the PLX Kiwi WiFi switches; any other adapter's port carries
    // nothing but OBD-II replies, which must not be read here.
    if (!elm->IsImfdModeActive())
        return;
    m_ImfdMode = 1;
    m_LastModeSwitch = GetLocalTimeMs();
}

void ObdiiAuxInputPLX::LeaveImfdMode()
{
    if (!IsImfdMode())
        return;
    ObdiiInterfaceElm32x* elm = GetElmInterface();
    if (!elm)
        return;
    elm->SwitchToObdMode();
    m_ImfdMode = 0;
    m_LastModeSwitch = GetLocalTimeMs();
}

//------------------------------------------------------------------------------
// Logging

ObdiiStatusCode ObdiiAuxInputPLX::LoggingStart()
{
    FlushPort();
    m_ByteCount = 0;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiAuxInputPLX::LoggingStop()
{
    FlushPort();
    m_ByteCount = 0;
    return kObdiiStatusSuccess;
}

//------------------------------------------------------------------------------
// Fast download

bool ObdiiAuxInputPLX::IsFastDownloadRefused(uint32_t argument)
{
    ObdiiCallbacks* callbacks = GetInstance() ? GetInstance()->GetCallbacks() : nullptr;
    if (!callbacks || callbacks->AuxInputRequest(nullptr, -1.0, argument) != 0)
        return false;
    m_FastDownloadComplete = 1;
    return true;
}

ObdiiStatusCode ObdiiAuxInputPLX::FastDownloadStart(uint32_t argument)
{
    if (IsFastDownloadRefused(argument))
        return kObdiiStatusCancelled;
    // Even parity at this rate, unlike the normal set-up.
    if (m_DataPort && m_DataPort->GetPortType() == PDATAPORT_TYPE_RS232)
        static_cast<PDataPortRs232*>(m_DataPort)->SetParameters(kFastDownloadBaudRate, 8, 0, 0, false);
    const ObdiiStatusCode status = LoggingStart();
    if (status != kObdiiStatusSuccess)
        return status;
    m_FastDownloadActive = 1;
    m_WaitFirstAA = m_WaitFirst55 = m_WaitSecondAA = m_WaitSecond55 = m_WaitFF = m_WaitSensorCount = 1;
    m_SensorCount = 0;
    m_FastDownloadComplete = 0;
    m_FastDownloadPacketCount = 0;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiAuxInputPLX::FastDownloadWorker(uint32_t argument)
{
    if (IsFastDownloadRefused(argument))
        return kObdiiStatusCancelled;
    return Worker();
}

bool ObdiiAuxInputPLX::IsFastDownloadComplete()
{
    return m_FastDownloadComplete != 0;
}

ObdiiStatusCode ObdiiAuxInputPLX::FastDownloadStop()
{
    m_FastDownloadComplete = 1;
    m_FastDownloadActive = 0;
    m_WaitFirstAA = m_WaitFirst55 = m_WaitSecondAA = m_WaitSecond55 = m_WaitFF = m_WaitSensorCount = 0;
    m_SensorCount = 0;
    m_FastDownloadPacketCount = 0;
    return LoggingStop();
}

void ObdiiAuxInputPLX::DeliverFastDownloadFrame()
{
    ObdiiCallbacks* callbacks = GetInstance() ? GetInstance()->GetCallbacks() : nullptr;
    if (!callbacks)
        return;
    uint32_t frameKind = 0;
    callbacks->ScanEvent(kObdiiScanEventFrameStart, &frameKind);
    for (const ObdiiPlxChannel& channel : kObdiiPlxChannels) {
        if (HasSensorValue(channel.address, channel.instance))
            DeliverFastDownloadValue(channel.index);
    }
    callbacks->ScanEvent(kObdiiScanEventFrameEnd, &frameKind);
}

void ObdiiAuxInputPLX::DeliverFastDownloadValue(uint32_t index)
{
    // The parameter reads the instance's dedicated aux input: values come
    // only when that is this driver.
    ObdiiPidPLX pid(GetInstance(), index, true);
    if (pid.DefaultScaleValue() == kObdiiStatusSuccess)
        GetInstance()->GetCallbacks()->ScanEvent(kObdiiScanEventValueScaled, &pid.GetScaledValue());
}

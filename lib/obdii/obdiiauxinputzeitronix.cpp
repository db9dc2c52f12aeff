#include "obdii/obdiiauxinputzeitronix.h"

#include "comm/pdataport.h"
#include "obdii/obdiilog.h"

namespace {

// The serial line of the controller.
const uint32_t kBaudRate = 9600;
// Bytes per first read of a pass.
const uint32_t kReadSize = 128;

const uint8_t kHeader[] = {0x00, 0x01, 0x02};

uint16_t Word(const PArrayUint8& buffer, uint32_t at)
{
    return uint16_t(buffer[at] | (buffer[at + 1] << 8));
}

bool IsHeaderAt(const PArrayUint8& buffer, uint32_t at)
{
    return buffer[at] == kHeader[0] && buffer[at + 1] == kHeader[1] && buffer[at + 2] == kHeader[2];
}

}  // namespace

ObdiiAuxInputZeitronix::ObdiiAuxInputZeitronix(ObdiiInstance* instance, PDataPort* port)
    : ObdiiAuxStreamInput(instance, port, kBaudRate),
      m_FrameTime(0),
      m_Afr(0),
      m_Egt(0),
      m_Rpm(0),
      m_Map(0),
      m_Tps(0),
      m_User1(0),
      m_User2(0),
      m_User2Format(0)
{
}

uint32_t ObdiiAuxInputZeitronix::GetType()
{
    return kObdiiAuxInputZeitronix;
}

ObdiiStatusCode ObdiiAuxInputZeitronix::Worker()
{
    if (!m_DataPort)
        return kObdiiStatusSuccess;
    uint8_t chunk[kReadSize];
    uint32_t got = 0;
    if (!m_DataPort->Read(chunk, kReadSize, &got, 0) || got == 0)
        return kObdiiStatusSuccess;
    PArrayUint8 bytes;
    for (uint32_t i = 0; i < got; ++i)
        bytes.Add(chunk[i]);
    // The window does not start again for bytes that come: a controller
    // that never pauses cannot hold the worker.
    PStopwatch window(GetIntervalClock());
    window.Start();
    while (window.GetElapsedMs() < kReadWindowMs) {
        uint8_t byte = 0;
        if (m_DataPort->ReadByte(&byte, 1))
            bytes.Add(byte);
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Read %u bytes of data from the Zeitronix device.", bytes.GetCount());
    ProcessBytes(bytes);
    return kObdiiStatusSuccess;
}

void ObdiiAuxInputZeitronix::DiscardReceivedBytes()
{
    m_Buffer.RemoveAll();
}

void ObdiiAuxInputZeitronix::ProcessBytes(const PArrayUint8& bytes)
{
    m_Buffer.Append(bytes);
    ParseFrames();
}

void ObdiiAuxInputZeitronix::ParseFrames()
{
    while (m_Buffer.GetCount() >= kShortFrameLength) {
        // Resynchronising drops one byte at a time: after a stray 00 the
        // real header may begin at the very next byte.
        if (!IsHeaderAt(m_Buffer, 0)) {
            m_Buffer.RemoveFirst();
            continue;
        }
        // The user input of a long frame follows where the next frame's
        // header would stand in a short one.
        const bool longFrame = m_Buffer.GetCount() >= kLongFrameLength && !IsHeaderAt(m_Buffer, kShortFrameLength);
        m_Afr = m_Buffer[3];
        m_Egt = Word(m_Buffer, 4);
        m_Rpm = Word(m_Buffer, 6);
        m_Map = Word(m_Buffer, 8);
        m_Tps = m_Buffer[10];
        m_User1 = m_Buffer[11];
        if (longFrame) {
            m_User2 = Word(m_Buffer, 14);
            m_User2Format = m_Buffer[16];
        }
        m_FrameTime = GetLocalTimeMs();
        const uint32_t length = longFrame ? kLongFrameLength : kShortFrameLength;
        for (uint32_t i = 0; i < length; ++i)
            m_Buffer.RemoveFirst();
    }
}

uint32_t ObdiiAuxInputZeitronix::GetSampleTimeOffset() const
{
    return ObdiiAuxSampleTimeOffset(GetInstance(), m_FrameTime);
}

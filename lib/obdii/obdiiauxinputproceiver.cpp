/*
 * Turns the Proceiver's byte stream into a small store of latest readings. A worker pass sends the
 * heartbeat when due, makes one read and hands the bytes on; they collect in m_Buffer, so a frame
 * may arrive spread over several passes. Complete frames are cut out there, split into items and
 * merged into m_Samples, which holds at most one sample per sensor and instance. The reading
 * methods look only at m_Samples and never touch the port.
 */
#include "obdii/obdiiauxinputproceiver.h"

#include <algorithm>
#include <cstring>

#include "comm/pdataport.h"
#include "obdii/obdiilog.h"

namespace {

// Bytes per read.
const uint32_t kReadSize = 256;

const char kHeartbeat[] = "$HB#";
const char kClose[] = "$CL#";
const uint8_t kFrameStart = '$';
const uint8_t kFrameEnd = '#';

// The sensor names by id.
const char* const kSensorNames[] = {"VER", "RPM", "SPD", "FUE", "IGN", "BST", "TTL", "MAP",
                                    "EGL", "BDC", "MPS", "AFR", "IAT", "AGR", "MTH"};

// The position in kSensorNames is the id, so the names must stay in the order of the kProceiver
// ids: "rpm" gives 1 in any letter case, an unknown name -1.
int32_t FindSensorId(const PByteString& name)
{
    for (size_t id = 0; id < sizeof(kSensorNames) / sizeof(kSensorNames[0]); ++id) {
        if (name.CompareNoCase(kSensorNames[id]) == 0)
            return int32_t(id);
    }
    return -1;
}

bool Contains(const PArrayUint8& buffer, uint8_t byte)
{
    int index = 0;
    return buffer.Find(byte, &index);
}

}  // namespace

ObdiiAuxInputProceiver::ObdiiAuxInputProceiver(ObdiiInstance* instance, PDataPort* port)
    : ObdiiAuxStreamInput(instance, port, 0)
{
}

ObdiiAuxInputProceiver::~ObdiiAuxInputProceiver()
{
    // The inherited port can still be written to here, because the base class is destroyed only
    // after this body.
    SendClose();
}

uint32_t ObdiiAuxInputProceiver::GetType()
{
    return kObdiiAuxInputProceiver;
}

ObdiiStatusCode ObdiiAuxInputProceiver::Worker()
{
    SendHeartbeat();
    if (!m_DataPort)
        return kObdiiStatusSuccess;
    uint8_t chunk[kReadSize];
    uint32_t got = 0;
    if (m_DataPort->Read(chunk, kReadSize, &got, 0) && got != 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"Read %u bytes of data from the Proceiver device.", got);
        PArrayUint8 bytes;
        for (uint32_t i = 0; i < got; ++i)
            bytes.Add(chunk[i]);
        ProcessBytes(bytes);
    }
    return kObdiiStatusSuccess;
}

void ObdiiAuxInputProceiver::SendHeartbeat()
{
    if (!m_DataPort || m_DataPort->GetPortType() != PDATAPORT_TYPE_UDP)
        return;
    // A stopwatch that is not running means no heartbeat has gone out yet, so the first one does
    // not wait for the interval.
    if (m_HeartbeatStopwatch.IsRunning() && m_HeartbeatStopwatch.GetElapsedMs() < kHeartbeatIntervalMs)
        return;
    // The length leaves out the terminating zero: exactly four bytes go out.
    m_DataPort->Write(reinterpret_cast<const uint8_t*>(kHeartbeat), uint32_t(std::strlen(kHeartbeat)));
    m_HeartbeatStopwatch = PStopwatch(GetIntervalClock());
    m_HeartbeatStopwatch.Start();
}

void ObdiiAuxInputProceiver::SendClose()
{
    if (m_DataPort && m_DataPort->GetPortType() == PDATAPORT_TYPE_UDP)
        m_DataPort->Write(reinterpret_cast<const uint8_t*>(kClose), uint32_t(std::strlen(kClose)));
}

void ObdiiAuxInputProceiver::DiscardReceivedBytes()
{
    // Only the unfinished bytes go; the samples already stored stay readable with their old times.
    m_Buffer.RemoveAll();
}

void ObdiiAuxInputProceiver::ProcessBytes(const PArrayUint8& bytes)
{
    m_Buffer.Append(bytes);
    ExtractFrames();
}

void ObdiiAuxInputProceiver::ExtractFrames()
{
    while (!m_Buffer.IsEmpty()) {
        while (!m_Buffer.IsEmpty() && m_Buffer[0] != kFrameStart)
            m_Buffer.RemoveFirst();
        if (m_Buffer.IsEmpty())
            return;
        // The buffer begins with '$' now: a '#' after it completes a frame.
        if (!Contains(m_Buffer, kFrameEnd)) {
            // Reached only without a '#' in the buffer: 999 bytes still wait for one, 1000 are
            // dropped together with the '$' they begin with.
            if (m_Buffer.GetCount() >= kMaxPendingBytes)
                m_Buffer.RemoveAll();
            return;
        }
        PByteString frame;
        bool started = false;
        // The check above found a '#', so this loop ends at its break, and the bytes behind that
        // '#' stay for the next round.
        while (!m_Buffer.IsEmpty()) {
            const uint8_t byte = m_Buffer[0];
            m_Buffer.RemoveFirst();
            // A second '$' means the end of the earlier frame was lost:
            // "$VER*0*1,RP$VER*0*1,RPM*0*2500#" leaves "$VER*0*1,RPM*0*2500#".
            if (byte == kFrameStart && started)
                frame.Clear();
            started = true;
            frame.Append(char(byte));
            if (byte == kFrameEnd)
                break;
        }
        ProcessFrame(frame);
    }
}

void ObdiiAuxInputProceiver::ProcessFrame(const PByteString& frame)
{
    // ParseSensorItem shortens the text it is given, so it works on a copy.
    PByteString text = frame;
    text.ReplaceAll("$", "");
    text.ReplaceAll("#", "");
    ProceiverSample sample;
    // The parse must come first, as it fills the sample that the other conditions test. It also
    // uses up the version item, which is therefore not stored.
    if (!ParseSensorItem(text, sample) || sample.sensorId != kProceiverVersion || sample.instance != 0 ||
        sample.value != 1.0)
        return;
    while (ParseSensorItem(text, sample)) {
        // Removing the old entry before adding the new one keeps sensor and instance unique, so
        // the search can stop at the first match.
        for (size_t i = 0; i < m_Samples.size(); ++i) {
            if (m_Samples[i].sensorId == sample.sensorId && m_Samples[i].instance == sample.instance) {
                m_Samples.erase(m_Samples.begin() + long(i));
                break;
            }
        }
        m_Samples.push_back(sample);
    }
}

bool ObdiiAuxInputProceiver::ParseSensorItem(PByteString& text, ProceiverSample& sample)
{
    const PByteString item = text.TextBeforeChar(',');
    // The text moves on before the item is checked, so an item that fails is used up too.
    text = text.TextAfterChar(',');
    const PByteString name = item.TextBeforeChar('*');
    const PByteString rest = item.TextAfterChar('*');
    const PByteString instanceText = rest.TextBeforeChar('*');
    // Anything behind a third '*' is ignored: "RPM*0*2500*9" reads as 2500.
    const PByteString valueText = rest.TextAfterChar('*').TextBeforeChar('*');
    if (name.IsEmpty() || instanceText.IsEmpty() || valueText.IsEmpty())
        return false;
    const int32_t sensorId = FindSensorId(name);
    if (sensorId < 0)
        return false;
    // The sample is written only after every check has passed; a false return leaves it as it was.
    sample.sensorId = sensorId;
    sample.instance = instanceText.ToUnsigned(10);
    sample.value = valueText.ToDouble();
    sample.time = GetLocalTimeMs();
    ObdiiLogPrint(kObdiiLogDriver, u"Got sensor data item from Proceiver! Sensor = %s SensorInstance = %u SensorData = %g",
                  Latin1ToWideString(name.GetText()).GetText(), sample.instance, sample.value);
    return true;
}

uint64_t ObdiiAuxInputProceiver::GetLatestReadingTime() const
{
    // Stays 0 while no sample is stored.
    uint64_t latest = 0;
    for (const ProceiverSample& sample : m_Samples)
        latest = std::max(latest, sample.time);
    return latest;
}

bool ObdiiAuxInputProceiver::GetSensorSample(int32_t sensorId, uint32_t instance, ProceiverSample& sample) const
{
    for (const ProceiverSample& stored : m_Samples) {
        if (stored.sensorId == sensorId && stored.instance == instance) {
            sample = stored;
            return true;
        }
    }
    return false;
}

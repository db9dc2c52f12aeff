/*
 * Turns the controller's byte stream into the latest air/fuel ratio and lambda. Worker takes one
 * burst from the port, ProcessReceivedData cuts it into lines, and ProcessLine checks each
 * finished line before storing its value and time. The unfinished line and the skipping flag
 * outlive each call, so both must be reset together when bytes are lost.
 */
#include "obdii/obdiiauxinputaem.h"

#include "foundation/ptime.h"
#include "obdii/obdiiauxburst.h"
#include "obdii/obdiilog.h"

namespace {

// The serial line of the controller.
const uint32_t kBaudRate = 9600;
// Bytes per read of a burst.
const uint32_t kChunkSize = 16;
// Readings from here on are air/fuel ratios, below lambda values.
const double kLowestAfr = 5.0;

}  // namespace

ObdiiAuxInputAEM::ObdiiAuxInputAEM(ObdiiInstance* instance, PDataPort* port)
    : ObdiiAuxStreamInput(instance, port, kBaudRate), m_LineTime(0), m_Afr(0.0), m_Lambda(0.0), m_SkippingLine(false)
{
}

uint32_t ObdiiAuxInputAEM::GetType()
{
    return kObdiiAuxInputAem;
}

ObdiiStatusCode ObdiiAuxInputAEM::Worker()
{
    PArrayUint8 burst;
    if (!ReadBurst(kChunkSize, burst))
        return kObdiiStatusSuccess;
    ObdiiLogPrint(kObdiiLogDriver, u"Read %u bytes of data from the AEM UEGO controller.", burst.GetCount());
    ProcessReceivedData(burst);
    return kObdiiStatusSuccess;
}

void ObdiiAuxInputAEM::DiscardReceivedBytes()
{
    m_Line.Clear();
    // The LF that would end the skipping may be among the discarded bytes; a flag left set would
    // swallow the next good line.
    m_SkippingLine = false;
}

void ObdiiAuxInputAEM::ProcessReceivedData(const PArrayUint8& bytes)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Processing %u bytes of received data from the AEM UEGO controller.",
                  bytes.GetCount());
    for (uint32_t i = 0; i < bytes.GetCount(); ++i) {
        const PChar c = static_cast<PChar>(bytes[i]);
        if (c == u'\n') {
            // The LF of an over-long line only ends the skipping; nothing of that line is parsed.
            if (!m_SkippingLine) {
                m_Line.Append(c);
                ProcessLine(m_Line);
            }
            m_Line.Clear();
            m_SkippingLine = false;
        } else if (m_SkippingLine) {
            continue;
        } else if (uint32_t(m_Line.GetLength()) >= kMaxLineLength) {
            ObdiiLogPrint(kObdiiLogDriver, u"Dropping a line of more than %u characters from the AEM UEGO controller.",
                          uint32_t(kMaxLineLength));
            m_Line.Clear();
            m_SkippingLine = true;
        } else {
            m_Line.Append(c);
        }
    }
}

void ObdiiAuxInputAEM::ProcessLine(const PString& text)
{
    PString line = text;
    line.ReplaceAll(u"\n", u"");
    line.ReplaceAll(u"\r", u"");
    ObdiiLogPrint(kObdiiLogDriver, u"Processing line: %s.", line.GetText());
    // A lone line end carries no reading: it must not read as lambda 0.
    if (line.IsEmpty())
        return;
    // The whole line is checked before anything is stored, so a rejected one such as "-1.0" leaves
    // values and time unchanged.
    for (int i = 0; i < line.GetLength(); ++i) {
        const PChar c = line[i];
        if (c != u'.' && (c < u'0' || c > u'9')) {
            ObdiiLogPrint(kObdiiLogDriver, u"Aborting!!! Found invalid character: %c.", c);
            return;
        }
    }
    m_LineTime = GetLocalTimeMs();
    const double value = line.ToDouble();
    // "14.7" replaces only the ratio, "0.98" only the lambda.
    if (value >= kLowestAfr)
        m_Afr = value;
    else
        m_Lambda = value;
}

uint32_t ObdiiAuxInputAEM::GetSampleTimeOffset() const
{
    return ObdiiAuxSampleTimeOffset(GetInstance(), m_LineTime);
}

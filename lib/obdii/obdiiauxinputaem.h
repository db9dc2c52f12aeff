#pragma once
// The AEM UEGO wideband controller (aux input type 2): it streams its
// reading as ASCII lines at 9600 baud, "14.7" CR LF, either an air/fuel
// ratio or a lambda value as the controller is set up; a value of 5 or more
// is taken as an air/fuel ratio. The driver keeps the latest value of each
// kind and when the latest line came; ObdiiPidAEM offers them as
// "AUX.AEM.AFR" and "AUX.AEM.LAMBDA".
//
// Worker thread only, under the facade's lock, like every aux input.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiiauxinput.h"

class ObdiiAuxInputAEM : public ObdiiAuxStreamInput {
public:
    // Takes the port over; a serial line runs at 9600 baud.
    ObdiiAuxInputAEM(ObdiiInstance* instance, PDataPort* port);

    uint32_t GetType() override;
    // Reads one burst of lines; 0 always (the pass never counts as busy for
    // this driver).
    ObdiiStatusCode Worker() override;

    // Feeds the bytes into lines; every LF ends one. The bytes after the
    // last LF wait for the next burst, so a line split across bursts is
    // read whole; a line that grows past kMaxLineLength without an LF is
    // noise and is dropped up to its LF.
    void ProcessReceivedData(const PArrayUint8& bytes);
    // One line: CR and LF anywhere are ignored; an empty line changes
    // nothing; a line with a character other than '.' and '0' to '9' is
    // dropped; otherwise the line's time is now and its value (as far as the
    // standard conversion reads it) replaces the air/fuel ratio or the
    // lambda.
    void ProcessLine(const PString& text);

    // The latest values, 0 until the controller sent one.
    double GetAfr() const { return m_Afr; }
    double GetLambda() const { return m_Lambda; }
    // Local time (ms) of the latest line, 0 before the first.
    uint64_t GetLineTime() const { return m_LineTime; }
    // The controller sends several lines a second.
    uint64_t GetLatestReadingTime() const override { return m_LineTime; }
    uint32_t GetReplyTimeoutMs() const override { return kReplyTimeoutMs; }
    enum : uint32_t { kReplyTimeoutMs = 1000 };
    // The sample time offset of the latest line.
    uint32_t GetSampleTimeOffset() const;

    // A reading is a few characters; a line this long is noise.
    enum : uint32_t { kMaxLineLength = 64 };

protected:
    // The port was flushed or opened again: the part of a line received
    // before is dropped, or the next bytes would be read as its end.
    void DiscardReceivedBytes() override;

private:
    uint64_t m_LineTime;
    double m_Afr;
    double m_Lambda;
    // The line being received, and whether an over-long line is being
    // skipped up to its LF.
    PString m_Line;
    bool m_SkippingLine;
};

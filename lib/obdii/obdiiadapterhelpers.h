#pragma once
// Steps that several adapter drivers take alike: the port flags the session
// asks for, the adapter-found report to the client, the serial port search,
// the serial line settings, the loop that tries each protocol of a
// diagnostic system's protocol value in turn, the loop that collects the
// replies to a request and the interface ping's result. They live here once
// so that a fix to one of these steps reaches every driver; what differs
// between the drivers is handed in at the call. They run on the driver's
// thread like the drivers themselves.

#include <cstdint>
#include <functional>

#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"
#include "obdii/obdiiprotocolcode.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;
class ObdiiInterface;
class ObdiiMessage;
class PDataPort;

// A rule of 118 dashes: the drivers set each protocol attempt apart with it.
extern const PChar kObdiiDashedLine[];

// The flags a driver opens its ports with: asynchronous I/O off when the
// session's setting 13 says so.
uint32_t ObdiiAdapterPortFlags(const ObdiiInstance* instance);

// Connection status event 1 to the client: flag 1 when the adapter
// answered, 0 when it did not. Answers found, for the opening to go on or
// stop there.
bool ObdiiReportAdapterFound(const ObdiiInstance* instance, bool found);

// rate baud, 8 data bits, no parity, one stop bit, no flow control (the
// flag a driver passes on has no effect on the line). False for a port that
// is not a serial port or refuses the settings.
bool ObdiiSetSerialLine(PDataPort* port, uint32_t rate, bool flag = false);

// Tries the serial ports present in list order: each is opened by name with
// the adapter's port flags and made the adapter's data port, and detect
// asks whether the adapter answers there. True at the first that answers
// (the port stays the adapter's); otherwise each port is dropped again.
// Logs for the user "Checking %s...", then "Found %s interface on %s!" or
// "%s interface not found on %s!" with the adapter name.
bool ObdiiSearchSerialPorts(ObdiiInterface& adapter, const std::function<bool()>& detect);

// The candidate loop: expands the value (ALL_OBDII into the eleven OBD-II
// codes), logs the list, and calls tryCode for every code in list order,
// the unsupported ones included (they are expected to fail at once). 0 with
// the first code that connects in *connected; 110 when the value does not
// expand, 113 (logging unsupportedText) when no code is supported, 104 when
// none connects.
ObdiiStatusCode ObdiiTryProtocolCandidates(ObdiiProtocolCode value, const PChar* unsupportedText,
                                           const std::function<bool(ObdiiProtocolCode)>& isSupported,
                                           const std::function<bool(ObdiiProtocolCode)>& tryCode,
                                           ObdiiProtocolCode* connected);

// The Mode $01 PID $00 probe of drivers that prove a protocol themselves:
// the functional request 01 00 with the header of the code's family (68 6A
// F1 on J1850 VPW and ISO 9141, 61 6A F1 on J1850 PWM, C2 33 F1 on ISO
// 14230, 00 00 07 DF and 18 DB 33 F1 on CAN). False, with "TryMode01Pid00()
// - Unsupported protocol!", for another family.
bool ObdiiMakeMode01Pid00Request(ObdiiProtocolCode code, ObdiiMessage& request);

// Whether a received message answers the probe on the code's bus: the
// reply's header to the tester (second header byte 0x6B on J1850 and ISO
// 9141, 0xF1 on ISO 14230, anything on CAN), data 41 00. Logs which.
bool ObdiiIsValidMode01Pid00Reply(ObdiiProtocolCode code, const ObdiiMessage& message);

// The reply loop of a driver's RealReceivePendingObdiiMessages. readReply
// reads the adapter's next reply, waiting at most waitMs for it, adds the
// messages it handed to OnMessageReceived to delivered and answers whether
// to read on (false: nothing came, or the driver can take no more). Until
// the first message the wait is the rest of timeoutMs; after it only what
// has already arrived is taken (a wait of 0), so that the replies of a burst
// are all collected without waiting out the time-out once they stop. The
// loop also ends when timeoutMs has passed on clock (the driver's clock,
// which tests replace). True when anything was delivered.
bool ObdiiReceiveRepliesWithin(uint32_t timeoutMs, PStopwatch::Clock clock,
                               const std::function<bool(uint32_t waitMs, uint32_t& delivered)>& readReply);

// The opening of a driver that may be handed its port or search for one:
// on a port given, detect (then "Found %s interface!" with the adapter name
// when announceFound; a driver whose detection names the adapter itself
// passes false), else search. Their error is the result; otherwise the
// port's input is flushed and the connection established.
ObdiiStatusCode ObdiiOpenDetectedConnection(ObdiiInterface& driver, bool announceFound,
                                            const std::function<ObdiiStatusCode()>& detect,
                                            const std::function<ObdiiStatusCode()>& search,
                                            const std::function<ObdiiStatusCode()>& establish);

// The re-establishing of a driver that can search for its adapter. After
// more than maxFailures failed attempts in a row the connection is closed
// and the port dropped: the adapter may have moved to another port. Without
// a port the adapter is searched for (the search's result when none is
// found). Then establish, whose failure counts in failures.
ObdiiStatusCode ObdiiReEstablishOrSearch(ObdiiInterface& driver, uint32_t& failures, uint32_t maxFailures,
                                         const std::function<ObdiiStatusCode()>& search,
                                         const std::function<ObdiiStatusCode()>& establish);

// The result of an interface ping: 0 when the adapter answered, else 101,
// with the line that says so.
ObdiiStatusCode ObdiiInterfacePingResult(bool answered);

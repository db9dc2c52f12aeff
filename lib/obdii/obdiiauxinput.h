#pragma once
// The abstract aux-device driver (wideband controllers, sensor networks):
// its channels appear as parameters. The session keeps the drivers in a list
// of its instance, runs each one's worker on every pass and tells them when
// logging starts and stops. Drivers own no threads; they run under the
// session's lock on the thread that calls the session.

#include <cstdint>
#include <functional>

#include "foundation/parray.h"
#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;
class PDataPort;

// Aux input type ids answered by GetType.
enum : uint32_t {
    kObdiiAuxInputInnovateMts = 1,
    kObdiiAuxInputAem = 2,
    kObdiiAuxInputTechEdge = 3,
    kObdiiAuxInputPlx = 4,
    kObdiiAuxInputZeitronix = 5,
    kObdiiAuxInputProceiver = 6,
};

class ObdiiAuxInput {
public:
    explicit ObdiiAuxInput(ObdiiInstance* instance) : m_Instance(instance) {}
    // Deletes the driver and its data port.
    virtual ~ObdiiAuxInput();
    ObdiiAuxInput(const ObdiiAuxInput&) = delete;
    ObdiiAuxInput& operator=(const ObdiiAuxInput&) = delete;

    virtual uint32_t GetType() = 0;
    // Reads and decodes what the device sent; non-zero when the pass did
    // some work.
    virtual ObdiiStatusCode Worker() = 0;
    // Non-zero from LoggingStart aborts the logging start.
    virtual ObdiiStatusCode LoggingStart() = 0;
    virtual ObdiiStatusCode LoggingPause() = 0;
    virtual ObdiiStatusCode LoggingResume() = 0;
    virtual ObdiiStatusCode LoggingStop() = 0;

    // Downloading a device's stored log; only devices that keep one answer
    // other than 13.
    virtual ObdiiStatusCode FastDownloadStart(uint32_t argument);
    virtual ObdiiStatusCode FastDownloadWorker(uint32_t argument);
    virtual bool IsFastDownloadComplete();
    virtual ObdiiStatusCode FastDownloadStop();
    // Called by the session before each Worker pass: a driver whose device
    // can go away (unplugged) and come back takes it back here. Nothing by
    // default.
    virtual void RecoverPort() {}

    // When the device's latest reading was decoded, on the driver's clock
    // (local ms, see GetNowMs); 0 before the first.
    virtual uint64_t GetLatestReadingTime() const { return 0; }
    virtual uint64_t GetNowMs() const;
    // A working device sends more often than this (ms): silent for longer,
    // it has stopped delivering. 0 for a device that is not watched so.
    virtual uint32_t GetReplyTimeoutMs() const { return 0; }
    // The device delivered once and then nothing for longer than its reply
    // time-out: its latest reading is no longer current.
    bool IsSilent() const;

    ObdiiInstance* GetInstance() const { return m_Instance; }

    // The factory. The type name ("Innovate MTS", "AEM", "TechEdge", "PLX",
    // "Zeitronix", "Proceiver", with case) gives the type id; any other name
    // answers 800 without opening a port.
    static ObdiiStatusCode CreateFromTypeName(const PString& portName, const PString& typeName,
                                              ObdiiInstance* instance, bool dedicated);
    // Opens the port (none for a PLX on "WIFI" or an Innovate MTS on
    // "OBDII", which read through the adapter's link; a Proceiver on "WIFI"
    // listens on its default network endpoint), creates the driver of the
    // type id over it and hands it to the instance: appended to its aux
    // inputs, or as its dedicated aux input. 0; 100 when the port does not
    // open; 800 for a type no driver is built for.
    static ObdiiStatusCode Create(const PString& portName, uint32_t type, ObdiiInstance* instance, bool dedicated);
    // The type names CreateFromTypeName takes, in the factory's order.
    static PArrayString GetTypeNames();
    static bool IsTypeName(const PString& typeName);
    // True for a port name Create would try: "WIFI" and "OBDII" (any case),
    // which some devices read through, or a data port name
    // (IsDataPortName). Nothing is opened.
    static bool IsPortName(const PString& portName);

private:
    ObdiiInstance* m_Instance;
};

// The drivers whose device streams on a data port the driver owns (the
// port may be null where a driver reads through the adapter's link): the
// port's set-up, its deletion with the driver, the logging slots, which
// discard whatever waits on the port and answer 0, and the burst read.
class ObdiiAuxStreamInput : public ObdiiAuxInput {
public:
    // Deletes the port.
    ~ObdiiAuxStreamInput() override;

    ObdiiStatusCode LoggingStart() override;
    ObdiiStatusCode LoggingPause() override;
    ObdiiStatusCode LoggingResume() override;
    ObdiiStatusCode LoggingStop() override;

    PDataPort* GetDataPort() const { return m_DataPort; }

    // A serial device that has gone (its line hung up) is looked for under
    // its port name every kPortLookMs and, once it is there again, opened
    // and set up as at the start; until then the driver reads nothing and
    // its channels keep their last reading, which is not reported again.
    void RecoverPort() override;
    enum : uint32_t { kPortLookMs = 500 };

    // Where the driver reads the time: local wall-clock milliseconds
    // (PTimeGetLocalMs) for when readings came, monotonic ones for its
    // waits and intervals, unless a test puts one clock in for both. Null
    // restores them.
    void SetClock(PStopwatch::Clock clock) { m_Clock = clock; }
    uint64_t GetNowMs() const override { return GetLocalTimeMs(); }

protected:
    // Takes the port over. On a serial (RS-232) port the line is set to the
    // baud rate, 8 data bits, no parity and one stop bit (a rate of 0 leaves
    // it as opened); then any port is flushed.
    ObdiiAuxStreamInput(ObdiiInstance* instance, PDataPort* port, uint32_t baudRate);

    // Discards what waits on the port and, through DiscardReceivedBytes,
    // what the driver holds of earlier bytes (nothing without a port).
    void FlushPort();
    // Called whenever the bytes still on their way were thrown away: after
    // the port was flushed or opened again. The device goes on from wherever
    // it is in its message, so a partial message the driver kept from before
    // would be completed by bytes of another one; a driver that keeps
    // received bytes between reads drops them here. Nothing by default.
    virtual void DiscardReceivedBytes() {}
    // One burst of the port, chunkSize bytes per read (ObdiiAuxReadBurst).
    bool ReadBurst(uint32_t chunkSize, PArrayUint8& burst);

    // Now, as local milliseconds.
    uint64_t GetLocalTimeMs() const;
    // The clock of the driver's stopwatches.
    PStopwatch::Clock GetIntervalClock() const;

    PDataPort* m_DataPort;

private:
    // The line's set-up at the start (serial: rate, 8N1) and the flush.
    void SetUpPort();

    PStopwatch::Clock m_Clock = nullptr;
    const uint32_t m_BaudRate;
    // When RecoverPort looks at the line next (the interval clock).
    uint64_t m_NextPortLookMs = 0;
};

// The sample time offset of a reading decoded at readingTimeMs (local
// milliseconds, PTimeGetLocalMs): how long after the running scan's current
// time it came, kept to 32 bits. 0 without a running scan, while the scan's
// time is 0, and for a reading that is not later than it.
uint32_t ObdiiAuxSampleTimeOffset(const ObdiiInstance* instance, uint64_t readingTimeMs);

// The network endpoint a Proceiver on "WIFI" is read from.
extern const PChar kObdiiProceiverWifiEndpoint[];

// For tests: Create makes what create returns for the type id (given the
// port it opened, null when none), ahead of the built-in drivers. An empty
// function removes the type again. Not for the program.
typedef std::function<ObdiiAuxInput*(ObdiiInstance* instance, PDataPort* port)> ObdiiAuxInputTestCreator;
void ObdiiRegisterTestAuxInputType(uint32_t type, ObdiiAuxInputTestCreator create);

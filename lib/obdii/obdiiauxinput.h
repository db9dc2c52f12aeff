#pragma once
// The abstract aux-device driver (wideband controllers, sensor networks):
// its channels appear as parameters. The session keeps the drivers in a list
// of its instance, runs each one's worker on every pass and tells them when
// logging starts and stops. Drivers own no threads; they run under the
// session's lock on the thread that calls the session.

#include <cstdint>

#include "obdii/obdiistatuscode.h"

class ObdiiInstance;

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

    ObdiiInstance* GetInstance() const { return m_Instance; }

private:
    ObdiiInstance* m_Instance;
};

#pragma once
// A scripted aux-input driver for tests of the session's aux-input handling:
// it answers each operation with a settable status and counts the calls.
// Results start at what a real driver answers (0, and the base's 13 and
// true for the fast download), so a bare fake behaves like an idle device.
//
// Register(type id, setup) makes the aux-input factory create a fake for
// that type id, over the port the factory opened (which the fake then owns),
// run setup on it and hand it to the instance; GetLastCreated finds it.

#include <cstdint>
#include <functional>

#include "obdii/obdiiauxinput.h"

class PDataPort;

enum class FakeAuxCall {
    GetType,
    Worker,
    LoggingStart,
    LoggingPause,
    LoggingResume,
    LoggingStop,
    FastDownloadStart,
    FastDownloadWorker,
    IsFastDownloadComplete,
    FastDownloadStop,
    Count
};

class FakeObdiiAuxInput : public ObdiiAuxInput {
public:
    // Takes the port over (null allowed).
    FakeObdiiAuxInput(ObdiiInstance* instance, uint32_t type, PDataPort* port = nullptr);
    ~FakeObdiiAuxInput() override;

    PDataPort* GetDataPort() const { return m_Port; }

    // The factory's seam.
    static void Register(uint32_t type, std::function<void(FakeObdiiAuxInput&)> setup = nullptr);
    static void Unregister(uint32_t type);
    // The most recently constructed fake still alive, else null.
    static FakeObdiiAuxInput* GetLastCreated();

    void SetType(uint32_t type) { m_Type = type; }
    // For IsFastDownloadComplete, non-zero is true.
    void SetResult(FakeAuxCall call, ObdiiStatusCode status) { m_Results[static_cast<int>(call)] = status; }
    int GetCallCount(FakeAuxCall call) const { return m_Calls[static_cast<int>(call)]; }
    // What the last FastDownloadStart or FastDownloadWorker was given.
    uint32_t GetLastFastDownloadArgument() const { return m_LastArgument; }

    uint32_t GetType() override;
    ObdiiStatusCode Worker() override;
    ObdiiStatusCode LoggingStart() override;
    ObdiiStatusCode LoggingPause() override;
    ObdiiStatusCode LoggingResume() override;
    ObdiiStatusCode LoggingStop() override;
    ObdiiStatusCode FastDownloadStart(uint32_t argument) override;
    ObdiiStatusCode FastDownloadWorker(uint32_t argument) override;
    bool IsFastDownloadComplete() override;
    ObdiiStatusCode FastDownloadStop() override;

private:
    ObdiiStatusCode Answer(FakeAuxCall call);

    uint32_t m_Type;
    PDataPort* m_Port;
    uint32_t m_LastArgument = 0;
    ObdiiStatusCode m_Results[static_cast<int>(FakeAuxCall::Count)] = {};
    int m_Calls[static_cast<int>(FakeAuxCall::Count)] = {};
};

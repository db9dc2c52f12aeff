/*
 * Stands in for an aux-input driver by routing its operations through Answer, which counts the
 * call and returns the status stored for it. Two arrays indexed by FakeAuxCall hold the counts and
 * the results, so a test scripts and checks a fake without deriving from it. Register plugs a
 * creator into the factory, and a process-wide pointer lets the test find the fake the factory
 * made.
 */
#include "sim/obdii/fakeobdiiauxinput.h"

#include <atomic>

#include "comm/pdataport.h"

namespace {

std::atomic<FakeObdiiAuxInput*> g_LastCreated{nullptr};

}  // namespace

FakeObdiiAuxInput::FakeObdiiAuxInput(ObdiiInstance* instance, uint32_t type, PDataPort* port)
    : ObdiiAuxInput(instance), m_Type(type), m_Port(port)
{
    SetResult(FakeAuxCall::FastDownloadStart, kObdiiStatusNotImplemented);
    SetResult(FakeAuxCall::FastDownloadWorker, kObdiiStatusNotImplemented);
    SetResult(FakeAuxCall::IsFastDownloadComplete, 1);
    SetResult(FakeAuxCall::FastDownloadStop, kObdiiStatusNotImplemented);
    g_LastCreated.store(this);
}

FakeObdiiAuxInput::~FakeObdiiAuxInput()
{
    // Clears the pointer only if it still names this fake, so destroying an older one leaves a
    // newer one findable.
    FakeObdiiAuxInput* self = this;
    g_LastCreated.compare_exchange_strong(self, nullptr);
    delete m_Port;
}

void FakeObdiiAuxInput::Register(uint32_t type, std::function<void(FakeObdiiAuxInput&)> setup)
{
    // setup is copied into the creator and runs on each new fake after the constructor's defaults,
    // so it can override them before the factory gets the object.
    ObdiiRegisterTestAuxInputType(type, [type, setup](ObdiiInstance* instance, PDataPort* port) -> ObdiiAuxInput* {
        FakeObdiiAuxInput* fake = new FakeObdiiAuxInput(instance, type, port);
        if (setup)
            setup(*fake);
        return fake;
    });
}

void FakeObdiiAuxInput::Unregister(uint32_t type)
{
    ObdiiRegisterTestAuxInputType(type, ObdiiAuxInputTestCreator());
}

FakeObdiiAuxInput* FakeObdiiAuxInput::GetLastCreated() { return g_LastCreated.load(); }

ObdiiStatusCode FakeObdiiAuxInput::Answer(FakeAuxCall call)
{
    ++m_Calls[static_cast<int>(call)];
    return m_Results[static_cast<int>(call)];
}

uint32_t FakeObdiiAuxInput::GetType()
{
    // The answer is ignored: the call is counted, but the type comes from m_Type.
    Answer(FakeAuxCall::GetType);
    return m_Type;
}

ObdiiStatusCode FakeObdiiAuxInput::Worker() { return Answer(FakeAuxCall::Worker); }
ObdiiStatusCode FakeObdiiAuxInput::LoggingStart() { return Answer(FakeAuxCall::LoggingStart); }
ObdiiStatusCode FakeObdiiAuxInput::LoggingPause() { return Answer(FakeAuxCall::LoggingPause); }
ObdiiStatusCode FakeObdiiAuxInput::LoggingResume() { return Answer(FakeAuxCall::LoggingResume); }
ObdiiStatusCode FakeObdiiAuxInput::LoggingStop() { return Answer(FakeAuxCall::LoggingStop); }

ObdiiStatusCode FakeObdiiAuxInput::FastDownloadStart(uint32_t argument)
{
    // Start and worker share this field, so the later call's argument is the one kept.
    m_LastArgument = argument;
    return Answer(FakeAuxCall::FastDownloadStart);
}

ObdiiStatusCode FakeObdiiAuxInput::FastDownloadWorker(uint32_t argument)
{
    m_LastArgument = argument;
    return Answer(FakeAuxCall::FastDownloadWorker);
}

bool FakeObdiiAuxInput::IsFastDownloadComplete() { return Answer(FakeAuxCall::IsFastDownloadComplete) != 0; }
ObdiiStatusCode FakeObdiiAuxInput::FastDownloadStop() { return Answer(FakeAuxCall::FastDownloadStop); }

#include "sim/obdii/fakeobdiiauxinput.h"

FakeObdiiAuxInput::FakeObdiiAuxInput(ObdiiInstance* instance, uint32_t type) : ObdiiAuxInput(instance), m_Type(type)
{
    SetResult(FakeAuxCall::FastDownloadStart, kObdiiStatusNotImplemented);
    SetResult(FakeAuxCall::FastDownloadWorker, kObdiiStatusNotImplemented);
    SetResult(FakeAuxCall::IsFastDownloadComplete, 1);
    SetResult(FakeAuxCall::FastDownloadStop, kObdiiStatusNotImplemented);
}

ObdiiStatusCode FakeObdiiAuxInput::Answer(FakeAuxCall call)
{
    ++m_Calls[static_cast<int>(call)];
    return m_Results[static_cast<int>(call)];
}

uint32_t FakeObdiiAuxInput::GetType()
{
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

/*
 * Keeps the client's functions by slot number and calls them for the stack. Set and Get handle
 * them in one generic form; the other methods fetch their slot cast back to its own signature,
 * call it when it is set, and otherwise use a fallback. Where a fallback value is returned, it is
 * chosen so that the caller can carry on without a client.
 */
#include "obdii/obdiicallbacks.h"

// The empty braces set every slot to null, so the fallbacks apply until Set is called.
ObdiiCallbacks::ObdiiCallbacks() : m_Slots{} {}

ObdiiCallbacks::~ObdiiCallbacks() = default;

// The signature cannot be checked here. A function stored in the wrong slot is called through the
// wrong type later, which is undefined behaviour.
ObdiiStatusCode ObdiiCallbacks::Set(uint32_t slot, ObdiiCallbackFunction function)
{
    if (slot >= kObdiiCallbackSlotCount)
        return kObdiiStatusIndexOutOfRange;
    m_Slots[slot] = function;
    return kObdiiStatusSuccess;
}

ObdiiCallbackFunction ObdiiCallbacks::Get(uint32_t slot) const
{
    // The typed lookups all pass through this range test, so a slot outside the table looks like
    // an empty one.
    return slot < kObdiiCallbackSlotCount ? m_Slots[slot] : nullptr;
}

int32_t ObdiiCallbacks::AskUserChoice(const PString& prompt, const PString& caption, const PArrayString& choices) const
{
    auto function = Slot<ObdiiAskUserChoiceCallback>(kObdiiCallbackAskUserChoice);
    // The fallback is -1 because 0 would pick the first choice.
    return function ? function(prompt, caption, choices) : -1;
}

int32_t ObdiiCallbacks::ScanEvent(int32_t event, void* data) const
{
    auto function = Slot<ObdiiScanEventCallback>(kObdiiCallbackScanEvent);
    return function ? function(event, data) : 0;
}

int32_t ObdiiCallbacks::TerminalOutput(uint8_t count, const uint8_t* bytes) const
{
    auto function = Slot<ObdiiTerminalOutputCallback>(kObdiiCallbackTerminalOutput);
    return function ? function(count, bytes) : 0;
}

int32_t ObdiiCallbacks::ValidationProgress(const PString& uniqueId, double percent, uint32_t userValue) const
{
    auto function = Slot<ObdiiValidationProgressCallback>(kObdiiCallbackValidationProgress);
    return function ? function(uniqueId, percent, userValue) : 1;
}

int32_t ObdiiCallbacks::ScriptHostRequest(uint32_t request, const PString& id, const void* extra, uint32_t* kind,
                                          int64_t* integer, double* number, PString* text) const
{
    auto function = Slot<ObdiiScriptHostRequestCallback>(kObdiiCallbackScriptHostRequest);
    // On 0 with no handler the output arguments have not been written, so the caller must test the
    // answer before reading them.
    return function ? function(request, id, extra, kind, integer, number, text) : 0;
}

int32_t ObdiiCallbacks::ConnectionStatus(int32_t mask, int32_t state) const
{
    auto function = Slot<ObdiiConnectionStatusCallback>(kObdiiCallbackConnectionStatus);
    // Without a client the answer to a lost connection is therefore to re-establish it.
    return function ? function(mask, state) : 1;
}

int32_t ObdiiCallbacks::AuxInputRequest(const PChar* text, double percent, uint32_t userValue) const
{
    auto function = Slot<ObdiiAuxInputRequestCallback>(kObdiiCallbackAuxInputRequest);
    return function ? function(text, percent, userValue) : 1;
}

void ObdiiCallbacks::Heartbeat() const
{
    auto function = Slot<ObdiiHeartbeatCallback>(kObdiiCallbackHeartbeat);
    if (function)
        function();
}

void ObdiiCallbacks::AdapterMessage(const PString& caption, const PString& message) const
{
    auto function = Slot<ObdiiAdapterMessageCallback>(kObdiiCallbackAdapterMessage);
    if (function)
        function(caption, message);
}

int32_t ObdiiCallbacks::AdapterPrompt(const PString& caption, const PString& prompt, const PArrayString& choices) const
{
    auto function = Slot<ObdiiAdapterPromptCallback>(kObdiiCallbackAdapterPrompt);
    // The caption comes first here but second in AskUserChoice. Both are PString, so the compiler
    // accepts swapped arguments.
    return function ? function(caption, prompt, choices) : -1;
}

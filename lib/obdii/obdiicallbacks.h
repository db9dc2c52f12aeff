#pragma once
// The client's table of plain function pointers through which the stack
// reports to the application and asks it questions. Every slot has a fixed
// answer that the stack uses while it is empty, so the stack runs the same
// with no client at all. Callbacks carry no user data: a client keeps its
// context in its own globals. They run on the thread that called the facade,
// with the facade's lock held.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

// The generic form in which a slot's function is handed over; it is cast
// back to the slot's own type when called.
typedef void (*ObdiiCallbackFunction)();

enum : uint32_t {
    kObdiiCallbackAskUserChoice = 0,
    kObdiiCallbackScanEvent = 1,
    kObdiiCallbackTerminalOutput = 2,
    kObdiiCallbackValidationProgress = 3,
    kObdiiCallbackScriptHostRequest = 4,
    // 5 and 6 are kept when set but nothing calls them.
    kObdiiCallbackConnectionStatus = 7,
    kObdiiCallbackAuxInputRequest = 8,
    kObdiiCallbackHeartbeat = 9,
    // 10 is kept when set but nothing calls it.
    kObdiiCallbackAdapterMessage = 11,
    kObdiiCallbackAdapterPrompt = 12,
    kObdiiCallbackSlotCount = 13,
};

// Scan events.
enum : int32_t {
    kObdiiScanEventFrameStart = 1,
    kObdiiScanEventFrameEnd = 2,
    kObdiiScanEventValueScaled = 4,
};

// Bits of the connection-status mask (what is reported) and state (what
// holds).
enum : int32_t {
    kObdiiConnectionAdapter = 1,
    kObdiiConnectionVehicle = 2,
    kObdiiConnectionLost = 4,
};

// Value kinds answered through a script-host request.
enum : uint32_t {
    kObdiiHostValueInteger = 1,
    kObdiiHostValueNumber = 2,
    kObdiiHostValueText = 3,
};

// Slot 0: the index of the chosen entry, or -1 for cancel.
typedef int32_t (*ObdiiAskUserChoiceCallback)(const PString& prompt, const PString& caption, const PArrayString& choices);
// Slot 1: data is the frame kind (uint32_t) for frame start and end, the
// parameter's PidValueRecord for a scaled value. The answer is ignored.
typedef int32_t (*ObdiiScanEventCallback)(int32_t event, void* data);
// Slot 2: header bytes, then data bytes. The answer is ignored.
typedef int32_t (*ObdiiTerminalOutputCallback)(uint8_t count, const uint8_t* bytes);
// Slot 3: the unique id is empty on the last call; non-zero goes on.
typedef int32_t (*ObdiiValidationProgressCallback)(const PString& uniqueId, double percent, uint32_t userValue);
// Slot 4: extra is a const int32_t* frame index for requests 2, 3 and 10, a
// const PString* second text for requests 12 and 13, null otherwise. The
// handler sets *kind to one of the host value kinds and fills the matching
// output; non-zero when it answered.
typedef int32_t (*ObdiiScriptHostRequestCallback)(uint32_t request, const PString& id, const void* extra,
                                                  uint32_t* kind, int64_t* integer, double* number, PString* text);
// Slot 7: for a lost connection, non-zero to re-establish it; otherwise the
// answer is ignored.
typedef int32_t (*ObdiiConnectionStatusCallback)(int32_t mask, int32_t state);
// Slot 8: non-zero goes on, 0 cancels.
typedef int32_t (*ObdiiAuxInputRequestCallback)(const PChar* text, double percent, uint32_t userValue);
// Slot 9.
typedef void (*ObdiiHeartbeatCallback)();
// Slot 11.
typedef void (*ObdiiAdapterMessageCallback)(const PString& caption, const PString& message);
// Slot 12: the index of the chosen entry, or -1.
typedef int32_t (*ObdiiAdapterPromptCallback)(const PString& caption, const PString& prompt, const PArrayString& choices);

class ObdiiCallbacks {
public:
    ObdiiCallbacks();
    virtual ~ObdiiCallbacks();
    ObdiiCallbacks(const ObdiiCallbacks&) = delete;
    ObdiiCallbacks& operator=(const ObdiiCallbacks&) = delete;

    // Stores the function, replacing any earlier one; null empties the slot.
    // A slot outside 0 to 12 stores nothing and answers 54.
    ObdiiStatusCode Set(uint32_t slot, ObdiiCallbackFunction function);
    // Null for an empty slot or one outside the table.
    ObdiiCallbackFunction Get(uint32_t slot) const;

    // Each calls its slot when set, else answers the slot's default.
    int32_t AskUserChoice(const PString& prompt, const PString& caption, const PArrayString& choices) const;  // -1
    int32_t ScanEvent(int32_t event, void* data) const;                                                       // 0
    int32_t TerminalOutput(uint8_t count, const uint8_t* bytes) const;                                        // 0
    int32_t ValidationProgress(const PString& uniqueId, double percent, uint32_t userValue) const;            // 1
    int32_t ScriptHostRequest(uint32_t request, const PString& id, const void* extra, uint32_t* kind,
                              int64_t* integer, double* number, PString* text) const;                         // 0
    int32_t ConnectionStatus(int32_t mask, int32_t state) const;                                              // 1
    int32_t AuxInputRequest(const PChar* text, double percent, uint32_t userValue) const;                     // 1
    void Heartbeat() const;
    void AdapterMessage(const PString& caption, const PString& message) const;
    int32_t AdapterPrompt(const PString& caption, const PString& prompt, const PArrayString& choices) const;  // -1

private:
    template <class Function>
    Function Slot(uint32_t slot) const
    {
        return reinterpret_cast<Function>(Get(slot));
    }

    // Function pointers do not go through data pointers: that conversion
    // is only conditionally supported.
    ObdiiCallbackFunction m_Slots[kObdiiCallbackSlotCount];
};

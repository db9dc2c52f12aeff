// The stepwise search for an ELM adapter: the same finding, detection,
// identification and set-up as the blocking opening, cut into steps that
// each return at once (reads take only what has arrived), so that a caller
// can drive it from a run loop. Shared sequences (a command and its reply,
// a write with its echo check, the wait for a prompt) are entered like
// subroutines through a stack of return states: element 0 is the state the
// next step runs, element 1 the one a sequence returns to.

#include <cstring>

#include "comm/pdataport.h"
#include "comm/pdataportsocket.h"
#include "comm/psocket.h"
#include "foundation/ptime.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiiinterfaceelm32xcommon.h"

using namespace elm32x;

namespace {

// Indexed directly by the numeric state value, so the order here must follow the values of the
// ELM_ASYNC_STATE constants. A state inserted in the middle needs its entry at the same place in
// kStateTraces too, or the log shows the wrong names and traces from there on.
const PChar* const kStateNames[] = {
    u"ELM_ASYNC_STATE_NONE",
    u"ELM_ASYNC_STATE_DONE",
    u"ELM_ASYNC_STATE_INITIALIZE",
    u"ELM_ASYNC_STATE_ENUMDATAPORTS",
    u"ELM_ASYNC_STATE_TRYNEXTPORT",
    u"ELM_ASYNC_STATE_OPENDATAPORT",
    u"ELM_ASYNC_STATE_DETECTBAUDRATE",
    u"ELM_ASYNC_STATE_DETECTBAUDRATE_TRYNEXTBAUDRATE",
    u"ELM_ASYNC_STATE_DETECTBAUDRATE_DETECTIONSTATUS",
    u"ELM_ASYNC_STATE_DETECTINTERFACE",
    u"ELM_ASYNC_STATE_DETECTINTERFACE_ENABLEECHO",
    u"ELM_ASYNC_STATE_DETECTINTERFACE_DISABLELINEFEEDS",
    u"ELM_ASYNC_STATE_DETECTINTERFACE_GETELMTYPE",
    u"ELM_ASYNC_STATE_DETECTINTERFACE_ENFORCEELMTYPE",
    u"ELM_ASYNC_STATE_DETECTINTERFACE_ISREADYORNOTDEVICE",
    u"ELM_ASYNC_STATE_GETELMTYPE",
    u"ELM_ASYNC_STATE_GETELMTYPE_PROCESSRESPONSE",
    u"ELM_ASYNC_STATE_ENFORCECORRECTELMTYPE",
    u"ELM_ASYNC_STATE_ENFORCECORRECTELMTYPE_PROCESSRESPONSE",
    u"ELM_ASYNC_STATE_ISREADYORNOTDEVICE",
    u"ELM_ASYNC_STATE_ISREADYORNOTDEVICE_WAITFORRESPONSE",
    u"ELM_ASYNC_STATE_ISREADYORNOTDEVICE_PROCESSRESPONSE",
    u"ELM_ASYNC_STATE_ISREADYORNOTDEVICE_SLEEP",
    u"ELM_ASYNC_STATE_ISREADYORNOTDEVICE_APPLYNEEDEDSETTINGS",
    u"ELM_ASYNC_STATE_ISREADYORNOTDEVICE_DONE",
    u"ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS",
    u"ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATE1",
    u"ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATL0",
    u"ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATCAF1",
    u"ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATH1",
    u"ELM_ASYNC_STATE_ESTABLISHELMCONNECTION",
    u"ELM_ASYNC_STATE_ELMCOMMAND",
    u"ELM_ASYNC_STATE_ELMCOMMAND_SENT",
    u"ELM_ASYNC_STATE_ELMCOMMAND_RECEIVED",
    u"ELM_ASYNC_STATE_WRITESTRING",
    u"ELM_ASYNC_STATE_WRITESTRING_READBACKECHO",
    u"ELM_ASYNC_STATE_WRITESTRING_READBACKECHO_RETRY",
    u"ELM_ASYNC_STATE_WAITFORPROMPT",
};
// Sizes kStateTraces and bounds the lookups in both tables. A trace table shorter than this still
// compiles and is padded with null, so a forgotten entry shows up only as missing or shifted trace
// lines.
const uint32_t kStateCount = sizeof kStateNames / sizeof kStateNames[0];

// The trace line each state's handler starts with; null for none.
const PChar* const kStateTraces[kStateCount] = {
    nullptr,
    u"Elm32xAsyncWorker_Done()",
    u"Elm32xAsyncWorker_Initialize()",
    u"Elm32xAsyncWorker_EnumDataPorts()",
    u"Elm32xAsyncWorker_TryNextPort()",
    nullptr,
    u"Elm32xAsyncWorker_DetectBaudRate()",
    u"Elm32xAsyncWorker_DetectBaudRate_TryNextBaudRate()",
    u"Elm32xAsyncWorker_DetectBaudRate_DetectionStatus()",
    u"Elm32xAsyncWorker_DetectInterface()",
    u"Elm32xAsyncWorker_DetectInterface_EnableEcho()",
    u"Elm32xAsyncWorker_DetectInterface_DisableLineFeeds()",
    u"Elm32xAsyncWorker_DetectInterface_GetElmType()",
    u"Elm32xAsyncWorker_DetectInterface_EnforceElmType()",
    u"Elm32xAsyncWorker_DetectInterface_IsReadyOrNotDevice()",
    u"Elm32xAsyncWorker_GetElmType()",
    u"Elm32xAsyncWorker_GetElmType_ProcessResponse()",
    u"Elm32xAsyncWorker_EnforceCorrectElmType()",
    u"Elm32xAsyncWorker_EnforceCorrectElmType_ProcessResponse()",
    u"Elm32xAsyncWorker_IsReadyOrNotDevice()",
    nullptr,
    u"Elm32xAsyncWorker_IsReadyOrNotDevice_ProcessResponse()",
    u"Elm32xAsyncWorker_IsReadyOrNotDevice_Sleep()",
    u"Elm32xAsyncWorker_IsReadyOrNotDevice_ApplyNeededSettings()",
    u"Elm32xAsyncWorker_IsReadyOrNotDevice_Done()",
    u"Elm32xAsyncWorker_ApplyNeededSettings()",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    u"Elm32xAsyncWorker_EstablishElmConnection()",
    u"Elm32xAsyncWorker_ElmCommand()",
    u"Elm32xAsyncWorker_ElmCommand_Sent()",
    u"Elm32xAsyncWorker_ElmCommand_Received()",
    nullptr,  // WRITESTRING traces its attempt itself
    u"AsyncWorker_WriteString_ReadBackEcho()",
    u"AsyncWorker_WriteString_ReadBackEcho_Retry()",
    nullptr,
};

// The Wi-Fi/WLAN adapters the stepwise search tries, as extra port names.
struct SpecialPort {
    // Stands in the port list like an ordinary port name, but serves only as a marker:
    // AsyncOpenDataPort recognises it and connects to a network endpoint instead of opening a port
    // of that name.
    const PChar* name;
    // The text that user messages show in place of the marker.
    const PChar* shown;
    // Index into the wifiEndpoints of the settings, where the address and port to connect to are
    // read at the time of opening.
    uint32_t endpoint;
};
const SpecialPort kSpecialPorts[] = {
    {u"ELM_SPECIAL_PORT_PLXKiwiWiFi", u"WiFi", kElmWifiPlxKiwiWifi},
    {u"ELM_SPECIAL_PORT_ElmCanIIWLAN", u"W-LAN", kElmWifiElmCanIIWlan},
    {u"ELM_SPECIAL_PORT_ElmCanWLAN", u"WLAN", kElmWifiElmCanWlan},
};

// Tells a marker from an ordinary port name, ignoring case. The result points into the constant
// table, so callers may keep it and must not delete it.
const SpecialPort* FindSpecialPort(const PString& name)
{
    // Compares whole names, so a port whose name merely begins like a marker is treated as an
    // ordinary port.
    for (const SpecialPort& special : kSpecialPorts)
        if (name.CompareNoCase(special.name) == 0)
            return &special;
    return nullptr;
}

// Reads the port type through the pointer without a test, so the caller must have a port.
bool IsNetworkPort(const PDataPort* port)
{
    return port->GetPortType() == PDATAPORT_TYPE_TCP || port->GetPortType() == PDATAPORT_TYPE_UDP;
}

}  // namespace

const PChar* ObdiiInterfaceElm32x::Elm32xGetAsyncStateName(uint32_t state)
{
    // The bounds check lets the log calls pass whatever value is on the stack, including one that
    // AsyncStep will reject.
    return state < kStateCount ? kStateNames[state] : u"UNKNOWN ELM CONNECTION STATE!!!";
}

// Only prepares the search. No port is touched until ContinueOpenConnectionEx runs the first step,
// so the success returned here means "started", not "connected". Calling it again during a search
// discards that search's context and begins anew.
ObdiiStatusCode ObdiiInterfaceElm32x::OpenConnectionEx(ObdiiProtocolCode protocol)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xOpenConnectionEx() ObdiiProtocol = 0x%08x", protocol);
    delete m_OpenConnectionExContext;
    // Cleared before the allocation below, so that if it throws, the member does not keep pointing
    // at the deleted context and the status already reads as not connected.
    m_OpenConnectionExContext = nullptr;
    m_OpenConnectionExStatus = kObdiiStatusInterfaceNotConnected;
    m_OpenConnectionExContext = new ObdiiElm32xAsyncContext();
    m_OpenConnectionExContext->protocol = protocol;
    m_OpenConnectionExStatus = kObdiiStatusEstablishingConnection;
    // Needs the new context in place, since the state stack lives inside it.
    AsyncSetState(ELM_ASYNC_STATE_INITIALIZE);
    return kObdiiStatusSuccess;
}

// Runs a single step and returns its status. The caller repeats the call for as long as it gets
// kObdiiStatusEstablishingConnection; a step that is still waiting leaves the state as it is, so
// the next call polls the same thing again.
ObdiiStatusCode ObdiiInterfaceElm32x::ContinueOpenConnectionEx()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    // Nothing to continue: no step has been started.
    if (!context)
        return m_OpenConnectionExStatus;
    // Index 0 is printed first, so the listing reads from the running sequence outwards to the
    // states that wait for it.
    if (ObdiiIsScriptPrintEnabled()) {
        ObdiiScriptPrint(u"ELM Async Connection Worker State Call Stack:");
        for (uint32_t i = 0; i < context->stateStack.GetCount(); ++i)
            ObdiiScriptPrint(u"%u: %s", i, Elm32xGetAsyncStateName(*context->stateStack.GetAt(i)));
    }
    return AsyncStep(AsyncState());
}

// ---------------------------------------------------------------------------
// The state stack

uint32_t ObdiiInterfaceElm32x::AsyncState() const
{
    const PArrayUint32& stack = m_OpenConnectionExContext->stateStack;
    // An empty stack reads as NONE, which has no case in AsyncStep and so ends as an invalid state
    // rather than as an access outside the array.
    return stack.GetCount() ? *stack.GetAt(0) : ELM_ASYNC_STATE_NONE;
}

// A jump within the current sequence: only element 0 is replaced, and the return states below it
// stay. Use AsyncPush instead when the new state is to come back here.
void ObdiiInterfaceElm32x::AsyncSetState(uint32_t state)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Setting worker state to: %s", Elm32xGetAsyncStateName(state));
    PArrayUint32& stack = m_OpenConnectionExContext->stateStack;
    if (stack.GetCount() == 0)
        stack.Add(state);
    else
        *stack.GetAt(0) = state;
}

// Enters a sequence. The current state is overwritten by the one to resume at, then the new one
// goes on top. For example, [DETECTINTERFACE, DETECTBAUDRATE_DETECTIONSTATUS] becomes [ELMCOMMAND,
// DETECTINTERFACE_ENABLEECHO, DETECTBAUDRATE_DETECTIONSTATUS] when ATE1 is sent.
void ObdiiInterfaceElm32x::AsyncPush(uint32_t state, uint32_t returnState)
{
    ObdiiLogPrint(kObdiiLogDriver, u"Pushing new worker state: %s (state to return to: %s)",
                  Elm32xGetAsyncStateName(state), Elm32xGetAsyncStateName(returnState));
    PArrayUint32& stack = m_OpenConnectionExContext->stateStack;
    // The filler gives the assignment below an element to write to.
    if (stack.GetCount() == 0) {
        ObdiiLogPrint(kObdiiLogDriver, u"Pushing onto invalid state!!!");
        stack.Add(ELM_ASYNC_STATE_NONE);
    }
    *stack.GetAt(0) = returnState;
    stack.InsertAt(state, 0);
}

// Leaves a sequence and makes the state beneath it current. lastResult is not touched, so a plain
// pop hands the result of the inner sequence on to the outer one, which is how a failed command
// reaches the detection status without each level copying it.
void ObdiiInterfaceElm32x::AsyncPop()
{
    ObdiiLogPrint(kObdiiLogDriver, u"Popping worker state...");
    PArrayUint32& stack = m_OpenConnectionExContext->stateStack;
    // Popping the last state is made to land on NONE: [X] is padded to [X, NONE], and the removal
    // leaves [NONE], which the next step reports as an invalid state.
    if (stack.GetCount() < 2) {
        ObdiiLogPrint(kObdiiLogDriver, u"Popping back to an invalid state!!!");
        while (stack.GetCount() < 2)
            stack.Add(ELM_ASYNC_STATE_NONE);
    }
    ObdiiLogPrint(kObdiiLogDriver, u"CurrentState: %s RestoredState: %s", Elm32xGetAsyncStateName(*stack.GetAt(0)),
                  Elm32xGetAsyncStateName(*stack.GetAt(1)));
    stack.RemoveAt(0);
}

// Ends a sequence with a result of its own. The state returned to reads it from lastResult, and
// must do so before it starts another sequence that overwrites it.
void ObdiiInterfaceElm32x::AsyncPopWith(ObdiiStatusCode result)
{
    m_OpenConnectionExContext->lastResult = result;
    AsyncPop();
}

// Sends a command and collects its reply. When returnState runs, lastResult tells whether both the
// echo check and the wait for the prompt succeeded, and the reply text is in context->reply. There
// is a single slot for the command, so a step may start only one.
void ObdiiInterfaceElm32x::AsyncCommand(const char* command, uint32_t returnState)
{
    m_OpenConnectionExContext->command = command;
    AsyncPush(ELM_ASYNC_STATE_ELMCOMMAND, returnState);
}

// Sends text and checks that the adapter echoes it. The time limit applies to the echo of each
// attempt, not to all attempts together.
void ObdiiInterfaceElm32x::AsyncWriteString(const PByteString& text, uint32_t returnState, uint32_t timeoutMs)
{
    ObdiiLogPrint(kObdiiLogDriver, u"WriteStringAsync() ReturnState = %s Timeout = %u",
                  Elm32xGetAsyncStateName(returnState), timeoutMs);
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    context->writeText = text;
    context->writeTimeoutMs = timeoutMs;
    // Reset here and not in the WRITESTRING step, because a retry enters that step again and has
    // to find the count of attempts already made.
    context->writeAttempt = 0;
    AsyncPush(ELM_ASYNC_STATE_WRITESTRING, returnState);
}

// Collects input up to endCharacter. The parameters sit in the context rather than on the stack,
// so one wait can run at a time; a new one also wipes the previous reply, which has to be used
// before.
void ObdiiInterfaceElm32x::AsyncWaitForPrompt(uint32_t returnState, uint32_t timeoutMs, char endCharacter,
                                              uint32_t capacity)
{
    ObdiiLogPrint(kObdiiLogDriver, u"WaitForPromptAsync(%u) ReturnState = %s", timeoutMs,
                  Elm32xGetAsyncStateName(returnState));
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    context->reply.Clear();
    context->promptTimeoutMs = timeoutMs;
    context->promptEndCharacter = endCharacter;
    context->promptCapacity = capacity;
    // Started once on entry, since the step itself runs many times during one wait and would
    // otherwise never time out.
    context->promptStopwatch.Start();
    AsyncPush(ELM_ASYNC_STATE_WAITFORPROMPT, returnState);
}

// The index must lie within portNames, which is filled only when the search enumerates the ports
// itself.
PString ObdiiInterfaceElm32x::AsyncShownPortName(uint32_t index) const
{
    const PString& name = m_OpenConnectionExContext->portNames.GetAt(index);
    const SpecialPort* special = FindSpecialPort(name);
    return special ? PString(special->shown) : name;
}

// ---------------------------------------------------------------------------
// The steps

ObdiiStatusCode ObdiiInterfaceElm32x::AsyncStep(uint32_t state)
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    // Tested for null as well as for range. The states without a trace, such as the wait for a
    // prompt that may be polled very often, would otherwise pass a null text to the log.
    if (state < kStateCount && kStateTraces[state])
        ObdiiLogPrint(kObdiiLogDriver, kStateTraces[state]);
    // The status as it was before the step. The cases that return it only move the state on; a
    // step that ends the search changes the member and returns that instead.
    const ObdiiStatusCode running = m_OpenConnectionExStatus;
    switch (state) {
    // The state stays here, so calling again after the end returns the same final status.
    case ELM_ASYNC_STATE_DONE:
        return m_OpenConnectionExStatus;

    // A port the caller has set is used as it is and skips the enumeration. Only a search of all
    // ports sets searchAllPorts, which later decides whether a failed port is dropped and how
    // ports are named in messages.
    case ELM_ASYNC_STATE_INITIALIZE:
        if (GetDataPort()) {
            ObdiiLogPrint(kObdiiLogDriver, u"Data port already provided, using it...");
            AsyncSetState(ELM_ASYNC_STATE_DETECTBAUDRATE);
        } else {
            ObdiiLogPrint(kObdiiLogDriver, u"No data port set, searching all data ports!");
            context->searchAllPorts = true;
            AsyncSetState(ELM_ASYNC_STATE_ENUMDATAPORTS);
        }
        return running;

    case ELM_ASYNC_STATE_ENUMDATAPORTS:
        return AsyncEnumDataPorts();
    case ELM_ASYNC_STATE_TRYNEXTPORT:
        return AsyncTryNextPort();
    case ELM_ASYNC_STATE_OPENDATAPORT:
        return AsyncOpenDataPort();
    case ELM_ASYNC_STATE_DETECTBAUDRATE:
        return AsyncDetectBaudRate();
    case ELM_ASYNC_STATE_DETECTBAUDRATE_TRYNEXTBAUDRATE:
        return AsyncTryNextBaudRate();
    case ELM_ASYNC_STATE_DETECTBAUDRATE_DETECTIONSTATUS:
        return AsyncDetectionStatus();

    // Echo is switched on first because each later command is checked by its echo. The result of
    // ATE1 is deliberately not looked at in the next state: with echo off, its check may fail
    // although the adapter obeyed.
    case ELM_ASYNC_STATE_DETECTINTERFACE:
        GetDataPort()->Flush();
        AsyncCommand("ATE1\r", ELM_ASYNC_STATE_DETECTINTERFACE_ENABLEECHO);
        return running;
    case ELM_ASYNC_STATE_DETECTINTERFACE_ENABLEECHO:
        // Echo may still be off at this rate; its check then fails.
        GetDataPort()->Flush();
        AsyncCommand("ATL0\r", ELM_ASYNC_STATE_DETECTINTERFACE_DISABLELINEFEEDS);
        return running;
    // ATL0 is the first command whose result counts. At a wrong baud rate it fails here, and the
    // pop carries the failure to DETECTBAUDRATE_DETECTIONSTATUS, which moves on to the next rate.
    case ELM_ASYNC_STATE_DETECTINTERFACE_DISABLELINEFEEDS:
        if (context->lastResult != kObdiiStatusSuccess) {
            ObdiiLogPrint(kObdiiLogDriver, u"Failed to disable line feeds!");
            AsyncPop();
        } else {
            AsyncPush(ELM_ASYNC_STATE_GETELMTYPE, ELM_ASYNC_STATE_DETECTINTERFACE_GETELMTYPE);
        }
        return running;
    // The order matters from here on: the type must be known and accepted before the probe for a
    // ready-or-not device sends bytes that are no ELM command.
    case ELM_ASYNC_STATE_DETECTINTERFACE_GETELMTYPE:
        if (context->lastResult != kObdiiStatusSuccess) {
            ObdiiLogPrint(kObdiiLogDriver, u"Failed to get ELM type!");
            AsyncPop();
        } else {
            AsyncPush(ELM_ASYNC_STATE_ENFORCECORRECTELMTYPE, ELM_ASYNC_STATE_DETECTINTERFACE_ENFORCEELMTYPE);
        }
        return running;
    case ELM_ASYNC_STATE_DETECTINTERFACE_ENFORCEELMTYPE:
        if (context->lastResult != kObdiiStatusSuccess) {
            ObdiiLogPrint(kObdiiLogDriver, u"Not the correct ELM type!");
            AsyncPop();
        } else {
            AsyncPush(ELM_ASYNC_STATE_ISREADYORNOTDEVICE, ELM_ASYNC_STATE_DETECTINTERFACE_ISREADYORNOTDEVICE);
        }
        return running;
    // The probe's result is turned into a flag and then replaced by success, because otherwise its
    // "not supported" would be taken for a failed detection of the adapter.
    case ELM_ASYNC_STATE_DETECTINTERFACE_ISREADYORNOTDEVICE:
        // A device that did not answer the probe is a plain adapter.
        m_ReadyOrNotDevice = context->lastResult == kObdiiStatusSuccess;
        AsyncPopWith(kObdiiStatusSuccess);
        return running;

    case ELM_ASYNC_STATE_GETELMTYPE:
        AsyncCommand("ATI\r", ELM_ASYNC_STATE_GETELMTYPE_PROCESSRESPONSE);
        return running;
    case ELM_ASYNC_STATE_GETELMTYPE_PROCESSRESPONSE:
        return AsyncGetElmTypeResponse();
    case ELM_ASYNC_STATE_ENFORCECORRECTELMTYPE:
        return AsyncEnforceElmType();
    case ELM_ASYNC_STATE_ENFORCECORRECTELMTYPE_PROCESSRESPONSE:
        return AsyncEnforceElmTypeResponse();

    case ELM_ASYNC_STATE_ISREADYORNOTDEVICE:
        return AsyncIsReadyOrNotDevice();
    case ELM_ASYNC_STATE_ISREADYORNOTDEVICE_WAITFORRESPONSE:
        return AsyncReadyOrNotWait();
    case ELM_ASYNC_STATE_ISREADYORNOTDEVICE_PROCESSRESPONSE:
        return AsyncReadyOrNotResponse();
    case ELM_ASYNC_STATE_ISREADYORNOTDEVICE_SLEEP:
        return AsyncReadyOrNotSleep();
    // Reached after the wait for the prompt that follows the clearing bytes, whatever that wait
    // returned.
    case ELM_ASYNC_STATE_ISREADYORNOTDEVICE_APPLYNEEDEDSETTINGS:
        AsyncPush(ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS, ELM_ASYNC_STATE_ISREADYORNOTDEVICE_DONE);
        return running;
    // Reports the device as found even if one of the settings failed. The failure is logged where
    // it happened, but does not change what the probe has shown.
    case ELM_ASYNC_STATE_ISREADYORNOTDEVICE_DONE:
        AsyncPopWith(kObdiiStatusSuccess);
        return running;

    // Runs ATE1, ATL0, ATCAF1 for the 327 type only, then ATH1. Unlike during detection, a failed
    // ATE1 ends the chain here; each failure leaves the sequence with lastResult as the command
    // set it.
    case ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS:
        AsyncCommand("ATE1\r", ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATE1);
        return running;
    case ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATE1:
        if (context->lastResult != kObdiiStatusSuccess) {
            ObdiiLogPrint(kObdiiLogDriver, u"Failed to enable echo!");
            AsyncPop();
        } else {
            AsyncCommand("ATL0\r", ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATL0);
        }
        return running;
    case ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATL0:
        return AsyncApplyAfterLineFeeds();
    case ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATCAF1:
        if (context->lastResult != kObdiiStatusSuccess) {
            ObdiiLogPrint(kObdiiLogDriver, u"Failed to enable CAN auto formatting!");
            AsyncPop();
        } else {
            AsyncCommand("ATH1\r", ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATH1);
        }
        return running;
    // The last command of the chain, so it pops in both cases and lastResult tells which it was.
    case ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATH1:
        if (context->lastResult != kObdiiStatusSuccess)
            ObdiiLogPrint(kObdiiLogDriver, u"Failed to enable header display!");
        AsyncPop();
        return running;

    // The adapter has been found and identified. The state and the stored status stay unchanged,
    // so a further call gives this same answer.
    case ELM_ASYNC_STATE_ESTABLISHELMCONNECTION:
        return kObdiiStatusMoreProcessingRequired;

    // First half of a command: the write with its echo check. commandTimeoutMs is used here for
    // each echo and again below for the reply, so one command can take longer than that value.
    case ELM_ASYNC_STATE_ELMCOMMAND:
        AsyncWriteString(context->command, ELM_ASYNC_STATE_ELMCOMMAND_SENT, context->commandTimeoutMs);
        return running;
    // Without a good echo the adapter has not taken the command as sent, so no reply is waited for
    // and the write's result becomes the command's.
    case ELM_ASYNC_STATE_ELMCOMMAND_SENT:
        if (context->lastResult != kObdiiStatusSuccess)
            AsyncPop();
        else
            // The identification replies (ATI, AT@1) are the longest a
            // command here may have.
            AsyncWaitForPrompt(ELM_ASYNC_STATE_ELMCOMMAND_RECEIVED, context->commandTimeoutMs, '>',
                               kIdentificationReplyCapacity);
        return running;
    // Exists only as the place for the prompt wait to return to; it passes the wait's result and
    // the reply on unchanged.
    case ELM_ASYNC_STATE_ELMCOMMAND_RECEIVED:
        AsyncPop();
        return running;

    case ELM_ASYNC_STATE_WRITESTRING:
        return AsyncWriteStringStep();
    case ELM_ASYNC_STATE_WRITESTRING_READBACKECHO:
        return AsyncReadBackEcho();
    case ELM_ASYNC_STATE_WRITESTRING_READBACKECHO_RETRY:
        return AsyncReadBackEchoRetry();
    case ELM_ASYNC_STATE_WAITFORPROMPT:
        return AsyncWaitForPromptStep();

    // Catches NONE and values outside the known states. The stack is left alone, so later calls
    // end here again.
    default:
        m_OpenConnectionExStatus = kObdiiStatusInvalidState;
        return kObdiiStatusInvalidState;
    }
}

ObdiiStatusCode ObdiiInterfaceElm32x::AsyncEnumDataPorts()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    LogUser(u"Searching for %s interface...", GetAdapterName().GetText());
    // Ports of the system come first in the list and the network adapters after them, so a cabled
    // adapter is found before any network connection is tried.
    EnumerateDataPorts(&context->portNames, nullptr);
    for (const SpecialPort& special : kSpecialPorts) {
        int index;
        // Added only if absent, so that no adapter is tried twice.
        if (!context->portNames.Find(special.name, &index, false))
            context->portNames.Add(special.name);
    }
    context->nextPortIndex = 0;
    AsyncSetState(ELM_ASYNC_STATE_TRYNEXTPORT);
    return m_OpenConnectionExStatus;
}

// Serves both as the start of the search and as the place every failed port returns to. An index
// above zero means a port has already been tried and is reported first. With five names, the sixth
// visit reports the fifth port and then ends the search.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncTryNextPort()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    const PChar* adapter = GetAdapterName().GetText();
    if (context->nextPortIndex > 0) {
        LogUser(u"%s interface not found on %s!", adapter, AsyncShownPortName(context->currentPortIndex).GetText());
        // A port the search opened and no adapter answered on is not kept.
        if (context->searchAllPorts)
            SetDataPort(nullptr);
    }
    if (context->nextPortIndex < context->portNames.GetCount()) {
        LogUser(u"Checking %s...", AsyncShownPortName(context->nextPortIndex).GetText());
        // The current index is kept apart because nextPortIndex already points past the port being
        // tried, while messages and the opening need the port itself.
        context->currentPortIndex = context->nextPortIndex++;
        AsyncSetState(ELM_ASYNC_STATE_OPENDATAPORT);
        return m_OpenConnectionExStatus;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"No more data ports left to try!");
    // Set before the state becomes DONE, as that state does nothing but return this value.
    m_OpenConnectionExStatus = kObdiiStatusInterfaceNotFound;
    AsyncSetState(ELM_ASYNC_STATE_DONE);
    return m_OpenConnectionExStatus;
}

// May run many times for one port: the first visit starts the opening, and later ones poll a
// network connection until it is decided.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncOpenDataPort()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    // A pending port means the connection was begun by an earlier step; opening again would start
    // a second one.
    if (!context->pendingPort) {
        const PString& name = context->portNames.GetAt(context->currentPortIndex);
        const SpecialPort* special = FindSpecialPort(name);
        if (special) {
            // Polled step by step below: no step waits for the network.
            ObdiiElm32xSettings settings = ObdiiElm32xGetSettings();
            const ObdiiElm32xWifiEndpoint& endpoint = settings.wifiEndpoints[special->endpoint];
            context->pendingPort = OpenTcpDataPortAsync(
                PSocketAddress(endpoint.address, endpoint.port, PSOCKET_ADDRESS_IPV4), DataPortFlags(),
                kWifiConnectTimeoutMs);
        } else {
            context->pendingPort = OpenDataPortByName(name, DataPortFlags());
        }
        // A port that cannot be opened is no reason to stop, and the search goes on with the next
        // name.
        if (!context->pendingPort) {
            AsyncSetState(ELM_ASYNC_STATE_TRYNEXTPORT);
            return m_OpenConnectionExStatus;
        }
    }
    // Decided by the port's type and not by the marker, so an ordinary name that opens as a TCP
    // port is polled in the same way.
    if (context->pendingPort->GetPortType() == PDATAPORT_TYPE_TCP) {
        PDataPortTCP* tcp = static_cast<PDataPortTCP*>(context->pendingPort);
        tcp->PollAsyncConnect();
        // Still connecting: the state is left as it is, so the next step returns to this poll.
        if (!tcp->IsConnectFinished())
            return m_OpenConnectionExStatus;
        if (!tcp->IsConnected()) {
            // The port has not been handed to SetDataPort yet, so it has to be deleted here.
            delete context->pendingPort;
            context->pendingPort = nullptr;
            AsyncSetState(ELM_ASYNC_STATE_TRYNEXTPORT);
            return m_OpenConnectionExStatus;
        }
    }
    SetDataPort(context->pendingPort);
    // Must be cleared once the port is handed over; otherwise a later visit for another name would
    // skip the opening and use this one again.
    context->pendingPort = nullptr;
    AsyncSetState(ELM_ASYNC_STATE_DETECTBAUDRATE);
    return m_OpenConnectionExStatus;
}

// Builds the list of rates for the port and picks the time limit that the commands of the
// detection use.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncDetectBaudRate()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    PDataPort* port = GetDataPort();
    if (!port) {
        ObdiiLogPrint(kObdiiLogDriver, u"Data port not open!\n");
        AsyncSetState(ELM_ASYNC_STATE_TRYNEXTPORT);
        return m_OpenConnectionExStatus;
    }
    // The list still holds the rates of the previous port when several are searched.
    context->baudRates.RemoveAll();
    if (port->GetPortType() == PDATAPORT_TYPE_TCP) {
        // A network port has no rate of its own.
        context->baudRates.Add(0);
        context->commandTimeoutMs = kNetworkDetectionTimeoutMs;
    } else {
        for (uint32_t rate : kDetectionRates)
            context->baudRates.Add(rate);
        context->commandTimeoutMs = kSerialDetectionTimeoutMs;
    }
    context->baudIndex = 0;
    AsyncSetState(ELM_ASYNC_STATE_DETECTBAUDRATE_TRYNEXTBAUDRATE);
    return m_OpenConnectionExStatus;
}

// Takes one rate per visit and starts the detection at it. When the rates run out, the port is
// given up.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncTryNextBaudRate()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    if (context->baudIndex >= context->baudRates.GetCount()) {
        ObdiiLogPrint(kObdiiLogDriver, u"No more baud rates left to try!");
        AsyncSetState(ELM_ASYNC_STATE_TRYNEXTPORT);
        return m_OpenConnectionExStatus;
    }
    // The index moves on before anything can fail, so each way out of this step leads to the next
    // rate and none is repeated.
    uint32_t rate = *context->baudRates.GetAt(context->baudIndex++);
    PDataPort* port = GetDataPort();
    LogRule(u'=', 118);
    if (port->GetPortType() == PDATAPORT_TYPE_TCP)
        ObdiiLogPrint(kObdiiLogDriver, u"Trying TCP data port (doesn't use a specific baud rate)...");
    else
        ObdiiLogPrint(kObdiiLogDriver, u"Trying %u baud...", rate);
    LogRule(u'=', 118);
    // Only serial ports have a rate to set, so the placeholder 0 of a TCP port does not get as far
    // as SetSerialRate.
    if (IsSerialPort() && !SetSerialRate(rate)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error configuring COMM port!");
        return m_OpenConnectionExStatus;  // the next step takes the next rate
    }
    // The index has already been advanced: it is 1 at the first rate, where nothing was sent
    // before, and 2 at the second, where the adapter may hold garbled bytes.
    if (context->baudIndex > 1) {
        // Ends whatever the adapter took from the last rate's bytes.
        port->WriteByte('\r');
        // Gives the adapter time to answer the carriage return; DETECTINTERFACE then flushes that
        // answer before its first command.
        Sleep(kAfterRateChangeMs);
    }
    AsyncPush(ELM_ASYNC_STATE_DETECTINTERFACE, ELM_ASYNC_STATE_DETECTBAUDRATE_DETECTIONSTATUS);
    return m_OpenConnectionExStatus;
}

ObdiiStatusCode ObdiiInterfaceElm32x::AsyncDetectionStatus()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    // Only a search has a current index into portNames; a port set by the caller is named by its
    // own description.
    PString portName = context->searchAllPorts ? AsyncShownPortName(context->currentPortIndex)
                                               : GetDataPort()->GetDescription();
    // Covers failures at any stage of the detection, so a recognised but refused adapter also
    // leads to the remaining rates being tried.
    if (context->lastResult != kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to detect ELM interface on %s!", portName.GetText());
        ReportAdapterFound(false);
        AsyncSetState(ELM_ASYNC_STATE_DETECTBAUDRATE_TRYNEXTBAUDRATE);
        return m_OpenConnectionExStatus;
    }
    LogUser(u"Found %s interface on %s!", GetAdapterName().GetText(), portName.GetText());
    ReportAdapterFound(true);
    if (context->searchAllPorts) {
        const SpecialPort* special = FindSpecialPort(context->portNames.GetAt(context->currentPortIndex));
        // Follows from the name the search found the adapter under. For a port the caller
        // provided, the flag is left as it was.
        m_PlxKiwiWifi = special && special->endpoint == kElmWifiPlxKiwiWifi;
    }
    AsyncSetState(ELM_ASYNC_STATE_ESTABLISHELMCONNECTION);
    return m_OpenConnectionExStatus;
}

ObdiiStatusCode ObdiiInterfaceElm32x::AsyncGetElmTypeResponse()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    if (context->lastResult == kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogDriver, u"ELM returned identification string: %S", context->reply.GetText());
        // A reply alone is not enough: text that cannot be classified turns the successful command
        // into "not supported", which fails the detection at this rate.
        if (!Elm32xClassifyElm(context->reply.GetText(), "")) {
            ObdiiLogPrint(kObdiiLogDriver, u"Unknown ELM type and/or brand!");
            context->lastResult = kObdiiStatusInterfaceNotSupported;
        }
    }
    AsyncPop();
    return m_OpenConnectionExStatus;
}

ObdiiStatusCode ObdiiInterfaceElm32x::AsyncEnforceElmType()
{
    // With the setting at 0, its default, each type is accepted and AT@1 is not sent.
    if (SettingUInt32(kObdiiEnvEnforceElmInterfaceType, 0) == 0) {
        AsyncPopWith(kObdiiStatusSuccess);
        return m_OpenConnectionExStatus;
    }
    AsyncCommand("AT@1\r", ELM_ASYNC_STATE_ENFORCECORRECTELMTYPE_PROCESSRESPONSE);
    return m_OpenConnectionExStatus;
}

ObdiiStatusCode ObdiiInterfaceElm32x::AsyncEnforceElmTypeResponse()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    if (context->lastResult == kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogDriver, u"ELM returned AT@1 string: %S", context->reply.GetText());
        // Only the value 1 names a type that can be enforced. With 2, for instance, the branch
        // below refuses the adapter whatever it answered.
        if (SettingUInt32(kObdiiEnvEnforceElmInterfaceType, 0) == 1) {
            ObdiiLogPrint(kObdiiLogDriver, u"Enforcing ElmScan5 interface type!");
            bool maker = BeginsWithMakerText(context->reply.GetText(), ObdiiElm32xGetSettings().enforcedMakerName);
            context->lastResult = maker ? kObdiiStatusSuccess : kObdiiStatusInterfaceNotSupported;
        } else {
            ObdiiLogPrint(kObdiiLogDriver, u"Unknown ELM type to enforce!");
            context->lastResult = kObdiiStatusInterfaceNotSupported;
        }
    }
    AsyncPop();
    return m_OpenConnectionExStatus;
}

// Sends a two-byte binary probe to a serial port. Each failure pops with "not supported", which
// the caller takes to mean a plain adapter, not an error.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncIsReadyOrNotDevice()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    if (!IsSerialPort()) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Elm32xAsyncWorker_IsReadyOrNotDevice() Data port type isn't RS232, can't be a RoN device!\n");
        AsyncPopWith(kObdiiStatusInterfaceNotSupported);
        return m_OpenConnectionExStatus;
    }
    static const uint8_t kProbe[] = {0x01, 0x03};
    // Written straight to the port, because the echo check and retries of AsyncWriteString are
    // meant for text commands.
    if (!GetDataPort()->Write(kProbe, sizeof kProbe)) {
        ObdiiLogPrint(kObdiiLogDriver, u"Elm32xAsyncWorker_IsReadyOrNotDevice() Failed to send request!\n");
        AsyncPopWith(kObdiiStatusInterfaceNotSupported);
        return m_OpenConnectionExStatus;
    }
    context->readyOrNotStopwatch.Start();
    // Bytes from a probe at an earlier rate or port would otherwise count towards this reply.
    context->readyOrNotReply.RemoveAll();
    AsyncSetState(ELM_ASYNC_STATE_ISREADYORNOTDEVICE_WAITFORRESPONSE);
    return m_OpenConnectionExStatus;
}

// Takes at most one byte per step and does not wait for it. The step ends on enough bytes or on
// elapsed time without telling which; the next state finds out from the count.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncReadyOrNotWait()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    uint8_t byte;
    if (GetDataPort()->ReadByte(&byte, 0))
        context->readyOrNotReply.Add(byte);
    if (context->readyOrNotReply.GetCount() >= kReadyOrNotReplyBytes ||
        context->readyOrNotStopwatch.GetElapsedMs() >= kReadyOrNotReplyMs)
        AsyncSetState(ELM_ASYNC_STATE_ISREADYORNOTDEVICE_PROCESSRESPONSE);
    return m_OpenConnectionExStatus;
}

ObdiiStatusCode ObdiiInterfaceElm32x::AsyncReadyOrNotResponse()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    const PArrayUint8& reply = context->readyOrNotReply;
    // The count has to be tested before the bytes are read, since after a timeout the array may be
    // empty.
    if (reply.GetCount() < kReadyOrNotReplyBytes) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Elm32xAsyncWorker_IsReadyOrNotDevice_ProcessResponse() Failed to read response!\n");
        AsyncPopWith(kObdiiStatusInterfaceNotSupported);
    } else if (*reply.GetAt(0) != 0x01 || *reply.GetAt(1) != 0x83) {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Elm32xAsyncWorker_IsReadyOrNotDevice_ProcessResponse() Incorrect Ready-or-Not response!\n");
        AsyncPopWith(kObdiiStatusInterfaceNotSupported);
    } else {
        ObdiiLogPrint(kObdiiLogDriver,
                      u"Elm32xAsyncWorker_IsReadyOrNotDevice_ProcessResponse() Successfully detected RoN device!!\n");
        // The same stopwatch is started afresh, now to measure the pause before the chip is spoken
        // to again.
        context->readyOrNotStopwatch.Start();
        AsyncSetState(ELM_ASYNC_STATE_ISREADYORNOTDEVICE_SLEEP);
    }
    return m_OpenConnectionExStatus;
}

ObdiiStatusCode ObdiiInterfaceElm32x::AsyncReadyOrNotSleep()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    // The pause is spread over steps: until the time has passed, the state stays and the caller
    // gets control back.
    if (context->readyOrNotStopwatch.GetElapsedMs() < kReadyOrNotSettleMs)
        return m_OpenConnectionExStatus;
    // "A" and CR clear what the device left in the chip's buffer; the
    // prompt that ends it is waited for but not required.
    static const uint8_t kClear[] = {'A', '\r'};
    GetDataPort()->Write(kClear, sizeof kClear);
    // The pause state is replaced by the return state here, so the clearing bytes are sent once.
    AsyncWaitForPrompt(ELM_ASYNC_STATE_ISREADYORNOTDEVICE_APPLYNEEDEDSETTINGS, kCommandTimeoutMs, '>',
                       kCommandReplyCapacity);
    return m_OpenConnectionExStatus;
}

// Picks the command after ATL0. Only the 327 type gets the CAN formatting command; other types go
// straight to the header display.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncApplyAfterLineFeeds()
{
    if (m_OpenConnectionExContext->lastResult != kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to disable line feeds!");
        AsyncPop();
    } else if (m_ElmType == kElmType327) {
        // These two brands are given the shorter spelling ATCA1; both spellings return to the same
        // state.
        bool shortForm = m_ElmBrand == kElmBrandAgv || m_ElmBrand == kElmBrandObdKey;
        AsyncCommand(shortForm ? "ATCA1\r" : "ATCAF1\r", ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATCAF1);
    } else {
        AsyncCommand("ATH1\r", ELM_ASYNC_STATE_APPLYNEEDEDSETTINGS_ATH1);
    }
    return m_OpenConnectionExStatus;
}

// One attempt at sending, entered again for each retry.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncWriteStringStep()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    ObdiiLogPrint(kObdiiLogDriver, u"Elm32xAsyncWorker_WriteString() RetryNumber = %u", context->writeAttempt);
    PDataPort* port = GetDataPort();
    // Tested before the count goes up: if kWriteAttempts were 3, the counts 0, 1 and 2 would each
    // send the text, and the fourth visit would report the error.
    if (context->writeAttempt >= kWriteAttempts) {
        ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WriteString(): retry count exceeded");
        AsyncPopWith(kObdiiStatusWriteError);
        return m_OpenConnectionExStatus;
    }
    if (!port) {
        ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WriteString(): data port not open");
        AsyncPopWith(kObdiiStatusWriteError);
        return m_OpenConnectionExStatus;
    }
    ++context->writeAttempt;
    // Clears old input so that the next bytes read are the echo; leftovers in front of it would
    // make the comparison fail.
    port->Flush();
    const PByteString& text = context->writeText;
    // A failed write ends the sequence at once; only a wrong echo is worth another attempt.
    if (!port->Write(reinterpret_cast<const uint8_t*>(text.GetText()), static_cast<uint32_t>(text.GetLength()))) {
        ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WriteString(): failed to write data buffer");
        AsyncPopWith(kObdiiStatusWriteError);
        return m_OpenConnectionExStatus;
    }
    // The commands end in a carriage return, so their echo does too. This wait stops there and
    // leaves the reply itself unread for the wait that follows.
    AsyncWaitForPrompt(ELM_ASYNC_STATE_WRITESTRING_READBACKECHO, context->writeTimeoutMs, '\r',
                       kCommandReplyCapacity);
    return m_OpenConnectionExStatus;
}

ObdiiStatusCode ObdiiInterfaceElm32x::AsyncReadBackEcho()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    if (context->lastResult != kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WriteString_ReadBackEcho(): failed to read back echo\n");
        // Complete silence is not retried, so a port with nothing on it costs one time limit
        // instead of one per attempt. If some bytes came before the timeout, they are still
        // checked below and may lead to a retry.
        if (context->reply.IsEmpty()) {
            AsyncPop();
            return m_OpenConnectionExStatus;
        }
    }
    // The wait does not store its end character, so it is put back for the comparison: after
    // "ATL0\r" is sent, the reply holds "ATL0" and becomes "ATL0\r".
    context->reply.Append('\r');
    if (WasTransmitOk(context->writeText.GetText(), context->reply.GetText())) {
        AsyncPopWith(kObdiiStatusSuccess);
        return m_OpenConnectionExStatus;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WriteString_ReadBackEcho(): invalid echo: %S", context->reply.GetText());
    context->echoRetryStopwatch.Start();
    context->echoRetryStarted = false;
    // A jump and not a push, so the state that asked for the write stays next on the stack through
    // all retries.
    AsyncSetState(ELM_ASYNC_STATE_WRITESTRING_READBACKECHO_RETRY);
    return m_OpenConnectionExStatus;
}

// Throws input away for a fixed time, then sends the text again. This keeps late bytes of the
// spoiled attempt out of the next echo.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncReadBackEchoRetry()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    PDataPort* port = GetDataPort();
    // Network links deliver late: their drain is longer.
    uint32_t drainMs = IsNetworkPort(port) ? kRetryDrainNetworkMs : kRetryDrainMs;
    // The flag separates the first visit from the polling ones, so the message and the first flush
    // happen once per retry.
    if (!context->echoRetryStarted) {
        ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WriteString_ReadBackEcho_Retry(): retrying (after %ums of flushing...)\n",
                      drainMs);
        port->Flush();
        context->echoRetryStarted = true;
    }
    // The stopwatch is not restarted by arriving bytes, so an adapter that keeps talking cannot
    // prolong the drain.
    if (context->echoRetryStopwatch.GetElapsedMs() < drainMs) {
        // Keeps a caller that steps in a tight loop from using the processor fully during the
        // drain.
        PSleep(1);
        uint8_t byte;
        if (port->ReadByte(&byte, 0))
            port->Flush();
        return m_OpenConnectionExStatus;
    }
    // writeAttempt is kept, so the retries stay limited by the check at the start of that step.
    AsyncSetState(ELM_ASYNC_STATE_WRITESTRING);
    return m_OpenConnectionExStatus;
}

// Takes all bytes that have arrived and returns. The wait ends on the end character, on a reply
// that is too long or on the time limit; otherwise the state stays for the next step.
ObdiiStatusCode ObdiiInterfaceElm32x::AsyncWaitForPromptStep()
{
    ObdiiElm32xAsyncContext* context = m_OpenConnectionExContext;
    PDataPort* port = GetDataPort();
    if (!port) {
        ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WaitForPrompt(): data port not open");
        AsyncPopWith(kObdiiStatusReadError);
        return m_OpenConnectionExStatus;
    }
    uint8_t byte;
    while (port->ReadByte(&byte, 0)) {
        // Compared before the byte is stored, so the reply holds the text without the prompt or
        // carriage return that ended it.
        if (static_cast<char>(byte) == context->promptEndCharacter) {
            AsyncPopWith(kObdiiStatusSuccess);
            return m_OpenConnectionExStatus;
        }
        // A zero byte would end the text early for code that reads the reply as a C string.
        if (byte == 0) {
            ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WaitForPrompt(): NULL byte found! Discarding...\n");
            continue;
        }
        // One place is reserved for the terminator: with a capacity of 16, fifteen characters fit
        // and a sixteenth ends the wait with an error.
        if (static_cast<uint32_t>(context->reply.GetLength()) + 1 >= context->promptCapacity) {
            ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WaitForPrompt(): reply too long\n");
            AsyncPopWith(kObdiiStatusReadError);
            return m_OpenConnectionExStatus;
        }
        context->reply.Append(static_cast<char>(byte));
        // Each byte keeps the wait open a little longer.
        if (context->promptStopwatch.GetRemainingMs(context->promptTimeoutMs) < kInterCharacterMs) {
            // Only lengthens the wait. If kInterCharacterMs were 100, a byte arriving with 30 ms
            // left would raise that to 100, while one arriving with 400 ms left would change
            // nothing. The limit is replaced together with the restart because the remaining time
            // is counted from there.
            context->promptStopwatch.Start();
            context->promptTimeoutMs = kInterCharacterMs;
        }
    }
    // Checked after the loop, so bytes that have already arrived are used even if the step was
    // called late.
    if (context->promptStopwatch.GetRemainingMs(context->promptTimeoutMs) > 0)
        return m_OpenConnectionExStatus;
    ObdiiLogPrint(kObdiiLogDriver, u"AsyncWorker_WaitForPrompt(): timeout\n");
    // What was received so far stays in context->reply; AsyncReadBackEcho relies on this to tell a
    // partial echo from silence.
    AsyncPopWith(kObdiiStatusReadError);
    return m_OpenConnectionExStatus;
}

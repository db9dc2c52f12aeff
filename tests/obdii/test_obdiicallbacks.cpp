/*
 * Checks a callback table that keeps function pointers by slot number and calls them through typed
 * wrappers. Each fake callback writes a line of text into g_Calls, and those with a result return
 * a number that differs from the wrapper's default, so CallEverySlot shows both that the arguments
 * arrived and that the answer came back. The tests run it on an empty table, on one with ten slots
 * set, and on one where just three slots that it never calls are set. g_Calls is shared, so each
 * test clears it before calling.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "obdii/obdiicallbacks.h"

namespace {

// What the last callback saw, as text, so one check covers every slot.
std::vector<std::u16string> g_Calls;

// The separator goes before each entry but the first, so "Device A" and "Device B" give "Device
// A|Device B", and an empty list gives an empty text.
std::u16string Join(const PArrayString& choices)
{
    std::u16string out;
    for (uint32_t i = 0; i < choices.GetCount(); ++i)
        out += (i ? u"|" : u"") + std::u16string(choices[i].GetText());
    return out;
}

std::u16string Num(double value)
{
    return PString().Format(u"%g", value).GetText();
}

// The table holds one pointer type for all slots. A function pointer cast like this may only be
// called after a cast back to its real type, so each fake must have exactly the signature that its
// slot's wrapper uses; past this cast the compiler cannot check it.
template <class Function>
ObdiiCallbackFunction Generic(Function function)
{
    return reinterpret_cast<ObdiiCallbackFunction>(function);
}

int32_t AskUserChoice(const PString& prompt, const PString& caption, const PArrayString& choices)
{
    g_Calls.push_back(u"ask " + std::u16string(prompt.GetText()) + u"/" + caption.GetText() + u"/" + Join(choices));
    return 1;
}

int32_t ScanEvent(int32_t event, void* data)
{
    g_Calls.push_back(u"scan " + Num(event) + u" " + Num(*static_cast<uint32_t*>(data)));
    return 77;
}

// The last byte shows that pointer and length belong together: five bytes ending in 0x0C give
// "terminal 5 12". The count must be at least 1, because bytes[count - 1] is read.
int32_t TerminalOutput(uint8_t count, const uint8_t* bytes)
{
    g_Calls.push_back(u"terminal " + Num(count) + u" " + Num(bytes[count - 1]));
    return 5;
}

int32_t ValidationProgress(const PString& id, double percent, uint32_t user)
{
    g_Calls.push_back(u"validate " + std::u16string(id.GetText()) + u" " + Num(percent) + u" " + Num(user));
    return 0;
}

// Fills all four outputs, although the kind names only the text, so that the test can see each
// pointer passed through. The extra pointer is read as an int32_t and must point to one.
int32_t ScriptHostRequest(uint32_t request, const PString& id, const void* extra, uint32_t* kind, int64_t* integer,
                          double* number, PString* text)
{
    g_Calls.push_back(u"host " + Num(request) + u" " + id.GetText() + u" " + Num(*static_cast<const int32_t*>(extra)));
    *kind = kObdiiHostValueText;
    *integer = 1;
    *number = 2.5;
    *text = u"answer";
    return 1;
}

int32_t ConnectionStatus(int32_t mask, int32_t state)
{
    g_Calls.push_back(u"status " + Num(mask) + u" " + Num(state));
    return 0;
}

int32_t AuxInputRequest(const PChar* text, double percent, uint32_t user)
{
    g_Calls.push_back(u"aux " + std::u16string(text ? text : u"(null)") + u" " + Num(percent) + u" " + Num(user));
    return 0;
}

void Heartbeat()
{
    g_Calls.push_back(u"heartbeat");
}

void AdapterMessage(const PString& caption, const PString& message)
{
    g_Calls.push_back(u"message " + std::u16string(caption.GetText()) + u"/" + message.GetText());
}

int32_t AdapterPrompt(const PString& caption, const PString& prompt, const PArrayString& choices)
{
    g_Calls.push_back(u"prompt " + std::u16string(caption.GetText()) + u"/" + prompt.GetText() + u"/" + Join(choices));
    return 2;
}

// The zero start values let the empty-table test see that an unset slot leaves the outputs alone.
struct Outputs {
    uint32_t kind = 0;
    int64_t integer = 0;
    double number = 0;
    PString text;
};

// Calls every wrapper once and collects the answers in slot order.
std::vector<int32_t> CallEverySlot(const ObdiiCallbacks& callbacks, Outputs& out)
{
    PArrayString choices;
    choices.Add(u"Device A");
    choices.Add(u"Device B");
    uint32_t frameKind = 2;
    const uint8_t bytes[] = {0x48, 0x6B, 0x10, 0x41, 0x0C};
    int32_t frame = -1;
    // Heartbeat and AdapterMessage return nothing, so ten calls give eight answers and the last
    // one belongs to AdapterPrompt.
    std::vector<int32_t> answers;
    answers.push_back(callbacks.AskUserChoice(u"Pick one", u"J2534", choices));
    answers.push_back(callbacks.ScanEvent(kObdiiScanEventFrameEnd, &frameKind));
    answers.push_back(callbacks.TerminalOutput(5, bytes));
    answers.push_back(callbacks.ValidationProgress(u"SAE.RPM", 12.5, 9));
    answers.push_back(callbacks.ScriptHostRequest(2, u"SAE.VSS", &frame, &out.kind, &out.integer, &out.number, &out.text));
    answers.push_back(callbacks.ConnectionStatus(7, 5));
    answers.push_back(callbacks.AuxInputRequest(nullptr, -1.0, 3));
    callbacks.Heartbeat();
    callbacks.AdapterMessage(u"Linq", u"Turn the key");
    answers.push_back(callbacks.AdapterPrompt(u"Linq", u"Choose", choices));
    return answers;
}

TEST(ObdiiCallbacksTest, EmptySlotsAnswerTheirDefaults)
{
    ObdiiCallbacks callbacks;
    for (uint32_t slot = 0; slot < kObdiiCallbackSlotCount; ++slot)
        EXPECT_EQ(callbacks.Get(slot), nullptr) << slot;

    g_Calls.clear();
    Outputs out;
    // The defaults differ by slot: -1 for the two that ask for a choice, 1 for validation
    // progress, connection status and aux input, 0 for the rest.
    EXPECT_EQ(CallEverySlot(callbacks, out), (std::vector<int32_t>{-1, 0, 0, 1, 0, 1, 1, -1}));
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(out.kind, 0u);
    EXPECT_TRUE(out.text.IsEmpty());
}

TEST(ObdiiCallbacksTest, SetSlotsAreCalledWithTheirArgumentsAndAnswer)
{
    ObdiiCallbacks callbacks;
    const std::pair<uint32_t, ObdiiCallbackFunction> slots[] = {
        {kObdiiCallbackAskUserChoice, Generic(AskUserChoice)},
        {kObdiiCallbackScanEvent, Generic(ScanEvent)},
        {kObdiiCallbackTerminalOutput, Generic(TerminalOutput)},
        {kObdiiCallbackValidationProgress, Generic(ValidationProgress)},
        {kObdiiCallbackScriptHostRequest, Generic(ScriptHostRequest)},
        {kObdiiCallbackConnectionStatus, Generic(ConnectionStatus)},
        {kObdiiCallbackAuxInputRequest, Generic(AuxInputRequest)},
        {kObdiiCallbackHeartbeat, Generic(Heartbeat)},
        {kObdiiCallbackAdapterMessage, Generic(AdapterMessage)},
        {kObdiiCallbackAdapterPrompt, Generic(AdapterPrompt)},
    };
    for (const auto& slot : slots) {
        EXPECT_EQ(callbacks.Set(slot.first, slot.second), kObdiiStatusSuccess);
        EXPECT_EQ(callbacks.Get(slot.first), slot.second);
    }

    g_Calls.clear();
    Outputs out;
    EXPECT_EQ(CallEverySlot(callbacks, out), (std::vector<int32_t>{1, 77, 5, 0, 1, 0, 0, 2}));
    const std::vector<std::u16string> expected = {
        u"ask Pick one/J2534/Device A|Device B",
        u"scan 2 2",
        u"terminal 5 12",
        u"validate SAE.RPM 12.5 9",
        u"host 2 SAE.VSS -1",
        u"status 7 5",
        u"aux (null) -1 3",
        u"heartbeat",
        u"message Linq/Turn the key",
        u"prompt Linq/Choose/Device A|Device B",
    };
    EXPECT_EQ(g_Calls, expected);
    EXPECT_EQ(out.kind, kObdiiHostValueText);
    EXPECT_EQ(out.integer, 1);
    EXPECT_EQ(out.number, 2.5);
    EXPECT_EQ(std::u16string(out.text.GetText()), u"answer");

    // Null empties a slot again.
    callbacks.Set(kObdiiCallbackConnectionStatus, nullptr);
    // The fake answered 0 for this slot, so the 1 can only be the default of an empty slot.
    EXPECT_EQ(callbacks.ConnectionStatus(7, 4), 1);
}

TEST(ObdiiCallbacksTest, UncalledSlotsKeepTheirPointerAndTheTableHasThirteen)
{
    ObdiiCallbacks callbacks;
    // CallEverySlot reaches none of these three. Together with the ten it does call they make up
    // slots 0 to 12, and Heartbeat would leave a line in g_Calls if a wrapper used one of them.
    for (uint32_t slot : {5u, 6u, 10u}) {
        EXPECT_EQ(callbacks.Set(slot, Generic(Heartbeat)), kObdiiStatusSuccess);
        EXPECT_EQ(callbacks.Get(slot), Generic(Heartbeat));
    }
    g_Calls.clear();
    Outputs out;
    CallEverySlot(callbacks, out);
    EXPECT_TRUE(g_Calls.empty());

    // 13 is the first index past the end. The largest uint32_t is tried as well, since it would
    // turn into -1 and slip under an upper bound if the index were compared as signed.
    EXPECT_EQ(callbacks.Set(13, Generic(Heartbeat)), kObdiiStatusIndexOutOfRange);
    EXPECT_EQ(callbacks.Get(13), nullptr);
    EXPECT_EQ(callbacks.Get(0xFFFFFFFF), nullptr);
}

}  // namespace

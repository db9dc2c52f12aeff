/*
 * Exercises the tasks that the worker and UI run loops handle, by posting a task by name with a
 * variant list and running the loop by hand. Worker tests check the calls recorded by the test
 * core and the replies that land in an inbox loop; UI tests check one shared log that the callback
 * slots and window hooks write to. Loops, controller and clocks are process-wide settings, so
 * fixtures install them before registering handlers. Most tests run both sides on the test thread;
 * a second thread appears where blocking or a running handler matters. The last group moves a fake
 * clock to check when the reconnect timer connects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/runlooptasks.h"
#include "coretesthelpers.h"
#include "logfile/logtesthelpers.h"

namespace {

using logtest::Num;

// Empties the list first, so one list can serve several messages in a row, and returns the same
// object so the call can sit inside a PostMessage or parse call.
PVariantList& Fill(PVariantList& list, const std::vector<PVariant>& values)
{
    list.RemoveAll();
    for (const PVariant& v : values)
        list.AppendCopy(v);
    return list;
}

// Signed counterpart of U. Handlers look at the variant's type as well as its value, so S(7) and
// U(7) are different layouts: the first is ignored where the second selects vehicle 7.
PVariant S(int value)
{
    return PVariant(value);
}

PVariant U(unsigned value)
{
    return PVariant(value);
}

// The separator goes in only once there is text, so {"a","b"} gives "a;b" and an empty vector
// gives "", which is what the tables expect for an ignored task.
std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : ";") + part;
    return out;
}

// Collects what the worker posts back to the UI, by task name.
struct UiInbox {
    PRunLoop loop;
    // Keyed by the label passed to Deliver, with one string per message. Reading a label that got
    // no message creates an empty entry, so a test can ask for it directly.
    std::map<std::string, std::vector<std::string>> received;

    UiInbox()
    {
        // One function serves the four names and finds its inbox through the user data. The loop
        // keeps this raw pointer, so an inbox must stay at its address once it is constructed.
        for (const PChar* name : {kUiTaskSelectVehicleFinished, kUiTaskReadTroubleCodeResults,
                                  kUiTaskClearTroubleCodesResult, kUiTaskReadinessMonitorsResults})
            loop.AddMessageHandler(name, u"", Record, reinterpret_cast<PRunLoopUserData>(this));
    }
    static void Record(PRunLoop*, PRunLoopUserData ud, PVariantList* args, PVariantList*)
    {
        UiInbox* inbox = reinterpret_cast<UiInbox*>(ud);
        std::string text;
        for (uint32_t i = 0; i < args->GetCount(); ++i) {
            const PVariant* v = args->GetVariant(i);
            text += i ? "," : "";
            // Strings go in as text and other types as decimal unsigned numbers, so U(0), U(2),
            // "P0101" becomes "0,2,P0101". An ECU address of 0x7E8 therefore shows as 2024.
            text += v->GetType() == PVARIANT_TYPE_STRING ? Utf8(v->GetString()) : std::to_string(v->GetUint64());
        }
        // One entry per message, so the vector's size tells how many replies arrived under the
        // label.
        inbox->received[inbox->current].push_back(text);
    }
    std::string current;
    void Deliver(const std::string& label)
    {
        // The label has to be in place before the loop runs, because Record is called from inside
        // RunPending and files the text under it.
        current = label;
        loop.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    }
};

// Both loops are plain members run from the test thread, so a task, its core calls and its reply
// happen in a fixed order without waiting. The worker's replies stay queued in the inbox loop
// until Deliver is called.
class WorkerTasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.GetSettings().CreateDocument(u"global_config_settings");
        // RegisterWorkerTaskHandlers takes no loop argument, so the worker loop has to be set
        // before it is called.
        SetWorkerRunLoop(&worker);
        SetUiRunLoop(&inbox.loop);
        RegisterWorkerTaskHandlers();
    }
    void Run(const PChar* task, const std::vector<PVariant>& values)
    {
        PVariantList args;
        // The post itself must succeed even for a wrong layout. That way an empty call list means
        // the handler turned the arguments down, not that the message never got into the queue.
        EXPECT_TRUE(worker.PostMessage(task, Fill(args, values)));
        worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    }

    TestController controller;
    // Holds the controller's address, so it is declared after the controller and is destroyed
    // before it.
    PublishedController published{&controller};
    PRunLoop worker;
    UiInbox inbox;
};

// Every worker task with its list reaches its operation; any other layout
// is ignored and reaches nothing.
TEST_F(WorkerTasks, EachTaskReachesItsOperationOnlyWithItsLayout)
{
    struct Case {
        const PChar* task;
        std::vector<PVariant> args;
        // Expected core calls joined with ";". An empty string means no recorded call, which
        // covers refused lists and also kWorkerTaskGetYearMakeModelList, whose row expects none.
        const char* calls;
    };
    // Rows pair a good list with near misses: one element short, one too many, or the right value
    // in the wrong type, such as U(0) where a bool belongs. Vehicle keys travel as unsigned and
    // end up signed, so 0xFFFFFFFF arrives as -1. For kWorkerTaskPushNewFrame the bool picks the
    // call: true with 3 is a frame start, false with 4 a frame end.
    const Case cases[] = {
        {kWorkerTaskOpenObdiiConnection, {PVariant(u"OBDII_GENERIC"), PVariant(false), PVariant(true)},
         "OpenObdiiConnection(OBDII_GENERIC,0,1)"},
        {kWorkerTaskOpenObdiiConnection, {PVariant(u"OBDII_GENERIC"), PVariant(false)}, ""},
        {kWorkerTaskOpenObdiiConnection, {PVariant(u"OBDII_GENERIC"), U(0), PVariant(true)}, ""},
        {kWorkerTaskCloseObdiiConnection, {}, "CloseObdiiConnection"},
        {kWorkerTaskCloseObdiiConnection, {U(1)}, ""},
        {kWorkerTaskSelectVehicle, {U(7)}, "SelectVehicle(7)"},
        {kWorkerTaskSelectVehicle, {U(0xFFFFFFFFu)}, "SelectVehicle(-1)"},
        {kWorkerTaskSelectVehicle, {S(7)}, ""},
        {kWorkerTaskSelectVehicle, {PVariant(u"7")}, ""},
        {kWorkerTaskSelectVehicle, {U(7), U(8)}, ""},
        {kWorkerTaskReadTroubleCodes, {}, "ReadStoredCodes;ReadPendingCodes;ReadPermanentCodes"},
        {kWorkerTaskReadTroubleCodes, {U(0)}, ""},
        {kWorkerTaskClearTroubleCodes, {}, "ClearTroubleCodes"},
        {kWorkerTaskGetReadinessMonitors, {}, "ReadMonitorStatus"},
        {kWorkerTaskGetYearMakeModelList, {}, ""},
        {kWorkerTaskLoadPidSet, {}, "LoadPidSet"},
        {kWorkerTaskValidatePids, {}, "ValidatePids"},
        {kWorkerTaskSavePidStateDataForCurrentVehicle, {}, "SavePidStateDataForCurrentVehicle"},
        {kWorkerTaskClearPidStateData, {}, "ClearPidStateData(0)"},
        {kWorkerTaskClearPidStateDataValues, {PVariant(u"Trip"), PVariant(u"CALC.TRIP")},
         "ClearPidStateDataValues(Trip,CALC.TRIP)"},
        {kWorkerTaskClearPidStateDataValues, {PVariant(u"Trip")}, ""},
        {kWorkerTaskSetPidStateDataValue, {PVariant(u"Trip"), PVariant(u"12")}, "SetPidStateDataValue(Trip,12)"},
        {kWorkerTaskSetPidStateDataValue, {PVariant(u"Trip"), U(12)}, ""},
        {kWorkerTaskLoggingSetState, {U(2)}, "LoggingSetState(2)"},
        {kWorkerTaskLoggingSetState, {S(2)}, ""},
        {kWorkerTaskRestartDataLogging, {PVariant(true)}, "RestartScanning(1)"},
        {kWorkerTaskRestartDataLogging, {U(1)}, ""},
        {kWorkerTaskPushPidValue,
         {PVariant(u"SAE.RPM"), PVariant(u"RPM"), U(1), PVariant(800.5), PVariant(800.5), PVariant(u"800"),
          PVariant(u"800"), U(40)},
         "StorePidValue(SAE.RPM,RPM,1,800.500000,800.500000,800,800,40)"},
        {kWorkerTaskPushPidValue,
         {PVariant(u"SAE.RPM"), PVariant(u"RPM"), U(1), PVariant(800.5), PVariant(800.5), PVariant(u"800"),
          PVariant(u"800")},
         ""},
        {kWorkerTaskPushNewFrame, {PVariant(true), U(3)}, "OnScanFrameStart(3)"},
        {kWorkerTaskPushNewFrame, {PVariant(false), U(4)}, "OnScanFrameEnd(4)"},
        {kWorkerTaskPushNewFrame, {U(1), U(4)}, ""},
    };
    for (const Case& c : cases) {
        // The recorder accumulates, so without this a row would also see the calls of the rows
        // before it.
        controller.core.ClearCalls();
        Run(c.task, c.args);
        EXPECT_EQ(Join(controller.core.Calls()), c.calls) << Utf8(c.task) << " with " << c.args.size() << " args";
    }
}

TEST_F(WorkerTasks, ResultsGoBackToTheUi)
{
    // Starts from a key other than the one posted, so a reply of "9" can't be the old selection
    // reported back.
    controller.core.selectedKey = 3;
    Run(kWorkerTaskSelectVehicle, {U(9)});
    inbox.Deliver("select");
    // A failure code is passed on as it is, so the UI sees the same 107 that the core returned.
    controller.core.clearResult = 107;
    Run(kWorkerTaskClearTroubleCodes, {});
    inbox.Deliver("clear");
    // A successful read replies with the result 0 followed by twelve values, thirteen elements in
    // all. The failed read further down replies with the result alone, so the receiver has to look
    // at the first element before reading on.
    Run(kWorkerTaskGetReadinessMonitors, {});
    inbox.Deliver("monitors ok");
    controller.core.monitorResult = 107;
    Run(kWorkerTaskGetReadinessMonitors, {});
    inbox.Deliver("monitors failed");
    Run(kWorkerTaskSelectVehicle, {S(9)});  // ignored: no finish either
    inbox.Deliver("ignored");

    EXPECT_EQ(inbox.received["select"], std::vector<std::string>{"9"});  // the key the core now has
    EXPECT_EQ(inbox.received["clear"], std::vector<std::string>{"107"});
    EXPECT_EQ(inbox.received["monitors ok"], std::vector<std::string>{"0,1,2,3,1,2,3,1,2,3,1,2,3"});
    EXPECT_EQ(inbox.received["monitors failed"], std::vector<std::string>{"107"});
    EXPECT_TRUE(inbox.received["ignored"].empty());
}

// The list here is the valid one from the table above, so it is the connected state and not the
// layout that stops the call.
TEST_F(WorkerTasks, ConnectDoesNothingWhileConnected)
{
    controller.core.SetConnected(true);
    Run(kWorkerTaskOpenObdiiConnection, {PVariant(u"OBDII_GENERIC"), PVariant(false), PVariant(true)});
    EXPECT_TRUE(controller.core.Calls().empty());
}

// Three sections with 2, 0 and 1 codes: 2 + 6 + 2 + 2 + 3 elements, and the
// UI side reads the same sections back.
TEST_F(WorkerTasks, TroubleCodeResultLayout)
{
    // Each entry is a result and its codes. Index order matches the order of reads and of sections
    // in the reply: stored, pending, permanent. The third has a nonzero result together with a
    // code, to show that codes are sent whatever the result is.
    controller.core.reads[0] = {0, {"P0101", "P0300"}};
    controller.core.reads[1] = {0, {}};
    controller.core.reads[2] = {18, {"U0100"}};
    Run(kWorkerTaskReadTroubleCodes, {});
    inbox.Deliver("codes");
    ASSERT_EQ(inbox.received["codes"].size(), 1u);
    // Each section is a result, a count, then code, text and ECU for each code. The first
    // therefore takes 2 + 2 * 3 = 8 elements, the empty one 2 and the last 2 + 3 = 5, which makes
    // 15.
    EXPECT_EQ(inbox.received["codes"][0],
              "0,2,P0101,P0101 text,2024,P0300,P0300 text,2025,0,0,18,1,U0100,U0100 text,2024");

    // The three arrays run in parallel: index i of each describes the same code, so they need
    // equal lengths.
    PVariantList list;
    PArrayString codes, descriptions;
    PArrayUint32 ecus;
    codes.Add(u"P0101");
    descriptions.Add(u"Mass air flow");
    ecus.Add(0x7E8);
    AppendTroubleCodeSection(list, 0, codes, descriptions, ecus);
    AppendTroubleCodeSection(list, 0, PArrayString(), PArrayString(), PArrayUint32());
    AppendTroubleCodeSection(list, 18, PArrayString(), PArrayString(), PArrayUint32());
    EXPECT_EQ(list.GetCount(), 2u + 3u + 2u + 2u);
    TroubleCodeResults sections[3];
    ASSERT_TRUE(ParseTroubleCodeResults(list, sections));
    EXPECT_EQ(Utf8(sections[0].descriptions.GetAt(0)), "Mass air flow");
    EXPECT_EQ(*sections[0].ecuAddresses.GetAt(0), 0x7E8u);
    EXPECT_EQ(sections[1].codes.GetCount(), 0u);
    // A section without codes still carries its result, so a failed read stays distinct from a
    // read that found nothing.
    EXPECT_EQ(sections[2].result, 18u);
}

// A list of another shape is refused, and what it cannot say shows as failed
// reads: the bad section and the ones after it; the good ones before stay.
TEST(TroubleCodeResults, OtherLayoutsAreRefused)
{
    struct Case {
        std::vector<PVariant> list;
        // Index of the first section that can't be read. Sections before it keep their own result,
        // 0 in these rows; from it onwards they show kTroubleCodeSectionMalformed.
        int firstFailed;
    };
    // In the last row section 0 is fine, and section 1 announces one code whose ECU is text. Its
    // result 5 is replaced by the malformed mark, and section 2 is marked as well although its two
    // zeros are in order. With one element too many, the fault falls on the last section, because
    // that one has to end exactly where the list ends.
    const Case bad[] = {
        {{}, 0},                                                              // nothing
        {{U(0), U(0), U(0), U(0)}, 2},                                        // two sections only
        {{U(0), U(0), U(0), U(0), U(0), U(0), U(0)}, 2},                      // one element too many
        {{U(0), U(1), U(0), U(0), U(0), U(0)}, 0},                            // a count beyond the list
        {{U(0), U(0xFFFFFFFFu), U(0), U(0), U(0), U(0)}, 0},                  // a count that would wrap
        {{S(0), U(0), U(0), U(0), U(0), U(0)}, 0},                            // a signed result
        {{U(0), U(0), U(5), U(1), PVariant(u"P0101"), PVariant(u"x"), PVariant(u"7E8"), U(0), U(0)}, 1},  // text ECU
    };
    for (size_t i = 0; i < sizeof(bad) / sizeof(bad[0]); ++i) {
        PVariantList list;
        TroubleCodeResults sections[3];
        // Left-over content shows that parsing also empties the output when it refuses a list; the
        // count check below would otherwise find this entry.
        sections[0].codes.Add(u"stale");
        EXPECT_FALSE(ParseTroubleCodeResults(Fill(list, bad[i].list), sections)) << "case " << i;
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(sections[s].result, s < bad[i].firstFailed ? 0u : uint32_t(kTroubleCodeSectionMalformed))
                << "case " << i << " section " << s;
            EXPECT_EQ(sections[s].codes.GetCount(), 0u) << "case " << i << " section " << s;
        }
    }
}

TEST_F(WorkerTasks, IdleHandlerStepsTheStackThenPlayback)
{
    // Selecting just the idle source keeps queued messages and timers out of the pass, so each
    // counter reflects one run of the idle handler.
    worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE);
    EXPECT_EQ(controller.core.workerSteps.load(), 1);
    EXPECT_EQ(controller.core.playbackSteps.load(), 1);
}

// The worker goes straight on when the scan's next request is ready, polls
// while it has anything to poll, and otherwise rests until a task comes.
TEST_F(WorkerTasks, IdleHandlerRestsOnlyWithNothingToPoll)
{
    // Both clocks stand still, so the time to next work is exactly the rest the handler asked for.
    // With real clocks the milliseconds spent in between could make it smaller.
    worker.SetClock([] { return uint64_t(50000); }, [] { return uint64_t(50000); });
    // A ready step wins over everything and gives 0. With duties but no ready step the rest is the
    // loop's own wait timeout, and with neither it is kWorkerRestMs.
    const struct {
        bool ready, duties;
        uint32_t sleepMs;
    } cases[] = {
        {true, true, 0},
        {false, true, worker.GetWaitTimeout()},
        {false, false, kWorkerRestMs},
    };
    for (const auto& c : cases) {
        controller.core.stepReady = c.ready;
        controller.core.workerDuties = c.duties;
        worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE);
        EXPECT_EQ(worker.GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE), c.sleepMs)
            << c.ready << c.duties;
    }
    PVariantList args;
    // The message is only posted, not run: its presence in the queue is enough to bring the idle
    // time down from kWorkerRestMs to 0.
    ASSERT_TRUE(worker.PostMessage(kWorkerTaskLoadObdiiDatabases, args));  // a task ends the rest
    EXPECT_EQ(worker.GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE), 0u);
}

// ---------------------------------------------------------------------------

std::vector<std::string> g_SlotLog;

void SlotRefreshDataLogging()
{
    g_SlotLog.push_back("grid");
}

void SlotPidDataReceived(const PString& id)
{
    g_SlotLog.push_back("slot8(" + Utf8(id) + ")");
}

// Picks the last choice, so two choices answer 1 and one choice answers 0. With no choices it
// would return -1, the same as "no answer", so tests look at the log to tell whether the slot was
// called.
int32_t SlotAskUser(const PString& title, const PString&, const PArrayString& choices)
{
    g_SlotLog.push_back("ask(" + Utf8(title) + "," + std::to_string(choices.GetCount()) + ")");
    // The cast comes before the subtraction because the count is unsigned; taking 1 from an
    // unsigned 0 would wrap.
    return static_cast<int32_t>(choices.GetCount()) - 1;
}

// The UI loop is the test thread's own current loop, not a member as in WorkerTasks. Calls made
// from the test thread therefore count as being on the UI thread, which the choice tests depend
// on.
class UiTasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_SlotLog.clear();
        // The loop belongs to the thread and not to the fixture, so TearDown removes it; otherwise
        // handlers and clocks set here would carry over to the next test.
        ui = PRunLoopGetCurrent(true);
        SetUiRunLoop(ui);
        RegisterUiTaskHandlers();
        // Slots and window hooks append to the same log, so expectations such as "frame;grid"
        // check the order between the two kinds as well.
        controller.SetUiCallback(UI_CALLBACK_REFRESH_DATA_LOGGING, UiCallback(&SlotRefreshDataLogging));
        controller.SetUiCallback(UI_CALLBACK_PID_DATA_RECEIVED, UiCallback(&SlotPidDataReceived));
        controller.SetUiCallback(UI_CALLBACK_ASK_USER_FOR_CHOICE, UiCallback(&SlotAskUser));
        AppWindowHooks& hooks = controller.GetWindowHooks();
        hooks.AppendConsoleText = [](const PString& line, uint32_t kind) {
            g_SlotLog.push_back("console(" + std::to_string(kind) + "," + Utf8(line) + ")");
        };
        hooks.SetBusyCursor = [](bool busy) { g_SlotLog.push_back(busy ? "busy" : "idle"); };
        hooks.ShowUserAlert = [](const PString& title, const PString& message, uint32_t kind) {
            g_SlotLog.push_back("alert(" + Utf8(title) + "," + Utf8(message) + "," + std::to_string(kind) + ")");
        };
        // Receives a pointer to the three sections. The logged text mixes two code counts with the
        // third section's result, so "codes(2,0,49)" means two codes, none, and result 49.
        hooks.ShowTroubleCodeResults = [](const TroubleCodeResults* s) {
            g_SlotLog.push_back("codes(" + std::to_string(s[0].codes.GetCount()) + "," +
                                std::to_string(s[1].codes.GetCount()) + "," + std::to_string(s[2].result) + ")");
        };
        hooks.ShowClearCodesResult = [](uint32_t r) { g_SlotLog.push_back("clear(" + std::to_string(r) + ")"); };
        hooks.CountNewFrame = [] { g_SlotLog.push_back("frame"); };
        hooks.CountPidReceived = [] { g_SlotLog.push_back("pid"); };
        hooks.RefreshDashboardPanel = [] { g_SlotLog.push_back("refresh"); };
    }
    void TearDown() override { PRunLoopRemoveCurrent(); }
    // Returns what one task did, as joined log entries. The log is cleared first, so effects of
    // SetUp or an earlier row don't leak in.
    std::string Run(const PChar* task, const std::vector<PVariant>& values)
    {
        g_SlotLog.clear();
        PVariantList args;
        EXPECT_TRUE(ui->PostMessage(task, Fill(args, values))) << Utf8(task);
        ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
        // Taking the counter and zeroing it in one step keeps a preparation from showing up in the
        // next row. The entry is added after the loop has run, so its place at the end says
        // nothing about order.
        if (controller.preparedRuns.exchange(0))
            g_SlotLog.push_back("prepared");
        return Join(g_SlotLog);
    }

    TestController controller;
    PublishedController published{&controller};
    PRunLoop* ui = nullptr;
};

TEST_F(UiTasks, EachTaskReachesItsWindowOrOperationOnlyWithItsLayout)
{
    PVariantList codes;
    PArrayString two;
    two.Add(u"P0101");
    two.Add(u"P0300");
    PArrayUint32 ecus;
    ecus.Add(0x7E8);
    ecus.Add(0x7E8);
    // Two codes, none, and a failed read make 2 + 6 + 2 + 2 = 12 elements. The same array serves
    // as codes and descriptions, since only the counts are logged.
    AppendTroubleCodeSection(codes, 0, two, two, ecus);
    AppendTroubleCodeSection(codes, 0, PArrayString(), PArrayString(), PArrayUint32());
    AppendTroubleCodeSection(codes, 49, PArrayString(), PArrayString(), PArrayUint32());
    std::vector<PVariant> codeArgs;
    for (uint32_t i = 0; i < codes.GetCount(); ++i)
        codeArgs.push_back(*codes.GetVariant(i));
    // Drops the third section's count and leaves its result 49 alone. The window is still shown:
    // the first two sections survive, and the third reports 10, the malformed mark, instead of 49.
    std::vector<PVariant> shortCodeArgs(codeArgs.begin(), codeArgs.end() - 1);

    struct Case {
        const PChar* task;
        std::vector<PVariant> args;
        // Expected log after the task. Empty means nothing was logged, either because the list was
        // refused or because the task has no effect on these slots and hooks.
        const char* effect;
    };
    // The console kinds 0, 1 and 2 follow the info, debug and trace tasks. Received parameter ids
    // are checked as a whole before any is used: with "SAE.RPM" followed by U(1), even the valid
    // first id is not reported. For a good list the slot gets each id first, and the panel's
    // counts follow.
    const Case cases[] = {
        {kUiTaskLogInfoString, {PVariant(u"[10:00:00.000] hello")}, "console(0,[10:00:00.000] hello)"},
        {kUiTaskLogDebugString, {PVariant(u"d")}, "console(1,d)"},
        {kUiTaskLogTraceString, {PVariant(u"t")}, "console(2,t)"},
        {kUiTaskLogInfoString, {PVariant(u"a"), PVariant(u"b")}, ""},
        {kUiTaskLogInfoString, {U(1)}, ""},
        {kUiTaskUpdateStatusText, {}, "idle"},
        {kUiTaskUpdateStatusText, {U(1)}, ""},
        {kUiTaskShowUserAlertMessage, {PVariant(u"Error"), PVariant(u"Boom"), U(3)}, "alert(Error,Boom,3)"},
        {kUiTaskShowUserAlertMessage, {PVariant(u"Error"), PVariant(u"Boom"), S(3)}, ""},
        {kUiTaskShowUserAlertMessage, {PVariant(u"Error"), PVariant(u"Boom")}, ""},
        {kUiTaskReadTroubleCodeResults, codeArgs, "codes(2,0,49)"},
        {kUiTaskReadTroubleCodeResults, shortCodeArgs, "codes(2,0,10)"},
        {kUiTaskClearTroubleCodesResult, {U(0)}, "clear(0)"},
        {kUiTaskClearTroubleCodesResult, {}, ""},
        {kUiTaskReadinessMonitorsResults, {U(0)}, ""},
        {kUiTaskSelectVehicleFinished, {U(3)}, ""},
        {kUiTaskNewDataLoggingFrame, {}, "frame;grid"},
        {kUiTaskNewDataLoggingFrame, {U(1)}, ""},
        {kUiTaskUpdateCurrentViewWithNewDataFrame, {}, "grid"},
        {kUiTaskPrepareViewsForNewLogRun, {}, "prepared"},
        {kUiTaskPidDataReceived, {PVariant(u"SAE.RPM")}, "slot8(SAE.RPM);pid"},
        {kUiTaskPidDataReceived, {PVariant(u"SAE.RPM"), PVariant(u"SAE.VSS")}, "slot8(SAE.RPM);slot8(SAE.VSS);pid;pid"},
        {kUiTaskPidDataReceived, {PVariant(u"SAE.RPM"), U(1)}, ""},
        {kUiTaskPidDataReceived, {}, ""},
        {kUiTaskConnectionOpened, {}, ""},
        {kUiTaskConnectionClosed, {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.task, c.args), c.effect) << Utf8(c.task) << " with " << c.args.size() << " args";
    // Only the well-formed log lines reached the log text.
    EXPECT_EQ(Utf8(controller.GetLogText()), "[10:00:00.000] hello\nd\nt\n");
}

TEST_F(UiTasks, StatusUpdateFollowsTheCoreStack)
{
    controller.core.PushStatusText(u"Reading Trouble Codes...");  // posts the update itself
    ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    // Searches the log rather than comparing it whole, so other entries logged in the same pass
    // don't matter.
    EXPECT_NE(std::find(g_SlotLog.begin(), g_SlotLog.end(), "busy"), g_SlotLog.end());
    g_SlotLog.clear();
    // Differs from the pushed text in letter case, yet still takes it off the stack: the status is
    // back to "Ready" below.
    controller.core.PopStatusText(u"reading trouble codes...");
    ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    EXPECT_NE(std::find(g_SlotLog.begin(), g_SlotLog.end(), "idle"), g_SlotLog.end());
    EXPECT_EQ(Utf8(controller.core.GetStatusText()), "Ready");
}

TEST_F(UiTasks, IdleHandlerRefreshesThePanelOnlyWhenARedrawIsNeeded)
{
    g_SlotLog.clear();
    ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE);
    EXPECT_EQ(controller.idlePasses.load(), 1);
    // The pass ran, as the counter shows, but without a redraw request the panel is left alone.
    EXPECT_TRUE(g_SlotLog.empty());
    controller.redraw = true;
    ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE);
    EXPECT_EQ(controller.idlePasses.load(), 2);
    EXPECT_EQ(Join(g_SlotLog), "refresh");
}

// The idle work runs again within a frame while the picture moves (a
// repaint asked for, dashboards shown, the demo's values), and rests longer
// on a still main menu; a task brings it back at once.
TEST_F(UiTasks, IdleHandlerRestsAFrameWhileThePictureMoves)
{
    // A clock that stands still makes the remaining time equal to the rest just requested, so it
    // can be compared with the constants exactly.
    ui->SetClock([] { return uint64_t(70000); }, [] { return uint64_t(70000); });
    controller.GetSettings().CreateDocument(u"global_config_settings");  // holds the demo switch
    // One reason for movement is enough for the short rest, so the middle rows switch on redraw,
    // dashboards and demo one at a time. The first and last rows have none of them and expect the
    // long rest.
    const struct {
        bool redraw;
        uint32_t view;
        bool demo;
        uint32_t restMs;
    } cases[] = {
        {false, APP_VIEW_MAIN_MENU, false, AppController::kIdleRestMs},
        {true, APP_VIEW_MAIN_MENU, false, AppController::kIdleFrameMs},
        {false, APP_VIEW_DASHBOARDS, false, AppController::kIdleFrameMs},
        {false, APP_VIEW_MAIN_MENU, true, AppController::kIdleFrameMs},
        {false, APP_VIEW_SETTINGS, false, AppController::kIdleRestMs},  // last: leaving it saves files
    };
    for (const auto& c : cases) {
        controller.redraw = c.redraw;
        controller.SetView(c.view);
        controller.GetSettings().SetEnableDemoMode(c.demo);
        ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE);
        EXPECT_EQ(ui->GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE), c.restMs)
            << c.redraw << " view " << c.view << " demo " << c.demo;
    }
    PVariantList args;
    ASSERT_TRUE(ui->PostMessage(kUiTaskUpdateStatusText, args));
    EXPECT_EQ(ui->GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE), 0u);
    // Runs the task just posted, so it doesn't stay queued past the end of the test.
    ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
    ui->SetClock(PRunLoopClockMs, PTimeGetUtcMs);
}

// The idle pass first takes what the scan brought: the panel's counters see
// each value and frame end in order (a frame end restarts the count of
// values), slot 8 each parameter once, the views the frame once. While
// values flow the pass comes again within a frame, also on a still view.
TEST_F(UiTasks, IdlePassTakesTheScansValuesAndLooksAgainWithinAFrameWhileTheyFlow)
{
    // Static so that the capture-less clock lambda below can read it while the test moves the
    // time.
    static std::atomic<uint64_t> now{90000};
    ui->SetClock([] { return uint64_t(70000); }, [] { return uint64_t(70000); });
    // The core gets a clock of its own. Moving it ages the arrived values, while the loop's clock
    // stays put and the measured rests stay exact.
    controller.core.SetClocks(nullptr, [] { return now.load(); });
    controller.GetSettings().CreateDocument(u"global_config_settings");
    controller.SetView(APP_VIEW_MAIN_MENU);
    auto rest = [this] { return ui->GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE); };
    ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE);
    EXPECT_EQ(rest(), AppController::kIdleRestMs);

    AppCore& core = controller.core;
    // The qualified calls run AppCore's own functions directly instead of an override in the test
    // core, so the values really enter the core's store.
    core.AppCore::StorePidValue(Num(u"SAE.RPM", 800, 800));
    core.AppCore::StorePidValue(Num(u"SAE.VSS", 10, 16));
    core.AppCore::OnScanFrameEnd(0);
    core.AppCore::StorePidValue(Num(u"SAE.RPM", 900, 900));
    g_SlotLog.clear();
    ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE);
    // SAE.RPM arrived twice but reaches slot 8 once. The counters see the arrivals as they came:
    // two values, the frame end, then one more value. The grid is refreshed once, at the end.
    EXPECT_EQ(Join(g_SlotLog), "slot8(SAE.RPM);slot8(SAE.VSS);pid;pid;frame;pid;grid");
    EXPECT_EQ(rest(), AppController::kIdleFrameMs);

    g_SlotLog.clear();
    // One millisecond short of kFlowMs since the values came, they still count as flowing: nothing
    // new is logged, yet the rest stays short. The next millisecond reaches the limit exactly and
    // ends it.
    now += LiveValueArrivals::kFlowMs - 1;
    ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE);
    EXPECT_EQ(Join(g_SlotLog), "");
    EXPECT_EQ(rest(), AppController::kIdleFrameMs);
    now += 1;  // quiet for a frame: the view rests again
    ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_IDLE);
    EXPECT_EQ(rest(), AppController::kIdleRestMs);
    ui->SetClock(PRunLoopClockMs, PTimeGetUtcMs);
}

// A sent choice: answered on the UI thread through slot 2; -1 whenever no
// answer can come back.
TEST_F(UiTasks, SentChoiceAnswersOrGivesMinusOne)
{
    PArrayString choices;
    choices.Add(u"OK");
    choices.Add(u"Help");
    // On the UI thread itself the slot is called directly, and never for no
    // choices at all.
    EXPECT_EQ(controller.AskUserForChoice(u"Q", u"M", choices), 1);
    EXPECT_EQ(controller.AskUserForChoice(u"Q", u"M", PArrayString()), -1);
    // A single entry proves that the empty list never got to the slot; the -1 alone would not,
    // since SlotAskUser would have returned -1 too.
    EXPECT_EQ(Join(g_SlotLog), "ask(Q,2)");

    // Asks from a second thread while this one plays the UI. The asking thread blocks until the UI
    // loop handles its request, so this thread must keep running the loop; joining straight away
    // would leave both waiting for each other.
    auto ask = [&](const PArrayString& list) {
        std::promise<int32_t> answer;
        auto result = answer.get_future();
        std::thread worker([&] { answer.set_value(controller.AskUserForChoice(u"Title", u"Message", list)); });
        // Serve the UI loop until the worker has its answer.
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
        worker.join();
        return result.get();
    };
    g_SlotLog.clear();
    EXPECT_EQ(ask(choices), 1);
    EXPECT_EQ(Join(g_SlotLog), "ask(Title,2)");
    // Empty reply: the handler ignores a request without choices.
    EXPECT_EQ(ask(PArrayString()), -1);

    // Failed send: a UI loop without the handler.
    PRunLoop bare;
    SetUiRunLoop(&bare);
    // A separate thread is forced because on the UI thread the slot would be called directly.
    // Nothing runs a loop during get(), so this returns only if the send gives up by itself.
    EXPECT_EQ(std::async(std::launch::async, [&] { return controller.AskUserForChoice(u"T", u"M", choices); }).get(),
              -1);
    // No UI loop at all.
    SetUiRunLoop(nullptr);
    EXPECT_EQ(std::async(std::launch::async, [&] { return controller.AskUserForChoice(u"T", u"M", choices); }).get(),
              -1);
    // Puts the fixture's loop back, as the global must not go on pointing at the local one.
    SetUiRunLoop(ui);
}

TEST_F(UiTasks, SentChoiceWithAMistypedChoiceIsIgnored)
{
    PVariantList list, reply;
    // The list is title, message, then the choices, which must all be strings. The number in
    // fourth place spoils the whole request: the send still succeeds, because a handler took it,
    // but the reply stays empty.
    Fill(list, {PVariant(u"T"), PVariant(u"M"), PVariant(u"OK"), U(2)});
    EXPECT_TRUE(ui->SendMessage(kUiTaskAskUserForChoice, list, &reply));  // on its own thread: runs at once
    EXPECT_EQ(reply.GetCount(), 0u);
    Fill(list, {PVariant(u"T"), PVariant(u"M"), PVariant(u"OK")});
    EXPECT_TRUE(ui->SendMessage(kUiTaskAskUserForChoice, list, &reply));
    ASSERT_EQ(reply.GetCount(), 1u);
    // The answer travels as a signed 64-bit value, which leaves room for -1. One choice gives
    // index 0 here.
    EXPECT_EQ(reply.GetVariant(0)->GetType(), PVARIANT_TYPE_INT64);
    EXPECT_EQ(reply.GetVariant(0)->GetInt64(), 0);
}

// ---------------------------------------------------------------------------

TEST_F(WorkerTasks, GuardPostsNothingWhileATaskOfTheNameIsQueuedOrRunning)
{
    PVariantList none;
    // The guard goes by loop and task name: a second post of the same name is refused while the
    // first waits, another name passes, and a null loop gives false.
    EXPECT_TRUE(PostRunLoopTaskUnlessPending(&worker, kWorkerTaskLoadPidSet, none));
    EXPECT_FALSE(PostRunLoopTaskUnlessPending(&worker, kWorkerTaskLoadPidSet, none));  // queued
    EXPECT_TRUE(PostRunLoopTaskUnlessPending(&worker, kWorkerTaskValidatePids, none));  // another name
    EXPECT_FALSE(PostRunLoopTaskUnlessPending(nullptr, kWorkerTaskLoadPidSet, none));

    // Running: the poster on another thread sees the handler at work.
    controller.core.HoldNext("LoadPidSet");
    std::thread runner([&] { worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE); });
    // Without this wait the check could run while the task is still queued, and would only repeat
    // the earlier case. Once the handler is held, the refusal comes from the running state.
    controller.core.WaitUntilHolding();
    EXPECT_FALSE(PostRunLoopTaskUnlessPending(&worker, kWorkerTaskLoadPidSet, none));
    // Has to come before the join, since the runner can't return while its handler is held.
    controller.core.Release();
    runner.join();
    EXPECT_EQ(controller.core.Count("LoadPidSet"), 1u);
    EXPECT_EQ(controller.core.Count("ValidatePids"), 1u);
}

// The same command connects or closes depending on the state. Two connects before the worker runs
// collapse into one call, while two closes are both queued and both run.
TEST_F(WorkerTasks, ConnectCommandIsGuardedAndCloseIsNot)
{
    controller.HandleCommand(APP_COMMAND_CONNECT);
    controller.HandleCommand(APP_COMMAND_CONNECT);
    worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    EXPECT_EQ(Join(controller.core.Calls()), "OpenObdiiConnection(OBDII_GENERIC,0,1)");
    controller.core.ClearCalls();
    controller.core.SetConnected(true);
    controller.HandleCommand(APP_COMMAND_CONNECT);
    controller.HandleCommand(APP_COMMAND_CONNECT);
    worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    EXPECT_EQ(Join(controller.core.Calls()), "CloseObdiiConnection;CloseObdiiConnection");
}

// ... and then stores the recordings a power cut or a full disk left behind.
// The worker also hands free memory back for as long as it runs.
TEST_F(WorkerTasks, PostInitSelectsTheLastVehicleThenArmsTheReconnectTimer)
{
    controller.GetSettings().SetLastSelectedVehicleKey(12);
    controller.PostInit();
    worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    EXPECT_EQ(Join(controller.core.Calls()), "SelectVehicle(12);StoreRecordingsLeftBehind");
    // Looks the timers up by name without running them, since the pass above handles messages
    // only.
    EXPECT_TRUE(worker.HasSource(kWorkerTimerAutoReconnect));
    EXPECT_TRUE(worker.HasSource(kWorkerTimerReleaseFreeMemory));
}

// ---------------------------------------------------------------------------

std::atomic<uint64_t> g_Now{0};
// A plain function without state of its own, so it can be used both as the loop's clocks and as
// the tasks' clock; the time lives in g_Now.
uint64_t FakeNow()
{
    return g_Now.load();
}

// The auto-reconnect timer on a worker loop whose clocks the test moves in
// the timer's own 10 s steps.
class AutoReconnect : public WorkerTasks {
protected:
    static constexpr uint64_t kStart = 1700000000000ull;  // a multiple of the timer interval

    void SetUp() override
    {
        WorkerTasks::SetUp();
        g_Now = kStart;
        // The loop's clocks and the tasks' clock read the same value, so the moment a timer is due
        // and the age of a disconnect move together.
        worker.SetClock(FakeNow, FakeNow);
        SetRunLoopTaskClock(FakeNow);
    }
    // The task clock is global and would otherwise stay on the fake time in later tests.
    void TearDown() override { SetRunLoopTaskClock(nullptr); }
    // Interval and command line are set before the post-init task runs, because that task arms the
    // timer. With an argument count of 1 the parser is given the program name alone, so the switch
    // in the array goes unseen.
    void Arm(uint32_t interval, bool autoconnectSwitch)
    {
        controller.GetSettings().SetAutoReconnect(interval);
        const char* argv[] = {"drivalto", "-autoconnect"};
        controller.GetCommandLine().Parse(autoconnectSwitch ? 2 : 1, argv, nullptr);
        Run(kWorkerTaskRunPostInitTasks, {});
        controller.core.ClearCalls();  // what post-init does besides arming
    }
    // One timer run at the current time, then the tasks it posted. Returns
    // whether it connected.
    bool Tick(bool deliver = true)
    {
        // Counting before and after tells whether this run connected, whatever earlier runs did.
        // The timer only posts the connect task, so with deliver false the result is false even if
        // one was posted.
        size_t before = controller.core.Count("OpenObdiiConnection");
        worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_TIMER);
        if (deliver)
            worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
        return controller.core.Count("OpenObdiiConnection") > before;
    }
    void Advance(uint64_t ms) { g_Now += ms; }
    // Runs the timer every 10 s up to the limit; the times (ms after kStart)
    // at which it connected.
    std::vector<uint64_t> RunUntil(uint64_t limit)
    {
        // Times are relative to kStart and not to the call, so successive calls continue where the
        // last one stopped. From 20 s with a limit of 60000, the runs fall at 30, 40, 50 and 60 s:
        // the clock moves first, and the run at the limit is included.
        std::vector<uint64_t> connects;
        while (g_Now.load() < kStart + limit) {
            Advance(kAutoReconnectTimerIntervalMs);
            if (Tick())
                connects.push_back(g_Now.load() - kStart);
        }
        return connects;
    }
};

TEST_F(AutoReconnect, IntervalZeroNeverConnectsWithoutTheSwitch)
{
    Arm(0, false);
    EXPECT_FALSE(Tick());
    // A disconnect at the start gives the interval rule something to measure from; 70 runs over
    // 700 s still bring no connect.
    controller.core.SetLastDisconnectTime(kStart);
    EXPECT_TRUE(RunUntil(700000).empty());
}

TEST_F(AutoReconnect, TheSwitchConnectsOnceAtTheFirstRun)
{
    Arm(0, true);
    EXPECT_TRUE(Tick());
    // The last argument is 0 for a connect made by the timer, where the connect command sends 1.
    EXPECT_EQ(Join(controller.core.Calls()), "OpenObdiiConnection(OBDII_GENERIC,0,0)");
    controller.core.SetLastDisconnectTime(kStart);
    EXPECT_TRUE(RunUntil(700000).empty());
}

// 45000 is not zero, so the first run connects, but no later run does, even long after 45 s have
// passed since the disconnect.
TEST_F(AutoReconnect, AnUnlistedIntervalConnectsOnlyAtTheFirstRun)
{
    Arm(45000, false);
    EXPECT_TRUE(Tick());
    controller.core.SetLastDisconnectTime(kStart);
    EXPECT_TRUE(RunUntil(700000).empty());
}

TEST_F(AutoReconnect, ThirtySecondsAfterADisconnectOnTheNextRun)
{
    // Shows up as the 1 in the second argument of the connect below, where the other tests have 0.
    controller.GetSettings().SetAuxInputOnly(true);
    Arm(30000, false);
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Join(controller.core.Calls()), "OpenObdiiConnection(OBDII_GENERIC,1,0)");
    controller.core.SetConnected(true);
    EXPECT_TRUE(RunUntil(20000).empty());  // never while connected
    controller.core.SetConnected(false);
    controller.core.SetLastDisconnectTime(kStart + 25000);
    // Runs at 30, 40, 50 s come too early; the run at 60 s is 35 s after.
    EXPECT_EQ(RunUntil(60000), std::vector<uint64_t>{60000});
}

TEST_F(AutoReconnect, AFirstRunWhileConnectedDoesNotCount)
{
    // With this interval nothing but the first-run rule can connect, so the later success proves
    // that the run made while connected did not use that rule up.
    Arm(45000, false);
    controller.core.SetConnected(true);
    EXPECT_FALSE(Tick());
    controller.core.SetConnected(false);
    controller.core.SetLastDisconnectTime(kStart);
    // The first run that finds no connection still counts as the first.
    Advance(kAutoReconnectTimerIntervalMs);
    EXPECT_TRUE(Tick());
    EXPECT_TRUE(RunUntil(700000).empty());
}

TEST_F(AutoReconnect, AQueuedConnectSuppressesAnother)
{
    Arm(30000, false);
    EXPECT_FALSE(Tick(false));  // posted, not yet delivered
    // Makes the interval rule due as well: at the next run the disconnect is 70 s old, more than
    // the 30 s asked for. What holds a second connect back is therefore the one still queued, and
    // a single call comes out at the end.
    controller.core.SetLastDisconnectTime(kStart - 60000);
    Advance(kAutoReconnectTimerIntervalMs);
    Tick(false);
    EXPECT_TRUE(worker.IsMessagePending(kWorkerTaskOpenObdiiConnection, PRUNLOOP_PENDING_QUEUED));
    worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    EXPECT_EQ(controller.core.Count("OpenObdiiConnection"), 1u);
}

}  // namespace

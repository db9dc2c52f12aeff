/*
 * Lets a test run work on the worker loop and then read back, as text, what it asked of the core.
 * PublishedController registers the controller, RunOnWorker posts the work and serves the UI loop
 * meanwhile, and the work reaches RecordingCore through GetCore. Calls may come in on one thread
 * while another looks at them, so the list sits behind a mutex and the counters are atomic. The
 * prepared answers are mostly plain fields and must be set before the work starts.
 */
#pragma once
// Stand-ins for the stores behind the run-loop tasks: a core that records
// every operation the tasks reach (optionally holding one until released),
// and a controller that hands it out; a private home folder.

#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/appcontroller.h"

// A private HOME and XDG folders, so settings and skin-set files of the test
// never meet the user's.
class TempHome {
public:
    TempHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "drivalto-ctl-XXXXXX").string();
        if (mkdtemp(&pattern[0]))
            root = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* old = getenv(name);
            // The old value is kept before it is replaced. The single byte 1 marks a variable that
            // was not set, so the destructor can unset it again instead of leaving it empty.
            saved.emplace_back(name, old ? std::string(old) : std::string("\x01"));
        }
        // Changing the environment must not overlap with getenv on other threads, so create this
        // object before they start and destroy it after they end.
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / ".local" / "share").c_str(), 1);
    }
    ~TempHome()
    {
        for (auto& [name, value] : saved) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;

private:
    std::vector<std::pair<std::string, std::string>> saved;
};

inline std::string Utf8(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

class RecordingCore : public AppCore {
public:
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }
    size_t Count(const std::string& prefix)
    {
        // Counts by prefix on a copy of the list. ClearPidStateData also matches
        // ClearPidStateDataValues, and SelectVehicle(1 also matches key 12, so put the parenthesis
        // into the prefix when an exact match is meant.
        size_t n = 0;
        for (const std::string& call : Calls())
            n += call.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    std::set<std::thread::id> WorkerThreads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_WorkerThreads;
    }

    // The named operation blocks when it runs until Release.
    void HoldNext(const std::string& operation)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Record compares this as a prefix. The order is HoldNext, start the work on another
        // thread, WaitUntilHolding, Release. Resetting both flags lets one core serve several
        // holds in turn.
        m_Hold = operation;
        m_Holding = false;
        m_Released = false;
    }
    void WaitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Condition.wait(lock, [this] { return m_Holding; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Released = true;
        // The test and the held operation wait on the same condition variable, so all are woken
        // and each checks its own flag. A Release that comes before the operation also works, as
        // the flag stays set.
        m_Condition.notify_all();
    }

    // What the reads answer.
    struct CodeRead {
        uint32_t result = 0;
        std::vector<std::string> codes;
    };
    // Index 0 answers stored, 1 pending and 2 permanent codes.
    CodeRead reads[3];
    uint32_t clearResult = 0;
    uint32_t monitorResult = 0;
    std::atomic<int32_t> selectedKey{-1};

    bool Initialize() override
    {
        Record("Initialize");
        return true;
    }
    bool RunObdiiWorker() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Worker steps are counted and not added to the call list, so a loop that repeats them
        // does not bury the other entries. The ids show which threads ran them.
        m_WorkerThreads.insert(std::this_thread::get_id());
        ++workerSteps;
        return stepReady;
    }
    bool WorkerHasDuties() override { return workerDuties; }
    void PlaybackStep() override { ++playbackSteps; }
    void DemoIdleStep() override { Record("DemoIdleStep"); }
    bool OpenObdiiConnection(const PString& id, bool auxOnly, bool interactive) override
    {
        Record("OpenObdiiConnection(" + Utf8(id) + "," + Bit(auxOnly) + "," + Bit(interactive) + ")");
        return false;
    }
    bool CloseObdiiConnection() override
    {
        Record("CloseObdiiConnection");
        return true;
    }
    bool SelectVehicle(int32_t key) override
    {
        // The key is stored before Record, which may block: during a hold GetSelectedVehicleKey
        // already gives the new key.
        selectedKey = key;
        Record("SelectVehicle(" + std::to_string(key) + ")");
        return true;
    }
    int32_t GetSelectedVehicleKey() override { return selectedKey; }
    uint32_t ReadStoredCodes(PArrayString& c, PArrayString& d, PArrayUint32& e) override { return Read(0, c, d, e); }
    uint32_t ReadPendingCodes(PArrayString& c, PArrayString& d, PArrayUint32& e) override { return Read(1, c, d, e); }
    uint32_t ReadPermanentCodes(PArrayString& c, PArrayString& d, PArrayUint32& e) override
    {
        return Read(2, c, d, e);
    }
    uint32_t ClearTroubleCodes() override
    {
        Record("ClearTroubleCodes");
        return clearResult;
    }
    uint32_t ReadMonitorStatus(ObdiiMonitorStatus& status) override
    {
        Record("ReadMonitorStatus");
        // The states run 1, 2, 3, 1, 2 and so on, and are filled whatever monitorResult says.
        for (uint32_t i = 0; i < kObdiiMonitorCount; ++i)
            status.States[i] = 1 + i % 3;
        return monitorResult;
    }
    uint32_t LoadPidSet() override
    {
        Record("LoadPidSet");
        return 0;
    }
    uint32_t ValidatePids() override
    {
        Record("ValidatePids");
        return 0;
    }
    void SavePidStateDataForCurrentVehicle() override { Record("SavePidStateDataForCurrentVehicle"); }
    void ClearPidStateData(uint32_t level) override { Record("ClearPidStateData(" + std::to_string(level) + ")"); }
    void ClearPidStateDataValues(const PString& tags, const PString& parameter) override
    {
        Record("ClearPidStateDataValues(" + Utf8(tags) + "," + Utf8(parameter) + ")");
    }
    void SetPidStateDataValue(const PString& tags, const PString& value) override
    {
        Record("SetPidStateDataValue(" + Utf8(tags) + "," + Utf8(value) + ")");
    }
    void LoggingSetState(uint32_t state) override { Record("LoggingSetState(" + std::to_string(state) + ")"); }
    void RestartScanning(bool keep) override { Record("RestartScanning(" + Bit(keep) + ")"); }
    void StorePidValue(const PidValueRecord& r) override
    {
        // std::to_string writes floating-point values with six decimals, 1.5 as 1.500000, so
        // expected entries must spell them like that.
        Record("StorePidValue(" + Utf8(r.UniqueId) + "," + Utf8(r.DataId) + "," + std::to_string(r.PidValueType) +
               "," + std::to_string(r.EnglishValue) + "," + std::to_string(r.MetricValue) + "," +
               Utf8(r.EnglishValueString) + "," + Utf8(r.MetricValueString) + "," + std::to_string(r.TimeStamp) +
               ")");
    }
    void OnScanFrameStart(uint32_t kind) override { Record("OnScanFrameStart(" + std::to_string(kind) + ")"); }
    void OnScanFrameEnd(uint32_t kind) override { Record("OnScanFrameEnd(" + std::to_string(kind) + ")"); }
    void SaveUnitFormatSettings() override { Record("SaveUnitFormatSettings"); }
    void RestartDataLogging(bool keep) override { Record("RestartDataLogging(" + Bit(keep) + ")"); }
    void ResetLoggedValues() override { Record("ResetLoggedValues"); }
    void StoreRecordingsLeftBehind(const PString&) override { Record("StoreRecordingsLeftBehind"); }

    std::atomic<int> workerSteps{0};
    std::atomic<bool> stepReady{false}, workerDuties{false};
    std::atomic<int> playbackSteps{0};

private:
    static std::string Bit(bool b) { return b ? "1" : "0"; }
    void Record(const std::string& call)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // The entry is added before the hold, so Calls already shows an operation that is still
        // blocked. Clearing m_Hold makes it hold once, and a second matching call passes. The wait
        // gives up the mutex while it sleeps; otherwise Calls and Release could not get in.
        m_Calls.push_back(call);
        if (!m_Hold.empty() && call.compare(0, m_Hold.size(), m_Hold) == 0) {
            m_Hold.clear();
            m_Holding = true;
            m_Condition.notify_all();
            m_Condition.wait(lock, [this] { return m_Released; });
        }
    }
    uint32_t Read(int section, PArrayString& codes, PArrayString& descriptions, PArrayUint32& ecus)
    {
        static const char* names[] = {"ReadStoredCodes", "ReadPendingCodes", "ReadPermanentCodes"};
        Record(names[section]);
        // Entries are appended to what the arrays already hold, whatever the result is. Codes
        // P0300 and P0301 give the descriptions P0300 text and P0301 text with ECUs 0x7E8 and
        // 0x7E9.
        for (size_t i = 0; i < reads[section].codes.size(); ++i) {
            PString code;
            Utf8ToWideN(reads[section].codes[i].c_str(), code, -1);
            codes.Add(code);
            descriptions.Add(code + u" text");
            ecus.Add(static_cast<uint32_t>(0x7E8 + i));
        }
        return reads[section].result;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::vector<std::string> m_Calls;
    std::set<std::thread::id> m_WorkerThreads;
    std::string m_Hold;
    bool m_Holding = false;
    bool m_Released = false;
};

class TestController : public AppController {
public:
    RecordingCore core;
    std::atomic<int> preparedRuns{0};
    std::atomic<int> idlePasses{0};
    bool redraw = false;

    AppCore& GetCore() override { return core; }
    void PrepareViewsForNewLogRun() override { ++preparedRuns; }
    void OnUiIdle() override { ++idlePasses; }
    bool NeedsRedraw() override { return redraw; }
};

// Runs the work on the worker thread while this thread serves the UI loop
// (choices answered, lines and alerts delivered) until the work is done.
// Nothing without a worker.
inline void RunOnWorker(PRunLoop* ui, const std::function<void()>& work)
{
    struct Job {
        const std::function<void()>* work;
        std::atomic<bool> done{false};
    } job;
    // The job lives on this stack and the handler gets just its address. That holds because the
    // function does not return before done is set.
    job.work = &work;
    PRunLoop* worker = GetWorkerRunLoop();
    if (!worker)
        return;
    worker->AddMessageHandler(
        u"Test_RunOnWorker", PRunLoopModeNormal,
        [](PRunLoop*, PRunLoopUserData data, PVariantList*, PVariantList*) {
            Job* j = reinterpret_cast<Job*>(data);
            (*j->work)();
            j->done = true;
        },
        reinterpret_cast<PRunLoopUserData>(&job));
    PVariantList none;
    worker->PostMessage(u"Test_RunOnWorker", none);
    // A plain wait here would lock up both threads as soon as the work itself waits for the UI
    // thread.
    while (!job.done)
        ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
    // The handler still carries the address of the job, so it has to go before the job does.
    worker->RemoveSource(u"Test_RunOnWorker");
}

// Publishes a controller (and nothing else) for one test.
struct PublishedController {
    // Passes on a plain pointer, so the controller must outlive this object. The run loops are not
    // set here, yet the destructor clears them together with the controller, so that the next test
    // starts with none of the three.
    explicit PublishedController(AppController* controller) { SetAppController(controller); }
    ~PublishedController()
    {
        SetAppController(nullptr);
        SetUiRunLoop(nullptr);
        SetWorkerRunLoop(nullptr);
    }
};

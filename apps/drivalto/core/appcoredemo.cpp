// Demo mode: a simulated drive (idle, then four gears with their shifts)
// written into the data log's current frame on every UI idle pass, so the
// dashboards, views and grid move without adapter, vehicle or OBD-II
// database. The drive follows the wall clock and repeats every 11.6 s.

#include <cmath>

#include "core/appcontroller.h"
#include "core/appcore.h"

namespace {

// The loop in GenerateDemoFrame treats these as 9 spans between neighbours, so the times must stay
// in ascending order. A keyframe added here needs one more time and one more english and metric
// value in each row.
constexpr uint32_t kKeyframeCount = 10;
// Must equal the number of rows in the table: a missing row would be zero-filled and leave a null
// uniqueId, an extra one does not compile.
constexpr uint32_t kDemoParameterCount = 38;
// Equal to the last keyframe time, so the remainder taken from the clock falls inside the
// keyframes.
constexpr double kCycleMs = 11600.0;

// Keyframes 2 and 3 share 1000 ms: just after it the values jump from 0 to
// the idle values.
const double kKeyframeTimes[kKeyframeCount] = {0, 1000, 1000, 1800, 2000, 3400, 3600, 6600, 6800, 11600};

// Each parameter's values at keyframes 2 to 9; keyframes 0 and 1 are all 0.
struct DemoParameter {
    const PChar* uniqueId;
    double english[kKeyframeCount - 2];
    // Holds its own figures rather than a conversion of english, so a change to one array has to
    // be carried over to the other by hand.
    double metric[kKeyframeCount - 2];
};

const DemoParameter kDemoParameters[kDemoParameterCount] = {
    {u"SAE.RPM",
     {800.0, 6500.0, 4182.0, 6500.0, 4564.0, 6500.0, 4807.0, 6500.0},
     {800.0, 6500.0, 4182.0, 6500.0, 4564.0, 6500.0, 4807.0, 6500.0}},
    {u"SAE.VSS",
     {0.0, 48.97, 47.0, 73.03, 72.0, 100.0, 99.0, 130.0},
     {0.0, 78.8, 75.63, 117.53, 115.87, 160.93, 159.32, 209.21}},
    {u"CALC.VSS_C",
     {0.0, 48.97, 47.0, 73.03, 72.0, 100.0, 99.0, 130.0},
     {0.0, 78.8, 75.63, 117.53, 115.87, 160.93, 159.32, 209.21}},
    {u"SAE.IAT",
     {110.0, 130.0, 125.0, 130.0, 125.0, 130.0, 125.0, 130.0},
     {43.33, 54.44, 51.66, 54.44, 51.66, 54.44, 51.66, 54.44}},
    {u"SAE.ECT",
     {220.0, 210.0, 210.0, 205.0, 205.0, 200.0, 200.0, 195.0},
     {104.44, 98.88, 98.88, 96.11, 96.11, 93.33, 93.33, 90.55}},
    {u"SAE.MAF",
     {0.87, 30.42, 17.86, 30.42, 21.16, 30.42, 23.81, 30.42},
     {6.61, 230.0, 135.0, 230.0, 160.0, 230.0, 180.0, 230.0}},
    {u"SAE.MAP",
     {10.04, 25.98, 25.1, 25.98, 25.39, 25.98, 25.69, 25.98},
     {34.0, 88.0, 85.0, 88.0, 86.0, 88.0, 87.0, 88.0}},
    {u"SAE.FLI",
     {33.0, 33.0, 33.0, 33.0, 33.0, 33.0, 33.0, 33.0},
     {33.0, 33.0, 33.0, 33.0, 33.0, 33.0, 33.0, 33.0}},
    {u"SAE.FRP",
     {43.5, 43.5, 43.5, 43.5, 43.5, 43.5, 43.5, 43.5},
     {299.92, 299.92, 299.92, 299.92, 299.92, 299.92, 299.92, 299.92}},
    {u"SAE.TP",
     {11.0, 100.0, 90.0, 100.0, 90.0, 100.0, 90.0, 100.0},
     {11.0, 100.0, 90.0, 100.0, 90.0, 100.0, 90.0, 100.0}},
    {u"SAE.TP_R",
     {11.0, 100.0, 90.0, 100.0, 90.0, 100.0, 90.0, 100.0},
     {11.0, 100.0, 90.0, 100.0, 90.0, 100.0, 90.0, 100.0}},
    {u"SAE.APP_R",
     {11.0, 100.0, 90.0, 100.0, 90.0, 100.0, 90.0, 100.0},
     {11.0, 100.0, 90.0, 100.0, 90.0, 100.0, 90.0, 100.0}},
    {u"SAE.SPARKADV",
     {18.1, 39.5, 37.0, 39.5, 37.0, 39.5, 37.0, 39.5},
     {18.1, 39.5, 37.0, 39.5, 37.0, 39.5, 37.0, 39.5}},
    {u"CHRYSLER.ENGINE.ACT_TORQ",
     {30.0, 450.0, 350.0, 450.0, 350.0, 450.0, 350.0, 450.0},
     {40.67, 610.0, 474.0, 610.0, 474.0, 610.0, 474.0, 610.0}},
    {u"CALC.ENGINE_TORQUE",
     {30.0, 450.0, 350.0, 450.0, 350.0, 450.0, 350.0, 450.0},
     {40.67, 610.0, 474.0, 610.0, 474.0, 610.0, 474.0, 610.0}},
    {u"CALC.ENGINE_POWER",
     {30.0, 556.9, 278.6, 556.9, 304.1, 556.9, 320.3, 556.9},
     {22.38, 414.7, 207.8, 414.7, 226.85, 414.7, 238.9, 414.7}},
    {u"CALC.ACCELERATION",
     {0.0, 89.7, -14.44, 27.2, -7.55, 13.68, -7.3, 9.47},
     {0.0, 27.3, -4.4, 8.3, -2.3, 4.17, -2.2, 2.88}},
    {u"CALC.ACCELERATION_G",
     {0.0, 2.79, -0.44, 0.84, -0.234, 0.42, -0.22, 0.29},
     {0.0, 2.79, -0.44, 0.84, -0.234, 0.42, -0.22, 0.29}},
    {u"CALC.BOOST_PRESSURE",
     {0.8, 8.0, 6.0, 8.0, 6.0, 8.0, 6.0, 8.0},
     {5.51, 155.15, 141.34, 155.15, 141.34, 155.15, 141.34, 155.15}},
    {u"CALC.DTE",
     {122.0, 121.0, 121.0, 120.0, 120.0, 119.0, 119.0, 118.0},
     {196.33, 194.73, 194.73, 193.12, 193.12, 191.51, 191.51, 189.9}},
    {u"CALC.FC.AVERAGE",
     {28.0, 27.0, 29.0, 27.0, 29.0, 27.0, 29.0, 27.0},
     {8.4, 8.7, 8.1, 8.7, 8.1, 8.7, 8.1, 8.7}},
    {u"CALC.FC.IFC",
     {20.0, 35.0, 25.0, 35.0, 25.0, 35.0, 25.0, 35.0},
     {11.76, 6.7, 9.4, 6.7, 9.4, 6.7, 9.4, 6.7}},
    {u"CALC.FC.AFC.01",
     {15.0, 15.0, 15.0, 15.0, 15.0, 23.0, 23.0, 23.0},
     {15.68, 15.68, 15.68, 15.68, 15.68, 10.22, 10.22, 10.22}},
    {u"CALC.FC.AFC.02",
     {16.0, 16.0, 16.0, 16.0, 16.0, 22.0, 22.0, 22.0},
     {14.7, 14.7, 14.7, 14.7, 14.7, 10.69, 10.69, 10.69}},
    {u"CALC.FC.AFC.03",
     {17.0, 17.0, 17.0, 17.0, 17.0, 21.0, 21.0, 21.0},
     {13.8, 13.8, 13.8, 13.8, 13.8, 11.2, 11.2, 11.2}},
    {u"CALC.FC.AFC.04",
     {18.0, 18.0, 18.0, 18.0, 18.0, 20.0, 20.0, 20.0},
     {13.06, 13.06, 13.06, 13.06, 13.06, 11.76, 11.76, 11.76}},
    {u"CALC.FC.AFC.05",
     {19.0, 19.0, 19.0, 19.0, 19.0, 19.0, 19.0, 19.0},
     {12.3, 12.3, 12.3, 12.3, 12.3, 12.37, 12.37, 12.37}},
    {u"CALC.FC.AFC.06",
     {39.0, 39.0, 39.0, 39.0, 39.0, 39.0, 39.0, 39.0},
     {6.03, 6.03, 6.03, 6.03, 6.03, 6.03, 6.03, 6.03}},
    {u"CALC.FC.AFC.07",
     {36.0, 36.0, 36.0, 36.0, 36.0, 36.0, 36.0, 36.0},
     {6.53, 6.53, 6.53, 6.53, 6.53, 6.53, 6.53, 6.53}},
    {u"CALC.FC.AFC.08",
     {33.0, 33.0, 33.0, 33.0, 33.0, 33.0, 33.0, 33.0},
     {7.12, 7.12, 7.12, 7.12, 7.12, 7.12, 7.12, 7.12}},
    {u"CALC.FC.AFC.09",
     {30.0, 30.0, 30.0, 30.0, 30.0, 30.0, 30.0, 30.0},
     {7.84, 7.84, 7.84, 7.84, 7.84, 7.84, 7.84, 7.84}},
    {u"CALC.FC.AFC.10",
     {27.0, 27.0, 27.0, 27.0, 27.0, 27.0, 27.0, 27.0},
     {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {u"CALC.FC.AFC.11",
     {39.0, 40.0, 41.0, 42.0, 43.0, 44.0, 45.0, 46.0},
     {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {u"CALC.MAF",
     {0.87, 30.42, 17.86, 30.42, 21.16, 30.42, 23.81, 30.42},
     {6.61, 230.0, 135.0, 230.0, 160.0, 230.0, 180.0, 230.0}},
    {u"CALC.MAP",
     {10.04, 25.98, 25.1, 25.98, 25.39, 25.98, 25.69, 25.98},
     {34.0, 88.0, 85.0, 88.0, 86.0, 88.0, 87.0, 88.0}},
    {u"CALC.GEAR.CURRENT",
     {1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 4.0, 4.0},
     {1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 4.0, 4.0}},
    {u"AUX.ZTX.MAP",
     {0.8, 8.0, 6.0, 8.0, 6.0, 8.0, 6.0, 8.0},
     {5.51, 155.15, 141.34, 155.15, 141.34, 155.15, 141.34, 155.15}},
    {u"AUX.ZTX.AFR",
     {14.7, 12.5, 12.8, 12.5, 12.8, 12.5, 12.8, 12.5},
     {14.7, 12.5, 12.8, 12.5, 12.8, 12.5, 12.8, 12.5}},
};

// Maps a keyframe number to its array slot: 0 and 1 have no slot and give 0, 2 reads values[0] and
// 9 reads values[7].
double ValueAt(const double* values, uint32_t keyframe)
{
    return keyframe < 2 ? 0.0 : values[keyframe - 2];
}

}  // namespace

// Finds the span of the cycle the clock is in and blends each parameter linearly between the
// span's two ends. The records go straight into the data log, not through StorePidValue, so no
// arrival is announced and DemoIdleStep has to ask for the refresh itself.
void AppCore::GenerateDemoFrame()
{
    // DemoIdleStep calls in with this mutex already held, so one thread locks it twice and it has
    // to stay recursive.
    PMutexLocker demo(m_DemoMutex);
    m_DemoValuesStored = true;
    AppCoreClock local;
    {
        // Only the copy of the clock is made under m_Mutex, since SetClocks may replace it; the
        // call itself follows after the release.
        PMutexLocker lock(m_Mutex);
        local = m_LocalClock;
    }
    const double t = std::fmod(static_cast<double>(local()), kCycleMs);
    uint32_t i = 0;
    // The first span that contains t wins. At exactly 1000 that is span 0, so the values are still
    // 0; at 1001 it is span 2, and the empty span 1 is passed over. The bound keeps i at 8 or
    // below, so i + 1 is a valid keyframe.
    while (i + 1 < kKeyframeCount - 1 && !(kKeyframeTimes[i] <= t && t <= kKeyframeTimes[i + 1]))
        ++i;
    const double span = kKeyframeTimes[i + 1] - kKeyframeTimes[i];
    // Position within the span, from 0 to 1; the test avoids a division by zero for a span of no
    // length. At t = 1400, i is 2 and u is 400 / 800 = 0.5, which puts SAE.RPM at 800 + 0.5 * 5700
    // = 3650.
    const double u = span > 0 ? (t - kKeyframeTimes[i]) / span : 0.0;

    m_DataLog.BeginFrame(0);
    PidValueRecord record;
    record.PidValueType = 1;
    for (const DemoParameter& parameter : kDemoParameters) {
        const double e0 = ValueAt(parameter.english, i), e1 = ValueAt(parameter.english, i + 1);
        const double m0 = ValueAt(parameter.metric, i), m1 = ValueAt(parameter.metric, i + 1);
        record.UniqueId = parameter.uniqueId;
        record.EnglishValue = e0 + u * (e1 - e0);
        record.MetricValue = m0 + u * (m1 - m0);
        m_DataLog.SetCurrentFrameValue(record);
    }
}

// Takes no lock itself: the caller holds m_DemoMutex, which guards both flags. Without stored demo
// values it does nothing, so it can run on each idle pass.
void AppCore::DropDemoValues()
{
    if (!m_DemoValuesStored)
        return;
    PArrayString ids;
    for (const DemoParameter& parameter : kDemoParameters)
        ids.Add(parameter.uniqueId);
    m_DataLog.ForgetValues(ids);
    m_DemoValuesStored = false;
    // Picked up by DemoIdleStep later in the same pass, which then has the controller forget what
    // it shows.
    m_ShownValuesDropped = true;
}

// Runs the load with m_DemoMutex held throughout, so neither a demo frame nor the worker's
// withdrawal of values at a playback change can land in a half-replaced log. The load's result is
// handed back unchanged; FinishLogLoad takes 0 as success.
uint32_t AppCore::ReplaceDataLog(const std::function<uint32_t()>& load)
{
    PMutexLocker demo(m_DemoMutex);
    // Cleared so that a later DropDemoValues does not remove the loaded recording's values for the
    // same ids.
    m_DemoValuesStored = false;
    const uint32_t result = load();
    // Monitoring follows a load: the recording's values show when it is
    // played back, never beside the car's live ones.
    m_DataLog.WithdrawCurrentValues(true);
    MarkShownValuesDropped();
    return result;
}

void AppCore::DemoIdleStep()
{
    bool generated = false, dropped = false;
    {
        PMutexLocker demo(m_DemoMutex);
        // During playback, or once a car has been connected, no frame is made; with demo mode
        // still on, the values are then left alone here.
        if (GetLoggingState() != APP_LOGGING_PLAYBACK && !WasEverConnected() && IsDemoMode()) {
            GenerateDemoFrame();
            generated = true;
        } else if (!IsDemoMode()) {
            // Switched off: what it made up goes as at a connection.
            DropDemoValues();
        }
        // Read and reset under one lock, because the worker reports drops too: each is then
        // handled once and none is lost in between.
        dropped = m_ShownValuesDropped;
        m_ShownValuesDropped = false;
    }
    // The controller is called after m_DemoMutex is released, so its work does not hold up the
    // worker.
    AppController* controller = GetAppController();
    if (!controller)
        return;
    // Comes before the refresh, so that old values are forgotten first and the new frame is shown
    // afterwards.
    if (dropped)
        controller->ForgetShownValues();
    // Asked again because the lock was released since the frame was made, and a connection may
    // have come up meanwhile.
    if (generated && !WasEverConnected() && IsDemoMode())
        controller->CallRefreshDataLogging();
}

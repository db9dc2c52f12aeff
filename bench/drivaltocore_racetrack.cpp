// The race-track view drawn at 1920 x 1080 as the dashboard panel's paint
// asks for it, over a map served from the loopback, with tracks of 100,000
// fixes (10 Hz, close to three hours): a frame that adds 10 new fixes to the
// track layer, beside full redraws of the whole track (what a moved map
// window or a resized panel costs; here the panel's height changes by a
// pixel each time), and the least a frame can cost, in the same run.
//
// Tracks: laps of a 2.9 km circuit (about 140 laps drawn over one another,
// some 43,000 segments, a third of them with a colour gradient), the same
// laps with an accelerometer's jitter of up to 0.05 g (nearly every segment
// a gradient), and a 250 km drive on country roads (the case in which the
// window moves: zoomed out, most fixes fall within 6 pixels of the last).
// Targets: an incremental frame under 6 ms; a full redraw under 300 ms.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "core/racetrackview.h"
#include "drawbench.h"
#include "drivaltocore/racetrackfixtures.h"
#include "foundation/ptime.h"
#include "sim/httpresponder.h"

namespace {

const int kWidth = 1920;
const int kHeight = 1080;
const size_t kTrackFixes = 100000;

enum Drive { LAPS, NOISY_LAPS, ROUTE };

std::vector<GpsFix> MakeDrive(Drive drive)
{
    const uint64_t start = PTimeGetUtcMs() - kTrackFixes * 100;
    switch (drive) {
    case LAPS:
        return racetrack::DriveLaps(kTrackFixes + 50000, start);
    case NOISY_LAPS:
        return racetrack::DriveLaps(kTrackFixes + 50000, start, 100, 0.05);
    default:
        return racetrack::DriveRoute(kTrackFixes + 50000, start);
    }
}

// A view holding a long track, its map fetched and drawn once.
class TrackedView {
public:
    explicit TrackedView(Drive drive) : m_Fixes(MakeDrive(drive))
    {
        m_Server.SetReply(std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
        view.SetMapService(Utf8ToWideString(m_Server.Url("/").c_str()), u"bench");
        view.SetShowResetButton(false);
        for (m_Next = 0; m_Next < kTrackFixes; m_Next++)
            view.AddFix(m_Fixes[m_Next]);
        Draw(kHeight);
        double latMin, latMax, lonMin, lonMax;
        view.GetMapBounds(&latMin, &latMax, &lonMin, &lonMax);
        int w, h;
        view.GetMapSize(&w, &h);
        m_Server.SetReply(HttpResponder::Response(racetrack::AerialPng(w, h, latMin, latMax, lonMin, lonMax)));
        // The failed request is tried again after 2 s.
        const uint64_t end = PTimeGetMonotonicMs() + 10000;
        while (view.GetMapClient().GetStatus() != PMAPSAPI_STATUS_READY && PTimeGetMonotonicMs() < end)
            Draw(kHeight);
    }

    void Draw(int height) { view.Render(target.cr(), kWidth, height); }

    // The next fix of the drive, stamped 100 ms after the last.
    const GpsFix& NextFix()
    {
        if (m_Next == m_Fixes.size())
            m_Next = kTrackFixes;
        GpsFix& fix = m_Fixes[m_Next++];
        fix.time = m_Time += 100;
        return fix;
    }

    RaceTrackView view;
    pgtest::Canvas target{kWidth, kHeight};

private:
    HttpResponder m_Server;
    std::vector<GpsFix> m_Fixes;
    size_t m_Next = 0;
    uint64_t m_Time = PTimeGetUtcMs();
};

void BM_RaceTrackIncrementalFrame(benchmark::State& state)
{
    TrackedView tracked(LAPS);
    if (tracked.view.GetMapClient().GetStatus() != PMAPSAPI_STATUS_READY)
        state.SkipWithError("the map was not served");
    for (auto _ : state) {
        for (int i = 0; i < 10; i++)
            tracked.view.AddFix(tracked.NextFix());
        tracked.Draw(kHeight);
        cairo_surface_flush(tracked.target.surface());
    }
}

void FullRedraw(benchmark::State& state, Drive drive)
{
    TrackedView tracked(drive);
    int height = kHeight;
    for (auto _ : state) {
        height = height == kHeight ? kHeight - 1 : kHeight;
        tracked.Draw(height);
        cairo_surface_flush(tracked.target.surface());
    }
}

void BM_RaceTrackFullRedrawLaps(benchmark::State& state)
{
    FullRedraw(state, LAPS);
}

void BM_RaceTrackFullRedrawNoisyLaps(benchmark::State& state)
{
    FullRedraw(state, NOISY_LAPS);
}

void BM_RaceTrackFullRedrawRoute(benchmark::State& state)
{
    FullRedraw(state, ROUTE);
}

void BM_PaintCachedSurface(benchmark::State& state)
{
    PaintCachedSurface(state, kWidth, kHeight);
}

}  // namespace

BENCHMARK(BM_PaintCachedSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaceTrackIncrementalFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaceTrackFullRedrawLaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaceTrackFullRedrawNoisyLaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaceTrackFullRedrawRoute)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

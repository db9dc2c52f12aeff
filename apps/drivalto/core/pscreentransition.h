#pragma once
// Animates the change from one full-screen picture to another: slides,
// fades and shutters. The two pictures are rendered once into cairo
// surfaces by the caller; every frame only composes them, so a transition
// costs the same whatever the pictures show.
//
// Progress runs on the monotonic clock, so a change of the wall clock
// during a transition neither ends nor stretches it.
//
// UI thread only.

#include <cairo.h>

#include <cstdint>

#include "foundation/pstring.h"

enum PScreenTransitionKind : int32_t {
    PSCREEN_TRANSITION_UNKNOWN = 0,
    PSCREEN_TRANSITION_NONE = 1,
    PSCREEN_TRANSITION_SLIDE_LEFT = 2,
    PSCREEN_TRANSITION_SLIDE_RIGHT = 3,
    PSCREEN_TRANSITION_SLIDE_UP = 4,
    PSCREEN_TRANSITION_SLIDE_DOWN = 5,
    PSCREEN_TRANSITION_CROSS_FADE = 6,
    PSCREEN_TRANSITION_SWAP_FADE = 7,
    PSCREEN_TRANSITION_FADE_OUT = 8,
    PSCREEN_TRANSITION_FADE_IN = 9,
    PSCREEN_TRANSITION_ROUND_SHUTTER = 10,
    PSCREEN_TRANSITION_SQUARE_SHUTTER = 11,
};

// The kind named (without regard to case); 0 for the empty name, "Unknown"
// and any name not known.
int32_t LookupTransitionKind(const PString& name);

class PScreenTransition {
public:
    enum : uint32_t { kMaxDurationMs = 5000 };
    typedef uint64_t (*Clock)();

    // The clock is for tests; it must count milliseconds monotonically.
    explicit PScreenTransition(Clock clock = nullptr);
    ~PScreenTransition();
    PScreenTransition(const PScreenTransition&) = delete;
    PScreenTransition& operator=(const PScreenTransition&) = delete;

    // Replaces the surfaces held by the two given (a reference is kept on
    // each, either may be null) and starts; the duration is cut to
    // kMaxDurationMs. Kind 1 is finished at once. Returns 0.
    uint32_t Start(int32_t kind, uint32_t durationMs, cairo_surface_t* from, cairo_surface_t* to);
    // True once the end time is reached; the surfaces are then dropped.
    bool IsFinished();
    // The eased progress, 0 to 1 (1 when the duration is 0); never below 0,
    // whatever the clock does.
    double GetProgress() const;
    // Draws the current frame; without surfaces the context is painted
    // black, with one of them that one is painted.
    void Render(cairo_t* context, int32_t width, int32_t height);
    void ReleaseSurfaces();

    int32_t GetKind() const { return m_Kind; }
    uint32_t GetDuration() const { return m_Duration; }

private:
    void RenderSlide(cairo_t* context, int32_t width, int32_t height, double progress);
    void RenderFade(cairo_t* context, double progress);
    void RenderShutter(cairo_t* context, int32_t width, int32_t height, double progress);

    Clock m_Clock;
    int32_t m_Kind = 0;
    cairo_surface_t* m_From = nullptr;
    cairo_surface_t* m_To = nullptr;
    uint64_t m_StartTime = 0;
    uint64_t m_EndTime = 0;
    uint32_t m_Duration = 0;
};

#pragma once
// Runs the animation when a skin set's current screen changes: the switch
// only records the two screens; the next paint draws each into a surface of
// the paint's size and starts the transition, and every paint after draws
// one frame of it.
//
// UI thread only, like the skin set.

#include <cairo.h>

#include <cstdint>

#include "core/pscreentransition.h"

class SkinSet;
class SkinSetScreen;

class SkinSetTransitionAnimator {
public:
    explicit SkinSetTransitionAnimator(SkinSet* skinSet) : m_SkinSet(skinSet) {}

    // Records the transition; it starts at the next Render.
    void Start(int32_t kind, uint32_t durationMs, SkinSetScreen* from, SkinSetScreen* to);
    void Render(cairo_t* context, int32_t width, int32_t height);
    // No start pending and the transition has run its time.
    bool IsFinished();
    // Forgets the screens and drops the pictures.
    void Reset();

    // A new surface of width x height like the context's target holding the
    // screen alone: with an alpha channel when an enabled background is to
    // show through it. The caller releases it.
    cairo_surface_t* SnapshotScreen(SkinSetScreen* screen, cairo_t* context, int32_t width, int32_t height);

    PScreenTransition& GetTransition() { return m_Transition; }
    SkinSet* GetSkinSet() const { return m_SkinSet; }
    bool IsStartPending() const { return m_StartPending; }
    int32_t GetKind() const { return m_Kind; }
    uint32_t GetDuration() const { return m_Duration; }
    SkinSetScreen* GetFrom() const { return m_From; }
    SkinSetScreen* GetTo() const { return m_To; }

private:
    SkinSet* m_SkinSet;
    PScreenTransition m_Transition;
    bool m_StartPending = false;
    int32_t m_Kind = 0;
    uint32_t m_Duration = 0;
    SkinSetScreen* m_From = nullptr;
    SkinSetScreen* m_To = nullptr;
};

/*
 * Animates the change from one skin-set screen to another. Start only stores the request. The
 * first Render after it has a target and a size, so it turns both screens into pictures and hands
 * them to the transition, which draws the frames until it is finished. From then on Render draws
 * the new screen directly.
 */
#include "core/skinsettransitionanimator.h"

#include "core/skinset.h"
#include "core/skinsetscreen.h"

void SkinSetTransitionAnimator::Start(int32_t kind, uint32_t durationMs, SkinSetScreen* from, SkinSetScreen* to)
{
    m_Kind = kind;
    m_Duration = durationMs;
    m_From = from;
    m_To = to;
    m_StartPending = true;
}

cairo_surface_t* SkinSetTransitionAnimator::SnapshotScreen(SkinSetScreen* screen, cairo_t* context, int32_t width,
                                                           int32_t height)
{
    cairo_content_t content = m_SkinSet->HasBackground() ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR;
    cairo_surface_t* surface = cairo_surface_create_similar(cairo_get_target(context), content, width, height);
    cairo_t* snapshot = cairo_create(surface);
    // Without a screen the surface stays as cairo creates it: transparent with an alpha channel,
    // black without.
    if (screen)
        screen->Render(snapshot, width, height);
    cairo_destroy(snapshot);
    return surface;
}

void SkinSetTransitionAnimator::Render(cairo_t* context, int32_t width, int32_t height)
{
    if (m_StartPending) {
        cairo_surface_t* from = SnapshotScreen(m_From, context, width, height);
        cairo_surface_t* to = SnapshotScreen(m_To, context, width, height);
        // Our references to both pictures end right after this call, so later frames rely on what
        // the transition keeps.
        m_Transition.Start(m_Kind, m_Duration, from, to);
        cairo_surface_destroy(from);
        cairo_surface_destroy(to);
        m_StartPending = false;
    }
    // A transition that has run its time (at once for "None") shows the new
    // screen itself: its frame would draw nothing, and the paint that ends
    // the transition would flash the bare background.
    if (m_Transition.IsFinished()) {
        if (m_To)
            m_To->Render(context, width, height);
        return;
    }
    m_Transition.Render(context, width, height);
}

bool SkinSetTransitionAnimator::IsFinished()
{
    // Until the pending start is carried out, m_Transition still describes the previous animation,
    // so its answer alone does not count.
    return !m_StartPending && m_Transition.IsFinished();
}

void SkinSetTransitionAnimator::Reset()
{
    m_Transition.ReleaseSurfaces();
    // Cleared together with the pointers, so that a later Render does not begin a transition
    // between forgotten screens.
    m_StartPending = false;
    m_From = nullptr;
    m_To = nullptr;
}

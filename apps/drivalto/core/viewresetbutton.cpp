/*
 * Turns pointer events into two flags, pressed and highlighted, and answers true only when the
 * highlight changes. ResetButtonView asks the derived view whether the pointer is on the button,
 * hands that to ViewResetButton and gathers the answers in m_Dirty, which is set here but not
 * cleared. The drawing picks brush and label by the same highlight.
 */
#include "core/viewresetbutton.h"

#include "pgraphics/pggeometry.h"

bool ViewResetButton::Press(bool onButton)
{
    if (!m_Shown || !onButton)
        return false;
    m_Pressed = true;
    bool changed = !m_Highlighted;
    m_Highlighted = true;
    return changed;
}

bool ViewResetButton::Move(bool onButton)
{
    if (!m_Shown)
        return false;
    // Without a press this stays false, so hovering alone does not light the button.
    bool highlight = m_Pressed && onButton;
    bool changed = highlight != m_Highlighted;
    m_Highlighted = highlight;
    return changed;
}

bool ViewResetButton::Release(bool onButton, bool* fire)
{
    *fire = false;
    if (!m_Shown)
        return false;
    // Both answers depend on the old flags, so they are taken before the clearing below.
    bool wasHighlighted = m_Highlighted;
    *fire = m_Pressed && onButton;
    m_Pressed = false;
    m_Highlighted = false;
    return wasHighlighted;
}

bool ViewResetButton::Cancel()
{
    bool wasHighlighted = m_Highlighted;
    m_Pressed = false;
    m_Highlighted = false;
    return wasHighlighted;
}

void ResetButtonView::SetShowResetButton(bool show)
{
    if (show != m_ResetButton.IsShown())
        m_Dirty = true;
    m_ResetButton.SetShown(show);
}

bool ResetButtonView::OnPointerDown(int width, int height, int x, int y)
{
    const bool repaint = m_ResetButton.Press(IsOnResetButton(width, height, x, y));
    m_Dirty = m_Dirty || repaint;
    return repaint;
}

bool ResetButtonView::OnPointerUp(int width, int height, int x, int y)
{
    bool fire = false;
    const bool repaint = m_ResetButton.Release(IsOnResetButton(width, height, x, y), &fire);
    // By now the button is disarmed and unlit, so Reset does not run in the middle of a press.
    if (fire)
        Reset();
    m_Dirty = m_Dirty || repaint;
    return repaint;
}

bool ResetButtonView::OnPointerMove(int width, int height, int x, int y)
{
    const bool repaint = m_ResetButton.Move(IsOnResetButton(width, height, x, y));
    m_Dirty = m_Dirty || repaint;
    return repaint;
}

void ResetButtonView::CancelPointer()
{
    // Cancel stands left of the || so that it runs even when the view is already dirty.
    m_Dirty = m_ResetButton.Cancel() || m_Dirty;
}

void ResetButtonView::DrawResetButtonIn(cairo_t* cr, double x, double y, double w, double h, double corner,
                                        double inset)
{
    const bool lit = m_ResetButton.IsHighlighted();
    PGAddRoundRectPath(cr, x, y, w, h, corner, corner, false, PGCORNER_ALL);
    (lit ? m_ResetPressedBrush : m_ResetBrush).Fill(cr, true);
    m_ResetPen.Stroke(cr, false);
    PGText& text = lit ? m_ResetPressedText : m_ResetText;
    text.SetText(u"RESET");
    text.SetHorzAlignment(PGTEXT_ALIGN_CENTER);
    text.SetVertAlignment(PGTEXT_ALIGN_CENTER);
    text.SetPosition(x + w / 2.0, y + h / 2.0);
    text.GetFont().SetLayoutMethod(PGFONT_LAYOUT_PLAIN);
    // With w = 100, h = 30 and inset = 10 the font is 20 high and 18 wide.
    text.GetFont().SetSize(h - inset, (w - inset) / 5.0);
    text.Draw(cr);
}

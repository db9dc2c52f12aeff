#pragma once
// The reset button of the skid-pad and race-track views as a pointer sees
// it: shown or hidden (the controller hides it), a press on the shown
// button arms it and lights it, moving off and on again turns the light off
// and on, and a release on the lit button fires it. The view owns the
// button's rectangle and tells whether the pointer is on it. Each event
// answers whether the view must be drawn again.

#include <cairo.h>

#include "pgraphics/pgbrush.h"
#include "pgraphics/pgpen.h"
#include "pgraphics/pgtext.h"

class ViewResetButton {
public:
    void SetShown(bool shown) { m_Shown = shown; }
    bool IsShown() const { return m_Shown; }

    // A press: arms and lights the shown button when it lands on it.
    bool Press(bool onButton);
    // While armed the light follows the pointer.
    bool Move(bool onButton);
    // Disarms; *fire tells whether the release ended an armed press on the
    // button. True when the button was lit.
    bool Release(bool onButton, bool* fire);
    // Drops an interaction in progress without firing.
    bool Cancel();

    bool IsPressed() const { return m_Pressed; }
    bool IsHighlighted() const { return m_Highlighted; }

private:
    bool m_Shown = true;
    bool m_Pressed = false;
    bool m_Highlighted = false;
};

// The pointer rules and the look of a view's reset button, shared by the
// skid pad and the race track: the view sets the style, says where its
// button is and what a reset does; a change of the button's look marks the
// view for a repaint.
class ResetButtonView {
public:
    virtual ~ResetButtonView() = default;

    // The controller hides the button at start-up; a change repaints.
    void SetShowResetButton(bool show);
    bool GetShowResetButton() const { return m_ResetButton.IsShown(); }
    bool IsResetHighlighted() const { return m_ResetButton.IsHighlighted(); }

    // With the pointer in the panel's pixels. A press on the shown button
    // arms it; a release on it resets the view. Each returns true when the
    // view must be drawn again.
    bool OnPointerDown(int width, int height, int x, int y);
    bool OnPointerUp(int width, int height, int x, int y);
    bool OnPointerMove(int width, int height, int x, int y);
    void CancelPointer();

    virtual void Reset() = 0;

protected:
    virtual bool IsOnResetButton(int width, int height, int x, int y) const = 0;
    // The button in the rectangle (x, y, w, h) of the current user space:
    // corners of that radius, filled by its light, outlined, and "RESET"
    // centred in a font (h - inset) high and (w - inset) / 5 wide.
    void DrawResetButtonIn(cairo_t* cr, double x, double y, double w, double h, double corner, double inset);

    ViewResetButton m_ResetButton;
    bool m_Dirty = true;
    // The button's style, set by the view's constructor: where it sits and
    // how large it is (in the view's own units), its corner radius, pen,
    // brushes and label, lit and unlit.
    double m_ResetCornerRadius = 0.0;
    double m_ResetX = 0.0;
    double m_ResetY = 0.0;
    double m_ResetWidth = 0.0;
    double m_ResetHeight = 0.0;
    PGPen m_ResetPen;
    PGBrush m_ResetBrush;
    PGBrush m_ResetPressedBrush;
    PGText m_ResetText;
    PGText m_ResetPressedText;
};

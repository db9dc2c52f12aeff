#pragma once
// The dashboard editor's drawing area: a panel inside the editor frame that
// owns the dashboard being edited, paints it through an off-screen buffer,
// marks the object selected in the object tree with an animated outline, a
// bounding box and drag handles, lets the user move, resize and rotate that
// object by dragging the handles, draws a crosshair under the mouse and
// feeds the position window with the design coordinates under it. Objects
// are selected in the object tree, never by clicking here.
//
// The view reads the frame's check options (outline, exact outline of
// groups, box and handles, live transform, corner lock) from the frame's
// menu bar; without one every option is off.
//
// GTK paints through cairo and cannot read a window back, so the paint
// buffer copies nothing in and every paint draws everything, the crosshair
// included (drawn at the stored point, not in XOR).
//
// Created by class name ("ZephboardView"). UI thread only.

#include <cairo.h>

#include <cstdint>
#include <memory>

#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "pgraphics/pgpoint.h"
#include "zephra/editor/zepheditgeometry.h"
#include "zephra/zephboard.h"

class DashEditFrame;
class ZephKeyboardGrab;
class wxDC;

// The paint buffer: a bitmap of the area of the target, drawn into with the
// area's origin at the bitmap's corner and copied onto the target when the
// buffer goes out of scope. The target's old contents are not copied in:
// the painter draws every pixel.
class wxMemDC : public wxMemoryDC {
public:
    wxMemDC(wxDC* target, int x, int y, int width, int height);
    ~wxMemDC() override;
    wxMemDC(const wxMemDC&) = delete;
    wxMemDC& operator=(const wxMemDC&) = delete;

private:
    wxDC* m_Target;
    wxRect m_Area;
    wxBitmap m_Bitmap;
};

class ZephboardView : public wxPanel {
public:
    ZephboardView();
    ZephboardView(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxWANTS_CHARS);
    ~ZephboardView() override;

    Zephboard* GetDashboard() { return &m_Dashboard; }

    // Takes the object tree's selection and rebuilds outline, box and
    // handles; nothing without an editor frame or object tree.
    void UpdateSelection();
    // Rebuilds outline, box and handles for the object (a child of tick
    // marks stands for its tick marks; null or the dashboard itself shows
    // nothing), as the options of the frame ask.
    void ShowSelection(ZephObject* object);
    // The crosshair and the position window at a pixel point. With a device
    // context (the paint buffer) the crosshair is drawn on it; without one
    // the point is stored for the next paint, which is asked for. A point
    // with a coordinate of -1 shows no crosshair and updates nothing while
    // the crosshair is on.
    void DrawCrosshair(const wxPoint& point, wxDC* dc = nullptr);
    // The selection on a device context of the client size: the outline and
    // box as marching ants, the handles filled white and outlined the same.
    void DrawOverlay(wxDC& dc);
    // One whole paint (the paint handler's work) onto a device context.
    void Paint(wxDC& dc);

    void RebuildHandles();
    // The handle under the pixel point, or -1.
    int HitTestHandles(const wxPoint& point);
    void SetHandleCursor(int index);

    // The drag engine. A drag starts at a press on a handle (focus, mouse and
    // keyboard taken: Escape reaches the view wherever the focus was),
    // follows the mouse (changing the object at every move with the live
    // transform option, else once at the release), and ends at the release,
    // at Escape (a live drag undone: the object exactly as it was at the
    // press) or when the capture is lost.
    void BeginDrag(const wxPoint& point, int handle);
    // The snapshot the drag measures from: outline, box, and the rotation of
    // a selected layer or container.
    void SaveDragStart();
    void EndDrag();
    // Drops the drag state: the capture released, the snapshot freed, no
    // handle grabbed, the crosshair on, a repaint asked for.
    void ResetDrag();
    // Outline and box follow the drag; the object does not change.
    void DragTo(const wxPoint& point);
    // The drag to the point applied to the object.
    void ApplyDrag(const wxPoint& point);
    // The matrix (and for the rotate handle the angle) applied to the
    // selected object; the property window and the view take it again and
    // the editor is marked modified.
    void ApplyDragMatrix(const cairo_matrix_t* matrix, double angle);
    // The drag matrix for the pixel point: for the design space, or for the
    // selected object (in its own coordinates).
    void ComputeDragMatrix(const wxPoint& point, bool forObject, cairo_matrix_t* matrix, double* angle);
    void ConstrainCornerDrag(double* dx, double* dy);
    // The pixel centre of a handle; (-1, -1) when it does not exist.
    wxPoint GetHandleCentre(int index);

    // What the view holds, for the editor's other windows and the tests.
    ZephObject* GetSelectedObject() const { return m_Selected; }
    const ZephBox& GetBoundingBox() const { return m_Box; }
    const cairo_path_t* GetOutline() const { return m_Outline; }
    const cairo_path_t* GetHandle(int index) const;
    bool IsDragging() const { return m_Dragging; }
    int GetDragHandle() const { return m_DragHandle; }
    bool IsCrosshairOn() const { return m_CrosshairOn; }
    const wxPoint& GetLastMousePosition() const { return m_LastMouse; }
    double GetShownRotationAngle() const { return m_RotationAngle; }
    const cairo_matrix_t& GetAccumulatedMatrix() const { return m_Accumulated; }
    // Whether Shift is down (snapping rotation to 15 degrees); the
    // keyboard's state unless a test sets a function.
    void SetShiftState(bool (*shiftDown)());
    // Whether the frame's menu bar has the check option ticked.
    bool IsOptionOn(int id) const;
    // The clock of the marching ants (milliseconds); the system clock when
    // null.
    void SetAntsClock(uint64_t (*clock)());

    // The toolkit's handlers.
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnAntsTimer(wxTimerEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);

private:
    void Init();
    DashEditFrame* GetFrame() const;
    void FreeOutline();
    uint64_t AntsNow() const;
    // Whether any option animates the selection.
    bool IsAnimating() const;
    // The key handlers' work: Escape ends a drag; every other key is
    // skipped.
    void HandleKey(wxKeyEvent& event);

    Zephboard m_Dashboard;
    wxPoint m_LastMouse;
    bool m_CrosshairOn;
    ZephObject* m_Selected;
    cairo_path_t* m_Outline;
    ZephBox m_Box;
    bool m_IsContainer;
    double m_RotationAngle;
    PGPoint m_RotationPoint;
    cairo_path_t* m_Handles[ZEPH_HANDLE_COUNT];

    bool m_Dragging;
    int m_DragHandle;
    ZephDragRoles m_Roles;
    wxPoint m_DragStart;
    cairo_path_t* m_StartOutline;
    // Box, rotation angle and rotation point of the snapshot.
    ZephDragStart m_Start;
    // The rotation angle when the button went down.
    double m_DragStartAngle;
    // Everything applied to the object during this drag.
    cairo_matrix_t m_Accumulated;
    // The object as it was when the button went down, which Escape puts
    // back after a live drag: each step scales the pen and the corner radii
    // by its own factors, which the inverse of the accumulated matrix does
    // not undo. Null outside live drags and for objects that cannot be
    // copied.
    std::unique_ptr<ZephObject> m_DragStartCopy;
    // The keyboard, held from the press to the end of the drag.
    std::unique_ptr<ZephKeyboardGrab> m_KeyboardGrab;
    bool (*m_ShiftDown)();

    uint64_t (*m_AntsClock)();
    // The ants' step (the clock in 100 ms) of the last paint, so that idle
    // time repaints only when they have moved.
    uint64_t m_PaintedAntsStep;
    // Wakes the idle handling when the ants are next due to move.
    wxTimer m_AntsTimer;

    wxDECLARE_DYNAMIC_CLASS(ZephboardView);
    wxDECLARE_EVENT_TABLE();
};

/*
 * Paints the dashboard being edited with the selection marked on it, and turns mouse and key
 * events into changes of the selected object. ShowSelection derives outline, box and handles in
 * design coordinates from the object; painting and hit testing read them. A press on a handle runs
 * BeginDrag, moves are previewed by DragTo from the snapshot SaveDragStart took, and ApplyDrag
 * changes the object itself, at each move or once at the release. Release, Escape and a lost
 * capture all end in ResetDrag, which gives back mouse, keyboard and snapshot. Handles and drags
 * convert pixels through a short-lived ZephEditContext of the current client size.
 */
#include "zephra/editor/zephboardview.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "foundation/ptime.h"
#include "pgraphics/pggeometry.h"
#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/platform/zephinputgrab.h"
#include "zephra/editor/xyposframe.h"
#include "zephra/zephcontainer.h"

wxIMPLEMENT_DYNAMIC_CLASS(ZephboardView, wxPanel);

wxBEGIN_EVENT_TABLE(ZephboardView, wxPanel)
    EVT_SIZE(ZephboardView::OnSize)
    EVT_PAINT(ZephboardView::OnPaint)
    EVT_IDLE(ZephboardView::OnIdle)
    EVT_ERASE_BACKGROUND(ZephboardView::OnEraseBackground)
    EVT_TIMER(wxID_ANY, ZephboardView::OnAntsTimer)
    EVT_LEFT_DOWN(ZephboardView::OnLeftDown)
    EVT_LEFT_UP(ZephboardView::OnLeftUp)
    EVT_MOTION(ZephboardView::OnMotion)
    EVT_CHAR(ZephboardView::OnChar)
    EVT_KEY_DOWN(ZephboardView::OnKeyDown)
    EVT_MOUSE_CAPTURE_LOST(ZephboardView::OnMouseCaptureLost)
wxEND_EVENT_TABLE()

namespace {

// The marching ants advance every period.
constexpr uint32_t kAntsPeriodMs = 100;
constexpr uint8_t kAntsAlpha = 208;

// The ASCII code of Escape; key-down and character events both report it for that key.
constexpr int kEscape = 27;

uint64_t SystemAntsClock()
{
    return PTimeGetLocalMs();
}

bool KeyboardShiftDown()
{
    // Asks for the state at the moment of the call, not of an event, so pressing Shift during a
    // drag counts from the next mouse move on.
    return wxGetKeyState(WXK_SHIFT);
}

cairo_t* NativeContext(wxDC& dc)
{
    wxGraphicsContext* graphics = dc.GetGraphicsContext();
    // The cairo context stays owned by the device context: callers draw on it and restore its
    // state, but never destroy it. Null when the device context has no graphics context behind it.
    return graphics != nullptr ? static_cast<cairo_t*>(graphics->GetNativeContext()) : nullptr;
}

bool IsGroupType(int32_t type)
{
    // The types whose outline ShowSelection replaces by a plain rectangle unless the exact outline
    // is asked for.
    return type == ZEPH_TYPE_LAYER || type == ZEPH_TYPE_CONTAINER || type == ZEPH_TYPE_NEEDLE ||
           type == ZEPH_TYPE_CONDITION || type == ZEPH_TYPE_STATE_TRACKER || type == ZEPH_TYPE_STATE_ITEM;
}

}  // namespace

// ---- the paint buffer ----

wxMemDC::wxMemDC(wxDC* target, int x, int y, int width, int height)
    : m_Target(target), m_Area(x, y, std::max(width, 1), std::max(height, 1)), m_Bitmap(m_Area.GetSize())
{
    // m_Bitmap takes its size from m_Area, so m_Area has to stay declared before it. The area is
    // at least 1 by 1, because an empty bitmap cannot be selected.
    SelectObject(m_Bitmap);
    // Lets the painter use the target's coordinates: with the area at (30, 40), a point drawn at
    // (35, 42) lands on bitmap pixel (5, 2).
    SetDeviceOrigin(-x, -y);
}

wxMemDC::~wxMemDC()
{
    // The blit reads from the bitmap's corner as (0, 0), so the shifted origin has to go first.
    // The target must still exist here.
    SetDeviceOrigin(0, 0);
    m_Target->Blit(m_Area.x, m_Area.y, m_Area.width, m_Area.height, this, 0, 0, wxCOPY, false);
    // The bitmap member is destroyed before the wxMemoryDC base, so it is deselected while both
    // are alive.
    SelectObject(wxNullBitmap);
}

// ---- the view ----

ZephboardView::ZephboardView()
{
    // Makes no window yet: dynamic creation uses this constructor, and Create has to follow.
    Init();
}

ZephboardView::ZephboardView(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, pos, size, style);
}

void ZephboardView::Init()
{
    m_LastMouse = wxPoint(-1, -1);
    m_CrosshairOn = true;
    m_Selected = nullptr;
    m_Outline = nullptr;
    m_IsContainer = false;
    m_RotationAngle = 0;
    // The rebuilds and the destructor free whatever is not null, so the raw pointers must start
    // out null.
    for (cairo_path_t*& handle : m_Handles)
        handle = nullptr;
    m_Dragging = false;
    m_DragHandle = ZEPH_HANDLE_NONE;
    m_StartOutline = nullptr;
    m_DragStartAngle = 0;
    cairo_matrix_init_identity(&m_Accumulated);
    m_ShiftDown = KeyboardShiftDown;
    m_AntsClock = SystemAntsClock;
    m_PaintedAntsStep = 0;
    m_AntsTimer.SetOwner(this);
}

ZephboardView::~ZephboardView()
{
    // A window must not be destroyed while it holds the mouse capture, which is the case when the
    // editor closes in the middle of a drag.
    if (HasCapture())
        ReleaseMouse();
    FreeOutline();
    ZephFreeHandlePaths(m_Handles);
    if (m_StartOutline != nullptr)
        cairo_path_destroy(m_StartOutline);
}

DashEditFrame* ZephboardView::GetFrame() const
{
    // Null when the parent is some other window; IsOptionOn then reports every option as off and
    // the drag code skips the tree.
    return dynamic_cast<DashEditFrame*>(GetParent());
}

bool ZephboardView::IsOptionOn(int id) const
{
    DashEditFrame* frame = GetFrame();
    return frame != nullptr && frame->IsOptionChecked(id);
}

void ZephboardView::SetAntsClock(uint64_t (*clock)())
{
    m_AntsClock = clock != nullptr ? clock : SystemAntsClock;
}

void ZephboardView::SetShiftState(bool (*shiftDown)())
{
    m_ShiftDown = shiftDown != nullptr ? shiftDown : KeyboardShiftDown;
}

uint64_t ZephboardView::AntsNow() const
{
    return m_AntsClock();
}

bool ZephboardView::IsAnimating() const
{
    return IsOptionOn(ZEPH_EDIT_ID_SHOW_OUTLINE) || IsOptionOn(ZEPH_EDIT_ID_EXACT_OUTLINE) ||
           IsOptionOn(ZEPH_EDIT_ID_SHOW_HANDLES);
}

const cairo_path_t* ZephboardView::GetHandle(int index) const
{
    return index >= 0 && index < ZEPH_HANDLE_COUNT ? m_Handles[index] : nullptr;
}

void ZephboardView::FreeOutline()
{
    if (m_Outline != nullptr)
        cairo_path_destroy(m_Outline);
    m_Outline = nullptr;
}

// ---- painting ----

void ZephboardView::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    Paint(dc);
}

void ZephboardView::Paint(wxDC& dc)
{
    const wxSize size = GetClientSize();
    const int w = size.x, h = size.y;
    if (w <= 0 || h <= 0)
        return;
    // Everything below draws on the buffer; its destructor copies the finished picture to dc at
    // the end of this function, so no half-drawn state shows.
    wxMemDC buffer(&dc, 0, 0, w, h);
    const wxFont guiFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (m_Dashboard.IsModified()) {
        wxFont font = guiFont;
        // Three percent of the mean of width and height: 800 by 600 gives 700 * 3 / 100 = 21
        // points. Very small windows would come to 0, hence the lower limit of 1.
        font.SetPointSize(std::max(1, ((w + h) / 2 * 3) / 100));
        buffer.SetFont(font);
        buffer.SetTextForeground(wxColour(255, 0, 0));
        buffer.SetTextBackground(wxColour(255, 255, 255));
        buffer.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
        const wxString note = _(" Re-generating dashboard... ");
        const wxSize extent = buffer.GetTextExtent(note);
        buffer.DrawText(note, w / 2 - extent.x / 2, h / 2 - extent.y / 2);
    }
    m_Dashboard.RenderToDC(buffer);
    buffer.SetFont(guiFont);
    buffer.SetTextForeground(wxColour(0, 0, 255));
    buffer.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    buffer.DrawText(wxString::Format(_("Dashboard render time: %u ms"),
                                     static_cast<unsigned>(m_Dashboard.GetLastRenderDuration() & 0xFFFFFFFFu)),
                    0, 0);
    // Overlay and crosshair come after the render so that they lie on top of the dashboard.
    DrawOverlay(buffer);
    DrawCrosshair(m_LastMouse, &buffer);
    // Remembers which step of the ants is on the screen: at 12345 ms it is 123, and OnIdle asks
    // for no repaint until the clock reaches 12400.
    m_PaintedAntsStep = AntsNow() / kAntsPeriodMs;
}

void ZephboardView::DrawOverlay(wxDC& dc)
{
    cairo_t* cr = NativeContext(dc);
    const wxSize size = GetClientSize();
    if (cr == nullptr || size.x <= 0 || size.y <= 0)
        return;
    const PGColor black(0, 0, 0, kAntsAlpha), white(255, 255, 255, kAntsAlpha);
    const uint64_t now = AntsNow();
    cairo_save(cr);
    // From here on the context takes design coordinates, the ones outline, box and handles are
    // kept in. The save and restore around it keep the scale away from the crosshair, which is
    // drawn in pixels afterwards.
    ZephPrepareEditContext(cr, &m_Dashboard, size.x, size.y);
    cairo_new_path(cr);
    // Appending a path that carries an error would put the whole context into an error state, and
    // nothing drawn after it would appear.
    if (m_Outline != nullptr && m_Outline->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(cr, m_Outline);
    cairo_rectangle(cr, m_Box.x, m_Box.y, m_Box.width, m_Box.height);
    PGStrokeMarchingAnts(cr, black, white, kAntsPeriodMs, now);

    cairo_new_path(cr);
    for (cairo_path_t* handle : m_Handles) {
        if (handle != nullptr)
            cairo_append_path(cr, handle);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // Keeps the path, so the ants can be stroked along the same handles.
    cairo_fill_preserve(cr);
    PGStrokeMarchingAnts(cr, black, white, kAntsPeriodMs, now);
    cairo_restore(cr);
}

void ZephboardView::DrawCrosshair(const wxPoint& point, wxDC* dc)
{
    if (dc == nullptr) {
        // GTK cannot draw over a finished paint: the point is kept and the
        // next paint draws the crosshair there.
        m_LastMouse = point;
        Refresh(false);
    }
    if (m_CrosshairOn) {
        // Leaves the position window's last values standing as well, since it is fed further down.
        if (point.x == -1 || point.y == -1)
            return;
        if (dc != nullptr) {
            const wxSize size = GetClientSize();
            dc->SetPen(wxPen(wxColour(224, 224, 224), 1, wxPENSTYLE_SOLID));
            dc->DrawLine(point.x, 0, point.x, size.y - 1);
            dc->DrawLine(0, point.y, size.x - 1, point.y);
        }
    }
    DashEditFrame* frame = GetFrame();
    XYPosFrame* position = frame != nullptr ? frame->GetXYPosFrame() : nullptr;
    // Also reached with the crosshair off, so the coordinates keep following the pointer during a
    // drag and over a handle.
    if (position != nullptr) {
        const wxSize size = GetClientSize();
        PGPoint design = m_Dashboard.WindowToDesign(point.x, point.y, 0, 0, size.x, size.y);
        position->SetPosition(wxString::Format(wxS("%.3f"), design.x), wxString::Format(wxS("%.3f"), design.y));
    }
}

// ---- the selection ----

void ZephboardView::UpdateSelection()
{
    DashEditFrame* frame = GetFrame();
    if (frame == nullptr || frame->GetObjectTree() == nullptr)
        return;
    ShowSelection(frame->GetObjectTree()->GetSelectedObject());
}

void ZephboardView::ShowSelection(ZephObject* object)
{
    // Tick marks stamp their template children: those are worked on through
    // the tick marks object.
    if (object != nullptr && object->GetParent() != nullptr &&
        object->GetParent()->GetTypeId() == ZEPH_TYPE_TICK_MARKS)
        object = object->GetParent();
    // Borrowed, not owned. Drags change this object, so for a tick mark's child they change the
    // tick marks.
    m_Selected = object;

    FreeOutline();
    m_Box = ZephBox();
    m_IsContainer = false;
    m_RotationAngle = 0;
    m_RotationPoint = PGPoint();
    const wxSize size = GetClientSize();
    ZephEditContext scratch(&m_Dashboard, size.x, size.y);
    cairo_t* cr = scratch.Get();
    if (object != nullptr && object->GetTypeId() != ZEPH_TYPE_DASHBOARD) {
        ZephRenderInfo info(cr, size.x, size.y);
        // The path belongs to this function until m_Outline takes it over; one with an error
        // status is destroyed and counts as no outline.
        cairo_path_t* outline = object->GetHitPath(&info);
        if (outline != nullptr && outline->status != CAIRO_STATUS_SUCCESS) {
            cairo_path_destroy(outline);
            outline = nullptr;
        }
        if (outline != nullptr) {
            cairo_matrix_t placement;
            if (object->GetParent() != nullptr)
                object->GetParent()->GetTransform(&placement, true);
            else
                cairo_matrix_init_identity(&placement);
            // The hit path is in the coordinates of the object's parent; the parent's transform
            // brings it into design space, where box and handles are.
            PGTransformPath(outline, &placement);
            m_Outline = outline;
        }
    }
    // Measured on the exact outline, before a group's outline is replaced by the rectangle made
    // from this very box.
    if (m_Outline != nullptr)
        m_Box = ZephPathExtents(cr, m_Outline);
    if (object != nullptr && m_Outline != nullptr && IsGroupType(object->GetTypeId()) &&
        !IsOptionOn(ZEPH_EDIT_ID_EXACT_OUTLINE)) {
        FreeOutline();
        m_Outline = ZephRectanglePath(cr, m_Box);
    }
    if (object != nullptr &&
        (object->GetTypeId() == ZEPH_TYPE_LAYER || object->GetTypeId() == ZEPH_TYPE_CONTAINER)) {
        // The cast is valid only for the two types tested above. m_IsContainer records that
        // result, and ApplyDragMatrix relies on it for its own cast.
        const ZephContainer* container = static_cast<const ZephContainer*>(object);
        m_RotationAngle = container->GetRotationAngle();
        m_RotationPoint = container->GetRotationPoint();
        m_IsContainer = true;
    }
    // Emptied only now, because the rectangle above was built from it. With an empty box
    // RebuildHandles makes no handles, which leaves the mouse nothing to grab.
    if (!IsOptionOn(ZEPH_EDIT_ID_SHOW_HANDLES))
        m_Box = ZephBox();
    if (!IsOptionOn(ZEPH_EDIT_ID_SHOW_OUTLINE))
        FreeOutline();
    RebuildHandles();
}

void ZephboardView::RebuildHandles()
{
    // Freed before the test below, so that leaving early means no handles at all.
    // ZephBuildHandlePaths also needs the entries null: it skips some and overwrites the others
    // without freeing them.
    ZephFreeHandlePaths(m_Handles);
    // A box without width or height, such as that of a level line, gets no handles: the drag
    // matrix divides by both.
    if (!(m_Box.width > 0 && m_Box.height > 0) || !IsOptionOn(ZEPH_EDIT_ID_SHOW_HANDLES))
        return;
    const wxSize size = GetClientSize();
    ZephEditContext scratch(&m_Dashboard, size.x, size.y);
    ZephBuildHandlePaths(scratch.Get(), m_Box, IsOptionOn(ZEPH_EDIT_ID_CORNER_LOCK), m_IsContainer,
                         m_RotationPoint, m_RotationAngle, m_Handles);
}

int ZephboardView::HitTestHandles(const wxPoint& point)
{
    const wxSize size = GetClientSize();
    ZephEditContext scratch(&m_Dashboard, size.x, size.y);
    return ZephHitTestHandlePaths(scratch.Get(), m_Handles, point.x, point.y);
}

void ZephboardView::SetHandleCursor(int index)
{
    // Ordered by handle index, the same order in which ZephBuildHandlePaths lays out its eight
    // squares: 0 (top left) and 7 (bottom right) share one diagonal arrow, 2 and 5 the other.
    static const wxStockCursor kCursors[ZEPH_HANDLE_COUNT] = {
        wxCURSOR_SIZENWSE, wxCURSOR_SIZENS,    wxCURSOR_SIZENESW, wxCURSOR_SIZEWE, wxCURSOR_SIZEWE,
        wxCURSOR_SIZENESW, wxCURSOR_SIZENS,    wxCURSOR_SIZENWSE, wxCURSOR_SIZING, wxCURSOR_HAND,
    };
    SetCursor(wxCursor(index >= 0 && index < ZEPH_HANDLE_COUNT ? kCursors[index] : wxCURSOR_ARROW));
}

// ---- the drag engine ----

void ZephboardView::BeginDrag(const wxPoint& point, int handle)
{
    m_DragStart = point;
    m_DragStartAngle = m_RotationAngle;
    m_DragHandle = handle;
    cairo_matrix_init_identity(&m_Accumulated);
    m_Dragging = true;
    m_Roles = ZephDragRoles::ForHandle(handle);
    // Only live drags need the copy: without that option the object stays untouched until the
    // release, and Escape has nothing to put back.
    m_DragStartCopy.reset(m_Selected != nullptr && IsOptionOn(ZEPH_EDIT_ID_LIVE_TRANSFORM) ? m_Selected->Clone()
                                                                                           : nullptr);
    // Stores m_DragHandle in the snapshot, so the handle must be set before this call.
    SaveDragStart();
    SetFocus();
    if (!HasCapture())
        CaptureMouse();
    m_KeyboardGrab.reset(new ZephKeyboardGrab(this));
}

void ZephboardView::SaveDragStart()
{
    const wxSize size = GetClientSize();
    ZephEditContext scratch(&m_Dashboard, size.x, size.y);
    if (m_StartOutline != nullptr)
        cairo_path_destroy(m_StartOutline);
    // Without an outline this gives an empty path rather than null, which is why DragTo looks at
    // num_data too.
    m_StartOutline = ZephCopyPath(scratch.Get(), m_Outline);
    m_Start.handle = m_DragHandle;
    m_Start.box = m_Box;
    // Only a layer or container turns: any other object scales along the
    // design axes.
    m_Start.angle = m_IsContainer ? m_RotationAngle : 0;
    m_Start.rotationPoint = m_IsContainer ? m_RotationPoint : PGPoint();
}

void ZephboardView::EndDrag()
{
    if (m_Dragging && HasCapture())
        ReleaseMouse();
    ResetDrag();
}

void ZephboardView::ResetDrag()
{
    // After a lost capture there is none to release, and releasing one that is not held is an
    // error in the toolkit.
    if (HasCapture())
        ReleaseMouse();
    m_KeyboardGrab.reset();
    m_DragStartCopy.reset();
    if (m_StartOutline != nullptr)
        cairo_path_destroy(m_StartOutline);
    m_StartOutline = nullptr;
    m_DragHandle = ZEPH_HANDLE_NONE;
    m_Dragging = false;
    m_Roles = ZephDragRoles();
    m_CrosshairOn = true;
    Refresh(true);
}

void ZephboardView::ComputeDragMatrix(const wxPoint& point, bool forObject, cairo_matrix_t* matrix, double* angle)
{
    const wxSize size = GetClientSize();
    ZephEditContext scratch(&m_Dashboard, size.x, size.y);
    cairo_matrix_t transform;
    const cairo_matrix_t* objectTransform = nullptr;
    // The object's own transform makes the matrix come out in its coordinates; without it the
    // matrix is for design space.
    if (forObject && m_Selected != nullptr)
        objectTransform = m_Selected->GetTransform(&transform, true);
    ZephComputeDragMatrix(scratch.Get(), m_Start, IsOptionOn(ZEPH_EDIT_ID_CORNER_LOCK), m_ShiftDown(),
                          point.x - m_DragStart.x, point.y - m_DragStart.y, point.x, point.y, objectTransform,
                          matrix, angle);
}

void ZephboardView::ConstrainCornerDrag(double* dx, double* dy)
{
    ZephConstrainCornerDrag(m_DragHandle, IsOptionOn(ZEPH_EDIT_ID_CORNER_LOCK), dx, dy);
}

void ZephboardView::DragTo(const wxPoint& point)
{
    cairo_matrix_t matrix;
    double angle = 0;
    ComputeDragMatrix(point, false, &matrix, &angle);
    const wxSize size = GetClientSize();
    ZephEditContext scratch(&m_Dashboard, size.x, size.y);
    FreeOutline();
    // Starts from the snapshot each time, not from the last preview, so rounding does not add up
    // and moving back restores the old shape.
    if (m_StartOutline != nullptr && m_StartOutline->num_data > 0)
        m_Outline = ZephTransformedPathCopy(scratch.Get(), m_StartOutline, &matrix);
    m_Box = m_Start.box;
    // The design-space matrix only scales and shifts, so corner and size can be mapped apart: x 20
    // and width 40 under scale 1.25 and shift -5 give x 20 and width 50.
    cairo_matrix_transform_point(&matrix, &m_Box.x, &m_Box.y);
    cairo_matrix_transform_distance(&matrix, &m_Box.width, &m_Box.height);
    if (m_Roles.rotate)
        m_RotationAngle = angle;
}

void ZephboardView::ApplyDrag(const wxPoint& point)
{
    cairo_matrix_t matrix;
    double angle = 0;
    ComputeDragMatrix(point, true, &matrix, &angle);
    ApplyDragMatrix(&matrix, angle);
}

void ZephboardView::ApplyDragMatrix(const cairo_matrix_t* matrix, double angle)
{
    if (m_Selected == nullptr)
        return;
    double sx = 1, sy = 1;
    // The vector (1, 1) sent through a plain scale comes back as its two factors, which
    // ApplyTransform gets besides the matrix.
    cairo_matrix_transform_distance(matrix, &sx, &sy);
    const bool turns = m_IsContainer && m_Roles.rotate;
    m_Selected->ApplyTransform(matrix, sx, sy);
    if (turns)
        static_cast<ZephContainer*>(m_Selected)->SetRotationAngle(angle);
    DashEditFrame* frame = GetFrame();
    if (frame != nullptr) {
        if (frame->GetObjectTree() != nullptr) {
            // The tree's handler is called directly with an empty event: the selection is the
            // same, but what shows the object has to read it again.
            wxTreeEvent none;
            frame->GetObjectTree()->OnSelectionChanged(none);
        }
        frame->SetModified(true);
    }
    // The product applies the earlier steps first and this one last, so the inverse of
    // m_Accumulated takes back the whole drag.
    cairo_matrix_multiply(&m_Accumulated, &m_Accumulated, matrix);
}

wxPoint ZephboardView::GetHandleCentre(int index)
{
    const wxSize size = GetClientSize();
    ZephEditContext scratch(&m_Dashboard, size.x, size.y);
    wxPoint centre;
    ZephHandlePathCentre(scratch.Get(), GetHandle(index), &centre.x, &centre.y);
    return centre;
}

// ---- the toolkit's events ----

void ZephboardView::OnSize(wxSizeEvent& event)
{
    // The dashboard has to be rendered anew for the new client size; the next paint does it.
    m_Dashboard.SetModified(true);
    Refresh(false);
    event.Skip();
}

void ZephboardView::OnIdle(wxIdleEvent&)
{
    if (!IsAnimating())
        return;
    // The ants move every 100 ms: a repaint in between would draw the same
    // picture again, and idle passes spun through until then would only
    // burn the processor. The timer brings the next pass when they move.
    const uint64_t now = AntsNow();
    if (now / kAntsPeriodMs != m_PaintedAntsStep)
        Refresh(true);
    // One shot that ends just past the next step: at 12345 ms it waits 100 - 45 + 1 = 56 ms, until
    // 12401. The extra millisecond keeps it from waking while the old step still holds.
    if (!m_AntsTimer.IsRunning())
        m_AntsTimer.StartOnce(static_cast<int>(kAntsPeriodMs - now % kAntsPeriodMs) + 1);
}

void ZephboardView::OnAntsTimer(wxTimerEvent&)
{
    // Nothing to do here: the idle pass after this event repaints.
}

// Not skipped, so the toolkit does not clear the window before a paint that covers all of it;
// clearing would flicker.
void ZephboardView::OnEraseBackground(wxEraseEvent&) {}

void ZephboardView::OnMouseCaptureLost(wxMouseCaptureLostEvent&)
{
    // What a live drag changed stays.
    ResetDrag();
}

void ZephboardView::OnMotion(wxMouseEvent& event)
{
    const wxPoint point = event.GetPosition();
    m_LastMouse = point;
    Refresh(true);
    int cursor = ZEPH_HANDLE_NONE;
    if (m_Dragging) {
        DragTo(point);
        RebuildHandles();
        cursor = m_DragHandle;
    } else {
        cursor = HitTestHandles(point);
    }
    SetHandleCursor(cursor);
    // The crosshair gives way while a handle is dragged or under the pointer.
    m_CrosshairOn = !m_Dragging && cursor == ZEPH_HANDLE_NONE;
    if (m_Dragging && IsOptionOn(ZEPH_EDIT_ID_LIVE_TRANSFORM)) {
        ApplyDrag(point);
        // Has to follow ApplyDrag: box and outline now describe the changed object. Snapshot and
        // start point move on together, otherwise the next step would apply the same distance
        // again.
        SaveDragStart();
        // The next step measures from where the pointer is now. The move
        // marker is held inside the design area, so measuring from its
        // centre would add the distance between it and a pointer beyond
        // the edge at every step. An edge handle follows its edge, which
        // stops at the least size: measured from the handle, the edge comes
        // back only when the pointer does.
        m_DragStart = m_Roles.move ? point : GetHandleCentre(m_DragHandle);
    }
    event.Skip();
}

void ZephboardView::OnLeftDown(wxMouseEvent& event)
{
    const int handle = HitTestHandles(event.GetPosition());
    if (handle != ZEPH_HANDLE_NONE)
        BeginDrag(event.GetPosition(), handle);
}

void ZephboardView::OnLeftUp(wxMouseEvent& event)
{
    // A release whose press missed the handles started no drag.
    if (!m_Dragging)
        return;
    // Without live transform this is the whole drag; with it, only what the pointer moved since
    // the last step. It comes before EndDrag, which clears the roles and the handle.
    ApplyDrag(event.GetPosition());
    EndDrag();
}

void ZephboardView::HandleKey(wxKeyEvent& event)
{
    // Keys the view has no use for go on to the frame: its menu
    // accelerators (Ctrl+S and the like) only run for keys nobody took.
    if (!m_Dragging || event.GetKeyCode() != kEscape) {
        event.Skip();
        return;
    }
    DashEditFrame* frame = GetFrame();
    DashObjectView* tree = frame != nullptr ? frame->GetObjectTree() : nullptr;
    if (IsOptionOn(ZEPH_EDIT_ID_LIVE_TRANSFORM) && m_DragStartCopy != nullptr && tree != nullptr) {
        // The copy from the press goes back in the object's place: the
        // object is then exactly as it was, pen widths and radii too.
        ZephObject* object = m_Selected;
        // Released first, because EndDrag destroys whatever copy m_DragStartCopy still holds.
        ZephObject* copy = m_DragStartCopy.release();
        EndDrag();
        tree->RestoreObject(object, copy);
        UpdateSelection();
        return;
    }
    if (IsOptionOn(ZEPH_EDIT_ID_LIVE_TRANSFORM)) {
        // Without a copy, undone by the inverse of all that was applied; a
        // product that cannot be inverted is not applied and the object
        // keeps it.
        cairo_matrix_t inverse = m_Accumulated;
        // Runs before EndDrag: ApplyDragMatrix reads m_Roles to decide whether the rotation angle
        // goes back as well.
        if (cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS)
            ApplyDragMatrix(&inverse, m_DragStartAngle);
    }
    EndDrag();
    // Without live transform only the preview has moved; rebuilding from the unchanged object
    // discards it.
    UpdateSelection();
}

void ZephboardView::OnChar(wxKeyEvent& event)
{
    HandleKey(event);
}

void ZephboardView::OnKeyDown(wxKeyEvent& event)
{
    HandleKey(event);
}

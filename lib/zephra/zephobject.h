#pragma once
// The base of every dashboard object. A dashboard is a tree of them: each
// object owns its children, kept in drawing order (the first child is drawn
// first, furthest back), and holds its visibility, id, description, one pen,
// one brush and the modified flag that drives the layer caches.
//
// All geometry is in design units: the target is 100 x 100 units, x to the
// right, y downwards, whatever its size in pixels. Angles are degrees,
// clockwise on the screen.
//
// The virtual operations below are the one interface through which the
// root, the host functions, the file reader and writer and the editor treat
// every object alike; subclasses override them with these exact signatures
// and add their own operations after them.
//
// Dashboards belong to the UI thread: objects are created, drawn, edited and
// deleted there.

#include <cairo.h>

#include <cstddef>
#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "foundation/pxml.h"
#include "pgraphics/pgpoint.h"
#include "zephra/zephbrush.h"
#include "zephra/zephpen.h"
#include "zephra/zephrenderinfo.h"
#include "zephra/zephvaluetypes.h"

class TiXmlElement;
class wxPropertyGrid;
class ZephObdiiValue;
class Zephboard;

// Type ids, stored in dashboard files.
enum ZephObjectType : int32_t {
    ZEPH_TYPE_UNKNOWN = 0,  // the base class, never stored
    ZEPH_TYPE_DASHBOARD = 1,
    ZEPH_TYPE_LAYER = 2,
    ZEPH_TYPE_CONTAINER = 3,
    ZEPH_TYPE_LINE = 100,
    ZEPH_TYPE_ELLIPSE = 101,
    ZEPH_TYPE_RECTANGLE = 102,
    ZEPH_TYPE_ROUND_RECTANGLE = 103,
    ZEPH_TYPE_ARC = 104,
    ZEPH_TYPE_POLYGON = 105,
    ZEPH_TYPE_CURVE = 106,
    ZEPH_TYPE_WEDGE = 107,
    ZEPH_TYPE_PATH = 108,
    ZEPH_TYPE_PICTURE = 300,
    ZEPH_TYPE_TICK_MARKS = 301,
    ZEPH_TYPE_TEXT = 302,
    ZEPH_TYPE_NEEDLE = 303,
    ZEPH_TYPE_CONDITION = 304,
    ZEPH_TYPE_STATE_TRACKER = 305,
    ZEPH_TYPE_STATE_ITEM = 306,
};

// Appends the usable outlines (a path cairo made on a context in its error
// state would pass that error on) into one new path on cr, destroys every
// one of them and leaves cr's current path empty.
cairo_path_t* ZephJoinOutlines(cairo_t* cr, cairo_path_t* const* outlines, size_t count);

// The type's display name before translation ("Container", "Tick Marks");
// null for an id outside the table.
const char* ZephObjectTypeName(int32_t typeId);
// The same through the toolkit's translation catalogue; "Unknown" for an id
// outside the table. Every class answers GetTypeName with it.
PString ZephTranslatedTypeName(int32_t typeId);

class ZephObject {
public:
    ZephObject();
    // Visible flag, id, description, pen and brush, then a clone of every
    // child in order; the copy is modified and has no parent or siblings.
    ZephObject(const ZephObject& other);
    // Deletes the own children, then copies as above; the own parent and
    // sibling links stay.
    ZephObject& operator=(const ZephObject& other);

    // Deletes the whole subtree. An object still in a child list leaves it
    // first.
    virtual ~ZephObject();
    virtual int32_t GetTypeId() const;
    virtual PString GetTypeName() const;
    // A new object of the same class with the same settings and clones of
    // the children, or null for a class that cannot be copied.
    virtual ZephObject* Clone() const;
    virtual bool CanAddChild(const ZephObject* candidate) const;
    // With ownFlagOnly the object's own flag; otherwise whether it is shown:
    // a hidden ancestor below the root hides it (the root's own flag never
    // hides its layers), and so does a condition parent whose chosen branch
    // it is not.
    virtual bool IsVisible(bool ownFlagOnly) const;
    // Setting the flag marks every ancestor up to the root; clearing it does
    // not propagate.
    virtual void SetModified(bool modified);

    // Live values. An object without a value binding (GetObdiiValue null)
    // ignores pushed values and answers false to the value operations.
    virtual void RefreshValue(Zephboard* dashboard);
    virtual void SetValueNumber(double value);
    virtual void SetValueText(const PString& text);
    virtual void SetDataSmoothing(bool enable, int32_t unused, bool interpolation, uint64_t maxIntervalMs);
    virtual PArrayString GetValueNames() const;
    // The editor's test value, 0 to 100.
    virtual void SetTestValue(Zephboard* dashboard, double percent);
    // The operations below act on the binding and mark the object modified
    // when they change it; true when there is a binding to act on.
    virtual bool SetValueName(const PString& name);
    // A screen action's value: a text in double quotes sets the text; on a
    // text binding the whole text is the text; otherwise blanks are dropped
    // and a leading "+", "-", "*" or "/" combines the rest (C-locale number)
    // with the current number, anything else is the new number.
    virtual bool ApplyValueExpression(const PString& expression);
    // False also for a binding of no number type; stored without smoothing.
    virtual bool SetNumericValue(double value);
    // False also for a binding of no text type.
    virtual bool SetTextValue(const PString& text);
    virtual bool SetUnitSystem(ZephUnitSystem unitSystem);
    virtual bool SetValueType(ZephValueType valueType);
    virtual ZephObdiiValue* GetObdiiValue();

    // Drawing clears the modified flag.
    virtual void Render(ZephRenderInfo* info);
    // The object's outline in its parent's coordinates as a new path the
    // caller destroys, or null.
    virtual cairo_path_t* GetHitPath(ZephRenderInfo* info);
    // Fills matrix with the transform from this object's children's
    // coordinates to its parent's (with withParents, to the root's) and
    // returns it. Objects that place no children give the parents' part.
    virtual cairo_matrix_t* GetTransform(cairo_matrix_t* matrix, bool withParents) const;
    // Bakes a transform into the object: the pen's widths scale, the brush
    // transforms, and every child takes the same transform. Subclasses map
    // their own geometry first and then call this.
    virtual void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY);

    // Drawing at a place the caller gives, and the outline of that drawing
    // (a new path, or null): tick marks stamp their template line and label
    // with these. The base draws nothing.
    virtual void RenderLineAt(ZephRenderInfo* info, const PGPoint& start, const PGPoint& end);
    virtual void RenderTextAt(ZephRenderInfo* info, const PGPoint& position, const PString& text);
    virtual void RenderNumberAt(ZephRenderInfo* info, const PGPoint& position, double number, double angle);
    virtual void RenderLabelAt(ZephRenderInfo* info, const PGPoint& position);
    virtual cairo_path_t* GetLinePathAt(ZephRenderInfo* info, const PGPoint& start, const PGPoint& end);
    virtual cairo_path_t* GetTextPathAt(ZephRenderInfo* info, const PGPoint& position, const PString& text);
    virtual cairo_path_t* GetNumberPathAt(ZephRenderInfo* info, const PGPoint& position, double number,
                                          double angle);
    virtual cairo_path_t* GetLabelPathAt(ZephRenderInfo* info, const PGPoint& position);

    // Editor rows: the category "Object" with "Object_Visible",
    // "Object_Id" and "Object_Description"; subclasses append theirs.
    virtual void FillPropertyGrid(wxPropertyGrid* grid);
    // Reads every row back by name and marks the object modified.
    virtual void OnPropertyChanged(wxPropertyGrid* grid);
    // File elements under the object's properties element: "visible",
    // then "object_id" and "description" when not empty.
    virtual void WriteXmlAttributes(TiXmlElement* properties);
    virtual void ReadXmlAttributes(PXml* doc, PXmlElement properties);

    // The tree. Links are null at the ends.
    ZephObject* GetParent() const { return m_Parent; }
    ZephObject* GetPrevious() const { return m_Previous; }
    ZephObject* GetNext() const { return m_Next; }
    ZephObject* GetFirstChild() const { return m_FirstChild; }
    ZephObject* GetLastChild() const { return m_LastChild; }
    // Null past the end.
    ZephObject* GetChildAt(uint32_t index) const;
    uint32_t GetChildCount() const;
    bool HasChild(const ZephObject* object) const;
    // Links the object (in no other list) after the last child and takes
    // ownership; no CanAddChild check is made.
    void AppendChild(ZephObject* object);
    // Stores the parent and marks the object modified (and so the new
    // parent's chain).
    void SetParent(ZephObject* parent);
    void SetPrevious(ZephObject* object) { m_Previous = object; }
    void SetNext(ZephObject* object) { m_Next = object; }
    // Unlinks a direct child (not deleted) and marks this object modified;
    // anything else changes nothing.
    void RemoveChild(ZephObject* object);
    // One step towards the back; false when object is not a direct child,
    // true otherwise (also for the first child, which stays).
    bool MoveChildUp(ZephObject* object);
    // One step to the front; false when object is not a direct child or is
    // the last. Neither move marks anything modified: the editor marks what
    // it changes.
    bool MoveChildDown(ZephObject* object);
    void DeleteAllChildren();

    void SetVisible(bool visible);
    PString GetId() const { return m_Id; }
    PString GetDescription() const { return m_Description; }
    void SetDescription(const PString& description) { m_Description = description; }
    ZephPen& GetPen() { return m_Pen; }
    ZephBrush& GetBrush() { return m_Brush; }
    bool IsModified() const { return m_Modified; }

    // Draws the visible children in order, each inside a saved and restored
    // cairo state while the render info asks for it.
    void RenderChildren(ZephRenderInfo* info, bool skipFirst);
    // Draws one child, inside a saved and restored state as above; objects
    // that show one chosen child draw it with this.
    void RenderChild(ZephRenderInfo* info, ZephObject* child);
    // The outlines of the visible children, in order, as one new path (empty
    // when none gave one); the context's current path is left empty.
    cairo_path_t* CopyChildOutlines(ZephRenderInfo* info);

protected:
    // Appends a clone of every child of other.
    void CloneChildren(const ZephObject& other);
    // The id is set by the editor's rows and the file reader only.
    void SetId(const PString& id) { m_Id = id; }

private:
    // Swaps a child with its next sibling.
    void SwapWithNext(ZephObject* child);

    ZephObject* m_Parent = nullptr;
    ZephObject* m_Previous = nullptr;
    ZephObject* m_Next = nullptr;
    ZephObject* m_FirstChild = nullptr;
    // The tail of the child list, so appending stays constant-time in large
    // layers.
    ZephObject* m_LastChild = nullptr;
    bool m_Visible = true;
    PString m_Id;
    PString m_Description;
    ZephPen m_Pen;
    ZephBrush m_Brush;
    bool m_Modified = true;
};

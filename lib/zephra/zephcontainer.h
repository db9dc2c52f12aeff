#pragma once
// A group of objects placed as one: the container moves, rotates and scales
// its children, and can clip them to the outline of its first child (which
// is then not drawn). Layers and state items are containers.
//
// Its own matrix maps a child point p to
//   rotation point + R(angle) ((offset + scale p) - rotation point),
// which is the cairo sequence translate(rotation point), rotate(angle),
// translate(-rotation point), translate(offset), scale(scale).

#include <wx/string.h>

#include "zephra/zephobject.h"

class ZephContainer : public ZephObject {
public:
    ZephContainer();
    ZephContainer(const ZephContainer& other) = default;
    ZephContainer& operator=(const ZephContainer& other) = default;
    ~ZephContainer() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // Everything but a dashboard, a layer or a state item.
    bool CanAddChild(const ZephObject* candidate) const override;
    // A neutral container (no offset, angle 0, scales exactly 1, no
    // clipping) draws its children straight into the current state. One
    // whose matrix cairo cannot use (a scale of 0, as a file without
    // "scale_x" gives, or a non-finite value) draws none of them: applying
    // it would put the context into its error state and blank everything
    // drawn after it.
    void Render(ZephRenderInfo* info) override;
    // The union of the visible children's outlines (the first child's too
    // when clipping), mapped through the own matrix into the parent's
    // coordinates. An invisible container gives an empty path, not null.
    // The context's current path is left empty.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    cairo_matrix_t* GetTransform(cairo_matrix_t* matrix, bool withParents) const override;
    // Scales the offsets by the factors, then the base: pen, brush and every
    // child. The rotation and the scale factors stay.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // After the base elements: "offset_x", "offset_y", "rotation_angle",
    // "rotation_point", "scale_x", "scale_y", "enable_clipping". Missing
    // ones read as 0, (0, 0) and false, scale factors included.
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    virtual bool IsClippingEnabled() const;
    // The editor's bake: every child takes the own matrix and scale factors
    // (so it keeps its place on the screen), then the container becomes
    // neutral with its rotation point at (50, 50).
    virtual void NormalizeChildren();

    double GetRotationAngle() const { return m_RotationAngle; }
    PGPoint GetRotationPoint() const { return m_RotationPoint; }
    void SetRotationAngle(double degrees);
    // The base rows, then a category of the given label (translated) with
    // the seven "Container_*" rows; layers pass "Layer".
    void FillContainerProperties(wxPropertyGrid* grid, const wxString& categoryLabel);

protected:
    // Appends the own matrix steps to matrix.
    void AppendOwnMatrix(cairo_matrix_t* matrix) const;
    bool IsNeutral() const;

    double m_OffsetX;
    double m_OffsetY;
    double m_RotationAngle;  // degrees, clockwise on the screen
    PGPoint m_RotationPoint;
    double m_ScaleX;
    double m_ScaleY;
    bool m_EnableClipping;
};

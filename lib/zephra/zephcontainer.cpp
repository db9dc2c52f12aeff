/*
 * Places a group of children through one matrix built from offset, rotation and scale.
 * AppendOwnMatrix is the single source of that matrix: drawing, hit outlines, GetTransform and
 * NormalizeChildren build on it, so they agree on where a child lies. Render applies it to the
 * cairo context between save and restore, while GetHitPath maps a copied outline instead. The grid
 * and file methods carry the same seven fields, and the grid rows can appear under another
 * category label.
 */
#include "zephra/zephcontainer.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "pgraphics/pggeometry.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephxml.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// A path a child gave that cairo could not make (a context in its error
// state) would pass that error on when appended.
bool IsUsablePath(const cairo_path_t* path)
{
    return path != nullptr && path->status == CAIRO_STATUS_SUCCESS;
}

}  // namespace

ZephContainer::ZephContainer()
    : m_OffsetX(0), m_OffsetY(0), m_RotationAngle(0), m_RotationPoint(50, 50), m_ScaleX(1), m_ScaleY(1),
      m_EnableClipping(false)
{
}

ZephContainer::~ZephContainer() = default;

int32_t ZephContainer::GetTypeId() const
{
    return ZEPH_TYPE_CONTAINER;
}

PString ZephContainer::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_CONTAINER);
}

ZephObject* ZephContainer::Clone() const
{
    return new ZephContainer(*this);
}

bool ZephContainer::CanAddChild(const ZephObject* candidate) const
{
    if (candidate == nullptr)
        return false;
    int32_t type = candidate->GetTypeId();
    return type != ZEPH_TYPE_DASHBOARD && type != ZEPH_TYPE_LAYER && type != ZEPH_TYPE_STATE_ITEM;
}

// Cairo applies the last step appended first, so a point is scaled, moved by the offset, then
// turned about the rotation point. With scale 2, offset (10, 0), angle 90 and rotation point (50,
// 50), child point (20, 50) becomes (40, 100), then (50, 100), then (0, 50).
void ZephContainer::AppendOwnMatrix(cairo_matrix_t* matrix) const
{
    cairo_matrix_translate(matrix, m_RotationPoint.x, m_RotationPoint.y);
    cairo_matrix_rotate(matrix, m_RotationAngle * kRadiansPerDegree);
    cairo_matrix_translate(matrix, -m_RotationPoint.x, -m_RotationPoint.y);
    cairo_matrix_translate(matrix, m_OffsetX, m_OffsetY);
    cairo_matrix_scale(matrix, m_ScaleX, m_ScaleY);
}

bool ZephContainer::IsNeutral() const
{
    // The rotation point is left out because at angle 0 its two translations cancel. The
    // comparisons are exact: an angle of 360 looks the same but takes the longer way through
    // Render.
    return m_OffsetX == 0 && m_OffsetY == 0 && m_RotationAngle == 0 && m_ScaleX == 1 && m_ScaleY == 1 &&
           !m_EnableClipping;
}

void ZephContainer::Render(ZephRenderInfo* info)
{
    if (IsNeutral()) {
        RenderChildren(info, false);
        ZephObject::Render(info);
        return;
    }
    cairo_t* cr = info->m_Context;
    cairo_matrix_t own;
    cairo_matrix_init_identity(&own);
    AppendOwnMatrix(&own);
    cairo_save(cr);
    if (PGTransformIsUsable(cr, &own)) {
        cairo_transform(cr, &own);
        ZephObject* first = GetFirstChild();
        // The outline is taken after the transform and lies in the children's coordinates, so it
        // is clipped under the matrix the children use. An empty outline hides them, while a null
        // or failed one sets no clip.
        if (m_EnableClipping && first != nullptr && first->IsVisible(false)) {
            cairo_path_t* outline = first->GetHitPath(info);
            if (IsUsablePath(outline)) {
                // Drops any leftover path, which would otherwise join the clip region.
                cairo_new_path(cr);
                cairo_append_path(cr, outline);
                cairo_clip(cr);
            }
            if (outline != nullptr)
                cairo_path_destroy(outline);
        }
        RenderChildren(info, m_EnableClipping);
    }
    // Runs before the restore, so the base drawing still sees the matrix and clip set above.
    ZephObject::Render(info);
    cairo_restore(cr);
}

cairo_path_t* ZephContainer::GetHitPath(ZephRenderInfo* info)
{
    cairo_path_t* result;
    if (IsVisible(false)) {
        result = CopyChildOutlines(info);
    } else {
        // Without this, the copy would return whatever path the context still held.
        cairo_new_path(info->m_Context);
        result = cairo_copy_path(info->m_Context);
    }
    cairo_matrix_t own;
    cairo_matrix_init_identity(&own);
    AppendOwnMatrix(&own);
    PGTransformPath(result, &own);
    return result;
}

cairo_matrix_t* ZephContainer::GetTransform(cairo_matrix_t* matrix, bool withParents) const
{
    // Parents come first because each step is appended: a point passes through the own matrix,
    // then outwards. With a parent offset of 10 and an own scale of 2, x = 5 becomes 10, then 20.
    if (withParents && GetParent() != nullptr)
        GetParent()->GetTransform(matrix, true);
    else
        cairo_matrix_init_identity(matrix);
    AppendOwnMatrix(matrix);
    return matrix;
}

void ZephContainer::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    m_OffsetX *= scaleX;
    m_OffsetY *= scaleY;
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

bool ZephContainer::IsClippingEnabled() const
{
    return m_EnableClipping;
}

void ZephContainer::NormalizeChildren()
{
    cairo_matrix_t own;
    cairo_matrix_init_identity(&own);
    AppendOwnMatrix(&own);
    // The fields are reset after this loop, since each child is handed the old scale factors along
    // with the matrix; resetting first would pass factors of 1.
    for (ZephObject* child = GetFirstChild(); child != nullptr; child = child->GetNext()) {
        child->ApplyTransform(&own, m_ScaleX, m_ScaleY);
        child->SetModified(true);
    }
    m_OffsetX = 0;
    m_OffsetY = 0;
    m_RotationAngle = 0;
    m_RotationPoint = PGPoint(50, 50);
    m_ScaleX = 1;
    m_ScaleY = 1;
    SetModified(true);
}

void ZephContainer::SetRotationAngle(double degrees)
{
    m_RotationAngle = degrees;
    SetModified(true);
}

void ZephContainer::FillContainerProperties(wxPropertyGrid* grid, const wxString& categoryLabel)
{
    ZephObject::FillPropertyGrid(grid);
    // The label arrives untranslated. The row names keep their prefix whatever the label, so
    // OnPropertyChanged finds them for layers too.
    grid->Append(new wxPropertyCategory(wxGetTranslation(categoryLabel)));
    grid->Append(new wxFloatProperty(_("Offset X"), wxS("Container_OffsetX"), m_OffsetX));
    grid->Append(new wxFloatProperty(_("Offset Y"), wxS("Container_OffsetY"), m_OffsetY));
    grid->Append(new wxFloatProperty(_("Rotation Angle"), wxS("Container_RotationAngle"), m_RotationAngle));
    grid->Append(new PGPointProperty(_("Rotation Point"), wxS("Container_RotationPoint"), m_RotationPoint));
    grid->Append(new wxFloatProperty(_("Scale Factor X"), wxS("Container_ScaleX"), m_ScaleX));
    grid->Append(new wxFloatProperty(_("Scale Factor Y"), wxS("Container_ScaleY"), m_ScaleY));
    grid->Append(new wxBoolProperty(_("Clip To First Child"), wxS("Container_EnableClipping"), m_EnableClipping));
}

void ZephContainer::FillPropertyGrid(wxPropertyGrid* grid)
{
    FillContainerProperties(grid, wxS("Container"));
}

void ZephContainer::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_OffsetX = ZephGridGetReal(grid, wxS("Container_OffsetX"));
    m_OffsetY = ZephGridGetReal(grid, wxS("Container_OffsetY"));
    m_RotationAngle = ZephGridGetReal(grid, wxS("Container_RotationAngle"));
    m_RotationPoint = ZephGridGetPoint(grid, wxS("Container_RotationPoint"));
    m_ScaleX = ZephGridGetReal(grid, wxS("Container_ScaleX"));
    m_ScaleY = ZephGridGetReal(grid, wxS("Container_ScaleY"));
    m_EnableClipping = ZephGridGetBool(grid, wxS("Container_EnableClipping"));
}

void ZephContainer::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    // Neutral values are written as well: a missing scale reads back as 0, not as the
    // constructor's 1.
    ZephXmlWriteReal(properties, u"offset_x", m_OffsetX);
    ZephXmlWriteReal(properties, u"offset_y", m_OffsetY);
    ZephXmlWriteReal(properties, u"rotation_angle", m_RotationAngle);
    ZephXmlWritePoint(properties, u"rotation_point", m_RotationPoint);
    ZephXmlWriteReal(properties, u"scale_x", m_ScaleX);
    ZephXmlWriteReal(properties, u"scale_y", m_ScaleY);
    ZephXmlWriteBool(properties, u"enable_clipping", m_EnableClipping);
}

void ZephContainer::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_OffsetX = ZephXmlReadReal(doc, properties, u"offset_x");
    m_OffsetY = ZephXmlReadReal(doc, properties, u"offset_y");
    m_RotationAngle = ZephXmlReadReal(doc, properties, u"rotation_angle");
    m_RotationPoint = ZephXmlReadPoint(doc, properties, u"rotation_point");
    m_ScaleX = ZephXmlReadReal(doc, properties, u"scale_x");
    m_ScaleY = ZephXmlReadReal(doc, properties, u"scale_y");
    m_EnableClipping = ZephXmlReadBool(doc, properties, u"enable_clipping");
}

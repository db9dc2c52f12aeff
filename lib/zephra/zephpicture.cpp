/*
 * Paints a bitmap scaled into a rectangle given by centre and size, or a dashed frame when there
 * is no bitmap. Render picks one of the two by the image's pixel size, then draws the children
 * over the result. The hit outline and the frame share one rectangle helper, so the selectable
 * area does not depend on the image. The grid and XML methods call the base class first and then
 * handle the picture's own values; the filter is a code in memory and a word in the file.
 */
#include "zephra/zephpicture.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/wx/pstringwx.h"
#include "zephra/zephchoicelist.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephproperties/variantvalue.h"
#include "zephra/zephproperties/wximageproperty.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

namespace {

ZephChoiceList& FilterChoices()
{
    static ZephChoiceList list({{wxTRANSLATE("Fast"), ZEPH_FILTER_FAST},
                                {wxTRANSLATE("Good"), ZEPH_FILTER_GOOD},
                                {wxTRANSLATE("Best"), ZEPH_FILTER_BEST},
                                {wxTRANSLATE("Nearest"), ZEPH_FILTER_NEAREST},
                                {wxTRANSLATE("Bilinear"), ZEPH_FILTER_BILINEAR}},
                               ZEPH_FILTER_GOOD);
    return list;
}

// Indexed by filter code, so the order must follow ZephPictureFilter from 0 to 4. A new filter
// needs a word here, a row in FilterChoices and a wider range in IsKnownFilter.
const PChar* const kFilterWords[] = {u"fast", u"good", u"best", u"nearest", u"bilinear"};

bool IsKnownFilter(int32_t filter)
{
    return filter >= ZEPH_FILTER_FAST && filter <= ZEPH_FILTER_BILINEAR;
}

}  // namespace

ZephPicture::ZephPicture()
    : m_CenterPoint(30, 30), m_WidthAndHeight(20, 20), m_Opacity(255), m_Filter(ZEPH_FILTER_GOOD)
{
}

ZephPicture::~ZephPicture() = default;

int32_t ZephPicture::GetTypeId() const
{
    return ZEPH_TYPE_PICTURE;
}

PString ZephPicture::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_PICTURE);
}

ZephObject* ZephPicture::Clone() const
{
    return new ZephPicture(*this);
}

// Appends to whatever path the context has, so callers start a new path first. With the default
// centre (30, 30) and size 20 by 20 it runs from (20, 20) to (40, 40). A value that is not finite
// adds nothing, which leaves those callers with an empty path.
void ZephPicture::AddRectangle(cairo_t* cr) const
{
    double w = m_WidthAndHeight.x, h = m_WidthAndHeight.y;
    double left = m_CenterPoint.x - w / 2, top = m_CenterPoint.y - h / 2;
    if (!ZephAllFinite({left, top, w, h}))
        return;
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, left + w, top);
    cairo_line_to(cr, left + w, top + h);
    cairo_line_to(cr, left, top + h);
    cairo_close_path(cr);
}

void ZephPicture::Render(ZephRenderInfo* info)
{
    if (m_PictureImage.GetWidth() != 0 && m_PictureImage.GetHeight() != 0)
        DrawImage(info->m_Context);
    else
        DrawPlaceholder(info);
    RenderChildren(info, false);
    ZephObject::Render(info);
}

void ZephPicture::DrawImage(cairo_t* cr)
{
    int width = m_PictureImage.GetWidth(), height = m_PictureImage.GetHeight();
    double w = m_WidthAndHeight.x, h = m_WidthAndHeight.y;
    double left = m_CenterPoint.x - w / 2, top = m_CenterPoint.y - h / 2;
    // Checked before any cairo object is created, so the early return has nothing to release. A
    // zero side would make the matrix below impossible to invert.
    if (!ZephAllFinite({left, top, w, h}) || w == 0 || h == 0 || m_Opacity <= 0)
        return;
    // Image pixels to user units: the image's corners on the rectangle's.
    cairo_matrix_t imageToUser;
    // An image 100 pixels wide on a rectangle 20 wide gives 0.2 units per pixel, so pixel column
    // 50 lands 10 units to the right of left.
    cairo_matrix_init(&imageToUser, w / width, 0, 0, h / height, left, top);
    cairo_matrix_t userToImage;
    if (!ZephPlaceImagePattern(cr, &imageToUser, width, height, false, &userToImage))
        return;
    cairo_surface_t* surface = m_PictureImage.CreateCairoSurface();
    if (surface == nullptr)
        return;
    cairo_save(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // cairo wants the map from user space to the pattern, which is the inverse of the placement.
    cairo_pattern_set_matrix(pattern, &userToImage);
    cairo_pattern_set_filter(pattern,
                             static_cast<cairo_filter_t>(IsKnownFilter(m_Filter) ? m_Filter : ZEPH_FILTER_GOOD));
    cairo_set_source(cr, pattern);
    // Surface patterns do not repeat by default and are transparent outside the image, so painting
    // everything marks only the rectangle. Opacity 128 gives about 0.5, and values above 255 count
    // as fully opaque.
    cairo_paint_with_alpha(cr, m_Opacity >= 255 ? 1.0 : m_Opacity / 255.0);
    // The context holds its own reference to the pattern, and the pattern one to the surface, so
    // both can be dropped here.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
    cairo_restore(cr);
}

void ZephPicture::DrawPlaceholder(ZephRenderInfo* info)
{
    cairo_new_path(info->m_Context);
    AddRectangle(info->m_Context);
    ZephBrush brush;
    // The path must survive the fill, because the frame is stroked along it. The local brush and
    // pen leave the object's own ones unused and unchanged.
    brush.Fill(info);
    ZephPen pen;
    pen.SetWidth(0.3);
    pen.SetColor(PGColor(255, 0, 0, 255));
    PArrayFloat64 dashes, gaps;
    dashes.Add(1.0);
    gaps.Add(0.5);
    pen.SetDashesAndGaps(dashes, gaps);
    pen.Stroke(info);
}

cairo_path_t* ZephPicture::GetHitPath(ZephRenderInfo* info)
{
    cairo_new_path(info->m_Context);
    AddRectangle(info->m_Context);
    // The copy belongs to the caller, who frees it with cairo_path_destroy.
    return cairo_copy_path(info->m_Context);
}

void ZephPicture::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    ZephTransformCentreAndSize(matrix, scaleX, scaleY, m_CenterPoint, m_WidthAndHeight);
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephPicture::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    grid->Append(new PGPointProperty(_("Center Point"), wxS("Picture_CenterPoint"), m_CenterPoint));
    grid->Append(new PGSizeProperty(_("Size"), wxS("Picture_Size"), m_WidthAndHeight));
    grid->Append(new wxImageProperty(_("Picture"), wxS("Picture_Picture"), m_PictureImage.ToWxImage()));
    grid->Append(new wxIntProperty(_("Opacity"), wxS("Picture_Opacity"), m_Opacity));
    FilterChoices().AppendRow(grid, _("Filter"), wxS("Picture_Filter"), m_Filter);
}

void ZephPicture::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_CenterPoint = ZephGridGetPoint(grid, wxS("Picture_CenterPoint"));
    m_WidthAndHeight = ZephGridGetSize(grid, wxS("Picture_Size"));
    ZephGridReadImage(grid, wxS("Picture_Picture"), m_PictureImage);
    m_Opacity = static_cast<int32_t>(ZephGridGetInt(grid, wxS("Picture_Opacity")));
    m_Filter = FilterChoices().ReadRow(grid, wxS("Picture_Filter"));
}

void ZephPicture::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWritePoint(properties, u"center_point", m_CenterPoint);
    ZephXmlWriteSize(properties, u"width_and_height", m_WidthAndHeight);
    m_PictureImage.WriteXml(properties, u"picture_image");
    ZephXmlWriteInt(properties, u"opacity", m_Opacity);
    ZephXmlWriteText(properties, u"filter", kFilterWords[IsKnownFilter(m_Filter) ? m_Filter : ZEPH_FILTER_GOOD]);
}

void ZephPicture::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_CenterPoint = ZephXmlReadPoint(doc, properties, u"center_point");
    m_WidthAndHeight = ZephXmlReadSize(doc, properties, u"width_and_height");
    m_PictureImage.Clear();
    m_PictureImage.ReadXml(doc, properties, u"picture_image");
    m_Opacity = ZephXmlReadInt(doc, properties, u"opacity");
    PString word = ZephXmlReadText(doc, properties, u"filter");
    // Set before the search so that an unmatched word keeps it: "nearest" ends as 3, while
    // "Nearest" stays at 1.
    m_Filter = ZEPH_FILTER_GOOD;
    for (int32_t code = ZEPH_FILTER_FAST; code <= ZEPH_FILTER_BILINEAR; code++) {
        if (word == kFilterWords[code])
            m_Filter = code;
    }
}

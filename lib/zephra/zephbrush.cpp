/*
 * Paints a cairo path in one of five styles and carries the brush's settings between memory, a
 * property grid and XML. Fill picks the painter by m_Style, and the path stays in place so that an
 * outline can follow. Settings for the solid, gradient, hatch and image styles live side by side;
 * the style decides which are painted and saved, while the grid shows them all. The choice tables
 * translate stored codes to labels and back, and the placement function turns an image's position
 * into a pattern matrix that cairo can draw with.
 */
#include "zephra/zephbrush.h"

#include <cmath>

#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/pnumber.h"
#include "foundation/ptinyxmlhelpers.h"
#include "foundation/wx/pstringwx.h"
#include "pgraphics/pgbrush.h"
#include "pgraphics/pggeometry.h"
#include "pgraphics/pghatch.h"
#include "zephra/zephchoicelist.h"
#include "zephra/zephgeometry.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephproperties/variantvalue.h"
#include "zephra/zephproperties/wximageproperty.h"
#include "zephra/zephproperties/zephcolorstoparrayproperty.h"
#include "zephra/zephproperties/zephracolourproperty.h"
#include "zephra/zephrenderinfo.h"
#include "zephra/zephxml.h"

namespace {

// The table is built at the first call and shared from then on. wxTRANSLATE only marks the texts
// for the catalogue; ZephChoiceList translates them when it uses them. Entries are matched by
// code, not by position: Solid is listed first but has code 2. An unknown code such as 9 shows as
// Solid, which is also how Fill paints it.
ZephChoiceList& StyleChoices()
{
    static ZephChoiceList list({{wxTRANSLATE("Solid"), ZEPH_BRUSH_SOLID},
                                {wxTRANSLATE("Transparent"), ZEPH_BRUSH_TRANSPARENT},
                                {wxTRANSLATE("Gradient"), ZEPH_BRUSH_GRADIENT},
                                {wxTRANSLATE("Hatch"), ZEPH_BRUSH_HATCH},
                                {wxTRANSLATE("Image Pattern"), ZEPH_BRUSH_IMAGE_PATTERN}},
                               ZEPH_BRUSH_SOLID);
    return list;
}

// The fallback agrees with the painter: FillGradient tests for linear alone, so a stored code of 7
// paints radially and is shown as Radial.
ZephChoiceList& GradientChoices()
{
    static ZephChoiceList list(
        {{wxTRANSLATE("Radial"), ZEPH_GRADIENT_RADIAL}, {wxTRANSLATE("Linear"), ZEPH_GRADIENT_LINEAR}},
        ZEPH_GRADIENT_RADIAL);
    return list;
}

// The graphics layer's kind names, in code order.
ZephChoiceList& HatchChoices()
{
    static ZephChoiceList list(
        [] {
            // The names come from a function instead of literals, so a lambda builds the entries,
            // once, when the static is initialised. The loop index is the stored code.
            std::vector<std::pair<wxString, int32_t>> entries;
            for (int kind = 0; kind < PGHATCH_KIND_COUNT; kind++)
                entries.emplace_back(PStringToWx(PString(PGHatchKindName(kind))), kind);
            return entries;
        }(),
        PGHATCH_DIAGONAL_CROSS);
    return list;
}

bool IsFinitePoint(const PGPoint& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

void AddColorStop(cairo_pattern_t* gradient, double offset, const PGColor& color)
{
    // The divisor is 255.0 because an integer division would turn every channel below 255 into 0.
    // An alpha of 128 becomes about 0.502.
    cairo_pattern_add_color_stop_rgba(gradient, offset, color.m_Red / 255.0, color.m_Green / 255.0,
                                      color.m_Blue / 255.0, color.m_Alpha / 255.0);
}

// cairo's rasteriser keeps pattern matrices in 16.16 fixed point: an image
// pattern finer than this many image pixels per device pixel fails at the
// fill and leaves the context in its error state.
constexpr double kLargestPixelsPerDevicePixel = 32767.0;

}  // namespace

// Works in device space, where the rasteriser's limits apply, and converts back to user space at
// the end. On false, userToImage may not have been written, so the caller must not use it. With
// repeat, width and height must not be 0, since the remainder would be NaN. The result fits the
// context's matrix at the time of the call; changing that matrix before the pattern becomes the
// source would misplace the image.
bool ZephPlaceImagePattern(cairo_t* cr, const cairo_matrix_t* imageToUser, int width, int height, bool repeat,
                           cairo_matrix_t* userToImage)
{
    if (!PGTransformIsUsable(cr, imageToUser))
        return false;
    cairo_matrix_t ctm, deviceToImage;
    cairo_get_matrix(cr, &ctm);
    // cairo_matrix_multiply applies its first operand first: image to user, then user to device.
    // The variable matches its name only after the inversion below.
    cairo_matrix_multiply(&deviceToImage, imageToUser, &ctm);
    if (cairo_matrix_invert(&deviceToImage) != CAIRO_STATUS_SUCCESS || !PGMatrixIsUsable(&deviceToImage))
        return false;
    // These four entries are image pixels per device pixel. Under an identity context matrix, a
    // pixel 0.1 units wide gives 10, which passes; one 0.00001 units wide gives 100000 and is
    // refused.
    if (std::fabs(deviceToImage.xx) > kLargestPixelsPerDevicePixel ||
        std::fabs(deviceToImage.yx) > kLargestPixelsPerDevicePixel ||
        std::fabs(deviceToImage.xy) > kLargestPixelsPerDevicePixel ||
        std::fabs(deviceToImage.yy) > kLargestPixelsPerDevicePixel)
        return false;
    if (repeat) {
        // The offset is in image pixels, so taking out whole widths and heights moves the pattern
        // by whole tiles, even when it is rotated. For a width of 256, an offset of 100000 becomes
        // 160. fmod keeps the sign, so -300 becomes -44, which shows the same tiling.
        deviceToImage.x0 = std::fmod(deviceToImage.x0, width);
        deviceToImage.y0 = std::fmod(deviceToImage.y0, height);
    }
    // User to device, then device to image with the shortened offset. Shortening the user matrix
    // instead would not bound the offset that the rasteriser sees.
    cairo_matrix_multiply(userToImage, &ctm, &deviceToImage);
    return PGMatrixIsUsable(userToImage);
}

namespace {

// The grid edits colour and opacity in separate rows, so the colour row gets full alpha and the
// real alpha goes to the opacity row.
wxColour OpaqueColour(const PGColor& color)
{
    return wxColour(color.m_Red, color.m_Green, color.m_Blue, 255);
}

// The axis angle in degrees by the one-argument arc tangent (-90 to 90), a
// vertical axis taken as dx = 1e-8.
double AxisAngle(const PGPoint& p1, const PGPoint& p2)
{
    double dx = p2.x - p1.x;
    double dy = p2.y - p1.y;
    // Keeps the division defined. A vertical axis with dy = 10 gives atan(1e9), just under 90
    // degrees; two coinciding points give 0, where 0 / 0 would be NaN.
    if (DoubleAlmostEqualUlps(dx, 0.0, 2))
        dx = 1e-8;
    // The quotient drops the direction: an axis from (0, 0) to (10, 10) and its reverse both give
    // 45.
    return std::atan(dy / dx) * 180.0 / M_PI;
}

}  // namespace

// Both gradient points coincide, so the default gradient is a set of concentric circles: white at
// radius 1, half-transparent red at 20.5 (halfway from 1 to 40) and black at 40.
ZephBrush::ZephBrush()
    : m_Color(255, 255, 255, 255), m_Style(ZEPH_BRUSH_SOLID), m_GradientStyle(ZEPH_GRADIENT_RADIAL),
      m_GradientPoint1(40, 40), m_GradientPoint2(40, 40), m_GradientRadius1(1), m_GradientRadius2(40),
      m_HatchColor(255, 0, 0, 255), m_HatchScale(1), m_HatchStyle(5), m_ImageOpacity(255), m_ImageScale(1),
      m_ImageRotation(0)
{
    m_GradientColorStops.AddCopy(ZephColorStop(50, PGColor(255, 0, 0, 128)));
    m_GradientColorStops.AddCopy(ZephColorStop(100, PGColor(0, 0, 0, 255)));
}

ZephBrush::~ZephBrush() = default;

void ZephBrush::Fill(ZephRenderInfo* info)
{
    switch (m_Style) {
    case ZEPH_BRUSH_TRANSPARENT:
        return;
    case ZEPH_BRUSH_GRADIENT:
        FillGradient(info);
        return;
    case ZEPH_BRUSH_HATCH:
        FillHatch(info);
        return;
    case ZEPH_BRUSH_IMAGE_PATTERN:
        FillImagePattern(info);
        return;
    // Style 0, which ReadXml leaves when the element is missing, ends up here too.
    default:
        FillSolid(info);
        return;
    }
}

void ZephBrush::FillSolid(ZephRenderInfo* info)
{
    m_Color.SetCairoSource(info->m_Context);
    cairo_fill_preserve(info->m_Context);
}

void ZephBrush::FillGradient(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    bool linear = m_GradientStyle == ZEPH_GRADIENT_LINEAR;
    // Values a gradient cannot have fill nothing: cairo takes some of them
    // and draws undefined colours, and a pattern it refuses would put the
    // context into its error state once set as the source.
    if (!IsFinitePoint(m_GradientPoint1) || !IsFinitePoint(m_GradientPoint2))
        return;
    // Written as a negated "all good" test so that a NaN radius, for which every comparison is
    // false, is rejected along with negative ones.
    if (!linear && !(m_GradientRadius1 >= 0 && m_GradientRadius2 >= 0 && std::isfinite(m_GradientRadius1) &&
                     std::isfinite(m_GradientRadius2)))
        return;
    for (uint32_t i = 0; i < m_GradientColorStops.GetCount(); i++) {
        if (!std::isfinite(m_GradientColorStops.GetItem(i)->m_Offset))
            return;
    }

    cairo_pattern_t* gradient =
        linear ? cairo_pattern_create_linear(m_GradientPoint1.x, m_GradientPoint1.y, m_GradientPoint2.x,
                                             m_GradientPoint2.y)
               : cairo_pattern_create_radial(m_GradientPoint1.x, m_GradientPoint1.y, m_GradientRadius1,
                                             m_GradientPoint2.x, m_GradientPoint2.y, m_GradientRadius2);
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_REFLECT);
    AddColorStop(gradient, 0.0, m_Color);
    for (uint32_t i = 0; i < m_GradientColorStops.GetCount(); i++) {
        const ZephColorStop* stop = m_GradientColorStops.GetItem(i);
        AddColorStop(gradient, stop->m_Offset * 0.01, stop->m_Color);
    }
    // cairo reports a failed creation through the pattern's status, not by a null pointer, and
    // such a pattern may still be destroyed. A successful set_source takes its own reference, so
    // the destroy below is right on both paths.
    if (cairo_pattern_status(gradient) == CAIRO_STATUS_SUCCESS) {
        cairo_set_source(cr, gradient);
        cairo_fill_preserve(cr);
    }
    cairo_pattern_destroy(gradient);
}

void ZephBrush::FillHatch(ZephRenderInfo* info)
{
    PGFillHatchPreserve(info->m_Context, m_HatchStyle, m_HatchColor, m_Color, m_HatchScale);
}

void ZephBrush::FillImagePattern(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    int width = m_ImagePattern.GetWidth();
    int height = m_ImagePattern.GetHeight();
    // Has to come before the placement, which takes remainders by width and height.
    if (width == 0 || height == 0) {
        FillSolid(info);
        return;
    }

    // Image pixels to user units; each step acts on the image coordinates
    // before the ones already in the matrix.
    cairo_matrix_t imageToUser;
    // Without rotation the two translations cancel: at image scale 2, pixel (10, 0) lands at 2
    // units. With a 90 degree turn, scale 1 and a 100 x 100 image, pixel (0, 0) goes to (100,
    // 100), (-100, 100), (-200, 0) and finally (-20, 0) units.
    cairo_matrix_init_scale(&imageToUser, 0.1, 0.1);
    cairo_matrix_scale(&imageToUser, m_ImageScale, m_ImageScale);
    cairo_matrix_translate(&imageToUser, -width, -height);
    cairo_matrix_rotate(&imageToUser, m_ImageRotation * PG_RADIANS_PER_DEGREE);
    cairo_matrix_translate(&imageToUser, width, height);
    cairo_matrix_t userToImage;
    // The true for repeat belongs with CAIRO_EXTEND_REPEAT below; without repetition, the tiles
    // taken out of the offset would visibly move the image.
    if (!ZephPlaceImagePattern(cr, &imageToUser, width, height, true, &userToImage))
        return;

    cairo_surface_t* surface = m_ImagePattern.CreateCairoSurface();
    if (surface == nullptr)
        return;
    // cairo's fill takes no opacity, so the path becomes a clip and the image is painted through
    // it. The restore removes that clip and the source; the path is not part of the saved state
    // and survives.
    cairo_save(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_matrix(pattern, &userToImage);
    cairo_set_source(cr, pattern);
    cairo_clip_preserve(cr);
    if (m_ImageOpacity > 0)
        cairo_paint_with_alpha(cr, m_ImageOpacity >= 255 ? 1.0 : m_ImageOpacity / 255.0);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
    cairo_restore(cr);
}

// Scaling applies to every style's settings, so that those not in use now still fit if the style
// changes later. A null matrix leaves the points alone but still scales the sizes.
void ZephBrush::ApplyTransform(const cairo_matrix_t* matrix, double sx, double sy)
{
    bool linear = m_GradientStyle == ZEPH_GRADIENT_LINEAR;
    // Has to be taken before the points are mapped, as they are overwritten in place.
    double before = linear ? AxisAngle(m_GradientPoint1, m_GradientPoint2) : 0.0;

    if (matrix != nullptr) {
        cairo_matrix_transform_point(matrix, &m_GradientPoint1.x, &m_GradientPoint1.y);
        cairo_matrix_transform_point(matrix, &m_GradientPoint2.x, &m_GradientPoint2.y);
    }
    // For sx = 2 and sy = 1 the factor is 1.5, so a radius of 40 becomes 60.
    double m = (sx + sy) * 0.5;
    m_GradientRadius1 *= m;
    m_GradientRadius2 *= m;
    m_HatchScale *= m;
    m_ImageScale *= m;
    if (!linear)
        return;

    double after = AxisAngle(m_GradientPoint1, m_GradientPoint2);
    // An unchanged axis skips the rotation, which would only add rounding errors to the points.
    if (DoubleAlmostEqualUlps(after, before, 2))
        return;
    PGPoint middle = ZephPointAtPercent(m_GradientPoint1, m_GradientPoint2, 50);
    // An axis going from 0 to 30 degrees gives a turn of -15 and ends at 15. Turning both ends
    // about the midpoint keeps the centre and the length.
    double turn = (before - after) * 0.5;
    m_GradientPoint1 = ZephRotatePoint(turn, m_GradientPoint1, middle);
    m_GradientPoint2 = ZephRotatePoint(turn, m_GradientPoint2, middle);
}

// Labels are translated, but the "Brush_" names are fixed keys that ReadPropertyGrid looks up, so
// a name must be changed in both methods.
void ZephBrush::FillPropertyGrid(wxPropertyGrid* grid)
{
    grid->Append(new wxPropertyCategory(_("Brush")));
    grid->Append(new ZephraColourProperty(_("Color"), wxS("Brush_Color"), OpaqueColour(m_Color)));
    grid->Append(new wxIntProperty(_("Opacity"), wxS("Brush_Opacity"), m_Color.m_Alpha));
    StyleChoices().AppendRow(grid, _("Style"), wxS("Brush_Style"), m_Style);
    GradientChoices().AppendRow(grid, _("Gradient Style"), wxS("Brush_GradientStyle"), m_GradientStyle);
    grid->Append(new PGPointProperty(_("Gradient Point 1"), wxS("Brush_GradientPoint1"), m_GradientPoint1));
    grid->Append(new PGPointProperty(_("Gradient Point 2"), wxS("Brush_GradientPoint2"), m_GradientPoint2));
    grid->Append(new wxFloatProperty(_("Gradient Radius 1"), wxS("Brush_GradientRadius1"), m_GradientRadius1));
    grid->Append(new wxFloatProperty(_("Gradient Radius 2"), wxS("Brush_GradientRadius2"), m_GradientRadius2));
    grid->Append(new ZephColorStopArrayProperty(_("Gradient Color Stops"), wxS("Brush_GradientColorStops"),
                                                m_GradientColorStops));
    HatchChoices().AppendRow(grid, _("Hatch Style"), wxS("Brush_HatchStyle"), m_HatchStyle);
    grid->Append(new ZephraColourProperty(_("Hatch Color"), wxS("Brush_HatchColor"), OpaqueColour(m_HatchColor)));
    grid->Append(new wxIntProperty(_("Hatch Opacity"), wxS("Brush_HatchOpacity"), m_HatchColor.m_Alpha));
    grid->Append(new wxFloatProperty(_("Hatch Scale"), wxS("Brush_HatchScale"), m_HatchScale));
    grid->Append(new wxImageProperty(_("Image Pattern"), wxS("Brush_ImagePattern"), m_ImagePattern.ToWxImage()));
    grid->Append(new wxIntProperty(_("Image Opacity"), wxS("Brush_ImageOpacity"), m_ImageOpacity));
    grid->Append(new wxFloatProperty(_("Image Scale"), wxS("Brush_ImageScale"), m_ImageScale));
    grid->Append(new wxFloatProperty(_("Image Rotation"), wxS("Brush_ImageRotation"), m_ImageRotation));
}

// Expects the rows that FillPropertyGrid appended. It overwrites the settings of every style, not
// just the one selected.
void ZephBrush::ReadPropertyGrid(wxPropertyGrid* grid)
{
    m_Color = ZephGridGetColourAndOpacity(grid, wxS("Brush_Color"), wxS("Brush_Opacity"));
    m_Style = StyleChoices().ReadRow(grid, wxS("Brush_Style"));
    m_GradientStyle = GradientChoices().ReadRow(grid, wxS("Brush_GradientStyle"));
    m_GradientPoint1 = ZephGridGetPoint(grid, wxS("Brush_GradientPoint1"));
    m_GradientPoint2 = ZephGridGetPoint(grid, wxS("Brush_GradientPoint2"));
    m_GradientRadius1 = ZephGridGetReal(grid, wxS("Brush_GradientRadius1"));
    m_GradientRadius2 = ZephGridGetReal(grid, wxS("Brush_GradientRadius2"));
    m_GradientColorStops = VariantValueOr<ZephColorStopArray>(ZephGridGetValue(grid, wxS("Brush_GradientColorStops")),
                                                              ZephColorStopArray_VariantType);
    m_HatchStyle = HatchChoices().ReadRow(grid, wxS("Brush_HatchStyle"));
    m_HatchColor = ZephGridGetColourAndOpacity(grid, wxS("Brush_HatchColor"), wxS("Brush_HatchOpacity"));
    m_HatchScale = ZephGridGetReal(grid, wxS("Brush_HatchScale"));
    ZephGridReadImage(grid, wxS("Brush_ImagePattern"), m_ImagePattern);
    m_ImageOpacity = static_cast<int32_t>(ZephGridGetInt(grid, wxS("Brush_ImageOpacity")));
    m_ImageScale = ZephGridGetReal(grid, wxS("Brush_ImageScale"));
    m_ImageRotation = ZephGridGetReal(grid, wxS("Brush_ImageRotation"));
}

// Settings of the other styles are not saved: a gradient brush switched to solid loses its stops
// in the file. An unknown style code is written as it is, with colour and opacity only.
TiXmlElement* ZephBrush::WriteXml(TiXmlElement* parent, const PChar* name)
{
    if (parent == nullptr)
        return nullptr;
    TiXmlElement* element = TinyXmlNewElement(name);
    ZephXmlWriteInt(element, u"style", m_Style);
    if (m_Style != ZEPH_BRUSH_TRANSPARENT) {
        ZephXmlWriteColor(element, u"color", m_Color);
        ZephXmlWriteUint(element, u"opacity", m_Color.m_Alpha);
    }
    switch (m_Style) {
    case ZEPH_BRUSH_GRADIENT:
        ZephXmlWriteInt(element, u"gradient_style", m_GradientStyle);
        ZephXmlWritePoint(element, u"gradient_point_1", m_GradientPoint1);
        ZephXmlWritePoint(element, u"gradient_point_2", m_GradientPoint2);
        ZephXmlWriteReal(element, u"gradient_radius_1", m_GradientRadius1);
        ZephXmlWriteReal(element, u"gradient_radius_2", m_GradientRadius2);
        ZephXmlWriteColorStops(element, u"gradient_color_stops", m_GradientColorStops);
        break;
    case ZEPH_BRUSH_HATCH:
        ZephXmlWriteInt(element, u"hatch_style", m_HatchStyle);
        ZephXmlWriteColor(element, u"hatch_color", m_HatchColor);
        ZephXmlWriteUint(element, u"hatch_opacity", m_HatchColor.m_Alpha);
        ZephXmlWriteReal(element, u"hatch_scale", m_HatchScale);
        break;
    case ZEPH_BRUSH_IMAGE_PATTERN:
        ZephXmlWriteReal(element, u"image_scale", m_ImageScale);
        ZephXmlWriteReal(element, u"image_rotation", m_ImageRotation);
        // The image lives beside the brush element, so an object carries
        // one brush image at most.
        m_ImagePattern.WriteXml(parent, u"image_pattern");
        ZephXmlWriteInt(parent, u"image_opacity", m_ImageOpacity);
        break;
    default:
        break;
    }
    // Linked last, which puts the image entries written to parent ahead of the brush element.
    TinyXmlLinkChild(parent, element);
    return element;
}

void ZephBrush::ReadXml(PXml* doc, PXmlNode parent, const PChar* name)
{
    PXmlElement element = doc->FindChildElement(parent, name);
    m_Style = ZephXmlReadInt(doc, element, u"style");
    if (m_Style == ZEPH_BRUSH_TRANSPARENT)
        return;
    m_Color = ZephXmlReadColor(doc, element, u"color");
    // Must follow the colour, whose assignment replaces the whole value, alpha included. The cast
    // keeps the low eight bits, so 300 reads as 44.
    m_Color.m_Alpha = static_cast<uint8_t>(ZephXmlReadUint(doc, element, u"opacity"));
    switch (m_Style) {
    case ZEPH_BRUSH_GRADIENT:
        m_GradientStyle = ZephXmlReadInt(doc, element, u"gradient_style");
        m_GradientPoint1 = ZephXmlReadPoint(doc, element, u"gradient_point_1");
        m_GradientPoint2 = ZephXmlReadPoint(doc, element, u"gradient_point_2");
        m_GradientRadius1 = ZephXmlReadReal(doc, element, u"gradient_radius_1");
        m_GradientRadius2 = ZephXmlReadReal(doc, element, u"gradient_radius_2");
        m_GradientColorStops = ZephXmlReadColorStops(doc, element, u"gradient_color_stops");
        break;
    case ZEPH_BRUSH_HATCH:
        m_HatchStyle = ZephXmlReadInt(doc, element, u"hatch_style");
        m_HatchColor = ZephXmlReadColor(doc, element, u"hatch_color");
        m_HatchColor.m_Alpha = static_cast<uint8_t>(ZephXmlReadUint(doc, element, u"hatch_opacity"));
        m_HatchScale = ZephXmlReadReal(doc, element, u"hatch_scale");
        break;
    case ZEPH_BRUSH_IMAGE_PATTERN:
        m_ImagePattern.ReadXml(doc, parent, u"image_pattern");
        // Read from parent, where WriteXml puts it, unlike the scale and rotation, which are in
        // the brush element.
        m_ImageOpacity = ZephXmlReadInt(doc, parent, u"image_opacity");
        m_ImageScale = ZephXmlReadReal(doc, element, u"image_scale");
        m_ImageRotation = ZephXmlReadReal(doc, element, u"image_rotation");
        break;
    default:
        break;
    }
}

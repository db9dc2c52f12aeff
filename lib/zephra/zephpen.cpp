/*
 * Strokes the outline of a dashboard object with cairo, and moves the pen's settings between
 * memory, the property grid and XML. Stroke expects a path already on the context.
 * FillPropertyGrid and ReadPropertyGrid form a pair tied together by row names, with three choice
 * lists turning codes into labels and back. In XML, cap and join are stored as words but the style
 * as its number, and a pen that draws nothing is cut down to that style.
 */
#include "zephra/zephpen.h"

#include <vector>

#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/ptinyxmlhelpers.h"
#include "pgraphics/pggeometry.h"
#include "pgraphics/pgpen.h"
#include "zephra/zephchoicelist.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/parrayproperty.h"
#include "zephra/zephproperties/zephracolourproperty.h"
#include "zephra/zephrenderinfo.h"
#include "zephra/zephxml.h"

namespace {

// The list is built on the first call and shared by all pens, so filling and reading a row use the
// same table. wxTRANSLATE only marks a label for the message catalogue. The last argument is the
// code an unmatched row falls back to.
ZephChoiceList& CapChoices()
{
    static ZephChoiceList list(
        {{wxTRANSLATE("Round"), ZEPH_LINE_CAP_ROUND}, {wxTRANSLATE("Square"), ZEPH_LINE_CAP_SQUARE},
         {wxTRANSLATE("Butt"), ZEPH_LINE_CAP_BUTT}},
        ZEPH_LINE_CAP_BUTT);
    return list;
}

ZephChoiceList& JoinChoices()
{
    static ZephChoiceList list(
        {{wxTRANSLATE("Miter"), ZEPH_LINE_JOIN_MITER}, {wxTRANSLATE("Round"), ZEPH_LINE_JOIN_ROUND},
         {wxTRANSLATE("Bevel"), ZEPH_LINE_JOIN_BEVEL}},
        ZEPH_LINE_JOIN_MITER);
    return list;
}

ZephChoiceList& StyleChoices()
{
    static ZephChoiceList list(
        {{wxTRANSLATE("Solid"), ZEPH_PEN_SOLID}, {wxTRANSLATE("Transparent"), ZEPH_PEN_TRANSPARENT}},
        ZEPH_PEN_SOLID);
    return list;
}

// These words are the file format, separate from the labels above, and ReadXml must know the same
// ones. A code outside the table is saved as "butt" and so comes back as 0.
const PChar* CapText(int32_t cap)
{
    switch (cap) {
    case ZEPH_LINE_CAP_ROUND:
        return u"round";
    case ZEPH_LINE_CAP_SQUARE:
        return u"square";
    default:
        return u"butt";
    }
}

const PChar* JoinText(int32_t join)
{
    switch (join) {
    case ZEPH_LINE_JOIN_ROUND:
        return u"round";
    case ZEPH_LINE_JOIN_BEVEL:
        return u"bevel";
    default:
        return u"miter";
    }
}

}  // namespace

ZephPen::ZephPen()
    : m_Width(0.5), m_UniformWidth(true), m_Color(0, 0, 0, 255), m_Cap(ZEPH_LINE_CAP_BUTT),
      m_Join(ZEPH_LINE_JOIN_MITER), m_Style(ZEPH_PEN_SOLID)
{
    m_DashSizes.Add(0.0);
    m_GapSizes.Add(0.0);
}

ZephPen::~ZephPen() = default;

void ZephPen::Stroke(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    if (m_Style == ZEPH_PEN_TRANSPARENT)
        return;
    // Taken while the context still has its own matrix, before the identity is set below. At a
    // mean scale of 3 a dash of 2 becomes 6 device pixels; without uniform width the factor 1
    // leaves it in user units.
    double scale = m_UniformWidth ? PGUserToDeviceScale(cr, 1.0) : 1.0;
    std::vector<double> dashes = PGDashPattern(m_DashSizes, m_GapSizes, scale);

    cairo_save(cr);
    cairo_set_line_width(cr, m_Width);
    cairo_set_line_cap(cr, static_cast<cairo_line_cap_t>(m_Cap));
    cairo_set_line_join(cr, static_cast<cairo_line_join_t>(m_Join));
    // An empty pattern turns dashing off in cairo, which gives the solid line.
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0.0);
    m_Color.SetCairoSource(cr);
    if (m_UniformWidth) {
        // The path is kept in device space already; under the identity the
        // width and the converted dashes are device pixels too.
        double width = PGUserToDeviceScale(cr, m_Width);
        // The width has to be converted before this call, since under the identity the scale would
        // be 1.
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, width);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    cairo_restore(cr);
}

void ZephPen::ApplyTransform(const cairo_matrix_t*, double sx, double sy)
{
    // With sx 2 and sy 1 the factor is 1.5, so a width of 0.5 becomes 0.75 and a dash of 2 becomes
    // 3. One factor for all keeps the dash pattern in proportion to the width.
    double m = (sx + sy) * 0.5;
    m_Width *= m;
    for (uint32_t i = 0; i < m_DashSizes.GetCount(); i++)
        m_DashSizes[i] *= m;
    for (uint32_t i = 0; i < m_GapSizes.GetCount(); i++)
        m_GapSizes[i] *= m;
}

void ZephPen::FillPropertyGrid(wxPropertyGrid* grid)
{
    grid->Append(new wxPropertyCategory(_("Pen")));
    grid->Append(new wxFloatProperty(_("Width"), wxS("Pen_Width"), m_Width));
    grid->Append(new wxBoolProperty(_("Uniform Width"), wxS("Pen_UniformWidth"), m_UniformWidth));
    grid->Append(new PArrayFloat64Property(_("Dash Sizes"), wxS("Pen_DashSize"), m_DashSizes));
    grid->Append(new PArrayFloat64Property(_("Gap Sizes"), wxS("Pen_GapSizes"), m_GapSizes));
    // The colour row is given as opaque because the alpha has its own row below; ReadPropertyGrid
    // joins the two again.
    grid->Append(new ZephraColourProperty(_("Color"), wxS("Pen_Color"),
                                          wxColour(m_Color.m_Red, m_Color.m_Green, m_Color.m_Blue, 255)));
    grid->Append(new wxIntProperty(_("Opacity"), wxS("Pen_Opacity"), m_Color.m_Alpha));
    CapChoices().AppendRow(grid, _("Cap"), wxS("Pen_Cap"), m_Cap);
    JoinChoices().AppendRow(grid, _("Join"), wxS("Pen_Join"), m_Join);
    StyleChoices().AppendRow(grid, _("Style"), wxS("Pen_Style"), m_Style);
}

void ZephPen::ReadPropertyGrid(wxPropertyGrid* grid)
{
    m_Width = ZephGridGetReal(grid, wxS("Pen_Width"));
    m_UniformWidth = ZephGridGetBool(grid, wxS("Pen_UniformWidth"));
    m_DashSizes = ZephGridGetRealList(grid, wxS("Pen_DashSize"));
    m_GapSizes = ZephGridGetRealList(grid, wxS("Pen_GapSizes"));
    m_Color = ZephGridGetColourAndOpacity(grid, wxS("Pen_Color"), wxS("Pen_Opacity"));
    m_Cap = CapChoices().ReadRow(grid, wxS("Pen_Cap"));
    m_Join = JoinChoices().ReadRow(grid, wxS("Pen_Join"));
    m_Style = StyleChoices().ReadRow(grid, wxS("Pen_Style"));
}

TiXmlElement* ZephPen::WriteXml(TiXmlElement* parent, const PChar* name)
{
    if (parent == nullptr)
        return nullptr;
    TiXmlElement* element = TinyXmlAddChildElement(parent, name);
    // Opacity 0 is saved as the transparent style, so a solid pen with opacity 0 loads as style 2,
    // and its width, dashes and colour are not in the file.
    if (m_Style == ZEPH_PEN_TRANSPARENT || m_Color.m_Alpha == 0) {
        ZephXmlWriteInt(element, u"style", ZEPH_PEN_TRANSPARENT);
        return element;
    }
    ZephXmlWriteReal(element, u"width", m_Width);
    ZephXmlWriteBool(element, u"uniform_width", m_UniformWidth);
    ZephXmlWriteFloatList(element, u"dash_sizes", m_DashSizes);
    ZephXmlWriteFloatList(element, u"gap_sizes", m_GapSizes);
    ZephXmlWriteColor(element, u"color", m_Color);
    ZephXmlWriteUint(element, u"opacity", m_Color.m_Alpha);
    ZephXmlWriteText(element, u"cap", CapText(m_Cap));
    ZephXmlWriteText(element, u"join", JoinText(m_Join));
    ZephXmlWriteInt(element, u"style", m_Style);
    return element;
}

void ZephPen::ReadXml(PXml* doc, PXmlNode parent, const PChar* name)
{
    PXmlElement element = doc->FindChildElement(parent, name);
    m_Style = ZephXmlReadInt(doc, element, u"style");
    if (m_Style == ZEPH_PEN_TRANSPARENT)
        return;
    m_Width = ZephXmlReadReal(doc, element, u"width");
    m_UniformWidth = ZephXmlReadBool(doc, element, u"uniform_width");
    m_DashSizes = ZephXmlReadFloatList(doc, element, u"dash_sizes");
    m_GapSizes = ZephXmlReadFloatList(doc, element, u"gap_sizes");
    m_Color = ZephXmlReadColor(doc, element, u"color");
    // Must follow the colour, whose assignment replaces the alpha as well. The cast keeps the low
    // eight bits: 256 would load as 0.
    m_Color.m_Alpha = static_cast<uint8_t>(ZephXmlReadUint(doc, element, u"opacity"));
    PString cap = ZephXmlReadText(doc, element, u"cap");
    m_Cap = cap == u"round" ? ZEPH_LINE_CAP_ROUND : cap == u"square" ? ZEPH_LINE_CAP_SQUARE : ZEPH_LINE_CAP_BUTT;
    PString join = ZephXmlReadText(doc, element, u"join");
    m_Join = join == u"round" ? ZEPH_LINE_JOIN_ROUND : join == u"bevel" ? ZEPH_LINE_JOIN_BEVEL : ZEPH_LINE_JOIN_MITER;
}

#include "zephra/zephproperties/zephpathstructarrayproperty.h"

#include "zephra/zephproperties/listtokens.h"
#include "zephra/zephproperties/propertynumber.h"
#include "zephra/zephproperties/variantvalue.h"

WX_PG_IMPLEMENT_VARIANT_DATA_EXPORTED_NO_EQ_NO_GETTER(ZephPathStructArray, wxEMPTY_PARAMETER_VALUE)
WX_PG_IMPLEMENT_VARIANT_DATA_GETTER(ZephPathStructArray, wxEMPTY_PARAMETER_VALUE)

bool ZephPathStructArrayVariantData::Eq(wxVariantData& data) const
{
    wxASSERT(GetType() == data.GetType());
    return static_cast<ZephPathStructArrayVariantData&>(data).m_value.IsEqual(m_value);
}

namespace {

const struct {
    const wxChar* keyword;
    uint32_t type;
} kKeywords[] = {
    {wxS("move_to"), ZEPH_PATH_MOVE_TO},       {wxS("line_to"), ZEPH_PATH_LINE_TO},
    {wxS("curve_to"), ZEPH_PATH_CURVE_TO},     {wxS("close_path"), ZEPH_PATH_CLOSE_PATH},
    {wxS("arc_to"), ZEPH_PATH_ARC_TO},
};

const wxChar* KeywordOf(uint32_t type)
{
    for (const auto& k : kKeywords) {
        if (k.type == type)
            return k.keyword;
    }
    return nullptr;
}

bool ReadPoint(ZephListTokens& tokens, wxArrayPGPoint& points, bool withY)
{
    PGPoint p;
    if (!tokens.NextNumber(p.x) || (withY && !tokens.NextNumber(p.y)))
        return false;
    points.AppendCopy(p);
    return true;
}

}  // namespace

wxPG_IMPLEMENT_PROPERTY_CLASS(ZephPathStructArrayProperty, wxPGProperty, TextCtrlAndButton)

ZephPathStructArrayProperty::ZephPathStructArrayProperty(const wxString& label, const wxString& name,
                                                         const ZephPathStructArray& items)
    : ZephListProperty(label, name)
{
    SetValue(WXVARIANT(items));
}

ZephPathStructArrayProperty::~ZephPathStructArrayProperty() = default;

bool ZephPathStructArrayProperty::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    ZephPathStructArray items;
    ZephListTokens tokens(text, wxS("(),; "));
    while (tokens.HasMore()) {
        wxString keyword = tokens.Next();
        uint32_t type = 0;
        for (const auto& k : kKeywords) {
            if (keyword.CmpNoCase(k.keyword) == 0)
                type = k.type;
        }
        if (type == 0)
            return false;
        ZephPathStruct item(type);
        bool ok = true;
        switch (type) {
        case ZEPH_PATH_MOVE_TO:
        case ZEPH_PATH_LINE_TO:
            ok = ReadPoint(tokens, item.m_Points, true);
            break;
        case ZEPH_PATH_CURVE_TO:
            for (int i = 0; i < 3 && ok; i++)
                ok = ReadPoint(tokens, item.m_Points, true);
            break;
        case ZEPH_PATH_ARC_TO:
            ok = ReadPoint(tokens, item.m_Points, true);
            for (int i = 0; i < 3 && ok; i++)
                ok = ReadPoint(tokens, item.m_Points, false);
            ok = ok && ReadPoint(tokens, item.m_Points, true);
            break;
        default:
            break;
        }
        if (!ok)
            return false;
        items.AppendCopy(item);
    }
    if (items.IsEqual(VariantValueOr<ZephPathStructArray>(m_value, ZephPathStructArray_VariantType)))
        return false;
    variant = WXVARIANT(items);
    return true;
}

void ZephPathStructArrayProperty::FormatListText(wxString& target, int precision, bool trimZeros) const
{
    target.clear();
    ZephPathStructArray items = VariantValueOr<ZephPathStructArray>(m_value, ZephPathStructArray_VariantType);
    wxString formatCache;
    wxString number;
    for (uint32_t i = 0; i < items.GetCount(); i++) {
        const ZephPathStruct* item = items.GetItem(i);
        if (i > 0)
            target += wxS("  ");
        const wxChar* keyword = KeywordOf(item->m_Type);
        // An item whose points are short (read from a file) writes what it
        // has rather than reading past its list.
        const wxArrayPGPoint& pts = item->m_Points;
        if (keyword == nullptr || pts.GetCount() < ZephPathPointsNeeded(item->m_Type))
            continue;
        wxString numbers;
        auto add = [&](double value) {
            FormatPropertyNumber(number, value, precision, trimZeros, &formatCache);
            if (!numbers.empty())
                numbers += wxS(", ");
            numbers += number;
        };
        auto addFlag = [&](double value) {
            if (!numbers.empty())
                numbers += wxS(", ");
            numbers += value >= 1.0 ? wxS("1") : wxS("0");
        };
        if (item->m_Type == ZEPH_PATH_ARC_TO) {
            add(pts.GetItem(0)->x);
            add(pts.GetItem(0)->y);
            add(pts.GetItem(1)->x);
            addFlag(pts.GetItem(2)->x);
            addFlag(pts.GetItem(3)->x);
            add(pts.GetItem(4)->x);
            add(pts.GetItem(4)->y);
        } else {
            for (uint32_t j = 0; j < ZephPathPointsNeeded(item->m_Type); j++) {
                add(pts.GetItem(j)->x);
                add(pts.GetItem(j)->y);
            }
        }
        target += wxString(keyword) + wxS("(") + numbers + wxS(");");
    }
}

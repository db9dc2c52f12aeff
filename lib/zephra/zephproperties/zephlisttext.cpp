#include "zephra/zephproperties/zephlisttext.h"

#include "zephra/zephproperties/propertynumber.h"

const wxChar* const kZephPathDelimiters = wxS("(),; ");
const wxChar* const kZephColorStopDelimiters = wxS("[](), ");

namespace {

const struct {
    const wxChar* keyword;
    uint32_t type;
} kKeywords[] = {
    {wxS("move_to"), ZEPH_PATH_MOVE_TO},   {wxS("line_to"), ZEPH_PATH_LINE_TO},
    {wxS("curve_to"), ZEPH_PATH_CURVE_TO}, {wxS("close_path"), ZEPH_PATH_CLOSE_PATH},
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

uint32_t KindOf(const wxString& keyword)
{
    for (const auto& k : kKeywords) {
        if (keyword.CmpNoCase(k.keyword) == 0)
            return k.type;
    }
    return 0;
}

// The points an item of the kind carries, in order: false where the point
// is a single number (its y is 0).
bool PointHasY(uint32_t type, uint32_t index)
{
    return type != ZEPH_PATH_ARC_TO || index == 0 || index == 4;
}

// The item's points from the tokens, one after the other; false at the
// first that does not read.
bool ReadItemPoints(ZephListTokens& tokens, ZephPathStruct& item)
{
    const uint32_t needed = ZephPathPointsNeeded(item.m_Type);
    for (uint32_t i = 0; i < needed; i++) {
        PGPoint point;
        bool read = PointHasY(item.m_Type, i) ? ReadPathPoint(tokens, point) : ReadPathNumber(tokens, point.x);
        if (!read)
            return false;
        item.m_Points.AppendCopy(point);
    }
    return true;
}

// The point of an item, (0, 0) for one it lacks.
PGPoint PointOf(const ZephPathStruct& item, uint32_t index)
{
    return index < item.m_Points.GetCount() ? *item.m_Points.GetItem(index) : PGPoint();
}

uint8_t LowByte(long number)
{
    return static_cast<uint8_t>(static_cast<unsigned long>(number) & 0xFF);
}

}  // namespace

void ZephFormatPathItem(wxString& target, const ZephPathStruct& item, int precision, bool trimZeros,
                        wxString* formatCache)
{
    target.clear();
    const wxChar* keyword = KeywordOf(item.m_Type);
    if (keyword != nullptr)
        target << keyword << wxS("(");
    wxString number;
    bool first = true;
    auto add = [&](double value) {
        FormatPropertyNumber(number, value, precision, trimZeros, formatCache);
        target << (first ? wxS("") : wxS(", ")) << number;
        first = false;
    };
    auto addFlag = [&](double value) {
        target << (first ? wxS("") : wxS(", ")) << (value >= 1.0 ? wxS("1") : wxS("0"));
        first = false;
    };
    if (item.m_Type == ZEPH_PATH_ARC_TO) {
        add(PointOf(item, 0).x);
        add(PointOf(item, 0).y);
        add(PointOf(item, 1).x);
        addFlag(PointOf(item, 2).x);
        addFlag(PointOf(item, 3).x);
        add(PointOf(item, 4).x);
        add(PointOf(item, 4).y);
    } else {
        for (uint32_t i = 0; i < ZephPathPointsNeeded(item.m_Type); i++) {
            add(PointOf(item, i).x);
            add(PointOf(item, i).y);
        }
    }
    target << wxS(");");
}

bool ReadPathNumber(ZephListTokens& tokens, double& number)
{
    return tokens.NextNumber(number);
}

bool ReadPathPoint(ZephListTokens& tokens, PGPoint& point)
{
    return ReadPathNumber(tokens, point.x) && ReadPathNumber(tokens, point.y);
}

bool ZephReadPathText(const wxString& text, ZephPathStructArray& items)
{
    ZephListTokens tokens(text, kZephPathDelimiters);
    while (tokens.HasMore()) {
        ZephPathStruct item(KindOf(tokens.Next()));
        if (item.m_Type == 0)
            continue;
        const bool read = ReadItemPoints(tokens, item);
        // The path drawing reads every point of the kind.
        while (item.m_Points.GetCount() < ZephPathPointsNeeded(item.m_Type))
            item.m_Points.AppendCopy(PGPoint());
        items.AppendCopy(item);
        if (!read)
            return false;
    }
    return true;
}

void ZephFormatColorStop(wxString& target, const ZephColorStop& stop, int precision, bool trimZeros,
                         wxString* formatCache)
{
    wxString offset;
    FormatPropertyNumber(offset, stop.m_Offset, precision, trimZeros, formatCache);
    target.Printf(wxS("[%s, (%d, %d, %d), %d]"), offset, stop.m_Color.m_Red, stop.m_Color.m_Green,
                  stop.m_Color.m_Blue, stop.m_Color.m_Alpha);
}

bool ZephReadColorStop(ZephListTokens& tokens, ZephColorStop& stop)
{
    stop = ZephColorStop();
    wxString token = tokens.Next();
    if (token.empty())
        return true;
    double offset = 0.0;
    if (!token.ToCDouble(&offset)) {
        ZephLogUnreadToken(token, false);
        return false;
    }
    stop.m_Offset = offset;
    uint8_t* bytes[] = {&stop.m_Color.m_Red, &stop.m_Color.m_Green, &stop.m_Color.m_Blue, &stop.m_Color.m_Alpha};
    for (uint8_t* byte : bytes) {
        token = tokens.Next();
        if (token.empty())
            return true;
        long number = 0;
        if (!token.ToCLong(&number, 10)) {
            ZephLogUnreadToken(token, true);
            return false;
        }
        *byte = LowByte(number);
    }
    return true;
}

/*
 * Turns the values of dashboard objects into child elements and back, with a writer and a reader
 * for each kind of value. The simple writers go straight to the TinyXmlSetChild helpers; the
 * structured ones make their element with AppendElement, give up on a null parent and then fill
 * it. Readers look the element up by name and go on without testing for a missing one, relying on
 * PXml to find nothing under a null element. Every real, whether alone or inside a point, a list
 * or a colour stop, is read by ElementReal, so the number rules sit in one place.
 */
#include "zephra/zephxml.h"

#include <tinyxml.h>

#include <charconv>

#include "foundation/pnumber.h"
#include "foundation/ptinyxmlhelpers.h"

namespace {

// The form the writer produces: an optional minus, digits, and a point with
// digits after it.
bool IsPlainDecimal(const char* text, const char** end)
{
    // Accepts "7", "-12.5" and "0.250000"; refuses "+1", ".5", "5.", "1e3", "Inf" and text with
    // spaces around it. A refusal is no error, it only sends the caller to the slower conversion.
    const char* p = text;
    if (*p == '-')
        ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == digits)
        return false;
    if (*p == '.') {
        const char* fraction = ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (p == fraction)
            return false;
    }
    *end = p;
    // The scan must have reached the terminator. "1e3" stops at the "e" and is refused here,
    // otherwise it would be read as 1.
    return *p == 0;
}

// The C runtime's reading in the C locale (PByteString::ToDouble), on the
// element's own UTF-8 text, so no conversion to UTF-16 is made per number.
// A large dashboard reads hundreds of thousands of numbers, nearly all in
// the writer's plain form: those are converted directly (correctly rounded,
// as the C runtime does), everything else goes through the C runtime.
double ElementReal(PXml* doc, PXmlElement element)
{
    // Readers pass on the result of a lookup unchecked, so a missing element arrives here as null
    // and becomes 0.
    if (element == nullptr)
        return 0.0;
    const char* text = doc->GetElementTextUtf8(element);
    const char* end = nullptr;
    if (IsPlainDecimal(text, &end)) {
        double value = 0.0;
        std::from_chars_result result = std::from_chars(text, end, value);
        // A plain decimal can still be too large for a double, for instance a number of 400
        // digits. from_chars then reports an error and leaves value untouched, so the text falls
        // through to the C runtime instead of reading as 0.
        if (result.ec == std::errc() && result.ptr == end)
            return value;
    }
    return PByteString(text).ToDouble();
}

// A new element linked last under parent, or null for a null parent.
TiXmlElement* AppendElement(TiXmlElement* parent, const PChar* name)
{
    if (parent == nullptr)
        return nullptr;
    return TinyXmlAddChildElement(parent, name);
}

// Adds instead of setting: all items of a list share one name, and a set call would replace the
// item written before.
void WriteRealItem(TiXmlElement* list, double value)
{
    PChar text[PXML_DOUBLE_TEXT_SIZE];
    PXmlDoubleToText(value, text);
    TinyXmlAddChildElementWithText(list, u"item", text);
}

void FillPoint(TiXmlElement* element, double x, double y)
{
    TinyXmlSetChildElementDouble(element, u"x", x);
    TinyXmlSetChildElementDouble(element, u"y", y);
}

// A null element gives (0, 0), because both lookups below it find nothing and ElementReal answers
// 0 for each.
PGPoint ElementPoint(PXml* doc, PXmlElement element)
{
    return PGPoint(ZephXmlReadReal(doc, element, u"x"), ZephXmlReadReal(doc, element, u"y"));
}

void FillPointList(TiXmlElement* list, const wxArrayPGPoint& points)
{
    for (uint32_t i = 0; i < points.GetCount(); i++) {
        const PGPoint* point = points.GetItem(i);
        FillPoint(TinyXmlAddChildElement(list, u"item"), point->x, point->y);
    }
}

// Appends to out without clearing it; the callers hand in an array they have just made.
void ReadPointList(PXml* doc, PXmlElement list, wxArrayPGPoint& out)
{
    for (PXmlElement item = doc->FirstChildElement(list); item != nullptr; item = doc->NextSiblingElement(list, item))
        out.AppendCopy(ElementPoint(doc, item));
}

}  // namespace

TiXmlElement* ZephXmlWriteText(TiXmlElement* parent, const PChar* name, const PChar* text)
{
    return TinyXmlSetChildElementText(parent, name, text);
}

TiXmlElement* ZephXmlWriteBool(TiXmlElement* parent, const PChar* name, bool value)
{
    return TinyXmlSetChildElementBool(parent, name, value);
}

TiXmlElement* ZephXmlWriteUint(TiXmlElement* parent, const PChar* name, uint32_t value)
{
    return TinyXmlSetChildElementUInt(parent, name, value);
}

TiXmlElement* ZephXmlWriteReal(TiXmlElement* parent, const PChar* name, double value)
{
    return TinyXmlSetChildElementDouble(parent, name, value);
}

TiXmlElement* ZephXmlWriteInt(TiXmlElement* parent, const PChar* name, int32_t value)
{
    PChar text[PNUMBER_BUFFER_SIZE];
    // Goes through signed text because the unsigned writer would store -1 as 4294967295.
    return TinyXmlSetChildElementText(parent, name, Int64ToWString(value, text, 10));
}

PString ZephXmlReadText(PXml* doc, PXmlNode parent, const PChar* name)
{
    return PString(doc->GetChildText(parent, name));
}

bool ZephXmlReadBool(PXml* doc, PXmlNode parent, const PChar* name)
{
    return doc->GetChildBool(parent, name);
}

uint32_t ZephXmlReadUint(PXml* doc, PXmlNode parent, const PChar* name)
{
    return doc->GetChildUInt32(parent, name);
}

int32_t ZephXmlReadInt(PXml* doc, PXmlNode parent, const PChar* name)
{
    return doc->GetChildInt32(parent, name);
}

double ZephXmlReadReal(PXml* doc, PXmlNode parent, const PChar* name)
{
    return ElementReal(doc, doc->FindChildElement(parent, name));
}

TiXmlElement* ZephXmlWriteColor(TiXmlElement* parent, const PChar* name, const PGColor& color)
{
    TiXmlElement* element = AppendElement(parent, name);
    if (element == nullptr)
        return nullptr;
    TinyXmlSetChildElementUInt(element, u"red", color.m_Red);
    TinyXmlSetChildElementUInt(element, u"green", color.m_Green);
    TinyXmlSetChildElementUInt(element, u"blue", color.m_Blue);
    TinyXmlSetChildElementUInt(element, u"alpha", color.m_Alpha);
    return element;
}

// The casts keep the low 8 bits and do not clamp: 256 reads as 0 and 300 as 44.
PGColor ZephXmlReadColor(PXml* doc, PXmlNode parent, const PChar* name)
{
    PXmlElement element = doc->FindChildElement(parent, name);
    return PGColor(static_cast<uint8_t>(doc->GetChildUInt32(element, u"red")),
                   static_cast<uint8_t>(doc->GetChildUInt32(element, u"green")),
                   static_cast<uint8_t>(doc->GetChildUInt32(element, u"blue")),
                   static_cast<uint8_t>(doc->GetChildUInt32(element, u"alpha")));
}

TiXmlElement* ZephXmlWritePoint(TiXmlElement* parent, const PChar* name, const PGPoint& point)
{
    TiXmlElement* element = AppendElement(parent, name);
    if (element != nullptr)
        FillPoint(element, point.x, point.y);
    return element;
}

PGPoint ZephXmlReadPoint(PXml* doc, PXmlNode parent, const PChar* name)
{
    return ElementPoint(doc, doc->FindChildElement(parent, name));
}

TiXmlElement* ZephXmlWriteSize(TiXmlElement* parent, const PChar* name, const PGSize& size)
{
    TiXmlElement* element = AppendElement(parent, name);
    // Shares the point encoding, so the width goes into "x" and the height into "y".
    if (element != nullptr)
        FillPoint(element, size.x, size.y);
    return element;
}

PGSize ZephXmlReadSize(PXml* doc, PXmlNode parent, const PChar* name)
{
    PGPoint point = ElementPoint(doc, doc->FindChildElement(parent, name));
    return PGSize(point.x, point.y);
}

TiXmlElement* ZephXmlWriteUintList(TiXmlElement* parent, const PChar* name, const PArrayUint32& list)
{
    TiXmlElement* element = AppendElement(parent, name);
    // Without this return the loop would add items under a null element.
    if (element == nullptr)
        return nullptr;
    // One buffer serves all rounds; this works because each added child keeps its own copy of the
    // text.
    PChar text[PNUMBER_BUFFER_SIZE];
    for (uint32_t i = 0; i < list.GetCount(); i++)
        TinyXmlAddChildElementWithText(element, u"item", UInt32ToWString(list[i], text, 10));
    return element;
}

PArrayUint32 ZephXmlReadUintList(PXml* doc, PXmlNode parent, const PChar* name)
{
    PArrayUint32 list;
    PXmlElement element = doc->FindChildElement(parent, name);
    // For a missing list the first child is null, so the loop does not run and the list stays
    // empty.
    for (PXmlElement item = doc->FirstChildElement(element); item != nullptr;
         item = doc->NextSiblingElement(element, item))
        list.Add(static_cast<uint32_t>(WStrToInt64Decimal(doc->GetElementText(item))));
    return list;
}

TiXmlElement* ZephXmlWriteFloatList(TiXmlElement* parent, const PChar* name, const PArrayFloat64& list)
{
    TiXmlElement* element = AppendElement(parent, name);
    if (element == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < list.GetCount(); i++)
        WriteRealItem(element, list[i]);
    return element;
}

PArrayFloat64 ZephXmlReadFloatList(PXml* doc, PXmlNode parent, const PChar* name)
{
    PArrayFloat64 list;
    PXmlElement element = doc->FindChildElement(parent, name);
    for (PXmlElement item = doc->FirstChildElement(element); item != nullptr;
         item = doc->NextSiblingElement(element, item))
        list.Add(ElementReal(doc, item));
    return list;
}

TiXmlElement* ZephXmlWritePointList(TiXmlElement* parent, const PChar* name, const wxArrayPGPoint& list)
{
    TiXmlElement* element = AppendElement(parent, name);
    if (element != nullptr)
        FillPointList(element, list);
    return element;
}

wxArrayPGPoint ZephXmlReadPointList(PXml* doc, PXmlNode parent, const PChar* name)
{
    wxArrayPGPoint list;
    ReadPointList(doc, doc->FindChildElement(parent, name), list);
    return list;
}

TiXmlElement* ZephXmlWritePathItems(TiXmlElement* parent, const PChar* name, const ZephPathStructArray& items)
{
    TiXmlElement* element = AppendElement(parent, name);
    if (element == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < items.GetCount(); i++) {
        const ZephPathStruct* item = items.GetItem(i);
        TiXmlElement* itemElement = TinyXmlAddChildElement(element, u"path_item");
        TinyXmlSetChildElementUInt(itemElement, u"path_type", item->m_Type);
        // The "path_points" element is written even for an item without points, and its points are
        // nested one level below the item, apart from "path_type".
        FillPointList(TinyXmlAddChildElement(itemElement, u"path_points"), item->m_Points);
    }
    return element;
}

ZephPathStructArray ZephXmlReadPathItems(PXml* doc, PXmlNode parent, const PChar* name)
{
    ZephPathStructArray items;
    PXmlElement element = doc->FindChildElement(parent, name);
    for (PXmlElement itemElement = doc->FirstChildElement(element); itemElement != nullptr;
         itemElement = doc->NextSiblingElement(element, itemElement)) {
        // The item is created on the heap and filled before Add passes its pointer to the array;
        // nothing here deletes it afterwards.
        ZephPathStruct* item = new ZephPathStruct(doc->GetChildUInt32(itemElement, u"path_type"));
        ReadPointList(doc, doc->FindChildElement(itemElement, u"path_points"), item->m_Points);
        items.Add(item);
    }
    return items;
}

TiXmlElement* ZephXmlWriteColorStops(TiXmlElement* parent, const PChar* name, const ZephColorStopArray& stops)
{
    TiXmlElement* element = AppendElement(parent, name);
    if (element == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < stops.GetCount(); i++) {
        const ZephColorStop* stop = stops.GetItem(i);
        TiXmlElement* stopElement = TinyXmlAddChildElement(element, u"color_stop");
        TinyXmlSetChildElementDouble(stopElement, u"offset", stop->m_Offset);
        ZephXmlWriteColor(stopElement, u"color", stop->m_Color);
        // The alpha is stored twice, as "alpha" inside "color" and again as "opacity". The reader
        // goes by the second, so a change to the writing of either must keep "opacity" correct.
        TinyXmlSetChildElementUInt(stopElement, u"opacity", stop->m_Color.m_Alpha);
    }
    return element;
}

ZephColorStopArray ZephXmlReadColorStops(PXml* doc, PXmlNode parent, const PChar* name)
{
    ZephColorStopArray stops;
    PXmlElement element = doc->FindChildElement(parent, name);
    for (PXmlElement stopElement = doc->FirstChildElement(element); stopElement != nullptr;
         stopElement = doc->NextSiblingElement(element, stopElement)) {
        PGColor color = ZephXmlReadColor(doc, stopElement, u"color");
        // Replaces the alpha just read with the colour: "alpha" 255 with "opacity" 128 gives 128,
        // and a stop without "opacity" gets 0 whatever its colour says.
        color.m_Alpha = static_cast<uint8_t>(doc->GetChildUInt32(stopElement, u"opacity"));
        // The stop is a temporary, so it is added by copy, unlike the heap items in
        // ZephXmlReadPathItems.
        stops.AddCopy(ZephColorStop(ZephXmlReadReal(doc, stopElement, u"offset"), color));
    }
    return stops;
}

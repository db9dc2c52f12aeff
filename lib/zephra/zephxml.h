#pragma once
// The value encodings of dashboard files. Every attribute of an object is one
// child element of its properties element, never an XML attribute. Files are
// written with TinyXML and read through PXml (pugixml when loading).
//
// Text, bool, unsigned and real elements replace any same-named element when
// written; the structured kinds are appended, so a caller can write several
// of one name. Readers take the first element of the name; a missing element
// reads as empty, false, 0, (0, 0), a colour of all channels 0 (alpha too)
// or an empty list, and so does every missing or unreadable part of one.
//
// Reals are written in the system's double text (six decimals, "Inf",
// "NaN") and read by the C runtime's rules in the C locale, whatever locale
// the toolkit has set, so "Inf" and "NaN" read back as written.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "foundation/pxml.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgpoint.h"
#include "zephra/wxarraypgpoint.h"
#include "zephra/zephcolorstop.h"
#include "zephra/zephpathstruct.h"

class TiXmlElement;

// Scalars. The writers answer the new element (null for a null parent).
TiXmlElement* ZephXmlWriteText(TiXmlElement* parent, const PChar* name, const PChar* text);
TiXmlElement* ZephXmlWriteBool(TiXmlElement* parent, const PChar* name, bool value);
TiXmlElement* ZephXmlWriteUint(TiXmlElement* parent, const PChar* name, uint32_t value);
TiXmlElement* ZephXmlWriteReal(TiXmlElement* parent, const PChar* name, double value);
// Signed decimal, for codes and opacities that a file may hold negative.
TiXmlElement* ZephXmlWriteInt(TiXmlElement* parent, const PChar* name, int32_t value);
PString ZephXmlReadText(PXml* doc, PXmlNode parent, const PChar* name);
// True only for the text "yes".
bool ZephXmlReadBool(PXml* doc, PXmlNode parent, const PChar* name);
// Decimal; only the low 32 bits of a larger or negative number are kept.
uint32_t ZephXmlReadUint(PXml* doc, PXmlNode parent, const PChar* name);
double ZephXmlReadReal(PXml* doc, PXmlNode parent, const PChar* name);
// Decimal; only the low 32 bits of a larger number are kept.
int32_t ZephXmlReadInt(PXml* doc, PXmlNode parent, const PChar* name);

// Structured values: each writer builds the element with its children and
// links it as the parent's last child.

// Children "red", "green", "blue", "alpha"; each read is cut to 8 bits.
TiXmlElement* ZephXmlWriteColor(TiXmlElement* parent, const PChar* name, const PGColor& color);
PGColor ZephXmlReadColor(PXml* doc, PXmlNode parent, const PChar* name);
// Children "x" and "y" (for a size, the width and the height).
TiXmlElement* ZephXmlWritePoint(TiXmlElement* parent, const PChar* name, const PGPoint& point);
PGPoint ZephXmlReadPoint(PXml* doc, PXmlNode parent, const PChar* name);
TiXmlElement* ZephXmlWriteSize(TiXmlElement* parent, const PChar* name, const PGSize& size);
PGSize ZephXmlReadSize(PXml* doc, PXmlNode parent, const PChar* name);

// Lists are written as one "item" child per value ("path_item",
// "color_stop" for those kinds); reading takes every child element,
// whatever its name, in order.
TiXmlElement* ZephXmlWriteUintList(TiXmlElement* parent, const PChar* name, const PArrayUint32& list);
PArrayUint32 ZephXmlReadUintList(PXml* doc, PXmlNode parent, const PChar* name);
TiXmlElement* ZephXmlWriteFloatList(TiXmlElement* parent, const PChar* name, const PArrayFloat64& list);
PArrayFloat64 ZephXmlReadFloatList(PXml* doc, PXmlNode parent, const PChar* name);
TiXmlElement* ZephXmlWritePointList(TiXmlElement* parent, const PChar* name, const wxArrayPGPoint& list);
wxArrayPGPoint ZephXmlReadPointList(PXml* doc, PXmlNode parent, const PChar* name);
// Each item: "path_type" (unsigned) and "path_points" (a point list).
TiXmlElement* ZephXmlWritePathItems(TiXmlElement* parent, const PChar* name, const ZephPathStructArray& items);
ZephPathStructArray ZephXmlReadPathItems(PXml* doc, PXmlNode parent, const PChar* name);
// Each stop: "offset" (real), "color" (colour) and "opacity" (unsigned), the
// colour's alpha. Reading takes the alpha from "opacity", not from "color".
TiXmlElement* ZephXmlWriteColorStops(TiXmlElement* parent, const PChar* name, const ZephColorStopArray& stops);
ZephColorStopArray ZephXmlReadColorStops(PXml* doc, PXmlNode parent, const PChar* name);

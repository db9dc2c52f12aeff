#pragma once
// Element walks that see elements only. The reading document (pugixml) also
// hands out text nodes among the children; those have no name.

#include "foundation/pxml.h"

inline PXmlElement LogFileSkipToElement(PXml& xml, PXmlNode parent, PXmlElement node)
{
    while (node && xml.GetElementName(node)[0] == 0)
        node = xml.NextSiblingElement(parent, node);
    return node;
}

inline PXmlElement LogFileFirstElement(PXml& xml, PXmlNode parent)
{
    return LogFileSkipToElement(xml, parent, xml.FirstChildElement(parent));
}

inline PXmlElement LogFileNextElement(PXml& xml, PXmlNode parent, PXmlElement element)
{
    return LogFileSkipToElement(xml, parent, xml.NextSiblingElement(parent, element));
}

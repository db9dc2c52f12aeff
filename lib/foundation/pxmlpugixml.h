#pragma once
// The read-only XML document, on pugixml, for the large documents the
// program only reads (dashboards, version-1 logs, PID state, statistics,
// unit formats). The whole file is read once into one buffer and parsed in
// place; the document keeps pointers into that buffer.
//
// Parsing keeps CDATA, expands references, makes line ends line feeds and
// normalises white space in attribute values; it drops the declaration,
// processing instructions, comments, document types and white-space-only
// text. Element walks see every remaining node kind, text included.
//
// Every write operation does nothing and answers null, false or "".

#include "foundation/pxml.h"

namespace pugi {
class xml_document;
}

class PXmlPugiXml : public PXml {
public:
    explicit PXmlPugiXml(uint8_t textMode);
    ~PXmlPugiXml() override;

    bool LoadFromFile(PFile* file) override;
    bool LoadFromPath(const PString& path) override;
    bool LoadFromString(const PString& text) override;
    // Parses the bytes as they are: a container in them is not decoded.
    bool LoadFromUtf8(const PByteString& bytes) override;
    bool SaveToFile(PFile* file, uint8_t encoding) override;
    bool SaveToPath(const PString& path, uint8_t encoding) override;
    bool SaveToString(PString& text) override;
    bool SaveToUtf8(PByteString& bytes) override;
    bool LoadFromPathDirect(const PString& path) override;
    bool SaveToPathDirect(const PString& path) override;
    // Drops the document and makes none: false.
    bool NewDocument() override;
    void CloseDocument() override;

    PXmlElement GetRootElement() override;
    PXmlElement CreateRootElement(const PChar* name) override;
    PXmlElement CreateElement(const PChar* name) override;
    bool DeleteNode(PXmlNode node) override;
    PXmlNode CloneNode(PXmlNode node) override;
    PXmlElement FindChildElement(PXmlNode parent, const PChar* name) override;
    // The first child node of any kind.
    PXmlElement FirstChildElement(PXmlNode parent) override;
    // The next sibling node of any kind.
    PXmlElement NextSiblingElement(PXmlNode parent, PXmlElement element) override;
    const PChar* GetElementName(PXmlElement element) override;
    // The value of the first child when it is text or CDATA.
    const PChar* GetElementText(PXmlElement element) override;
    double GetElementDouble(PXmlElement element) override;
    const PChar* SetElementName(PXmlElement element, const PChar* name) override;
    const PChar* SetElementText(PXmlElement element, const PChar* text) override;
    const PChar* SetElementDouble(PXmlElement element, double value) override;
    PXmlElement AddChildElement(PXmlNode parent, const PChar* name) override;
    PXmlElement AddChildElementWithText(PXmlNode parent, const PChar* name, const PChar* text) override;
    PXmlNode AppendChild(PXmlNode parent, PXmlNode node) override;
    bool DeleteElement(PXmlElement element) override;
    bool DeleteChildElement(PXmlNode parent, const PChar* name) override;
    const char* GetElementTextUtf8(PXmlElement element) override;
    const char* SetElementTextUtf8(PXmlElement element, const char* text) override;

    PXmlAttribute LinkAttribute(PXmlElement element, PXmlAttribute attribute) override;
    PXmlAttribute AddAttribute(PXmlElement element, const PChar* name, const PChar* value) override;
    void RemoveAttribute(PXmlElement element, const PChar* name) override;
    int GetAttributeCount(PXmlElement element) override;
    PXmlAttribute GetAttributeAt(PXmlElement element, int index) override;
    PXmlAttribute FindAttribute(PXmlElement element, const PChar* name) override;
    PXmlAttribute NewAttribute(const PChar* name, const PChar* value) override;
    bool DeleteAttribute(PXmlAttribute attribute) override;
    const PChar* GetAttributeName(PXmlAttribute attribute) override;
    const PChar* GetAttributeValue(PXmlAttribute attribute) override;
    const PChar* SetAttributeName(PXmlAttribute attribute, const PChar* name) override;
    const PChar* SetAttributeValue(PXmlAttribute attribute, const PChar* value) override;

private:
    // Reads the whole file from its position and parses it; false leaves no
    // document.
    bool ParseFile(PFile* file);

    pugi::xml_document* m_Document = nullptr;
    char* m_Buffer = nullptr;
};

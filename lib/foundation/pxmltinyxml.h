#pragma once
// The reading and writing XML document, on TinyXML. Handles are the TinyXML
// objects themselves. Loads accept plain text and the encoded container;
// saves write TinyXML's printed form plain or in the container (encoder type
// 6 or 103). Saving to a path replaces the file only once the new one is
// complete.

#include "foundation/pxml.h"

class TiXmlDocument;

class PXmlTinyXml : public PXml {
public:
    explicit PXmlTinyXml(uint8_t textMode);
    ~PXmlTinyXml() override;

    bool LoadFromFile(PFile* file) override;
    bool LoadFromPath(const PString& path) override;
    bool LoadFromString(const PString& text) override;
    bool LoadFromUtf8(const PByteString& bytes) override;
    bool SaveToFile(PFile* file, uint8_t encoding) override;
    bool SaveToPath(const PString& path, uint8_t encoding) override;
    bool SaveToString(PString& text) override;
    bool SaveToUtf8(PByteString& bytes) override;
    bool LoadFromPathDirect(const PString& path) override;
    bool SaveToPathDirect(const PString& path) override;
    // A document holding only the declaration "1.0", "UTF-8", standalone "no".
    bool NewDocument() override;
    void CloseDocument() override;

    PXmlElement GetRootElement() override;
    // The document's first child element afterwards: the new element only
    // when there was no root before.
    PXmlElement CreateRootElement(const PChar* name) override;
    PXmlElement CreateElement(const PChar* name) override;
    bool DeleteNode(PXmlNode node) override;
    PXmlNode CloneNode(PXmlNode node) override;
    PXmlElement FindChildElement(PXmlNode parent, const PChar* name) override;
    PXmlElement FirstChildElement(PXmlNode parent) override;
    PXmlElement NextSiblingElement(PXmlNode parent, PXmlElement element) override;
    const PChar* GetElementName(PXmlElement element) override;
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

    // An attribute whose name the element already has replaces that one
    // (AddAttribute: takes its value), so the document stays well-formed.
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
    // Takes over a loaded document (null: the load failed).
    bool Adopt(TiXmlDocument* document);

    TiXmlDocument* m_Document = nullptr;
};

#include "foundation/pxmltinyxml.h"

#include <memory>

#include "foundation/pfile.h"
#include "foundation/pfilecrypto.h"
#include "foundation/platform/pfilereplacement.h"
#include "foundation/ptinyxmlfile.h"
#include "foundation/ptinyxmlhelpers.h"

namespace {

TiXmlNode* ToNode(PXmlNode handle)
{
    return reinterpret_cast<TiXmlNode*>(handle);
}

TiXmlElement* ToElement(PXmlNode handle)
{
    TiXmlNode* node = ToNode(handle);
    // TinyXML's ToElement gives null for a text, comment or document node, so the element methods
    // treat a handle of the wrong kind like a missing element.
    return node ? node->ToElement() : nullptr;
}

// The parameter type turns an element pointer into its TiXmlNode base before the cast. The handle
// therefore holds exactly the pointer type that ToNode casts back to.
PXmlNode ToHandle(TiXmlNode* node)
{
    return reinterpret_cast<PXmlNode>(node);
}

TiXmlAttribute* ToAttribute(PXmlAttribute handle)
{
    return reinterpret_cast<TiXmlAttribute*>(handle);
}

PXmlAttribute ToHandle(TiXmlAttribute* attribute)
{
    return reinterpret_cast<PXmlAttribute>(attribute);
}

}  // namespace

PXmlTinyXml::PXmlTinyXml(uint8_t textMode) : PXml(textMode) {}

PXmlTinyXml::~PXmlTinyXml()
{
    CloseDocument();
}

// Takes ownership of document and deletes the one held before, so it must not be given the current
// m_Document. Null is allowed: it leaves no document and returns false, which lets loaders pass on
// a failed parse directly.
bool PXmlTinyXml::Adopt(TiXmlDocument* document)
{
    CloseDocument();
    m_Document = document;
    return document != nullptr;
}

// ---- loading and saving ----

bool PXmlTinyXml::LoadFromFile(PFile* file)
{
    // Adopt closes the old document as well, but doing it here frees that tree before the new one
    // is built, so the two are not in memory together.
    CloseDocument();
    return Adopt(TinyXmlLoadDecodedDocument(file));
}

bool PXmlTinyXml::LoadFromPath(const PString& path)
{
    CloseDocument();
    uint32_t error = 0;
    std::unique_ptr<PFile> file(OpenDecodedPath(path, &error));
    if (!file)
        return false;
    TiXmlDocument* document = TinyXmlLoadDocument(file.get());
    file->Close();
    return Adopt(document);
}

bool PXmlTinyXml::LoadFromString(const PString& text)
{
    CloseDocument();
    return Adopt(TinyXmlParseString(text));
}

bool PXmlTinyXml::LoadFromUtf8(const PByteString& bytes)
{
    CloseDocument();
    return Adopt(TinyXmlParseUtf8(bytes.GetText(), static_cast<uint32_t>(bytes.GetLength())));
}

bool PXmlTinyXml::SaveToFile(PFile* file, uint8_t encoding)
{
    return TinyXmlSaveDocumentToFile(file, m_Document, encoding);
}

bool PXmlTinyXml::SaveToPath(const PString& path, uint8_t encoding)
{
    return TinyXmlSaveDocumentToPath(path, m_Document, encoding);
}

bool PXmlTinyXml::SaveToString(PString& text)
{
    return TinyXmlSaveDocumentToString(text, m_Document);
}

bool PXmlTinyXml::SaveToUtf8(PByteString& bytes)
{
    return TinyXmlSaveDocumentToUtf8(bytes, m_Document);
}

bool PXmlTinyXml::LoadFromPathDirect(const PString& path)
{
    CloseDocument();
    // Owns the document while it is being filled, so the early return deletes a partly read tree;
    // release then hands it to Adopt.
    std::unique_ptr<TiXmlDocument> document(new TiXmlDocument);
    C_TiXmlFile file(WideToUtf8String(path.GetText()).GetText());
    if (!TinyXmlLoadFromTiXmlFile(document.get(), &file, TIXML_ENCODING_UTF8))
        return false;
    return Adopt(document.release());
}

bool PXmlTinyXml::SaveToPathDirect(const PString& path)
{
    // Stops before a replacement is begun when there is nothing to write.
    if (!m_Document)
        return false;
    PFileReplacement replacement(path);
    if (!replacement.Begin())
        return false;
    // Writes to the temporary path, so the file at path is not touched while the tree is being
    // written.
    C_TiXmlFile file(WideToUtf8String(replacement.GetTemporaryPath().GetText()).GetText());
    bool ok = TinyXmlSaveToTiXmlFile(m_Document, &file);
    // The order matters: Commit is reached only after the tree was written and the file reported a
    // clean close, so an incomplete temporary file does not take the old one's place.
    return ok && file.ClosedCleanly() && replacement.Commit();
}

bool PXmlTinyXml::NewDocument()
{
    return Adopt(TinyXmlNewDocument());
}

void PXmlTinyXml::CloseDocument()
{
    // Deletes the whole tree, which ends every handle into it. Elements that were never linked are
    // not reached from here and stay with their owner.
    delete m_Document;
    m_Document = nullptr;
}

// ---- elements and nodes ----

PXmlElement PXmlTinyXml::GetRootElement()
{
    return ToHandle(TinyXmlRootElement(m_Document));
}

PXmlElement PXmlTinyXml::CreateRootElement(const PChar* name)
{
    // A root needs a document to hold it, so NewDocument or a successful load has to come first.
    if (!m_Document)
        return nullptr;
    return ToHandle(TinyXmlCreateRootElementUtf8(m_Document, ToDocText(name)));
}

PXmlElement PXmlTinyXml::CreateElement(const PChar* name)
{
    return ToHandle(new TiXmlElement(ToDocText(name)));
}

bool PXmlTinyXml::DeleteNode(PXmlNode node)
{
    return TinyXmlRemoveNode(ToNode(node));
}

PXmlNode PXmlTinyXml::CloneNode(PXmlNode node)
{
    // Clone copies the node with everything below it; the copy has no parent.
    return node ? ToHandle(ToNode(node)->Clone()) : nullptr;
}

PXmlElement PXmlTinyXml::FindChildElement(PXmlNode parent, const PChar* name)
{
    if (!parent)
        return nullptr;
    return ToHandle(TinyXmlFindChildElementUtf8(ToNode(parent), ToDocText(name)));
}

PXmlElement PXmlTinyXml::FirstChildElement(PXmlNode parent)
{
    return ToHandle(TinyXmlFirstChildElement(ToNode(parent)));
}

PXmlElement PXmlTinyXml::NextSiblingElement(PXmlNode parent, PXmlElement element)
{
    return ToHandle(TinyXmlNextSiblingElement(ToNode(parent), ToNode(element)));
}

const PChar* PXmlTinyXml::GetElementName(PXmlElement element)
{
    TiXmlNode* node = ToNode(element);
    // TinyXML keeps an element's tag name in Value. For a text node the same call would give its
    // text.
    return FromDocText(node ? node->Value() : "");
}

const PChar* PXmlTinyXml::GetElementText(PXmlElement element)
{
    return FromDocText(TinyXmlElementTextUtf8(ToElement(element)));
}

double PXmlTinyXml::GetElementDouble(PXmlElement element)
{
    return PXmlTextToDouble(GetElementText(element));
}

const PChar* PXmlTinyXml::SetElementName(PXmlElement element, const PChar* name)
{
    TiXmlNode* node = ToNode(element);
    if (!node)
        return FromDocText("");
    node->SetValue(ToDocText(name));
    // Answers with the name read back from the node, not with the caller's pointer.
    return FromDocText(node->Value());
}

const PChar* PXmlTinyXml::SetElementText(PXmlElement element, const PChar* text)
{
    return FromDocText(TinyXmlSetElementTextUtf8(ToElement(element), ToDocText(text)));
}

const PChar* PXmlTinyXml::SetElementDouble(PXmlElement element, double value)
{
    PChar text[PXML_DOUBLE_TEXT_SIZE];
    // GetElementDouble reads this text back through PXmlTextToDouble, so the two conversions have
    // to agree on the format.
    PXmlDoubleToText(value, text);
    return SetElementText(element, text);
}

PXmlElement PXmlTinyXml::AddChildElement(PXmlNode parent, const PChar* name)
{
    if (!parent)
        return nullptr;
    return ToHandle(TinyXmlAddChildElementUtf8(ToNode(parent), ToDocText(name)));
}

PXmlElement PXmlTinyXml::AddChildElementWithText(PXmlNode parent, const PChar* name, const PChar* text)
{
    // Tested before the element is made, because without a parent nothing would own the new
    // element.
    if (!parent)
        return nullptr;
    PXmlElement element = CreateElement(name);
    SetElementText(element, text);
    return AppendChild(parent, element);
}

// The node belongs to parent afterwards: neither AddChildElementWithText nor
// PXmlSettings::SetXmlNode deletes what it has passed in here.
PXmlNode PXmlTinyXml::AppendChild(PXmlNode parent, PXmlNode node)
{
    return ToHandle(TinyXmlLinkChild(ToNode(parent), ToNode(node)));
}

bool PXmlTinyXml::DeleteElement(PXmlElement element)
{
    return TinyXmlRemoveNode(ToNode(element));
}

bool PXmlTinyXml::DeleteChildElement(PXmlNode parent, const PChar* name)
{
    // Removes one match per call. PXmlSettings::DeleteKey uses DeleteChildElements instead,
    // because a key may occur more than once.
    return TinyXmlRemoveNode(ToNode(FindChildElement(parent, name)));
}

const char* PXmlTinyXml::GetElementTextUtf8(PXmlElement element)
{
    // Gives the stored UTF-8 without a conversion, unlike GetElementText.
    return TinyXmlElementTextUtf8(ToElement(element));
}

const char* PXmlTinyXml::SetElementTextUtf8(PXmlElement element, const char* text)
{
    return TinyXmlSetElementTextUtf8(ToElement(element), text);
}

// ---- attributes ----

PXmlAttribute PXmlTinyXml::LinkAttribute(PXmlElement element, PXmlAttribute attribute)
{
    return ToHandle(TinyXmlLinkAttributeUtf8(ToElement(element), ToAttribute(attribute)));
}

PXmlAttribute PXmlTinyXml::AddAttribute(PXmlElement element, const PChar* name, const PChar* value)
{
    TiXmlElement* e = ToElement(element);
    if (!e)
        return nullptr;
    const char* nameUtf8 = ToDocText(name);
    return ToHandle(TinyXmlAddAttributeUtf8(e, nameUtf8, ToDocText(value)));
}

void PXmlTinyXml::RemoveAttribute(PXmlElement element, const PChar* name)
{
    if (TiXmlElement* e = ToElement(element))
        e->RemoveAttribute(ToDocText(name));
}

int PXmlTinyXml::GetAttributeCount(PXmlElement element)
{
    TiXmlElement* e = ToElement(element);
    int count = 0;
    // TinyXML keeps attributes in a linked list, so each count walks all of it, and a loop that
    // calls GetAttributeAt for every index walks it again each time.
    for (TiXmlAttribute* a = e ? e->FirstAttribute() : nullptr; a; a = a->Next())
        ++count;
    return count;
}

PXmlAttribute PXmlTinyXml::GetAttributeAt(PXmlElement element, int index)
{
    TiXmlElement* e = ToElement(element);
    if (!e || index < 0)
        return nullptr;
    TiXmlAttribute* a = e->FirstAttribute();
    // With three attributes, index 2 takes two steps to the third one, and index 3 runs off the
    // end and gives null.
    for (; a && index > 0; --index)
        a = a->Next();
    return ToHandle(a);
}

PXmlAttribute PXmlTinyXml::FindAttribute(PXmlElement element, const PChar* name)
{
    TiXmlElement* e = ToElement(element);
    return e ? ToHandle(TinyXmlFindAttributeUtf8(e, ToDocText(name))) : nullptr;
}

PXmlAttribute PXmlTinyXml::NewAttribute(const PChar* name, const PChar* value)
{
    const char* nameUtf8 = ToDocText(name);
    // The attribute belongs to no element yet: it is either linked with LinkAttribute or freed
    // with DeleteAttribute.
    return ToHandle(new TiXmlAttribute(nameUtf8, ToDocText(value)));
}

bool PXmlTinyXml::DeleteAttribute(PXmlAttribute attribute)
{
    if (!attribute)
        return false;
    // Meant for an attribute that is in no element. The plain delete does not take it out of an
    // element's list; RemoveAttribute is the call for a linked one.
    delete ToAttribute(attribute);
    return true;
}

const PChar* PXmlTinyXml::GetAttributeName(PXmlAttribute attribute)
{
    TiXmlAttribute* a = ToAttribute(attribute);
    return FromDocText(a ? a->Name() : "");
}

const PChar* PXmlTinyXml::GetAttributeValue(PXmlAttribute attribute)
{
    TiXmlAttribute* a = ToAttribute(attribute);
    return FromDocText(a ? a->Value() : "");
}

const PChar* PXmlTinyXml::SetAttributeName(PXmlAttribute attribute, const PChar* name)
{
    TiXmlAttribute* a = ToAttribute(attribute);
    // A null handle is answered with the converted empty text, not with null, as in
    // SetElementName.
    if (!a)
        return FromDocText("");
    a->SetName(ToDocText(name));
    return FromDocText(a->Name());
}

const PChar* PXmlTinyXml::SetAttributeValue(PXmlAttribute attribute, const PChar* value)
{
    TiXmlAttribute* a = ToAttribute(attribute);
    if (!a)
        return FromDocText("");
    a->SetValue(ToDocText(value));
    // As with the name, the answer is the value the attribute now holds.
    return FromDocText(a->Value());
}

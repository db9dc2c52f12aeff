#include "foundation/pxmlpugixml.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <memory>

#include "foundation/pfile.h"
#include "foundation/pfilecrypto.h"
#include "foundation/pfilememorybuffer.h"

namespace {

// parse_wnorm_attribute goes further than pugixml's default for attributes: it also trims the ends
// and joins runs of white space, so a value of "  a   b " reads as "a b".
const unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wnorm_attribute;

// A null handle becomes an empty xml_node, on which pugixml answers with empty nodes and "". Most
// readers below rely on this instead of testing for null.
pugi::xml_node ToNode(PXmlNode handle)
{
    return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(handle));
}

PXmlNode ToHandle(pugi::xml_node node)
{
    // An empty node has a null internal object, so a lookup that finds nothing turns into a null
    // handle.
    return reinterpret_cast<PXmlNode>(node.internal_object());
}

pugi::xml_attribute ToAttribute(PXmlAttribute handle)
{
    return pugi::xml_attribute(reinterpret_cast<pugi::xml_attribute_struct*>(handle));
}

PXmlAttribute ToHandle(pugi::xml_attribute attribute)
{
    return reinterpret_cast<PXmlAttribute>(attribute.internal_object());
}

bool IsAscii(const PChar* text)
{
    for (; *text != 0; ++text) {
        if (*text >= 0x80)
            return false;
    }
    return true;
}

// An element's UTF-8 name against an ASCII name (a non-ASCII byte never
// equals an ASCII unit).
bool SameAsciiName(const char* stored, const PChar* name)
{
    // A stored name that is shorter stops the loop at its own terminator: for "ab" against "abc"
    // the third step compares 0 with 'c' and fails.
    for (; *name != 0; ++stored, ++name) {
        if (static_cast<unsigned char>(*stored) != *name)
            return false;
    }
    // Rejects a stored name that merely begins with the wanted one, such as "abc" against "ab".
    return *stored == 0;
}

const char* TextOf(PXmlElement element)
{
    // Later children are not looked at: <a>x<b/>y</a> gives "x" and <a><b/>x</a> gives "". An
    // element without children also gives "", as the type of an empty node is neither of the two.
    pugi::xml_node first = ToNode(element).first_child();
    if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)
        return first.value();
    return "";
}

}  // namespace

PXmlPugiXml::PXmlPugiXml(uint8_t textMode) : PXml(textMode) {}

PXmlPugiXml::~PXmlPugiXml()
{
    CloseDocument();
}

bool PXmlPugiXml::ParseFile(PFile* file)
{
    CloseDocument();
    // Read until the data ends, whatever the file claims its size to be.
    size_t size = 0;
    char* buffer = PXmlReadDocumentText(file, &size);
    if (!buffer)
        return false;
    // The nothrow form lets a failed allocation reach the branch that frees the buffer.
    pugi::xml_document* document = new (std::nothrow) pugi::xml_document;
    if (!document) {
        std::free(buffer);
        return false;
    }
    // The in-place parse writes into the buffer but does not take ownership of it. The buffer
    // therefore has to outlive the document and is freed separately.
    pugi::xml_parse_result result = document->load_buffer_inplace(buffer, size, kParseOptions, pugi::encoding_utf8);
    if (!result) {
        delete document;
        std::free(buffer);
        return false;
    }
    m_Document = document;
    m_Buffer = buffer;
    return true;
}

// ---- loading ----

bool PXmlPugiXml::LoadFromFile(PFile* file)
{
    CloseDocument();
    if (!file)
        return false;
    uint32_t error = 0;
    PFile* decoded = OpenDecodedPFile(file, false, &error);
    if (!decoded)
        return false;
    bool ok = ParseFile(decoded);
    // The decoder may hand back the caller's own file. That one stays open and stays the caller's;
    // a separate decoded file is closed and deleted here.
    if (decoded != file) {
        decoded->Close();
        delete decoded;
    }
    return ok;
}

bool PXmlPugiXml::LoadFromPath(const PString& path)
{
    CloseDocument();
    uint32_t error = 0;
    std::unique_ptr<PFile> file(OpenDecodedPath(path, &error));
    if (!file)
        return false;
    bool ok = ParseFile(file.get());
    file->Close();
    return ok;
}

bool PXmlPugiXml::LoadFromString(const PString& text)
{
    PByteString utf8;
    WideToUtf8(text.GetText(), utf8);
    // The converted bytes are needed only during this call, because the tree points into the
    // buffer that ParseFile keeps.
    return LoadFromUtf8(utf8);
}

bool PXmlPugiXml::LoadFromUtf8(const PByteString& bytes)
{
    CloseDocument();
    // Presents the bytes as a file, so that memory and disk input share ParseFile.
    PFileMemoryBuffer memory;
    if (memory.OpenExternal(bytes.GetText(), static_cast<uint32_t>(bytes.GetLength())) != PFILE_OK)
        return false;
    return ParseFile(&memory);
}

bool PXmlPugiXml::LoadFromPathDirect(const PString& path)
{
    CloseDocument();
    // Opens the file without OpenDecodedPath, so its bytes reach the parser as they are stored.
    std::unique_ptr<PFileStdio> file(PFileOpenByPath(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING));
    if (!file)
        return false;
    bool ok = ParseFile(file.get());
    file->Close();
    return ok;
}

bool PXmlPugiXml::SaveToFile(PFile*, uint8_t)
{
    return false;
}

bool PXmlPugiXml::SaveToPath(const PString&, uint8_t)
{
    return false;
}

bool PXmlPugiXml::SaveToString(PString&)
{
    return false;
}

bool PXmlPugiXml::SaveToUtf8(PByteString&)
{
    return false;
}

bool PXmlPugiXml::SaveToPathDirect(const PString&)
{
    return false;
}

bool PXmlPugiXml::NewDocument()
{
    CloseDocument();
    return false;
}

void PXmlPugiXml::CloseDocument()
{
    // The document goes before the buffer its nodes point into. Both pointers are then nulled,
    // which makes a second call, or a call with nothing loaded, harmless.
    delete m_Document;
    m_Document = nullptr;
    std::free(m_Buffer);
    m_Buffer = nullptr;
}

// ---- reading ----

PXmlElement PXmlPugiXml::GetRootElement()
{
    // The first top-level node is the root element because the parse flags leave out the
    // declaration, comments and document type that may come before it.
    return m_Document ? ToHandle(m_Document->first_child()) : nullptr;
}

PXmlElement PXmlPugiXml::FindChildElement(PXmlNode parent, const PChar* name)
{
    if (!parent)
        return nullptr;
    // The shortcut below needs UTF-16 text with at least one unit and every unit under 0x80, since
    // only then does each unit equal one UTF-8 byte. The null test has to come first, as the next
    // two tests read the string.
    if (name == nullptr || name[0] == 0 || !IsAscii(name) || GetTextMode() != PXML_TEXT_UTF16)
        return ToHandle(ToNode(parent).child(ToDocText(name)));
    // The lookup every reader makes for every value: an ASCII name is
    // compared with the stored UTF-8 names as it stands, without a
    // conversion per call.
    for (pugi::xml_node child = ToNode(parent).first_child(); child; child = child.next_sibling()) {
        // Text and CDATA nodes have an empty name and name is not empty here, so they can't match.
        // The first match in document order wins.
        if (SameAsciiName(child.name(), name))
            return ToHandle(child);
    }
    return nullptr;
}

PXmlElement PXmlPugiXml::FirstChildElement(PXmlNode parent)
{
    return ToHandle(ToNode(parent).first_child());
}

PXmlElement PXmlPugiXml::NextSiblingElement(PXmlNode parent, PXmlElement element)
{
    if (!parent)
        return nullptr;
    // The sibling comes from the element alone; parent is tested for null but not compared with
    // the element's real parent.
    return ToHandle(ToNode(element).next_sibling());
}

const PChar* PXmlPugiXml::GetElementName(PXmlElement element)
{
    return FromDocText(ToNode(element).name());
}

const PChar* PXmlPugiXml::GetElementText(PXmlElement element)
{
    return FromDocText(TextOf(element));
}

double PXmlPugiXml::GetElementDouble(PXmlElement element)
{
    return PXmlTextToDouble(GetElementText(element));
}

const char* PXmlPugiXml::GetElementTextUtf8(PXmlElement element)
{
    // Points straight at the parsed text without a conversion, so it is valid until the document
    // is closed.
    return TextOf(element);
}

int PXmlPugiXml::GetAttributeCount(PXmlElement element)
{
    int count = 0;
    for (pugi::xml_attribute a = ToNode(element).first_attribute(); a; a = a.next_attribute())
        ++count;
    return count;
}

PXmlAttribute PXmlPugiXml::GetAttributeAt(PXmlElement element, int index)
{
    if (index < 0)
        return nullptr;
    pugi::xml_attribute a = ToNode(element).first_attribute();
    // Running off the end leaves an empty attribute: with two attributes, index 1 gives the second
    // and index 2 gives null.
    for (; a && index > 0; --index)
        a = a.next_attribute();
    return ToHandle(a);
}

PXmlAttribute PXmlPugiXml::FindAttribute(PXmlElement element, const PChar* name)
{
    if (!element)
        return nullptr;
    return ToHandle(ToNode(element).attribute(ToDocText(name)));
}

const PChar* PXmlPugiXml::GetAttributeName(PXmlAttribute attribute)
{
    return FromDocText(ToAttribute(attribute).name());
}

const PChar* PXmlPugiXml::GetAttributeValue(PXmlAttribute attribute)
{
    return FromDocText(ToAttribute(attribute).value());
}

// ---- writing: the document is read-only ----

PXmlElement PXmlPugiXml::CreateRootElement(const PChar*)
{
    return nullptr;
}

PXmlElement PXmlPugiXml::CreateElement(const PChar*)
{
    return nullptr;
}

bool PXmlPugiXml::DeleteNode(PXmlNode)
{
    return false;
}

PXmlNode PXmlPugiXml::CloneNode(PXmlNode)
{
    return nullptr;
}

const PChar* PXmlPugiXml::SetElementName(PXmlElement, const PChar*)
{
    // PXmlTinyXml answers its name and text setters with text from FromDocText, while the ones
    // here answer null. Code that works with either class has to test the pointer before reading
    // it.
    return nullptr;
}

const PChar* PXmlPugiXml::SetElementText(PXmlElement, const PChar*)
{
    return nullptr;
}

const PChar* PXmlPugiXml::SetElementDouble(PXmlElement, double)
{
    return nullptr;
}

PXmlElement PXmlPugiXml::AddChildElement(PXmlNode, const PChar*)
{
    return nullptr;
}

PXmlElement PXmlPugiXml::AddChildElementWithText(PXmlNode, const PChar*, const PChar*)
{
    return nullptr;
}

PXmlNode PXmlPugiXml::AppendChild(PXmlNode, PXmlNode)
{
    return nullptr;
}

bool PXmlPugiXml::DeleteElement(PXmlElement)
{
    return false;
}

bool PXmlPugiXml::DeleteChildElement(PXmlNode, const PChar*)
{
    return false;
}

const char* PXmlPugiXml::SetElementTextUtf8(PXmlElement, const char*)
{
    return nullptr;
}

PXmlAttribute PXmlPugiXml::LinkAttribute(PXmlElement, PXmlAttribute)
{
    return nullptr;
}

PXmlAttribute PXmlPugiXml::AddAttribute(PXmlElement, const PChar*, const PChar*)
{
    return nullptr;
}

// The call has no result, so a caller can't learn from it that the attribute is still there.
void PXmlPugiXml::RemoveAttribute(PXmlElement, const PChar*) {}

PXmlAttribute PXmlPugiXml::NewAttribute(const PChar*, const PChar*)
{
    return nullptr;
}

bool PXmlPugiXml::DeleteAttribute(PXmlAttribute)
{
    return false;
}

const PChar* PXmlPugiXml::SetAttributeName(PXmlAttribute, const PChar*)
{
    return nullptr;
}

const PChar* PXmlPugiXml::SetAttributeValue(PXmlAttribute, const PChar*)
{
    return nullptr;
}

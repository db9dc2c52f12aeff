/*
 * Builds, queries, edits, loads and saves TinyXML trees on behalf of callers that hold wide
 * strings. The PChar functions convert their arguments to UTF-8 and rest on the Utf8 functions or
 * on TinyXML itself, which treat a missing node as an empty result rather than an error. Linking
 * hands a node or attribute over to the tree, and removing one destroys it. Loading and saving
 * wrap a PFile in a TiXmlPFileIo, with decoding or a container layered around the file first where
 * the form calls for it.
 */
#include "foundation/ptinyxmlhelpers.h"

#include <cstring>
#include <memory>
#include <new>

#include "foundation/pencoder.h"
#include "foundation/pfilecrypto.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/platform/pfilereplacement.h"
#include "foundation/pnumber.h"
#include "foundation/ptinyxmlfile.h"
#include "foundation/pthreaddata.h"
#include "foundation/pxml.h"

namespace {

// TinyXML keeps an element's attribute list private and has no call that
// links an attribute object the caller made. An explicit instantiation may
// name a private member, which yields the one pointer-to-member needed here.
template <typename Tag, typename Tag::Type Member>
struct PrivateMemberAccess {
    // Defined inside the template, so the function comes into being only when the template is
    // instantiated with a real member pointer.
    friend typename Tag::Type GetPrivateMember(Tag) { return Member; }
};

// Names the member's type and declares the accessor, so that a call taking this tag finds the
// function by argument-dependent lookup.
struct ElementAttributeSet {
    typedef TiXmlAttributeSet TiXmlElement::*Type;
    friend Type GetPrivateMember(ElementAttributeSet);
};

// This instantiation supplies the body of GetPrivateMember(ElementAttributeSet); without it the
// call in AttributesOf would not link. It depends on TinyXML's own member name and type.
template struct PrivateMemberAccess<ElementAttributeSet, &TiXmlElement::attributeSet>;

TiXmlAttributeSet& AttributesOf(TiXmlElement* element)
{
    return element->*GetPrivateMember(ElementAttributeSet());
}

// Null becomes an empty string. The result is treated as a temporary: callers pass it straight to
// a call that copies or compares it, and hold a PByteString instead where a second conversion
// happens before the first is used.
const char* Utf8(const PChar* text)
{
    return text ? ToUtf8Temp(text) : "";
}

const PChar* Wide(const char* utf8)
{
    return FromUtf8Temp(utf8 ? utf8 : "");
}

// Container encoder type of a stored form, 0 for plain.
uint32_t ContainerType(uint8_t encoding)
{
    // Every encoding value other than the two container forms falls through to 0 and is saved as
    // plain text.
    if (encoding == PXML_SAVE_CONTAINER_ZLIB)
        return PENCODER_ZLIB;
    if (encoding == PXML_SAVE_CONTAINER)
        return PENCODER_ZLIB_SCRAMBLE7_IDEA;
    return 0;
}

// Removes each child element found under the name, then appends one new one. The replacement
// therefore sits last among the parent's children, not where the old one stood.
TiXmlElement* ReplaceChild(TiXmlNode* parent, const PChar* name, const PChar* text)
{
    if (!parent)
        return nullptr;
    TinyXmlDeleteChildElements(parent, name);
    return TinyXmlAddChildElementWithText(parent, name, text);
}

}  // namespace

// ---- UTF-8 forms ----

TiXmlElement* TinyXmlFindChildElementUtf8(TiXmlNode* node, const char* name)
{
    if (!node || !name)
        return nullptr;
    // FirstChild(name) compares node values of any kind, so the match can be a comment or text
    // with that value; ToElement then gives null.
    TiXmlNode* child = node->FirstChild(name);
    return child ? child->ToElement() : nullptr;
}

TiXmlElement* TinyXmlCreateRootElementUtf8(TiXmlDocument* document, const char* name)
{
    if (!document)
        return nullptr;
    document->LinkEndChild(new TiXmlElement(name ? name : ""));
    // Returns the document's first element, which is the one just linked only if the document had
    // no element before.
    return document->FirstChildElement();
}

TiXmlElement* TinyXmlAddChildElementUtf8(TiXmlNode* parent, const char* name)
{
    if (!parent)
        return nullptr;
    // LinkEndChild takes ownership of the element, and gives null if TinyXML refuses the link.
    TiXmlNode* linked = parent->LinkEndChild(new TiXmlElement(name ? name : ""));
    return linked ? linked->ToElement() : nullptr;
}

// Looks at direct children only: for <a><b>x</b>y</a> the text found on a is y, because x belongs
// to b.
TiXmlText* TinyXmlFirstText(TiXmlElement* element)
{
    if (!element)
        return nullptr;
    for (TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (TiXmlText* text = child->ToText())
            return text;
    }
    return nullptr;
}

// The pointer is the text node's own storage, so it lasts only until that text is changed or the
// node is removed. An element without text and a null element both give an empty string.
const char* TinyXmlElementTextUtf8(TiXmlElement* element)
{
    TiXmlText* text = TinyXmlFirstText(element);
    return text ? text->Value() : "";
}

const char* TinyXmlSetElementTextUtf8(TiXmlElement* element, const char* text)
{
    if (!element)
        return "";
    if (!text)
        text = "";
    // Only the first text node is rewritten; other children, further text nodes included, stay. An
    // element without text gets a new node at its end.
    TiXmlText* node = TinyXmlFirstText(element);
    if (node)
        node->SetValue(text);
    else
        node = static_cast<TiXmlText*>(element->LinkEndChild(new TiXmlText(text)));
    return node->Value();
}

// The element owns the attribute from here on, and any other attribute of the same name is
// destroyed, so pointers to that one become invalid.
TiXmlAttribute* TinyXmlLinkAttributeUtf8(TiXmlElement* element, TiXmlAttribute* attribute)
{
    if (!element || !attribute)
        return nullptr;
    TiXmlAttribute* namesake = TinyXmlFindAttributeUtf8(element, attribute->Name());
    // Linking an attribute that is already in the set changes nothing. Without this test the
    // removal below would destroy the very object being linked.
    if (namesake == attribute)
        return attribute;
    // TinyXML's set expects names to be unique when Add is called, so the namesake has to go
    // first. The name passed is the new attribute's, which outlives the removal.
    if (namesake)
        element->RemoveAttribute(attribute->Name());
    AttributesOf(element).Add(attribute);
    return attribute;
}

TiXmlAttribute* TinyXmlAddAttributeUtf8(TiXmlElement* element, const char* name, const char* value)
{
    if (!element)
        return nullptr;
    // An existing attribute keeps its object and its place in the list; only its value changes, so
    // pointers to it stay valid.
    if (TiXmlAttribute* namesake = TinyXmlFindAttributeUtf8(element, name)) {
        namesake->SetValue(value ? value : "");
        return namesake;
    }
    TiXmlAttribute* attribute = new TiXmlAttribute(name ? name : "", value ? value : "");
    AttributesOf(element).Add(attribute);
    return attribute;
}

TiXmlAttribute* TinyXmlFindAttributeUtf8(TiXmlElement* element, const char* name)
{
    if (!element || !name)
        return nullptr;
    for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        // The comparison is exact and case-sensitive.
        if (std::strcmp(a->Name(), name) == 0)
            return a;
    }
    return nullptr;
}

// ---- documents and elements ----

TiXmlDocument* TinyXmlNewDocument()
{
    TiXmlDocument* document = new TiXmlDocument;
    // The declaration is linked first so that it precedes the root element when the document is
    // printed.
    document->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
    return document;
}

// Deletes the node with its whole subtree; null is accepted, and the result is 1 in every case.
int TinyXmlDeleteDocument(TiXmlNode* node)
{
    delete node;
    return 1;
}

TiXmlElement* TinyXmlRootElement(TiXmlDocument* document)
{
    return document ? document->FirstChildElement() : nullptr;
}

TiXmlElement* TinyXmlCreateRootElement(TiXmlDocument* document, const PChar* name)
{
    return TinyXmlCreateRootElementUtf8(document, Utf8(name));
}

// The element has no owner until it is linked; a caller that does not link it has to delete it.
TiXmlElement* TinyXmlNewElement(const PChar* name)
{
    return new TiXmlElement(Utf8(name));
}

bool TinyXmlRemoveNode(TiXmlNode* node)
{
    if (!node)
        return false;
    // RemoveChild both unlinks and deletes the node, while a node without a parent is deleted
    // directly. Either way the caller's pointer is dead after a true result.
    if (TiXmlNode* parent = node->Parent())
        return parent->RemoveChild(node);
    delete node;
    return true;
}

bool TinyXmlDeleteElement(TiXmlNode* node)
{
    return TinyXmlRemoveNode(node);
}

int TinyXmlChildElementCount(TiXmlNode* node)
{
    int count = 0;
    for (TiXmlElement* e = node ? node->FirstChildElement() : nullptr; e; e = e->NextSiblingElement())
        ++count;
    return count;
}

TiXmlElement* TinyXmlChildElementAt(TiXmlNode* node, int index)
{
    // A negative index would otherwise skip the loop below and return the first element. Index 2
    // takes two steps to the third element, and running past the end gives null.
    if (index < 0)
        return nullptr;
    TiXmlElement* e = node ? node->FirstChildElement() : nullptr;
    for (; e && index > 0; --index)
        e = e->NextSiblingElement();
    return e;
}

TiXmlElement* TinyXmlFindChildElement(TiXmlNode* node, const PChar* name)
{
    return TinyXmlFindChildElementUtf8(node, Utf8(name));
}

// Considers the first child node of any kind, not the first element: on a document from
// TinyXmlNewDocument that node is the declaration, so the result is null even once a root exists.
TiXmlElement* TinyXmlFirstChildElement(TiXmlNode* node)
{
    TiXmlNode* first = node ? node->FirstChild() : nullptr;
    return first ? first->ToElement() : nullptr;
}

TiXmlElement* TinyXmlNextSiblingElement(TiXmlNode* parent, TiXmlNode* element)
{
    // The parent is only checked for null; the sibling is found from the element alone.
    if (!parent || !element)
        return nullptr;
    return element->NextSiblingElement();
}

const PChar* TinyXmlElementName(TiXmlElement* element)
{
    return Wide(element ? element->Value() : "");
}

const PChar* TinyXmlElementText(TiXmlElement* element)
{
    return Wide(TinyXmlElementTextUtf8(element));
}

const PChar* TinyXmlSetElementText(TiXmlElement* element, const PChar* text)
{
    return Wide(TinyXmlSetElementTextUtf8(element, Utf8(text)));
}

const PChar* TinyXmlSetElementDouble(TiXmlElement* element, double value)
{
    PChar text[PXML_DOUBLE_TEXT_SIZE];
    PXmlDoubleToText(value, text);
    return TinyXmlSetElementText(element, text);
}

TiXmlElement* TinyXmlAddChildElement(TiXmlNode* parent, const PChar* name)
{
    return TinyXmlAddChildElementUtf8(parent, Utf8(name));
}

TiXmlElement* TinyXmlAddChildElementWithText(TiXmlNode* parent, const PChar* name, const PChar* text)
{
    // Checked before anything is created, because an element that cannot be linked would have no
    // owner.
    if (!parent)
        return nullptr;
    TiXmlElement* element = TinyXmlNewElement(name);
    TinyXmlSetElementText(element, text);
    return static_cast<TiXmlElement*>(TinyXmlLinkChild(parent, element));
}

TiXmlNode* TinyXmlLinkChild(TiXmlNode* parent, TiXmlNode* node)
{
    if (!parent || !node)
        return nullptr;
    return parent->LinkEndChild(node);
}

bool TinyXmlDeleteChildElement(TiXmlNode* parent, const PChar* name)
{
    return TinyXmlRemoveNode(TinyXmlFindChildElement(parent, name));
}

void TinyXmlDeleteChildElements(TiXmlNode* parent, const PChar* name)
{
    // The name is kept in its own string since it is used again on every pass of the loop.
    PByteString utf8 = WideToUtf8String(name ? name : u"");
    // Each removal destroys the child just found, so the search restarts from the parent instead
    // of stepping on from a deleted node.
    while (TiXmlElement* child = TinyXmlFindChildElementUtf8(parent, utf8.GetText()))
        TinyXmlRemoveNode(child);
}

const PChar* TinyXmlChildElementText(TiXmlNode* parent, const PChar* name)
{
    return TinyXmlElementText(TinyXmlFindChildElement(parent, name));
}

int TinyXmlChildElementInt(TiXmlNode* parent, const PChar* name)
{
    TiXmlElement* child = TinyXmlFindChildElement(parent, name);
    if (!child)
        return 0;
    // Parses in 64 bits and keeps the low 32, so unsigned values survive the trip as a bit
    // pattern: 4294967295 comes back as -1, which a caller can cast to uint32_t again.
    return static_cast<int>(static_cast<uint32_t>(WStrToInt64Decimal(TinyXmlElementText(child))));
}

TiXmlElement* TinyXmlSetChildElementText(TiXmlNode* parent, const PChar* name, const PChar* text)
{
    return ReplaceChild(parent, name, text);
}

TiXmlElement* TinyXmlSetChildElementUInt(TiXmlNode* parent, const PChar* name, uint32_t value)
{
    PChar text[PNUMBER_BUFFER_SIZE];
    return ReplaceChild(parent, name, UInt32ToWString(value, text, 10));
}

TiXmlElement* TinyXmlSetChildElementUInt64(TiXmlNode* parent, const PChar* name, uint64_t value)
{
    PChar text[PNUMBER_BUFFER_SIZE];
    return ReplaceChild(parent, name, UInt64ToWString(value, text, 10));
}

TiXmlElement* TinyXmlSetChildElementDouble(TiXmlNode* parent, const PChar* name, double value)
{
    PChar text[PXML_DOUBLE_TEXT_SIZE];
    PXmlDoubleToText(value, text);
    return ReplaceChild(parent, name, text);
}

// Booleans are stored as the words yes and no, not as digits.
TiXmlElement* TinyXmlSetChildElementBool(TiXmlNode* parent, const PChar* name, bool value)
{
    return ReplaceChild(parent, name, value ? u"yes" : u"no");
}

// Appends a new element and leaves existing children of that name in place. A null pointer is
// accepted only with length 0.
bool TinyXmlSetChildElementBlob(TiXmlNode* parent, const PChar* name, const uint8_t* bytes, int length)
{
    if (!parent || length < 0 || (!bytes && length > 0))
        return false;
    TiXmlElement* element = TinyXmlNewElement(name);
    char size[32];
    // The size recorded is that of the raw bytes, not of the encoded text: five bytes give "5"
    // whatever length the text has.
    std::snprintf(size, sizeof size, "%u", static_cast<unsigned>(length));
    TinyXmlAddAttributeUtf8(element, "data_blob_size", size);
    TinyXmlAddAttributeUtf8(element, "encoding_type", "104");
    char* text = PXmlEncodeBlobText(bytes, static_cast<uint32_t>(length));
    if (text) {
        TinyXmlSetElementTextUtf8(element, text);
        // The text node holds its own copy by now, so the encoder's buffer can be released.
        FreeEncodedBuffer(text);
    }
    // The element is linked even when encoding failed; it then carries its attributes but no text,
    // and the result is false.
    parent->LinkEndChild(element);
    return text != nullptr;
}

// ---- attributes ----

TiXmlAttribute* TinyXmlLinkAttribute(TiXmlElement* element, TiXmlAttribute* attribute)
{
    return TinyXmlLinkAttributeUtf8(element, attribute);
}

TiXmlAttribute* TinyXmlAddAttribute(TiXmlElement* element, const PChar* name, const PChar* value)
{
    if (!element)
        return nullptr;
    // The name needs storage of its own because the value is converted in the same call.
    PByteString nameUtf8 = WideToUtf8String(name ? name : u"");
    return TinyXmlAddAttributeUtf8(element, nameUtf8.GetText(), Utf8(value));
}

TiXmlAttribute* TinyXmlFindAttribute(TiXmlElement* element, const PChar* name)
{
    return TinyXmlFindAttributeUtf8(element, Utf8(name));
}

// The caller owns the attribute until it is linked to an element.
TiXmlAttribute* TinyXmlNewAttribute(const PChar* name, const PChar* value)
{
    PByteString nameUtf8 = WideToUtf8String(name ? name : u"");
    return new TiXmlAttribute(nameUtf8.GetText(), Utf8(value));
}

const PChar* TinyXmlAttributeValue(TiXmlAttribute* attribute)
{
    return Wide(attribute ? attribute->Value() : "");
}

const PChar* TinyXmlSetAttributeValue(TiXmlAttribute* attribute, const PChar* value)
{
    if (!attribute)
        return Wide("");
    attribute->SetValue(Utf8(value));
    return Wide(attribute->Value());
}

const PChar* TinyXmlAttributeText(TiXmlElement* element, const PChar* name)
{
    return TinyXmlAttributeValue(TinyXmlFindAttribute(element, name));
}

void TinyXmlSetAttributeText(TiXmlElement* element, const PChar* name, const PChar* value)
{
    TinyXmlAddAttribute(element, name, value);
}

// ---- document files ----

TiXmlDocument* TinyXmlLoadDocument(PFile* file)
{
    if (!file)
        return nullptr;
    TiXmlDocument* document = new TiXmlDocument;
    TiXmlPFileIo io(file);
    // A failed load may leave a partly filled document, so it is deleted and the caller sees
    // either a complete document or null.
    if (!TinyXmlLoadFromTiXmlFile(document, &io, TIXML_ENCODING_UTF8)) {
        delete document;
        return nullptr;
    }
    return document;
}

TiXmlDocument* TinyXmlLoadDecodedDocument(PFile* file)
{
    if (!file)
        return nullptr;
    uint32_t error = 0;
    PFile* decoded = OpenDecodedPFile(file, false, &error);
    if (!decoded)
        return nullptr;
    TiXmlDocument* document = TinyXmlLoadDocument(decoded);
    // The decoder may hand back the caller's own file, which must then stay open; only a separate
    // object is closed and deleted here.
    if (decoded != file) {
        decoded->Close();
        delete decoded;
    }
    return document;
}

// The bytes may be plain XML or an encoded form, since they go through the same decoding as a
// file.
TiXmlDocument* TinyXmlParseUtf8(const char* bytes, uint32_t length)
{
    PFileMemoryBuffer memory;
    if (memory.OpenExternal(bytes, length) != PFILE_OK)
        return nullptr;
    return TinyXmlLoadDecodedDocument(&memory);
}

TiXmlDocument* TinyXmlParseString(const PString& text)
{
    PByteString utf8;
    WideToUtf8(text.GetText(), utf8);
    return TinyXmlParseUtf8(utf8.GetText(), static_cast<uint32_t>(utf8.GetLength()));
}

bool TinyXmlSaveDocument(PFile* file, TiXmlDocument* document)
{
    if (!file || !document)
        return false;
    TiXmlPFileIo io(file);
    return TinyXmlSaveToTiXmlFile(document, &io);
}

bool TinyXmlSaveDocumentToFile(PFile* file, TiXmlDocument* document, uint8_t encoding)
{
    if (!file || !document)
        return false;
    uint32_t type = ContainerType(encoding);
    if (type == 0)
        return TinyXmlSaveDocument(file, document);
    std::unique_ptr<PFileCrypto> container(new (std::nothrow) PFileCrypto);
    if (!container || container->Attach(file, false, false, type) != PFILE_OK)
        return false;
    bool ok = TinyXmlSaveDocument(container.get(), document);
    // Close comes first in the expression so that it runs even after a failed print, and its own
    // failure turns the result false. The caller's file object is not closed here.
    return container->Close() == PFILE_OK && ok;
}

// Writes to a temporary path and puts it in place of the target only at the end, so a failure
// before Commit does not replace the target.
bool TinyXmlSaveDocumentToPath(const PString& path, TiXmlDocument* document, uint8_t encoding)
{
    if (!document)
        return false;
    PFileReplacement replacement(path);
    if (!replacement.Begin())
        return false;
    uint32_t type = ContainerType(encoding);
    std::unique_ptr<PFile> file;
    // Stands as the result when the container cannot be allocated; the open calls overwrite it
    // otherwise.
    uint32_t rc = PFILE_ERR_NO_MEMORY;
    if (type != 0) {
        PFileCrypto* container = new (std::nothrow) PFileCrypto;
        file.reset(container);
        if (container)
            rc = container->OpenWithEncoding(replacement.GetTemporaryPath(), PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS,
                                             type);
    } else {
        file.reset(PFileOpenByPath(replacement.GetTemporaryPath(), PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS, &rc));
    }
    if (!file || rc != PFILE_OK)
        return false;
    bool ok = TinyXmlSaveDocument(file.get(), document);
    // The file must be closed before Commit, both to release it and because a failed close means
    // the content may be incomplete.
    ok = file->Close() == PFILE_OK && ok;
    return ok && replacement.Commit();
}

bool TinyXmlSaveDocumentToUtf8(PByteString& out, TiXmlDocument* document)
{
    PFileMemoryBuffer memory;
    if (!document || memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_NEW) != PFILE_OK)
        return false;
    if (!TinyXmlSaveDocumentToFile(&memory, document, PXML_SAVE_PLAIN))
        return false;
    static const char kZeros[4] = {0, 0, 0, 0};
    uint32_t written = 0;
    // The printed bytes carry no terminator, and the assignment below reads them as a C string, so
    // zeros are appended at the end first.
    if (memory.Seek(0, PFILE_SEEK_END) != PFILE_OK || memory.Write(kZeros, 4, &written) != PFILE_OK || written != 4)
        return false;
    // Copies the text before the memory file goes out of scope. It is assigned only after every
    // step succeeded, so out keeps its old value on failure.
    out = reinterpret_cast<const char*>(memory.GetBytes());
    return true;
}

bool TinyXmlSaveDocumentToString(PString& out, TiXmlDocument* document)
{
    PByteString utf8;
    if (!TinyXmlSaveDocumentToUtf8(utf8, document))
        return false;
    Utf8ToWide(utf8.GetText(), out);
    return true;
}

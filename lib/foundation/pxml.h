#pragma once
// The XML document interface. One object holds one document; two kinds
// implement it: PXmlTinyXml reads and writes, PXmlPugiXml only reads (fast).
// The typed accessors (numbers, flags, lists, blobs, attributes) live here,
// once, on top of the primitives each kind supplies, so both kinds read a
// document the same way.
//
// Handles (elements, nodes, attributes) point into the document and die with
// it or with their node. Every operation accepts null handles and then gives
// its "missing" result: null, "", 0, 0.0 or false. Nothing throws.
//
// Texts: documents hold UTF-8; the interface speaks the client text mode
// fixed at construction. In mode 2 (the one every part of the program uses)
// interface texts are UTF-16. The 8-bit modes carry one client byte per PChar
// unit: Latin-1 (0), the ANSI code page (1) or UTF-8 left as it is (3).
//
// Returned texts live in a ring of 20 buffers per direction: a text stays
// valid until twenty further texts have come out of the same document.
// Callers copy what they keep. One thread uses a document at a time.
//
// Stored value forms (files of earlier installations rely on them): integers
// in decimal, flags as "yes" and "no" (only exactly "yes" reads true), doubles
// in the double text below, string lists as "item" children, binary data as a
// blob element with the attributes "data_blob_size" and "encoding_type" and
// the encoder's text (type 104, zlib and base64, when written).

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class PFile;
class PFileMemoryBuffer;
class PMemoryBuffer;

struct PXmlNodeHandle;
struct PXmlAttributeHandle;
// Elements are nodes; the two names only say what an operation expects.
typedef PXmlNodeHandle* PXmlNode;
typedef PXmlNodeHandle* PXmlElement;
typedef PXmlAttributeHandle* PXmlAttribute;

// Client text modes.
enum : uint8_t {
    PXML_TEXT_LATIN1 = 0,
    PXML_TEXT_ANSI = 1,
    PXML_TEXT_UTF16 = 2,
    PXML_TEXT_UTF8 = 3,
};

// Stored forms of a save.
enum : uint8_t {
    PXML_SAVE_PLAIN = 0,
    PXML_SAVE_CONTAINER_ZLIB = 1,  // encoded container, encoder type 6
    PXML_SAVE_CONTAINER = 2,       // encoded container, encoder type 103
};

// The encoder type a blob is written with.
constexpr uint32_t PXML_BLOB_ENCODING = 104;

// Room for any double text: sign, 309 integer digits, point, six digits and
// the terminator.
constexpr int PXML_DOUBLE_TEXT_SIZE = 320;

// The system's double text: an optional "-", the integer part in decimal and,
// unless the fraction is exactly 0, "." and six truncated digits, all after
// adding 0.0000005 to the magnitude (1.5 -> "1.500000", 0.0000004 ->
// "0.000000"). Infinity gives "Inf" after the sign, not-a-number "NaN".
// Writes into buffer (PXML_DOUBLE_TEXT_SIZE units) and returns its length.
int PXmlDoubleToText(double value, PChar* buffer);
// The matching reader: white space, a sign, digits with at most one ".", of
// which at most 20 significant ones count, an optional exponent; built by
// multiplying or dividing by powers of ten. No digits reads as 0; infinity,
// not-a-number and hexadecimal forms are not recognised.
double PXmlTextToDouble(const PChar* text);

// The text of a blob holding length bytes (encoder 104, followed by a zero
// byte), released with FreeEncodedBuffer; null when encoding fails.
char* PXmlEncodeBlobText(const uint8_t* bytes, uint32_t length);

// No load parses a document longer than this, whatever size its file or
// container claims: the text is read until the data ends into a buffer that
// grows, so a file cannot make a loader allocate more than the limit.
// Process-wide; the application may set it from its settings.
constexpr uint64_t kPXmlDefaultDocumentSizeLimit = 64ull * 1024 * 1024;
void PXmlSetDocumentSizeLimit(uint64_t bytes);
uint64_t PXmlGetDocumentSizeLimit();

// Zero bytes after every document text handed to a parser: TinyXML steps
// over a whole UTF-8 sequence and then its end mark before it looks again,
// so a text that ends inside a sequence would have it read past the end.
constexpr uint32_t PXML_TEXT_PADDING = 16;
constexpr uint64_t kPXmlFirstReadBuffer = 64 * 1024;

// A source of document bytes: the count placed in buffer (at most room), 0
// once the data has ended, or -1 on failure.
typedef int64_t (*PXmlReadFunction)(void* source, void* buffer, uint32_t room);
// Reads a document's text to its end. The result is a block from the C
// allocator (released with free) holding *length bytes and then
// PXML_TEXT_PADDING zero bytes; null when a read fails or the text is longer
// than the document size limit. The size hint (negative: none) only sizes
// the first buffer, which holds at most kPXmlFirstReadBuffer bytes; the
// buffer then grows with the bytes that arrive.
char* PXmlReadDocumentText(PXmlReadFunction read, void* source, int64_t sizeHint, size_t* length);
// The same from a file's current position, hinted by its size.
char* PXmlReadDocumentText(PFile* file, size_t* length);
// The PXmlReadFunction of a PFile: it stops at the file's end (IsEof) and
// fails on a read error.
int64_t PXmlReadFromFile(void* file, void* buffer, uint32_t room);

class PXml {
public:
    explicit PXml(uint8_t textMode);
    virtual ~PXml();
    PXml(const PXml&) = delete;
    PXml& operator=(const PXml&) = delete;

    uint8_t GetTextMode() const { return m_TextMode; }
    // Elements from FirstChildElement through NextSiblingElement.
    int CountChildElements(PXmlNode parent);

    // Loading and saving. Loads accept the encoded container or plain text
    // (LoadFromPathDirect only plain). Saving takes a PXML_SAVE_* form.
    virtual bool LoadFromFile(PFile* file) = 0;
    virtual bool LoadFromPath(const PString& path) = 0;
    virtual bool LoadFromString(const PString& text) = 0;
    virtual bool LoadFromUtf8(const PByteString& bytes) = 0;
    virtual bool SaveToFile(PFile* file, uint8_t encoding) = 0;
    virtual bool SaveToPath(const PString& path, uint8_t encoding) = 0;
    virtual bool SaveToString(PString& text) = 0;
    virtual bool SaveToUtf8(PByteString& bytes) = 0;
    virtual bool LoadFromPathDirect(const PString& path) = 0;
    virtual bool SaveToPathDirect(const PString& path) = 0;
    virtual bool NewDocument() = 0;
    virtual void CloseDocument() = 0;

    // Elements and nodes.
    virtual PXmlElement GetRootElement() = 0;
    virtual PXmlElement CreateRootElement(const PChar* name) = 0;
    // A new element that belongs to nobody until it is linked.
    virtual PXmlElement CreateElement(const PChar* name) = 0;
    // Unlinks and deletes.
    virtual bool DeleteNode(PXmlNode node) = 0;
    // An unlinked deep copy.
    virtual PXmlNode CloneNode(PXmlNode node) = 0;
    virtual PXmlElement FindChildElement(PXmlNode parent, const PChar* name) = 0;
    virtual PXmlElement FirstChildElement(PXmlNode parent) = 0;
    virtual PXmlElement NextSiblingElement(PXmlNode parent, PXmlElement element) = 0;
    virtual const PChar* GetElementName(PXmlElement element) = 0;
    virtual const PChar* GetElementText(PXmlElement element) = 0;
    virtual double GetElementDouble(PXmlElement element) = 0;
    virtual const PChar* SetElementName(PXmlElement element, const PChar* name) = 0;
    virtual const PChar* SetElementText(PXmlElement element, const PChar* text) = 0;
    virtual const PChar* SetElementDouble(PXmlElement element, double value) = 0;
    virtual PXmlElement AddChildElement(PXmlNode parent, const PChar* name) = 0;
    virtual PXmlElement AddChildElementWithText(PXmlNode parent, const PChar* name, const PChar* text) = 0;
    // The parent takes the node over as its last child.
    virtual PXmlNode AppendChild(PXmlNode parent, PXmlNode node) = 0;
    virtual bool DeleteElement(PXmlElement element) = 0;
    // Deletes the first child element of that name.
    virtual bool DeleteChildElement(PXmlNode parent, const PChar* name) = 0;
    virtual const char* GetElementTextUtf8(PXmlElement element) = 0;
    virtual const char* SetElementTextUtf8(PXmlElement element, const char* text) = 0;

    // Attributes.
    virtual PXmlAttribute LinkAttribute(PXmlElement element, PXmlAttribute attribute) = 0;
    virtual PXmlAttribute AddAttribute(PXmlElement element, const PChar* name, const PChar* value) = 0;
    virtual void RemoveAttribute(PXmlElement element, const PChar* name) = 0;
    virtual int GetAttributeCount(PXmlElement element) = 0;
    virtual PXmlAttribute GetAttributeAt(PXmlElement element, int index) = 0;
    virtual PXmlAttribute FindAttribute(PXmlElement element, const PChar* name) = 0;
    virtual const PChar* GetAttributeValueAt(PXmlElement element, int index);
    virtual const PChar* GetAttributeValueByName(PXmlElement element, const PChar* name);
    // An unlinked attribute, and its deletion (a linked one is removed with
    // RemoveAttribute instead).
    virtual PXmlAttribute NewAttribute(const PChar* name, const PChar* value) = 0;
    virtual bool DeleteAttribute(PXmlAttribute attribute) = 0;
    virtual const PChar* GetAttributeName(PXmlAttribute attribute) = 0;
    virtual const PChar* GetAttributeValue(PXmlAttribute attribute) = 0;
    virtual const PChar* SetAttributeName(PXmlAttribute attribute, const PChar* name) = 0;
    virtual const PChar* SetAttributeValue(PXmlAttribute attribute, const PChar* value) = 0;

    // Child getters with an out-argument: false and the out-argument
    // untouched when the child is missing. The buffer form copies the text
    // and its terminator when they fit in outSize units; otherwise it gives
    // false and an empty text.
    virtual bool TryGetChildText(PXmlNode parent, const PChar* name, PString& out);
    virtual bool TryGetChildText(PXmlNode parent, const PChar* name, PChar* out, int outSize);
    virtual bool TryGetChildInt8(PXmlNode parent, const PChar* name, int8_t& out);
    virtual bool TryGetChildUInt8(PXmlNode parent, const PChar* name, uint8_t& out);
    virtual bool TryGetChildInt16(PXmlNode parent, const PChar* name, int16_t& out);
    virtual bool TryGetChildUInt16(PXmlNode parent, const PChar* name, uint16_t& out);
    virtual bool TryGetChildInt32(PXmlNode parent, const PChar* name, int32_t& out);
    virtual bool TryGetChildUInt32(PXmlNode parent, const PChar* name, uint32_t& out);
    virtual bool TryGetChildInt64(PXmlNode parent, const PChar* name, int64_t& out);
    virtual bool TryGetChildUInt64(PXmlNode parent, const PChar* name, uint64_t& out);
    virtual bool TryGetChildDouble(PXmlNode parent, const PChar* name, double& out);
    virtual bool TryGetChildBool(PXmlNode parent, const PChar* name, bool& out);
    // Empties out first; appends the text of every child element of the
    // child, whatever its name.
    virtual bool TryGetChildStringList(PXmlNode parent, const PChar* name, PArrayString& out);

    // Child value getters: "", 0, 0.0, false or an empty list when missing.
    // Integers of every width read the text as a signed 64-bit decimal number
    // and keep its low bits.
    virtual const PChar* GetChildText(PXmlNode parent, const PChar* name);
    virtual int8_t GetChildInt8(PXmlNode parent, const PChar* name);
    virtual uint8_t GetChildUInt8(PXmlNode parent, const PChar* name);
    virtual int16_t GetChildInt16(PXmlNode parent, const PChar* name);
    virtual uint16_t GetChildUInt16(PXmlNode parent, const PChar* name);
    virtual int32_t GetChildInt32(PXmlNode parent, const PChar* name);
    virtual uint32_t GetChildUInt32(PXmlNode parent, const PChar* name);
    virtual int64_t GetChildInt64(PXmlNode parent, const PChar* name);
    virtual uint64_t GetChildUInt64(PXmlNode parent, const PChar* name);
    virtual double GetChildDouble(PXmlNode parent, const PChar* name);
    virtual bool GetChildBool(PXmlNode parent, const PChar* name);
    virtual PArrayString GetChildStringList(PXmlNode parent, const PChar* name);

    // Child setters: every child element of the name is replaced by one new
    // last child holding the value. The new element, or null.
    virtual PXmlElement SetChildText(PXmlNode parent, const PChar* name, const PChar* text);
    virtual PXmlElement SetChildInt8(PXmlNode parent, const PChar* name, int8_t value);
    virtual PXmlElement SetChildUInt8(PXmlNode parent, const PChar* name, uint8_t value);
    virtual PXmlElement SetChildInt16(PXmlNode parent, const PChar* name, int16_t value);
    virtual PXmlElement SetChildUInt16(PXmlNode parent, const PChar* name, uint16_t value);
    virtual PXmlElement SetChildInt32(PXmlNode parent, const PChar* name, int32_t value);
    virtual PXmlElement SetChildUInt32(PXmlNode parent, const PChar* name, uint32_t value);
    virtual PXmlElement SetChildInt64(PXmlNode parent, const PChar* name, int64_t value);
    virtual PXmlElement SetChildUInt64(PXmlNode parent, const PChar* name, uint64_t value);
    virtual PXmlElement SetChildDouble(PXmlNode parent, const PChar* name, double value);
    virtual PXmlElement SetChildBool(PXmlNode parent, const PChar* name, bool value);
    // One "item" child per string, in order.
    virtual PXmlElement SetChildStringList(PXmlNode parent, const PChar* name, const PArrayString& list);
    // Deletes every child element of that name; 0.
    virtual int DeleteChildElements(PXmlNode parent, const PChar* name);

    // Blobs. Setting appends a new blob element (namesakes stay). Reading
    // decodes the first child of the name and succeeds only when the decoded
    // length equals its "data_blob_size"; a missing child reads as 0 bytes.
    // The byte form writes GetChildBlobSize bytes into out.
    virtual bool SetChildBlob(PXmlNode parent, const PChar* name, const PMemoryBuffer& buffer);
    virtual bool SetChildBlob(PXmlNode parent, const PChar* name, PFileMemoryBuffer* file);
    virtual bool SetChildBlob(PXmlNode parent, const PChar* name, const uint8_t* bytes, int length);
    virtual bool GetChildBlob(PXmlNode parent, const PChar* name, PMemoryBuffer& buffer);
    virtual bool GetChildBlob(PXmlNode parent, const PChar* name, PFileMemoryBuffer* file);
    virtual bool GetChildBlob(PXmlNode parent, const PChar* name, uint8_t* out);
    virtual int GetChildBlobSize(PXmlNode parent, const PChar* name);

    // Attribute getters, read like child texts.
    virtual bool TryGetAttributeText(PXmlElement element, const PChar* name, PChar* out, int outSize);
    virtual bool TryGetAttributeInt8(PXmlElement element, const PChar* name, int8_t& out);
    virtual bool TryGetAttributeUInt8(PXmlElement element, const PChar* name, uint8_t& out);
    virtual bool TryGetAttributeInt16(PXmlElement element, const PChar* name, int16_t& out);
    virtual bool TryGetAttributeUInt16(PXmlElement element, const PChar* name, uint16_t& out);
    virtual bool TryGetAttributeInt32(PXmlElement element, const PChar* name, int32_t& out);
    virtual bool TryGetAttributeUInt32(PXmlElement element, const PChar* name, uint32_t& out);
    virtual bool TryGetAttributeInt64(PXmlElement element, const PChar* name, int64_t& out);
    virtual bool TryGetAttributeUInt64(PXmlElement element, const PChar* name, uint64_t& out);
    virtual bool TryGetAttributeDouble(PXmlElement element, const PChar* name, double& out);
    virtual bool TryGetAttributeBool(PXmlElement element, const PChar* name, bool& out);
    virtual const PChar* GetAttributeText(PXmlElement element, const PChar* name);
    virtual int8_t GetAttributeInt8(PXmlElement element, const PChar* name);
    virtual uint8_t GetAttributeUInt8(PXmlElement element, const PChar* name);
    virtual int16_t GetAttributeInt16(PXmlElement element, const PChar* name);
    virtual uint16_t GetAttributeUInt16(PXmlElement element, const PChar* name);
    virtual int32_t GetAttributeInt32(PXmlElement element, const PChar* name);
    virtual uint32_t GetAttributeUInt32(PXmlElement element, const PChar* name);
    virtual int64_t GetAttributeInt64(PXmlElement element, const PChar* name);
    virtual uint64_t GetAttributeUInt64(PXmlElement element, const PChar* name);
    virtual double GetAttributeDouble(PXmlElement element, const PChar* name);
    virtual bool GetAttributeBool(PXmlElement element, const PChar* name);

    // Attribute setters: an existing attribute keeps its place, a new one is
    // linked last. The stored value, or null when nothing was stored.
    virtual const PChar* SetAttributeText(PXmlElement element, const PChar* name, const PChar* value);
    virtual const PChar* SetAttributeInt8(PXmlElement element, const PChar* name, int8_t value);
    virtual const PChar* SetAttributeUInt8(PXmlElement element, const PChar* name, uint8_t value);
    virtual const PChar* SetAttributeInt16(PXmlElement element, const PChar* name, int16_t value);
    virtual const PChar* SetAttributeUInt16(PXmlElement element, const PChar* name, uint16_t value);
    virtual const PChar* SetAttributeInt32(PXmlElement element, const PChar* name, int32_t value);
    virtual const PChar* SetAttributeUInt32(PXmlElement element, const PChar* name, uint32_t value);
    virtual const PChar* SetAttributeInt64(PXmlElement element, const PChar* name, int64_t value);
    virtual const PChar* SetAttributeUInt64(PXmlElement element, const PChar* name, uint64_t value);
    virtual const PChar* SetAttributeDouble(PXmlElement element, const PChar* name, double value);
    virtual const PChar* SetAttributeBool(PXmlElement element, const PChar* name, bool value);

protected:
    enum { kRingSize = 20 };

    // A client text in UTF-8, in the next buffer of the byte ring ("" for null).
    const char* ToDocText(const PChar* text);
    // A document text (UTF-8) as client text, in the next buffer of the ring.
    const PChar* FromDocText(const char* utf8);

private:
    // The decoded bytes of a blob child (FreeEncodedBuffer releases them);
    // false unless they are exactly "data_blob_size" bytes.
    bool DecodeChildBlob(PXmlNode parent, const PChar* name, uint8_t** bytes, uint32_t* size);
    // The text of the named child or attribute; null when it is missing.
    const PChar* FindChildText(PXmlNode parent, const PChar* name);
    const PChar* FindAttributeText(PXmlElement element, const PChar* name);
    // A new unlinked element, after every child of the name was deleted;
    // null for a null parent.
    PXmlElement NewChildReplacing(PXmlNode parent, const PChar* name);
    // Links element as the last child; deletes it when that fails.
    PXmlElement LinkNewChild(PXmlNode parent, PXmlElement element);

    uint8_t m_TextMode;
    int m_ByteNext = 0;
    int m_TextNext = 0;
    PByteString m_ByteRing[kRingSize];
    PString m_TextRing[kRingSize];
    PByteString m_Narrow;  // an 8-bit client text on its way to UTF-8
};

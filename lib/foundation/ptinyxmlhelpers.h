#pragma once
// Flat helpers over TinyXML documents, for the code that works on TinyXML
// directly (dashboard files, PID state, module information, PID scripts).
// They take and return TinyXML objects and UTF-16 texts, and load and save
// documents through PFile, plain or in the encoded container.
//
// Every helper accepts null handles and then gives null, false, "" or 0.
// Returned texts live in a buffer of the calling thread (ToUtf8Temp and
// FromUtf8Temp) until that thread's next conversion: copy what you keep.
// The value forms are those of PXml: decimal integers, "yes"/"no", the
// double text, blob elements of encoder type 104.
//
// Documents from the load helpers and TinyXmlNewDocument are the caller's,
// deleted with TinyXmlDeleteDocument.

#include <tinyxml.h>

#include <cstdint>

#include "foundation/pstring.h"

class PFile;

// ---- documents and elements ----

// Declaration "1.0", "UTF-8", standalone "no".
TiXmlDocument* TinyXmlNewDocument();
// Deletes any node; null is accepted. Always 1.
int TinyXmlDeleteDocument(TiXmlNode* node);
// The first child element, skipping the declaration and other kinds.
TiXmlElement* TinyXmlRootElement(TiXmlDocument* document);
// Links a new element last and returns the document's first child element.
TiXmlElement* TinyXmlCreateRootElement(TiXmlDocument* document, const PChar* name);
TiXmlElement* TinyXmlNewElement(const PChar* name);
// A linked node is removed and deleted by its parent, an unlinked one deleted.
bool TinyXmlRemoveNode(TiXmlNode* node);
bool TinyXmlDeleteElement(TiXmlNode* node);
int TinyXmlChildElementCount(TiXmlNode* node);
// The index-th child element, counting elements only.
TiXmlElement* TinyXmlChildElementAt(TiXmlNode* node, int index);
// The first child node whose value equals the name, when it is an element
// (a text child equal to the name hides later elements).
TiXmlElement* TinyXmlFindChildElement(TiXmlNode* node, const PChar* name);
// The first child node when it is an element, else null (a leading comment
// or text hides the elements from this walk).
TiXmlElement* TinyXmlFirstChildElement(TiXmlNode* node);
TiXmlElement* TinyXmlNextSiblingElement(TiXmlNode* parent, TiXmlNode* element);
const PChar* TinyXmlElementName(TiXmlElement* element);
// The value of the first text child (CDATA included); "" when none.
const PChar* TinyXmlElementText(TiXmlElement* element);
// Sets the first text child, or appends a new text node; the stored text.
const PChar* TinyXmlSetElementText(TiXmlElement* element, const PChar* text);
const PChar* TinyXmlSetElementDouble(TiXmlElement* element, double value);
TiXmlElement* TinyXmlAddChildElement(TiXmlNode* parent, const PChar* name);
TiXmlElement* TinyXmlAddChildElementWithText(TiXmlNode* parent, const PChar* name, const PChar* text);
// The parent takes the node over as its last child; null parent: null.
TiXmlNode* TinyXmlLinkChild(TiXmlNode* parent, TiXmlNode* node);
bool TinyXmlDeleteChildElement(TiXmlNode* parent, const PChar* name);
void TinyXmlDeleteChildElements(TiXmlNode* parent, const PChar* name);
const PChar* TinyXmlChildElementText(TiXmlNode* parent, const PChar* name);
// The child's text as a signed decimal number, low 32 bits; 0 when missing.
int TinyXmlChildElementInt(TiXmlNode* parent, const PChar* name);
// Each replaces every child of the name by one new last child.
TiXmlElement* TinyXmlSetChildElementText(TiXmlNode* parent, const PChar* name, const PChar* text);
TiXmlElement* TinyXmlSetChildElementUInt(TiXmlNode* parent, const PChar* name, uint32_t value);
TiXmlElement* TinyXmlSetChildElementUInt64(TiXmlNode* parent, const PChar* name, uint64_t value);
TiXmlElement* TinyXmlSetChildElementDouble(TiXmlNode* parent, const PChar* name, double value);
TiXmlElement* TinyXmlSetChildElementBool(TiXmlNode* parent, const PChar* name, bool value);
// Appends a blob element (namesakes stay); false when encoding failed.
bool TinyXmlSetChildElementBlob(TiXmlNode* parent, const PChar* name, const uint8_t* bytes, int length);

// ---- attributes ----

// The element takes the attribute over as its last one. An attribute of the
// same name already there is deleted first: a name twice would make the
// printed document unreadable.
TiXmlAttribute* TinyXmlLinkAttribute(TiXmlElement* element, TiXmlAttribute* attribute);
// Appends a new attribute; for a name already there, that attribute takes
// the value instead.
TiXmlAttribute* TinyXmlAddAttribute(TiXmlElement* element, const PChar* name, const PChar* value);
TiXmlAttribute* TinyXmlFindAttribute(TiXmlElement* element, const PChar* name);
TiXmlAttribute* TinyXmlNewAttribute(const PChar* name, const PChar* value);
const PChar* TinyXmlAttributeValue(TiXmlAttribute* attribute);
const PChar* TinyXmlSetAttributeValue(TiXmlAttribute* attribute, const PChar* value);
const PChar* TinyXmlAttributeText(TiXmlElement* element, const PChar* name);
// Replaces the value of the named attribute, or appends one.
void TinyXmlSetAttributeText(TiXmlElement* element, const PChar* name, const PChar* value);

// ---- document files ----

// Stored forms of a save: 0 plain, 1 container of encoder type 6, 2 of 103.
// Path saves write a new file beside the old one and move it into place, so
// a failed save leaves the old file as it was.

// Parses the file from its current position; null on failure.
TiXmlDocument* TinyXmlLoadDocument(PFile* file);
// The same after decoding a container found on the file (the file stays the
// caller's).
TiXmlDocument* TinyXmlLoadDecodedDocument(PFile* file);
TiXmlDocument* TinyXmlParseString(const PString& text);
bool TinyXmlSaveDocument(PFile* file, TiXmlDocument* document);
bool TinyXmlSaveDocumentToPath(const PString& path, TiXmlDocument* document, uint8_t encoding);
bool TinyXmlSaveDocumentToFile(PFile* file, TiXmlDocument* document, uint8_t encoding);
bool TinyXmlSaveDocumentToString(PString& out, TiXmlDocument* document);

// ---- UTF-8 forms, shared with PXmlTinyXml ----

TiXmlElement* TinyXmlFindChildElementUtf8(TiXmlNode* node, const char* name);
TiXmlElement* TinyXmlCreateRootElementUtf8(TiXmlDocument* document, const char* name);
TiXmlElement* TinyXmlAddChildElementUtf8(TiXmlNode* parent, const char* name);
TiXmlText* TinyXmlFirstText(TiXmlElement* element);
// "" when there is no text.
const char* TinyXmlElementTextUtf8(TiXmlElement* element);
// The stored text; "" for a null element.
const char* TinyXmlSetElementTextUtf8(TiXmlElement* element, const char* text);
TiXmlAttribute* TinyXmlLinkAttributeUtf8(TiXmlElement* element, TiXmlAttribute* attribute);
TiXmlAttribute* TinyXmlAddAttributeUtf8(TiXmlElement* element, const char* name, const char* value);
TiXmlAttribute* TinyXmlFindAttributeUtf8(TiXmlElement* element, const char* name);
// Parses UTF-8 bytes, decoding a container they hold; null on failure.
TiXmlDocument* TinyXmlParseUtf8(const char* bytes, uint32_t length);
// The document printed plain, as UTF-8 text.
bool TinyXmlSaveDocumentToUtf8(PByteString& out, TiXmlDocument* document);

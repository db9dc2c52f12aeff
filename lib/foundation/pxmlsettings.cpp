/*
 * Keeps settings as an element tree in memory and moves it to and from one file. A section is a
 * child of m_Root and a key a child of its section, so a read is two lookups by name, and a write
 * goes through PrepareKey, which clears the old key first. m_Root is a borrowed pointer into the
 * document m_Xml owns and has to change whenever that document does. Until Load or CreateDocument
 * has run there is no root, lookups find nothing and setters fail. Methods that lock m_Mutex also
 * call one another, so the mutex has to be recursive.
 */
#include "foundation/pxmlsettings.h"

#include "foundation/pnumber.h"
#include "foundation/ppath.h"
#include "foundation/pxmltinyxml.h"

// The PXml object exists from the start, though with no document in it, so the other methods use
// m_Xml without a null test.
PXmlSettings::PXmlSettings() : m_Xml(new PXmlTinyXml(PXML_TEXT_UTF16)) {}

PXmlSettings::~PXmlSettings()
{
    // Waits for an operation still running on another thread. The lock ends with this body, before
    // the mutex member itself is destroyed.
    PMutexLocker lock(m_Mutex);
    delete m_Xml;
    m_Xml = nullptr;
    m_Root = nullptr;
}

PXml* PXmlSettings::GetXml()
{
    return m_Xml;
}

PString PXmlSettings::MakeFilePath(const PString& name)
{
    PMutexLocker lock(m_Mutex);
    PString path = PPathGetSettingsFolder(true);
    path += name;
    // Tests the given name and not the whole path, so a dot in a folder name has no effect: "main"
    // becomes "main.cfg", while "main.old" stays as it is.
    if (name.FindChar(u'.') < 0)
        path += u".cfg";
    return path;
}

bool PXmlSettings::CreateDocument(const PString& rootName)
{
    m_Xml->NewDocument();
    // NewDocument has just deleted the old tree, so m_Root is replaced at once.
    m_Root = m_Xml->CreateRootElement(rootName.GetText());
    return true;
}

bool PXmlSettings::Load(const PString& fileName, const PString& rootName)
{
    PMutexLocker lock(m_Mutex);
    m_Xml->CloseDocument();
    // Cleared together with the document, so a failed load can't leave m_Root pointing into a
    // deleted tree.
    m_Root = nullptr;
    PString path = MakeFilePath(fileName);
    if (m_Xml->LoadFromPath(path)) {
        m_Root = m_Xml->GetRootElement();
        // Only the handle is dropped here; CreateDocument below then replaces the foreign tree.
        if (m_Root && !rootName.IsEqual(m_Xml->GetElementName(m_Root)))
            m_Root = nullptr;
    }
    if (m_Root)
        return true;
    CreateDocument(rootName);
    // Separates a first start from a damaged file: with no file the new empty settings count as
    // success, with a file present they do not.
    return !PFileExists(path);
}

bool PXmlSettings::Save(const PString& fileName)
{
    PMutexLocker lock(m_Mutex);
    return m_Xml->SaveToPath(MakeFilePath(fileName), PXML_SAVE_CONTAINER);
}

// ---- reading ----

PXmlElement PXmlSettings::FindKey(const PString& section, const PString& key)
{
    // A missing root or section gives null, and FindChildElement answers null for a null parent,
    // so callers need one test for all three cases. The caller holds the lock.
    PXmlElement sectionElement = m_Xml->FindChildElement(m_Root, section.GetText());
    return m_Xml->FindChildElement(sectionElement, key.GetText());
}

bool PXmlSettings::TryGetString(const PString& section, const PString& key, PString& out)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement element = FindKey(section, key);
    if (!element)
        return false;
    // Taken while the lock is held, because a setter on another thread could delete the element
    // afterwards.
    out = m_Xml->GetElementText(element);
    return true;
}

PString PXmlSettings::GetString(const PString& section, const PString& key)
{
    PString value;
    TryGetString(section, key, value);
    return value;
}

bool PXmlSettings::TryGetInt(const PString& section, const PString& key, uint32_t& out)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement element = FindKey(section, key);
    if (!element)
        return false;
    // Parsed as 64 bits and then cut, so the whole unsigned range survives: "4294967295" stays
    // that number, while "4294967296" becomes 0.
    out = static_cast<uint32_t>(WStrToInt64Decimal(m_Xml->GetElementText(element)));
    return true;
}

uint32_t PXmlSettings::GetInt(const PString& section, const PString& key)
{
    // Stays 0 when the key is missing; only TryGetInt can tell that from a stored 0.
    uint32_t value = 0;
    TryGetInt(section, key, value);
    return value;
}

bool PXmlSettings::TryGetBool(const PString& section, const PString& key, bool& out)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement element = FindKey(section, key);
    if (!element)
        return false;
    // The result says that the key exists and out says what it holds: a stored "no" returns true
    // with out set to false.
    out = PString(m_Xml->GetElementText(element)).IsEqual(u"yes");
    return true;
}

bool PXmlSettings::GetBool(const PString& section, const PString& key)
{
    bool value = false;
    TryGetBool(section, key, value);
    return value;
}

bool PXmlSettings::GetStringArray(const PString& section, const PString& key, PArrayString& out)
{
    PMutexLocker lock(m_Mutex);
    out.RemoveAll();
    PXmlElement sectionElement = m_Xml->FindChildElement(m_Root, section.GetText());
    return m_Xml->TryGetChildStringList(sectionElement, key.GetText(), out);
}

bool PXmlSettings::GetUint32Array(const PString& section, const PString& key, PArrayUint32& out)
{
    PMutexLocker lock(m_Mutex);
    out.RemoveAll();
    PArrayString texts;
    // Collects the texts in a local list first, so out stays empty when the key is missing.
    if (!GetStringArray(section, key, texts))
        return false;
    for (uint32_t i = 0; i < texts.GetCount(); ++i)
        out.Add(static_cast<uint32_t>(WStrToInt64Decimal(texts.GetAt(i).GetText())));
    return true;
}

PXmlNode PXmlSettings::GetXmlNode(const PString& section, const PString& key, bool clone)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement node = m_Xml->FirstChildElement(FindKey(section, key));
    // Without clone the node is still part of the document, and another thread may replace the key
    // once the lock here is released. Such a caller holds GetMutex for as long as it uses the
    // node.
    return clone && node ? m_Xml->CloneNode(node) : node;
}

// ---- writing ----

void PXmlSettings::DeleteKey(const PString& section, const PString& key)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement sectionElement = m_Xml->FindChildElement(m_Root, section.GetText());
    // The section element stays, even when its last key goes.
    if (sectionElement)
        m_Xml->DeleteChildElements(sectionElement, key.GetText());
}

PXmlElement PXmlSettings::PrepareKey(const PString& section, const PString& key)
{
    if (!m_Root)
        return nullptr;
    // A leftover element would stand before the new one and could be found in its place. The old
    // value is gone even if the setter's own insert then fails.
    DeleteKey(section, key);
    PXmlElement sectionElement = m_Xml->FindChildElement(m_Root, section.GetText());
    if (!sectionElement)
        sectionElement = m_Xml->AddChildElement(m_Root, section.GetText());
    return sectionElement;
}

// Each setter holds the lock across the delete and the insert, so two
// threads setting one key cannot both insert.

bool PXmlSettings::SetString(const PString& section, const PString& key, const PString& value)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement sectionElement = PrepareKey(section, key);
    return sectionElement && m_Xml->SetChildText(sectionElement, key.GetText(), value.GetText());
}

bool PXmlSettings::SetInt(const PString& section, const PString& key, uint32_t value)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement sectionElement = PrepareKey(section, key);
    return sectionElement && m_Xml->SetChildUInt32(sectionElement, key.GetText(), value);
}

bool PXmlSettings::SetBool(const PString& section, const PString& key, bool value)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement sectionElement = PrepareKey(section, key);
    return sectionElement && m_Xml->SetChildBool(sectionElement, key.GetText(), value);
}

bool PXmlSettings::SetStringArray(const PString& section, const PString& key, const PArrayString& values)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement sectionElement = PrepareKey(section, key);
    // A null section needs no test of its own, as AddChildElement returns null for a null parent.
    // An empty list still creates the key element, which sets it apart from a missing key in the
    // file.
    PXmlElement keyElement = m_Xml->AddChildElement(sectionElement, key.GetText());
    if (!keyElement)
        return false;
    for (uint32_t i = 0; i < values.GetCount(); ++i)
        m_Xml->SetElementText(m_Xml->AddChildElement(keyElement, u"string"), values.GetAt(i).GetText());
    return true;
}

bool PXmlSettings::SetUint32Array(const PString& section, const PString& key, const PArrayUint32& values)
{
    PMutexLocker lock(m_Mutex);
    PXmlElement sectionElement = PrepareKey(section, key);
    PXmlElement keyElement = m_Xml->AddChildElement(sectionElement, key.GetText());
    if (!keyElement)
        return false;
    PChar text[PNUMBER_BUFFER_SIZE];
    for (uint32_t i = 0; i < values.GetCount(); ++i)
        m_Xml->SetElementText(m_Xml->AddChildElement(keyElement, u"num"), UInt32ToWString(values.GetValue(i), text, 10));
    return true;
}

bool PXmlSettings::SetXmlNode(const PString& section, const PString& key, PXmlNode node, bool handOver)
{
    PMutexLocker lock(m_Mutex);
    // Deletes the key's old content before node is used, so node must not be a pointer into that
    // same key. When the method returns false node was not linked, and even a handed-over node is
    // still the caller's to delete.
    PXmlElement sectionElement = PrepareKey(section, key);
    PXmlElement keyElement = m_Xml->AddChildElement(sectionElement, key.GetText());
    if (!keyElement)
        return false;
    if (!handOver)
        node = m_Xml->CloneNode(node);
    // A null node leaves an empty key element and still counts as success.
    if (node)
        m_Xml->AppendChild(keyElement, node);
    return true;
}

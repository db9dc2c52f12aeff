/*
 * Keeps an XML tree behind a recursive mutex and finds or creates its elements on demand. The list
 * and settings operations go through InfoChild, which walks from the root to pid_info_v1 to the
 * wanted element and adds what is absent, so even a query can change the tree that SaveToText
 * later writes. Methods call one another with the lock held, which works only because the mutex is
 * recursive.
 */
#include "fleetdb/pidstatedocument.h"

#include "foundation/ptinyxmlhelpers.h"

namespace {

const PChar kRootElement[] = u"root_element";

// The first child element of that name, appended when there is none.
TiXmlElement* FindOrAdd(TiXmlNode* parent, const PChar* name)
{
    TiXmlElement* element = TinyXmlFindChildElement(parent, name);
    return element ? element : TinyXmlAddChildElement(parent, name);
}

} // namespace

PidStateDocument::PidStateDocument()
    : m_Document(nullptr)
{
    // Reset deletes the current document first, so m_Document must already be null here.
    Reset();
}

PidStateDocument::~PidStateDocument()
{
    PMutexLocker lock(m_Mutex);
    TinyXmlDeleteDocument(m_Document);
    m_Document = nullptr;
}

void PidStateDocument::Reset()
{
    PMutexLocker lock(m_Mutex);
    TinyXmlDeleteDocument(m_Document);
    m_Document = TinyXmlNewDocument();
    TinyXmlCreateRootElement(m_Document, kRootElement);
}

bool PidStateDocument::LoadFromText(const PString& text)
{
    PMutexLocker lock(m_Mutex);
    TinyXmlDeleteDocument(m_Document);
    m_Document = TinyXmlParseString(text);
    if (m_Document)
        return true;
    // The old document is gone and m_Document is null by now, so Reset cannot delete it a second
    // time.
    Reset();
    return false;
}

bool PidStateDocument::SaveToText(PString& text)
{
    PMutexLocker lock(m_Mutex);
    text.Clear();
    return TinyXmlSaveDocumentToString(text, m_Document);
}

// A document that parsed but holds no element gets its root back, so the
// elements below always have a place.
TiXmlElement* PidStateDocument::InfoChild(const PChar* name)
{
    TiXmlElement* root = TinyXmlRootElement(m_Document);
    if (!root)
        root = TinyXmlCreateRootElement(m_Document, kRootElement);
    return FindOrAdd(FindOrAdd(root, u"pid_info_v1"), name);
}

void PidStateDocument::GetValidatedSystems(PArrayString& systems)
{
    PMutexLocker lock(m_Mutex);
    systems.RemoveAll();
    TiXmlElement* validated = InfoChild(u"validated_systems");
    for (TiXmlElement* system = TinyXmlFirstChildElement(validated); system;
         system = TinyXmlNextSiblingElement(validated, system))
        systems.Add(TinyXmlElementText(system));
}

bool PidStateDocument::IsSystemValidated(const PString& name)
{
    PMutexLocker lock(m_Mutex);
    PArrayString systems;
    GetValidatedSystems(systems);
    return systems.Find(name, nullptr, false);
}

void PidStateDocument::AddValidatedSystem(const PString& name)
{
    // Held across both the check and the append, so two threads adding the same name cannot both
    // find it absent.
    PMutexLocker lock(m_Mutex);
    if (!IsSystemValidated(name))
        TinyXmlAddChildElementWithText(InfoChild(u"validated_systems"), u"system", name.GetText());
}

TiXmlElement* PidStateDocument::GetPidSettingsNode()
{
    // This lock ends at the return, so a caller takes GetMutex before the call, not after it.
    PMutexLocker lock(m_Mutex);
    return InfoChild(u"pid_settings");
}

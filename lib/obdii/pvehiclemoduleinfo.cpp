/*
 * Keeps the module records as elements of an XML tree and answers each query by walking that tree
 * from the root, with no index or count kept beside it. The local helpers step through same-named
 * siblings and hand a missing parent on as null, so an absent list or module reads as empty.
 * Public methods take the lock and then resolve an address through GetEcuList and FindModule,
 * which rely on the caller holding it. Data items can be attached once SetModule has made their
 * module.
 */
#include "obdii/pvehiclemoduleinfo.h"

#include <string>

#include "foundation/pxmltinyxml.h"

namespace {

const PChar* const kRootElement = u"root_element";
const PChar* const kInfoElement = u"vehicle_module_info_v1";
const PChar* const kEcuListElement = u"ecu_list";
const PChar* const kEcuElement = u"ecu";
const PChar* const kDataElement = u"ecu_data_info";

const PChar* const kModuleAddress = u"module_address";
const PChar* const kModuleName = u"module_name";
const PChar* const kProtocol = u"protocol";
const PChar* const kDataName = u"data_name";
const PChar* const kDataType = u"data_type";
const PChar* const kDataValue = u"data_value";

// Writes the form that ReadModuleAddress parses: 2024 becomes "7e8".
PString HexText(uint32_t value)
{
    return PString::FromFormat(u"%x", value);
}

// The first child element of that name at or after element (the whole
// child list from the start when element is null).
PXmlElement NextNamed(PXml& document, PXmlNode parent, PXmlElement element, const PChar* name)
{
    // A null element skips the loop, so stepping past the last sibling yields null and ends the
    // callers' loops.
    for (; element; element = document.NextSiblingElement(parent, element)) {
        const PChar* elementName = document.GetElementName(element);
        const size_t length = static_cast<size_t>(PStrLen(name));
        // The lengths must agree first, because compare looks at exactly length characters:
        // without this test "ecu" would match the start of "ecu_data_info".
        if (static_cast<size_t>(PStrLen(elementName)) == length &&
            std::char_traits<PChar>::compare(elementName, name, length) == 0)
            return element;
    }
    return nullptr;
}

PXmlElement FirstNamed(PXml& document, PXmlNode parent, const PChar* name)
{
    // The null parent is what GetEcuList and FindModule return when nothing is stored; it passes
    // through here as "no children".
    return parent ? NextNamed(document, parent, document.FirstChildElement(parent), name) : nullptr;
}

PXmlElement FollowingNamed(PXml& document, PXmlNode parent, PXmlElement element, const PChar* name)
{
    // Steps off element before searching, otherwise the same element would be found again and the
    // loops would not end.
    return NextNamed(document, parent, document.NextSiblingElement(parent, element), name);
}

// The index-th child element of that name, or null.
PXmlElement NamedAt(PXml& document, PXmlNode parent, const PChar* name, uint32_t index)
{
    PXmlElement element = FirstNamed(document, parent, name);
    // Index 2 takes the first match and two steps on. An index past the end stops at null, but
    // each call starts from the first child again, so reading a long list by index costs more with
    // every entry.
    for (uint32_t i = 0; element && i < index; ++i)
        element = FollowingNamed(document, parent, element, name);
    return element;
}

uint32_t CountNamed(PXml& document, PXmlNode parent, const PChar* name)
{
    uint32_t count = 0;
    for (PXmlElement element = FirstNamed(document, parent, name); element;
         element = FollowingNamed(document, parent, element, name))
        ++count;
    return count;
}

// The child of that name, added last when missing and create is set.
PXmlElement ChildElement(PXml& document, PXmlNode parent, const PChar* name, bool create)
{
    PXmlElement child = FirstNamed(document, parent, name);
    // A null parent stays null even with create set, so calls can be chained without a test
    // between them.
    if (!child && create && parent)
        child = document.AddChildElement(parent, name);
    return child;
}

}  // namespace

PVehicleModuleInfo::PVehicleModuleInfo() : m_Document(new PXmlTinyXml(PXML_TEXT_UTF16))
{
    // Gives the new document its root element, which every lookup starts from.
    Clear();
}

PVehicleModuleInfo::~PVehicleModuleInfo()
{
    Clear();
    // The store owns the document; copying is deleted in the class, so no second store can free
    // it.
    delete m_Document;
}

void PVehicleModuleInfo::Clear()
{
    PMutexLocker lock(m_Lock);
    m_Document->CloseDocument();
    m_Document->NewDocument();
    // The root is put back under the same lock, so other threads do not meet a document without
    // one.
    m_Document->CreateRootElement(kRootElement);
}

PXmlElement PVehicleModuleInfo::GetEcuList(bool create)
{
    // With create false, a missing info element gives null and the second call then returns null
    // too. With create true, both levels are added from the outside in.
    PXmlElement info = ChildElement(*m_Document, m_Document->GetRootElement(), kInfoElement, create);
    return ChildElement(*m_Document, info, kEcuListElement, create);
}

uint32_t PVehicleModuleInfo::ReadModuleAddress(PXmlElement module)
{
    return PString(m_Document->GetAttributeText(module, kModuleAddress)).ToUnsigned(16);
}

// The caller must hold m_Lock, and go on holding it while it uses the returned element, since
// Clear discards the tree. Addresses are compared as numbers, not as text.
PXmlElement PVehicleModuleInfo::FindModule(uint32_t address)
{
    PXmlElement list = GetEcuList(false);
    for (PXmlElement module = FirstNamed(*m_Document, list, kEcuElement); module;
         module = FollowingNamed(*m_Document, list, module, kEcuElement)) {
        if (ReadModuleAddress(module) == address)
            return module;
    }
    return nullptr;
}

uint32_t PVehicleModuleInfo::GetModuleCount()
{
    PMutexLocker lock(m_Lock);
    return CountNamed(*m_Document, GetEcuList(false), kEcuElement);
}

uint32_t PVehicleModuleInfo::GetModuleAddress(uint32_t index)
{
    PMutexLocker lock(m_Lock);
    PXmlElement module = NamedAt(*m_Document, GetEcuList(false), kEcuElement, index);
    // A module stored with address 0 gives the same result as an index past the end;
    // GetModuleCount tells them apart.
    return module ? ReadModuleAddress(module) : 0;
}

bool PVehicleModuleInfo::HasModule(uint32_t address)
{
    PMutexLocker lock(m_Lock);
    return FindModule(address) != nullptr;
}

void PVehicleModuleInfo::SetModule(uint32_t address, const PString& name, ObdiiProtocolCode protocol)
{
    PMutexLocker lock(m_Lock);
    PXmlElement module = FindModule(address);
    // For a known address the name alone is replaced: its stored protocol and data items stay, and
    // the protocol argument has no effect.
    if (module) {
        m_Document->SetAttributeText(module, kModuleName, name.GetText());
        return;
    }
    // This is the one place that creates the list, so queries on an empty store add nothing.
    // Appending after the failed search keeps one element per address.
    module = m_Document->AddChildElement(GetEcuList(true), kEcuElement);
    m_Document->SetAttributeText(module, kModuleAddress, HexText(address).GetText());
    m_Document->SetAttributeText(module, kModuleName, name.GetText());
    // Protocol code 20 is stored as "14".
    m_Document->SetAttributeText(module, kProtocol, HexText(protocol).GetText());
}

uint32_t PVehicleModuleInfo::GetModuleDataCount(uint32_t address)
{
    PMutexLocker lock(m_Lock);
    // An unknown address gives a null parent, which counts as 0.
    return CountNamed(*m_Document, FindModule(address), kDataElement);
}

// Although it reads, this call can change the document: defaults filled in here are written out by
// a later SaveToString and are what HasModuleData compares from then on.
bool PVehicleModuleInfo::GetModuleData(uint32_t address, uint32_t index, uint32_t& type, PString& name,
                                       PString& value)
{
    PMutexLocker lock(m_Lock);
    PXmlElement item = NamedAt(*m_Document, FindModule(address), kDataElement, index);
    // An unknown module and an index past the end both finish here, with type, name and value left
    // untouched.
    if (!item)
        return false;
    // Items written by hand or by an older program may lack attributes: the
    // defaults are filled in so every later read sees the same item.
    if (!m_Document->FindAttribute(item, kDataName))
        m_Document->SetAttributeText(item, kDataName, u"Unknown");
    if (!m_Document->FindAttribute(item, kDataType))
        m_Document->SetAttributeText(item, kDataType, u"0");
    if (!m_Document->FindAttribute(item, kDataValue))
        m_Document->SetAttributeText(item, kDataValue, u"None");
    // Types are decimal, unlike addresses and protocols; base 10 must match the %u in
    // AddModuleData.
    type = PString(m_Document->GetAttributeText(item, kDataType)).ToUnsigned(10);
    name = m_Document->GetAttributeText(item, kDataName);
    value = m_Document->GetAttributeText(item, kDataValue);
    return true;
}

bool PVehicleModuleInfo::HasModuleData(uint32_t address, uint32_t type, const PString& name, const PString& value)
{
    PMutexLocker lock(m_Lock);
    PXmlElement module = FindModule(address);
    for (PXmlElement item = FirstNamed(*m_Document, module, kDataElement); item;
         item = FollowingNamed(*m_Document, module, item, kDataElement)) {
        if (PString(m_Document->GetAttributeText(item, kDataType)).ToUnsigned(10) == type &&
            name == m_Document->GetAttributeText(item, kDataName) &&
            value == m_Document->GetAttributeText(item, kDataValue))
            return true;
    }
    return false;
}

void PVehicleModuleInfo::AddModuleData(uint32_t address, uint32_t type, const PString& name, const PString& value)
{
    PMutexLocker lock(m_Lock);
    PXmlElement module = FindModule(address);
    // HasModuleData takes m_Lock a second time on this thread, which works because the lock is
    // recursive. Holding it from check to append stops two threads from adding the same item. A
    // second "VIN" with another value is a different item and is added.
    if (!module || HasModuleData(address, type, name, value))
        return;
    PXmlElement item = m_Document->AddChildElement(module, kDataElement);
    m_Document->SetAttributeText(item, kDataName, name.GetText());
    m_Document->SetAttributeText(item, kDataType, PString::FromFormat(u"%u", type).GetText());
    m_Document->SetAttributeText(item, kDataValue, value.GetText());
}

bool PVehicleModuleInfo::SaveToString(PString& text)
{
    // Held for the whole write, so the text cannot show a module or item half filled in.
    PMutexLocker lock(m_Lock);
    return m_Document->SaveToString(text);
}

/*
 * Keeps the entries in an array of owned pointers and a hash table that maps a unique id to its
 * array position, so both an id and a position find an entry without a scan. Set, AddFromFrame and
 * FromXml all store through SetLocked, which appends or overwrites in place. Clear is what removes
 * entries, and it empties both containers together so that they stay in step. ToXml writes in
 * position order and FromXml appends in document order, so positions survive the round trip.
 * Methods call each other while holding the table's lock, which relies on the mutex letting its
 * holder lock it again.
 */
#include "logfile/logfilepidinfo.h"

#include <cstdint>

#include "foundation/pxmlpugixml.h"
#include "foundation/pxmltinyxml.h"
#include "logfile/logdataframe.h"
#include "logfile/logfilexml.h"

namespace {

const PChar* const kRoot = u"log_file_pid_info";
const PChar* const kEntry = u"pid_info";

// The position itself is kept in the pointer slot, so the index owns no memory. Position 0 becomes
// a null pointer: whether an id is present is told by Lookup's result, not by the value.
void* PositionToValue(uint32_t position)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(position));
}

uint32_t ValueToPosition(void* value)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
}

uint32_t ReadPrecision(PXml& xml, PXmlNode parent, const PChar* name)
{
    // Only the upper end needs a test because the value is unsigned: 0 to 6 pass, 7 comes back as
    // 6.
    uint32_t value = 0;
    if (!xml.TryGetChildUInt32(parent, name, value) || value > LOGFILE_DEFAULT_PRECISION)
        return LOGFILE_DEFAULT_PRECISION;
    return value;
}

}  // namespace

LogFilePidInfo::LogFilePidInfo()
{
    Clear();
}

LogFilePidInfo::~LogFilePidInfo()
{
    Clear();
}

void LogFilePidInfo::Clear()
{
    PMutexLocker lock(m_Mutex);
    // The array holds plain pointers, so the entries are deleted here before it forgets them.
    // Pointers handed out by EntryAt end here too.
    for (uint32_t i = 0; i < m_Entries.GetCount(); ++i)
        delete static_cast<LogFilePidInfoEntry*>(m_Entries.GetPtr(i));
    m_Entries.RemoveAll();
    m_Index.RemoveAll();
}

bool LogFilePidInfo::Has(const PString& uniqueId)
{
    PMutexLocker lock(m_Mutex);
    return m_Index.Lookup(uniqueId, nullptr);
}

uint32_t LogFilePidInfo::GetCount()
{
    PMutexLocker lock(m_Mutex);
    return m_Entries.GetCount();
}

bool LogFilePidInfo::Get(const PString& uniqueId, LogFilePidInfoEntry& out)
{
    // Held over both steps, so that no Clear from another thread comes between finding the
    // position and copying the entry.
    PMutexLocker lock(m_Mutex);
    int position = IndexOf(uniqueId);
    return position >= 0 && GetAt(uint32_t(position), out);
}

int LogFilePidInfo::IndexOf(const PString& uniqueId)
{
    PMutexLocker lock(m_Mutex);
    void* value = nullptr;
    return m_Index.Lookup(uniqueId, &value) ? int(ValueToPosition(value)) : -1;
}

bool LogFilePidInfo::GetAt(uint32_t position, LogFilePidInfoEntry& out)
{
    PMutexLocker lock(m_Mutex);
    LogFilePidInfoEntry* entry = EntryAt(position);
    if (!entry)
        return false;
    // Copied under the lock, so the caller's entry stays good after the table changes. When there
    // is no such position, out is left as it was.
    out = *entry;
    return true;
}

LogFilePidInfoEntry* LogFilePidInfo::EntryAt(uint32_t position)
{
    PMutexLocker lock(m_Mutex);
    return position < m_Entries.GetCount() ? static_cast<LogFilePidInfoEntry*>(m_Entries.GetPtr(position))
                                           : nullptr;
}

void LogFilePidInfo::Set(const PString& uniqueId, const LogFilePidInfoEntry& entry)
{
    PMutexLocker lock(m_Mutex);
    SetLocked(uniqueId, entry);
}

// The caller holds the lock. The index key is uniqueId, not entry.unique_id, so the two should
// agree.
void LogFilePidInfo::SetLocked(const PString& uniqueId, const LogFilePidInfoEntry& entry)
{
    void* value = nullptr;
    if (m_Index.Lookup(uniqueId, &value)) {
        *static_cast<LogFilePidInfoEntry*>(m_Entries.GetPtr(ValueToPosition(value))) = entry;
        return;
    }
    // Add comes first because the position is taken from the new count: with 3 entries present the
    // count becomes 4 and the id is indexed at 3.
    m_Entries.Add(new LogFilePidInfoEntry(entry));
    m_Index.Insert(uniqueId, PositionToValue(m_Entries.GetCount() - 1));
}

void LogFilePidInfo::AddFromFrame(const LogDataFrame& frame)
{
    PMutexLocker lock(m_Mutex);
    for (uint32_t i = 0; i < frame.GetValueCount(); ++i) {
        const PidValueRecord* value = frame.PeekValueAt(i);
        // An id that occurs twice in one frame is added once, since the first SetLocked has
        // already indexed it.
        if (m_Index.Lookup(value->UniqueId, nullptr))
            continue;
        LogFilePidInfoEntry entry;
        entry.unique_id = value->UniqueId;
        entry.data_id = value->DataId;
        SetLocked(value->UniqueId, entry);
    }
}

PString LogFilePidInfo::ToXml()
{
    PMutexLocker lock(m_Mutex);
    PXmlTinyXml xml(PXML_TEXT_UTF16);
    PString text;
    // A document that cannot be created gives an empty text.
    if (!xml.NewDocument())
        return text;
    PXmlElement root = xml.CreateRootElement(kRoot);
    xml.AddAttribute(root, u"major_version", u"1");
    xml.AddAttribute(root, u"minor_version", u"0");
    for (uint32_t i = 0; i < m_Entries.GetCount(); ++i) {
        const LogFilePidInfoEntry* entry = static_cast<LogFilePidInfoEntry*>(m_Entries.GetPtr(i));
        PXmlElement element = xml.AddChildElement(root, kEntry);
        xml.AddChildElementWithText(element, u"unique_id", entry->unique_id.GetText());
        xml.AddChildElementWithText(element, u"data_id", entry->data_id.GetText());
        xml.AddChildElementWithText(element, u"name", entry->name.GetText());
        xml.AddChildElementWithText(element, u"english_units", entry->english_units.GetText());
        xml.AddChildElementWithText(element, u"metric_units", entry->metric_units.GetText());
        xml.SetChildUInt32(element, u"english_precision", entry->english_precision);
        xml.SetChildUInt32(element, u"metric_precision", entry->metric_precision);
    }
    xml.SaveToString(text);
    return text;
}

void LogFilePidInfo::FromXml(const PString& text)
{
    PMutexLocker lock(m_Mutex);
    // Cleared before parsing, under the same lock, so other threads see either the old table or
    // the finished new one.
    Clear();
    PXmlPugiXml xml(PXML_TEXT_UTF16);
    if (!xml.LoadFromString(text))
        return;
    PXmlElement root = xml.GetRootElement();
    // Read for completeness; no version so far changes how the table reads.
    (void)xml.GetAttributeUInt32(root, u"major_version");
    (void)xml.GetAttributeUInt32(root, u"minor_version");
    for (PXmlElement child = LogFileFirstElement(xml, root); child; child = LogFileNextElement(xml, root, child)) {
        LogFilePidInfoEntry entry;
        entry.unique_id = xml.GetChildText(child, u"unique_id");
        entry.data_id = xml.GetChildText(child, u"data_id");
        entry.name = xml.GetChildText(child, u"name");
        entry.english_units = xml.GetChildText(child, u"english_units");
        entry.metric_units = xml.GetChildText(child, u"metric_units");
        entry.english_precision = ReadPrecision(xml, child, u"english_precision");
        entry.metric_precision = ReadPrecision(xml, child, u"metric_precision");
        // A repeated id overwrites the earlier entry and takes no new position: ids A, B, A give
        // two entries, with A at 0 holding the later content.
        SetLocked(entry.unique_id, entry);
    }
}

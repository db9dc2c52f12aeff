/*
 * Keeps named usage entries and timers in two hash tables, saves and loads the entries as XML, and
 * posts that XML to an upload address. The entry setters call MarkModified on a change, which
 * stamps m_LastUpdated, and IsUploadDue compares that stamp with m_LastUpload to see whether there
 * is something to send. ProcessUpload has to be called repeatedly: a call either starts a due
 * upload or moves the running one a step on, until FinishUpload records the outcome. Public
 * methods call one another while they hold m_Lock, which works only because the mutex is
 * recursive.
 */
#include "comm/panalytics.h"

#include "comm/phttpfile.h"
#include "comm/phttprequest.h"
#include "foundation/pfiletemporary.h"
#include "foundation/pnumber.h"
#include "foundation/ptime.h"
#include "foundation/pxmlpugixml.h"
#include "foundation/pxmltinyxml.h"

namespace {

const PChar kRoot[] = u"panalytics_data";
const PChar kRevision[] = u"1";
const PChar kInstallationId[] = u"installation_id";
const PChar kProductName[] = u"product_name";
const PChar kLastUpdated[] = u"last_updated_utc_timestamp";
const PChar kLastUpload[] = u"last_upload_utc_timestamp";
const PChar kList[] = u"panalytics_data_list";

// These names are the file format: LoadFromXmlString compares against the same words, so a new
// kind needs a case here and a branch there. Null for an unknown kind makes SaveToXmlString leave
// the entry out.
const PChar* ElementNameOf(int kind)
{
    switch (kind) {
    case PANALYTICS_COUNTER:
        return u"counter";
    case PANALYTICS_INCREMENTAL:
        return u"incremental";
    case PANALYTICS_GENERIC_STRING:
        return u"generic_string";
    case PANALYTICS_GENERIC_NUMBER:
        return u"generic_number";
    case PANALYTICS_STRING_ARRAY:
        return u"string_array";
    }
    return nullptr;
}

PString Decimal(uint64_t value)
{
    return UInt64ToWString(value, 10);
}

// An attribute read as an unsigned decimal number; 0 when missing.
uint32_t AttributeNumber(PXml& doc, PXmlElement element, const PChar* name)
{
    return PString(doc.GetAttributeValueByName(element, name)).ToUnsigned(10);
}

}  // namespace

// Both pointers must be null before Reset runs, because Reset calls DropUpload, which deletes
// them. Reset gives the remaining plain fields their first values.
PAnalytics::PAnalytics() : m_Response(nullptr), m_ResponseCopy(nullptr)
{
    Reset();
}

PAnalytics::~PAnalytics()
{
    DropUpload();
    DeleteEntries();
    DeleteTimers();
}

void PAnalytics::SetClock(Clock clock)
{
    PMutexLocker lock(m_Lock);
    m_Clock = std::move(clock);
}

// Reads m_Clock without locking, so callers hold m_Lock already.
uint64_t PAnalytics::Now()
{
    return m_Clock ? m_Clock() : PTimeGetUtcMs();
}

void PAnalytics::DeleteEntries()
{
    uint32_t bucket = 0, position = 0;
    // The table holds untyped pointers, so the cast is needed to run the entry's destructor.
    // RemoveAll follows at once, so no deleted pointer can be found again.
    for (void* p = m_Entries.GetFirst(&bucket, &position); p; p = m_Entries.GetNext(&bucket, &position))
        delete static_cast<PAnalyticsEntry*>(p);
    m_Entries.RemoveAll();
}

void PAnalytics::DeleteTimers()
{
    uint32_t bucket = 0, position = 0;
    for (void* p = m_Timers.GetFirst(&bucket, &position); p; p = m_Timers.GetNext(&bucket, &position))
        delete static_cast<PAnalyticsTimer*>(p);
    m_Timers.RemoveAll();
}

void PAnalytics::DropUpload()
{
    // The response file first: while it is the client's current one, its
    // deletion resets the client.
    delete m_Response;
    m_Response = nullptr;
    m_Client.Cancel();
    delete m_ResponseCopy;
    m_ResponseCopy = nullptr;
    m_Uploading = false;
}

// The clock set with SetClock survives a reset; the endpoint does not.
void PAnalytics::Reset()
{
    PMutexLocker lock(m_Lock);
    DeleteEntries();
    DeleteTimers();
    m_UploadUrl.Clear();
    m_MinUploadInterval = kDefaultMinUploadIntervalMs;
    m_RetryInterval = kDefaultRetryIntervalMs;
    DropUpload();
    m_LastAttempt = 0;
    m_LastUpdated = 0;
    m_LastUpload = 0;
    m_Modified = false;
    m_InstallationId.Clear();
    m_ProductName.Clear();
}

void PAnalytics::MarkModified()
{
    PMutexLocker lock(m_Lock);
    m_Modified = true;
    m_LastUpdated = Now();
}

PAnalyticsEntry* PAnalytics::FindOrCreateEntry(const PString& name, bool create, int kind)
{
    PMutexLocker lock(m_Lock);
    auto* entry = static_cast<PAnalyticsEntry*>(m_Entries.Find(name));
    if (entry != nullptr || !create)
        return entry;
    entry = new PAnalyticsEntry;
    entry->m_Name = name;
    entry->m_Kind = kind;
    m_Entries.Insert(name, entry);
    MarkModified();
    return entry;
}

// Only ever raises the counter: at 5, a value of 3 changes nothing and 8 makes it 8. A new entry
// starts at 0, so value 0 just creates the counter.
void PAnalytics::SetCounterAtLeast(const PString& name, uint32_t value)
{
    PMutexLocker lock(m_Lock);
    PAnalyticsEntry* entry = FindOrCreateEntry(name, true, PANALYTICS_COUNTER);
    if (value > entry->m_Number) {
        entry->m_Number = value;
        MarkModified();
    }
}

void PAnalytics::IncrementCounter(const PString& name, uint32_t amount)
{
    PMutexLocker lock(m_Lock);
    PAnalyticsEntry* entry = FindOrCreateEntry(name, true, PANALYTICS_COUNTER);
    entry->m_Number += amount;
    MarkModified();
}

bool PAnalytics::HasIncremental(const PString& name)
{
    PMutexLocker lock(m_Lock);
    // Nothing is created here, so the kind passed has no effect: an entry of any kind under this
    // name gives true.
    return FindOrCreateEntry(name, false, PANALYTICS_INCREMENTAL) != nullptr;
}

void PAnalytics::AddIncremental(const PString& name)
{
    PMutexLocker lock(m_Lock);
    FindOrCreateEntry(name, true, PANALYTICS_INCREMENTAL);
}

void PAnalytics::SetGenericString(const PString& name, const PString& text)
{
    PMutexLocker lock(m_Lock);
    PAnalyticsEntry* entry = FindOrCreateEntry(name, true, PANALYTICS_GENERIC_STRING);
    if (entry->m_Text.Compare(text) != 0) {
        entry->m_Text = text;
        MarkModified();
    }
}

void PAnalytics::SetGenericNumber(const PString& name, uint32_t value)
{
    PMutexLocker lock(m_Lock);
    PAnalyticsEntry* entry = FindOrCreateEntry(name, true, PANALYTICS_GENERIC_NUMBER);
    if (entry->m_Number != value) {
        entry->m_Number = value;
        MarkModified();
    }
}

void PAnalytics::AddStringArrayItem(const PString& name, const PString& item)
{
    PMutexLocker lock(m_Lock);
    PAnalyticsEntry* entry = FindOrCreateEntry(name, true, PANALYTICS_STRING_ARRAY);
    int index = 0;
    if (entry->m_Items.Find(item, &index, false))
        return;
    entry->m_Items.Add(item);
    MarkModified();
}

void PAnalytics::RemoveEntriesOfKind(int kind)
{
    PMutexLocker lock(m_Lock);
    // Names are collected first, because removing entries during the walk would disturb the bucket
    // and position it continues from. They are copies, so Remove still has a valid key after the
    // entry is deleted.
    PArrayString doomed;
    uint32_t bucket = 0, position = 0;
    for (void* p = m_Entries.GetFirst(&bucket, &position); p; p = m_Entries.GetNext(&bucket, &position)) {
        auto* entry = static_cast<PAnalyticsEntry*>(p);
        if (entry->m_Kind == kind)
            doomed.Add(entry->m_Name);
    }
    for (uint32_t i = 0; i < doomed.GetCount(); i++) {
        delete static_cast<PAnalyticsEntry*>(m_Entries.Find(doomed.GetAt(i)));
        m_Entries.Remove(doomed.GetAt(i));
    }
}

// "{ab-12}" is stored as "AB-12". The record is not marked modified, so a new id alone does not
// cause an upload.
void PAnalytics::SetInstallationId(const PString& id)
{
    PMutexLocker lock(m_Lock);
    m_InstallationId = id;
    m_InstallationId.MakeUpper();
    m_InstallationId.ReplaceAll(u"{", u"");
    m_InstallationId.ReplaceAll(u"}", u"");
}

void PAnalytics::SetProductName(const PString& name)
{
    PMutexLocker lock(m_Lock);
    m_ProductName = name;
}

void PAnalytics::SetUploadUrl(const PString& url)
{
    PMutexLocker lock(m_Lock);
    m_UploadUrl = url;
}

void PAnalytics::ClearLastUpload()
{
    PMutexLocker lock(m_Lock);
    // Stamps m_LastUpdated with the present time, which is then later than the zeroed
    // m_LastUpload, as IsUploadDue requires. Zeroing m_LastAttempt lifts the retry wait as well.
    // The ids and the endpoint must still be set.
    MarkModified();
    m_LastUpload = 0;
    m_LastAttempt = 0;
}

void PAnalytics::StartUsageTimer(const PString& name)
{
    PMutexLocker lock(m_Lock);
    // A second start keeps the running timer and its last tick, so no counted time is lost or
    // repeated.
    if (m_Timers.Find(name) == nullptr) {
        auto* timer = new PAnalyticsTimer;
        timer->m_Name = name;
        m_Timers.Insert(name, timer);
    }
    SetCounterAtLeast(name, 0);
}

void PAnalytics::TickUsageTimer(const PString& name)
{
    PMutexLocker lock(m_Lock);
    auto* timer = static_cast<PAnalyticsTimer*>(m_Timers.Find(name));
    if (timer == nullptr)
        return;
    // Cuts the absolute time to whole seconds, so fractions are not lost tick by tick: ticks at
    // 10.4, 10.9 and 11.2 s give gaps of 0 and 1.
    uint64_t now = Now() / 1000;
    if (now >= timer->m_LastTick) {
        uint64_t elapsed = now - timer->m_LastTick;
        // The first tick, or one after a pause, finds m_LastTick 0, so with a present-day clock
        // the gap is far over the limit and counts nothing. Later ticks at 1000, 1010 and 1100 s
        // add 10 and then nothing, as 90 is over 30.
        if (elapsed <= kMaxTickGapSeconds)
            IncrementCounter(name, static_cast<uint32_t>(elapsed));
    } else {
        // The clock was set back: the tick counts nothing but is still use.
        IncrementCounter(name, 0);
    }
    timer->m_LastTick = now;
}

void PAnalytics::PauseUsageTimer(const PString& name)
{
    PMutexLocker lock(m_Lock);
    if (auto* timer = static_cast<PAnalyticsTimer*>(m_Timers.Find(name)))
        timer->m_LastTick = 0;
}

void PAnalytics::SaveToXmlString(PString& out)
{
    PMutexLocker lock(m_Lock);
    PXmlTinyXml doc(PXML_TEXT_UTF16);
    doc.NewDocument();
    PXmlElement root = doc.CreateRootElement(kRoot);
    doc.AddAttribute(root, u"revision", kRevision);
    doc.AddChildElementWithText(root, kInstallationId, m_InstallationId.GetText());
    doc.AddChildElementWithText(root, kProductName, m_ProductName.GetText());
    doc.AddChildElementWithText(root, kLastUpdated, Decimal(m_LastUpdated).GetText());
    doc.AddChildElementWithText(root, kLastUpload, Decimal(m_LastUpload).GetText());
    PXmlElement list = doc.AddChildElement(root, kList);

    uint32_t bucket = 0, position = 0;
    for (void* p = m_Entries.GetFirst(&bucket, &position); p; p = m_Entries.GetNext(&bucket, &position)) {
        auto* entry = static_cast<PAnalyticsEntry*>(p);
        const PChar* elementName = ElementNameOf(entry->m_Kind);
        if (elementName == nullptr)
            continue;
        PXmlElement element = doc.AddChildElement(list, elementName);
        doc.AddAttribute(element, u"name", entry->m_Name.GetText());
        // An incremental has no case here: its name alone says that the flag is set.
        switch (entry->m_Kind) {
        case PANALYTICS_COUNTER:
        case PANALYTICS_GENERIC_NUMBER:
            doc.AddAttribute(element, u"value", Decimal(entry->m_Number).GetText());
            break;
        case PANALYTICS_GENERIC_STRING:
            doc.AddAttribute(element, u"value", entry->m_Text.GetText());
            break;
        case PANALYTICS_STRING_ARRAY:
            for (uint32_t i = 0; i < entry->m_Items.GetCount(); i++)
                doc.AddChildElementWithText(element, u"item", entry->m_Items.GetAt(i).GetText());
            break;
        }
    }
    out.Clear();
    doc.SaveToString(out);
}

void PAnalytics::LoadFromXmlString(const PString& text)
{
    PMutexLocker lock(m_Lock);
    // Runs before parsing, so text that is refused leaves an empty record. It also drops a running
    // upload and clears the endpoint, so SetUploadUrl has to be called again after a load.
    Reset();
    PXmlPugiXml doc(PXML_TEXT_UTF16);
    if (!doc.LoadFromString(text))
        return;
    PXmlElement root = doc.GetRootElement();
    if (root == nullptr || PString(doc.GetElementName(root)).Compare(kRoot) != 0)
        return;
    if (PString(doc.GetAttributeValueByName(root, u"revision")).Compare(kRevision) != 0)
        return;

    PXmlElement list = doc.FindChildElement(root, kList);
    for (PXmlElement e = doc.FirstChildElement(list); e; e = doc.NextSiblingElement(list, e)) {
        PString kind = doc.GetElementName(e);
        PString name = doc.GetAttributeValueByName(e, u"name");
        if (kind == u"counter") {
            // Loading through the public setters merges repeated names: of two counters with one
            // name the larger value stays.
            SetCounterAtLeast(name, AttributeNumber(doc, e, u"value"));
        } else if (kind == u"incremental") {
            AddIncremental(name);
        } else if (kind == u"generic_string") {
            SetGenericString(name, doc.GetAttributeValueByName(e, u"value"));
        } else if (kind == u"generic_number") {
            SetGenericNumber(name, AttributeNumber(doc, e, u"value"));
        } else if (kind == u"string_array") {
            for (PXmlElement item = doc.FirstChildElement(e); item; item = doc.NextSiblingElement(e, item)) {
                // The walk also meets text between the items; elements have names.
                if (PString(doc.GetElementName(item)).IsEmpty())
                    continue;
                AddStringArrayItem(name, doc.GetElementText(item));
            }
        }
    }

    m_InstallationId = doc.GetChildText(root, kInstallationId);
    m_ProductName = doc.GetChildText(root, kProductName);
    // The setters above have stamped m_LastUpdated with the present time and set m_Modified, so
    // the stored times must be put back after them. A stored update time of 700 and upload time of
    // 500 make the record modified; equal times do not.
    m_LastUpdated = doc.GetChildUInt64(root, kLastUpdated);
    m_LastUpload = doc.GetChildUInt64(root, kLastUpload);
    m_Modified = m_LastUpload < m_LastUpdated;
}

// Two waits apply together. With the default intervals, a delivery stamped T allows the next
// upload from T + 86400000 ms, and a failed attempt at A allows another from A + 600000 ms. A
// record that was never uploaded has m_LastUpload 0, so only the retry wait matters with a
// present-day clock.
bool PAnalytics::IsUploadDue(uint64_t now)
{
    return m_Modified && m_LastUpdated > m_LastUpload && now >= m_LastUpload + m_MinUploadInterval &&
           now >= m_LastAttempt + m_RetryInterval && !m_InstallationId.IsEmpty() && !m_ProductName.IsEmpty() &&
           !m_UploadUrl.IsEmpty();
}

void PAnalytics::ProcessUpload()
{
    PMutexLocker lock(m_Lock);
    if (m_Uploading)
        ContinueUpload();
    else
        StartUploadIfDue();
}

void PAnalytics::StartUploadIfDue()
{
    uint64_t now = Now();
    if (!IsUploadDue(now))
        return;
    DropUpload();

    // Made before anything is sent. If it fails, m_LastAttempt is unchanged, so the next
    // ProcessUpload tries again without the retry wait.
    m_ResponseCopy = new PFileTemporary;
    if (m_ResponseCopy->Create() != PFILE_OK) {
        delete m_ResponseCopy;
        m_ResponseCopy = nullptr;
        return;
    }

    PString xml;
    SaveToXmlString(xml);
    PHttpRequest request;
    request.SetUrl(m_UploadUrl);
    request.SetMethod(PHTTP_METHOD_POST);
    request.AddParameter(u"panalytics_data", xml);

    m_Client.SetTimeout(0);
    // A start that fails shows as an idle client at the next step, which
    // ends the attempt there.
    m_Client.SendRequest(request, &m_Response);
    m_Uploading = true;
    // Becomes m_LastUpload if the delivery succeeds. The lock is held from building the XML to
    // this stamp, so no other thread can change an entry between the two.
    m_LastAttempt = Now();
}

void PAnalytics::ContinueUpload()
{
    // While the body has not arrived, a call makes one client step. Once it has, a call copies at
    // most 4096 bytes, and an empty successful read just waits for the next call. A read that is
    // not PFILE_OK, at the end or on an error, falls through to FinishUpload, as does an idle
    // client without a body.
    if (m_Client.IsBusy() || m_Client.HasReceivedBody()) {
        if (!m_Client.HasReceivedBody()) {
            m_Client.Step();
            return;
        }
        uint8_t piece[kUploadReadSize];
        uint32_t got = 0;
        uint32_t result = m_Response ? m_Response->Read(piece, sizeof piece, &got) : PFILE_ERR_NOT_OPEN;
        if (result == PFILE_OK) {
            if (got == 0)
                return;
            uint32_t written = 0;
            if (m_ResponseCopy->Write(piece, got, &written) != PFILE_OK || written != got)
                m_Client.Cancel();  // the transfer is abandoned; the next step ends it
            return;
        }
    }
    FinishUpload();
}

void PAnalytics::FinishUpload()
{
    delete m_Response;
    m_Response = nullptr;
    m_Uploading = false;
    if (m_ResponseCopy != nullptr) {
        m_ResponseCopy->Seek(0, PFILE_SEEK_SET);
        ReadTemporaryFileAsText(m_ResponseCopy);  // deletes the copy
        // The file is already gone, and DropUpload would delete it a second time through a pointer
        // left set.
        m_ResponseCopy = nullptr;
    }

    // On any other outcome m_LastUpload stays as it was, so the record remains due and only the
    // retry interval holds back the next attempt.
    if (m_Client.GetResult() == PHTTP_OK && m_Client.GetStatusCode() == 200) {
        m_LastUpload = m_LastAttempt;
        // Delivered lists start again empty.
        RemoveEntriesOfKind(PANALYTICS_STRING_ARRAY);
        // An entry may have changed while the upload ran. With the attempt stamped 5000 and a
        // change at 7000, the record stays modified and that change goes out with a later upload.
        if (m_LastUpload >= m_LastUpdated)
            m_Modified = false;
    }
}

bool PAnalytics::IsModified()
{
    // The field goes in by reference and is copied inside ReadLocked, so the read happens under
    // the lock and not before it.
    return ReadLocked(m_Modified);
}

bool PAnalytics::IsUploading()
{
    return ReadLocked(m_Uploading);
}

uint64_t PAnalytics::GetLastUpdated()
{
    return ReadLocked(m_LastUpdated);
}

uint64_t PAnalytics::GetLastUpload()
{
    return ReadLocked(m_LastUpload);
}

uint64_t PAnalytics::GetLastAttempt()
{
    return ReadLocked(m_LastAttempt);
}

PString PAnalytics::GetInstallationId()
{
    return ReadLocked(m_InstallationId);
}

PString PAnalytics::GetProductName()
{
    return ReadLocked(m_ProductName);
}

PString PAnalytics::GetUploadUrl()
{
    return ReadLocked(m_UploadUrl);
}

uint32_t PAnalytics::GetEntryCount()
{
    PMutexLocker lock(m_Lock);
    return m_Entries.GetCount();
}

// Hands out a copy because the entry itself may be changed or deleted by another thread as soon as
// the lock is released. When the name is absent, out is left untouched.
bool PAnalytics::GetEntry(const PString& name, PAnalyticsEntry& out)
{
    PMutexLocker lock(m_Lock);
    auto* entry = static_cast<PAnalyticsEntry*>(m_Entries.Find(name));
    if (entry == nullptr)
        return false;
    out.m_Name = entry->m_Name;
    out.m_Kind = entry->m_Kind;
    out.m_Number = entry->m_Number;
    out.m_Text = entry->m_Text;
    out.m_Items.Assign(entry->m_Items);
    return true;
}

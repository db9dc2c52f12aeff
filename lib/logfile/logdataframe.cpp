/*
 * Holds the values of one scan pass as a list of heap records that the frame deletes itself.
 * Values come in through AddValue, as the caller's record or as a copy, and go out as copies or,
 * through PeekValueAt, as the frame's own record. Lookups walk the list from the front, so the
 * first of several equal ids wins. Reset, RemoveValue and the destructor free records, which ends
 * the life of pointers peeked earlier.
 */
#include "logfile/logdataframe.h"

namespace {

// CompareNoCase() == 0, cheaper: folding is one unit for one unit, so texts
// of different lengths never match, and equal units need no folding. Ids of
// one scan share long prefixes ("SAE."), and every stored value looks its
// id up in the frame.
bool SameIdNoCase(const PString& a, const PString& b)
{
    int n = a.GetLength();
    if (n != b.GetLength())
        return false;
    const PChar* x = a.GetText();
    const PChar* y = b.GetText();
    for (int i = 0; i < n; ++i)
        if (x[i] != y[i] && PCharToLower(x[i]) != PCharToLower(y[i]))
            return false;
    return true;
}

}  // namespace

LogDataFrame::LogDataFrame() = default;

LogDataFrame::LogDataFrame(const LogDataFrame& other)
    : m_Flags(other.m_Flags), m_Text(other.m_Text), m_TimeStamp(other.m_TimeStamp)
{
    // Room for the whole copy at the first Add; an empty source falls back to 4, the step that
    // later additions get again below.
    m_Values.SetGrowBy(other.m_Values.GetCount() ? other.m_Values.GetCount() : 4);
    for (uint32_t i = 0; i < other.m_Values.GetCount(); ++i)
        m_Values.Add(new PidValueRecord(*static_cast<PidValueRecord*>(other.m_Values.GetPtr(i))));
    m_Values.SetGrowBy(4);
}

LogDataFrame::~LogDataFrame()
{
    DeleteValues();
}

LogDataFrame* LogDataFrame::Clone() const
{
    return new LogDataFrame(*this);
}

void LogDataFrame::Reset()
{
    m_Flags = 0;
    m_Text.Clear();
    m_TimeStamp = 0;
    DeleteValues();
}

void LogDataFrame::DeleteValues()
{
    // The list holds untyped pointers, so each is cast back for its destructor to run, and all are
    // freed before the list forgets them.
    for (uint32_t i = 0; i < m_Values.GetCount(); ++i)
        delete static_cast<PidValueRecord*>(m_Values.GetPtr(i));
    m_Values.RemoveAll();
}

void LogDataFrame::AddValue(PidValueRecord* record, bool adopt)
{
    if (!record)
        return;
    m_Values.Add(adopt ? record : new PidValueRecord(*record));
}

PidValueRecord* LogDataFrame::PeekValueAt(uint32_t position) const
{
    return position < m_Values.GetCount() ? static_cast<PidValueRecord*>(m_Values.GetPtr(position)) : nullptr;
}

int LogDataFrame::FindValueIndex(const PString& uniqueId) const
{
    for (uint32_t i = 0; i < m_Values.GetCount(); ++i)
        if (SameIdNoCase(static_cast<PidValueRecord*>(m_Values.GetPtr(i))->UniqueId, uniqueId))
            return int(i);
    return -1;
}

bool LogDataFrame::RemoveValue(const PString& uniqueId)
{
    const int i = FindValueIndex(uniqueId);
    if (i < 0)
        return false;
    // Freed while the list still has the pointer; after RemoveAt it could not be reached from
    // here.
    delete static_cast<PidValueRecord*>(m_Values.GetPtr(uint32_t(i)));
    m_Values.RemoveAt(uint32_t(i));
    return true;
}

bool LogDataFrame::GetValue(const PString& uniqueId, PidValueRecord& out) const
{
    int i = FindValueIndex(uniqueId);
    // The sign is tested before the cast, which would turn -1 into a huge position. Without a
    // match, out keeps what it had.
    return i >= 0 && GetValueAt(uint32_t(i), out);
}

bool LogDataFrame::GetValueByDataId(const PString& dataId, PidValueRecord& out) const
{
    for (uint32_t i = 0; i < m_Values.GetCount(); ++i) {
        const PidValueRecord* value = static_cast<PidValueRecord*>(m_Values.GetPtr(i));
        if (SameIdNoCase(value->DataId, dataId)) {
            out = *value;
            return true;
        }
    }
    return false;
}

bool LogDataFrame::GetValueAt(uint32_t position, PidValueRecord& out) const
{
    const PidValueRecord* value = PeekValueAt(position);
    if (!value)
        return false;
    out = *value;
    return true;
}

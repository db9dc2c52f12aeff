/*
 * Keeps the named texts and numbers of a skin set and connects them to its dashboards. The
 * dashboard callbacks receive the skin set as user data, fetch its value store and call the same
 * methods that other code uses. Reading and writing both go through Get, which creates a missing
 * record.
 */
#include "core/skinsetuservalues.h"

#include "core/skinset.h"
#include "zephra/zephlibrary.h"

namespace {

SkinSetUserValues& ValuesOf(void* userData)
{
    // The cast relies on BindCallbacks registering a SkinSet pointer as the user data.
    return static_cast<SkinSet*>(userData)->GetUserValues();
}

void SetUserTextCallback(const PChar* name, const PChar* text, void* userData)
{
    ValuesOf(userData).SetText(PString(name), PString(text));
}

void SetUserNumberCallback(const PChar* name, double number, void* userData)
{
    ValuesOf(userData).SetNumber(PString(name), number);
}

const PChar* UserTextCallback(const PChar* name, void* userData)
{
    // The pointer leads into the stored record, not into a temporary, so it outlives this call. It
    // holds until that text is set again or the values are cleared.
    return ValuesOf(userData).GetText(PString(name)).GetText();
}

double UserNumberCallback(const PChar* name, void* userData)
{
    return ValuesOf(userData).GetNumber(PString(name));
}

}  // namespace

SkinSetUserValues::SkinSetUserValues(SkinSet* skinSet) : m_SkinSet(skinSet) {}

SkinSetUserValues::~SkinSetUserValues()
{
    Clear();
}

SkinSetUserValues::Record* SkinSetUserValues::Get(const PString& name)
{
    // Two names that differ only after character 99, or only in case, share one record.
    PString key = name.Left(kMaxKeyLength);
    key.MakeLower();
    Record* record = static_cast<Record*>(m_Values.Find(key));
    if (!record) {
        // Each record is a separate heap block, so references to its text stay valid when the
        // table grows.
        record = new Record;
        m_Values.Insert(key, record);
    }
    return record;
}

void SkinSetUserValues::SetText(const PString& name, const PString& text)
{
    Get(name)->text = text;
}

void SkinSetUserValues::SetNumber(const PString& name, double number)
{
    Get(name)->number = number;
}

const PString& SkinSetUserValues::GetText(const PString& name)
{
    return Get(name)->text;
}

double SkinSetUserValues::GetNumber(const PString& name)
{
    return Get(name)->number;
}

void SkinSetUserValues::Clear()
{
    // The table stores untyped pointers, so the records are deleted here before the entries are
    // removed.
    for (uint32_t i = 0; i < m_Values.GetCount(); ++i)
        delete static_cast<Record*>(m_Values.GetValueAt(i));
    m_Values.RemoveAll();
}

void SkinSetUserValues::BindCallbacks(Zephboard* dashboard, SkinSet* skinSet)
{
    ZephSetValueCallback(dashboard, ZEPH_CALLBACK_SET_USER_TEXT, ZephValueCallbackSlot(SetUserTextCallback), skinSet);
    ZephSetValueCallback(dashboard, ZEPH_CALLBACK_SET_USER_NUMBER, ZephValueCallbackSlot(SetUserNumberCallback),
                         skinSet);
    ZephSetValueCallback(dashboard, ZEPH_CALLBACK_USER_TEXT, ZephValueCallbackSlot(UserTextCallback), skinSet);
    ZephSetValueCallback(dashboard, ZEPH_CALLBACK_USER_NUMBER, ZephValueCallbackSlot(UserNumberCallback), skinSet);
}

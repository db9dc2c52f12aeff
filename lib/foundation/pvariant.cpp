/*
 * Implements a tagged value with one storage field for each type, and the list that owns such
 * values on the heap. The setters clear everything before they write one field and its tag, so the
 * fields that the tag does not name stay zero and the getters can answer them as they are. Copying
 * takes over every field along with the tag. The list deletes its variants itself before it lets
 * go of the pointers.
 */
#include "foundation/pvariant.h"

PVariant::PVariant(const PString& text) : m_Type(PVARIANT_TYPE_STRING), m_String(text) {}

PVariant::PVariant(const PChar* text) : m_Type(PVARIANT_TYPE_STRING), m_String(text) {}

PVariant::PVariant(bool value) : m_Type(PVARIANT_TYPE_BOOL), m_Bool(value ? 1 : 0) {}

PVariant::PVariant(int value) : m_Type(PVARIANT_TYPE_INT64), m_Int64(value) {}

PVariant::PVariant(unsigned value) : m_Type(PVARIANT_TYPE_UINT64), m_Uint64(value) {}

PVariant::PVariant(double value) : m_Type(PVARIANT_TYPE_DOUBLE), m_Double(value) {}

PVariant::PVariant(const PVariant& other)
{
    CopyFrom(other);
}

PVariant::~PVariant()
{
    Reset();
}

PVariant& PVariant::operator=(const PVariant& other)
{
    // Assigning a variant to itself must do nothing, as Reset would empty the source before
    // CopyFrom reads it.
    if (&other != this) {
        Reset();
        CopyFrom(other);
    }
    return *this;
}

void PVariant::CopyFrom(const PVariant& other)
{
    m_Type = other.m_Type;
    m_String = other.m_String;
    m_Bool = other.m_Bool;
    m_Double = other.m_Double;
    m_Int64 = other.m_Int64;
    m_Uint64 = other.m_Uint64;
    m_Bytes.Assign(other.m_Bytes);
}

void PVariant::Reset()
{
    m_Type = PVARIANT_TYPE_NONE;
    m_String.Clear();
    m_Bool = 0;
    m_Double = 0.0;
    m_Int64 = 0;
    m_Uint64 = 0;
    m_Bytes.Free();
}

void PVariant::SetString(const PString& text)
{
    if (&text == &m_String) {
        // Reset would empty the very text we are asked to keep.
        PString copy(text);
        SetString(copy);
        return;
    }
    Reset();
    m_Type = PVARIANT_TYPE_STRING;
    m_String = text;
}

void PVariant::SetString(const PChar* text)
{
    SetString(PString(text));
}

void PVariant::SetBool(bool value)
{
    Reset();
    m_Type = PVARIANT_TYPE_BOOL;
    m_Bool = value ? 1 : 0;
}

void PVariant::SetInt(int value)
{
    Reset();
    m_Type = PVARIANT_TYPE_INT64;
    m_Int64 = value;
}

void PVariant::SetUnsigned(unsigned value)
{
    Reset();
    m_Type = PVARIANT_TYPE_UINT64;
    m_Uint64 = value;
}

PVariantList::~PVariantList()
{
    RemoveAll();
}

uint32_t PVariantList::RemoveAt(uint32_t index)
{
    if (index >= GetCount())
        return GetCount();
    // The pointer is fetched first: once the base has removed the slot, index no longer names this
    // variant.
    PVariant* variant = GetVariant(index);
    uint32_t count = PArrayPointer::RemoveAt(index);
    delete variant;
    return count;
}

void PVariantList::RemoveAll()
{
    for (uint32_t i = 0; i < GetCount(); ++i)
        delete GetVariant(i);
    // The qualified name reaches the base version; a plain RemoveAll() would call this method
    // again without end.
    PArrayPointer::RemoveAll();
}

uint32_t PVariantList::AppendCopy(const PVariant& variant)
{
    return Add(new PVariant(variant));
}

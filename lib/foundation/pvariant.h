#pragma once
// The tagged value that run-loop tasks carry as arguments and replies, and
// the owning list they travel in. Exactly one value field is meaningful, the
// one the type names; there is no conversion between types.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pmemorybuffer.h"
#include "foundation/pstring.h"

enum PVariantType : int32_t {
    PVARIANT_TYPE_NONE = 0,
    PVARIANT_TYPE_STRING = 1,
    PVARIANT_TYPE_BOOL = 2,
    PVARIANT_TYPE_DOUBLE = 3,
    PVARIANT_TYPE_INT64 = 4,
    PVARIANT_TYPE_UINT64 = 5,
};

class PVariant {
public:
    PVariant() = default;
    PVariant(const PString& text);
    PVariant(const PChar* text);
    PVariant(bool value);
    PVariant(int value);       // sign-extended to 64 bits
    PVariant(unsigned value);  // zero-extended to 64 bits
    PVariant(double value);
    PVariant(const PVariant& other);
    virtual ~PVariant();
    PVariant& operator=(const PVariant& other);

    // Type 0, every field zero, the text emptied (its storage kept).
    void Reset();

    int32_t GetType() const { return m_Type; }
    // Each getter answers its field whatever the type: the zero value when
    // the type names another field.
    const PString& GetString() const { return m_String; }
    bool GetBool() const { return m_Bool != 0; }
    double GetDouble() const { return m_Double; }
    int64_t GetInt64() const { return m_Int64; }
    uint64_t GetUint64() const { return m_Uint64; }

    void SetString(const PString& text);
    void SetString(const PChar* text);
    void SetBool(bool value);
    void SetInt(int value);
    void SetUnsigned(unsigned value);

private:
    void CopyFrom(const PVariant& other);

    int32_t m_Type = PVARIANT_TYPE_NONE;
    PString m_String;
    uint8_t m_Bool = 0;
    double m_Double = 0.0;
    int64_t m_Int64 = 0;
    uint64_t m_Uint64 = 0;
    PMemoryBuffer m_Bytes;
};

// A PArrayPointer of heap PVariant objects that owns them: removing an
// element or destroying the list deletes the variants. Callers add with
// PArrayPointer::Add(new PVariant(...)); the list owns it from then on.
class PVariantList : public PArrayPointer {
public:
    PVariantList() = default;
    ~PVariantList();
    PVariantList(const PVariantList&) = delete;
    PVariantList& operator=(const PVariantList&) = delete;

    // Removes the element at index and deletes it; nothing past the end.
    uint32_t RemoveAt(uint32_t index);
    // Deletes every element, first to last, and frees the storage.
    void RemoveAll();
    // Appends a new heap copy; returns the new count.
    uint32_t AppendCopy(const PVariant& variant);
    // The variant at index (the caller keeps index below the count).
    PVariant* GetVariant(uint32_t index) const { return static_cast<PVariant*>(GetPtr(index)); }
};

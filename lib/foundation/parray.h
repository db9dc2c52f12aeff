#pragma once
// Growable arrays. All members share one storage rule: an insertion into a
// full array reallocates to count + 1 + step; a removal shrinks to
// count + step once at least 2 * step slots would stand free. The step is
// growBy while that is at least an eighth of the count, else that eighth:
// with the default step of 4 an array reallocates at counts 1, 6, 11, 16 ...
// up to 36, and from there each reallocation adds an eighth, so appending
// stays amortised constant time at any length.

#include <cstdint>

#include "foundation/pstring.h"

class wxString;

// Storage and the grow and shrink rules, shared by every array kind.
template <class T>
class PArrayStorage {
public:
    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t GetGrowBy() const { return m_GrowBy; }
    // The step is bounded so that the grow and shrink sums cannot wrap: a
    // step read from a damaged file would otherwise size the array to nothing.
    static constexpr uint32_t kMaxGrowBy = 1u << 24;
    void SetGrowBy(uint32_t n) { m_GrowBy = n < kMaxGrowBy ? n : kMaxGrowBy; }
    T* GetAt(uint32_t index) const { return m_Storage + index; }
    T& operator[](uint32_t index) const { return m_Storage[index]; }
    bool Find(const T& value, int* index) const;
    T* GetStorage() const { return m_Storage; }

protected:
    PArrayStorage() = default;
    PArrayStorage(const PArrayStorage& other) { CopyFrom(other); }
    ~PArrayStorage();
    PArrayStorage& operator=(const PArrayStorage&) = delete;

    // The spare slots a reallocation for count elements adds.
    uint32_t StepFor(uint32_t count) const;
    uint32_t InsertValue(const T& value, uint32_t index);
    uint32_t RemoveSlot(uint32_t index) { return RemoveSlots(index, 1); }
    // Removes count elements from index on at one go (fewer past the end),
    // then shrinks once by the rule above.
    uint32_t RemoveSlots(uint32_t index, uint32_t count);
    void FreeStorage();
    // Exact copy: capacity = count, growBy copied.
    void CopyFrom(const PArrayStorage& other);
    void AppendValues(const PArrayStorage& other);
    void SortWith(int (*compare)(const void*, const void*));
    void RemoveDuplicateValues();

    T* m_Storage = nullptr;
    uint32_t m_Capacity = 0;
    uint32_t m_Count = 0;
    uint32_t m_GrowBy = 4;
};

// Untyped pointers; owns nothing it points to.
class PArrayPointer : public PArrayStorage<void*> {
public:
    PArrayPointer() = default;
    ~PArrayPointer() = default;
    PArrayPointer(const PArrayPointer&) = delete;
    PArrayPointer& operator=(const PArrayPointer&) = delete;

    uint32_t Add(void* p) { return InsertValue(p, m_Count); }
    uint32_t InsertAt(void* p, uint32_t index) { return InsertValue(p, index); }
    uint32_t RemoveAt(uint32_t index) { return RemoveSlot(index); }
    void RemoveAll() { FreeStorage(); }
    void Sort(int (*compare)(const void*, const void*)) { SortWith(compare); }
    // The pointer stored at index (the caller keeps index below the count).
    void* GetPtr(uint32_t index) const { return m_Storage[index]; }
};

// Owned strings.
class PArrayString : public PArrayStorage<PString*> {
public:
    PArrayString() = default;
    PArrayString(const PArrayString& other);
    ~PArrayString();
    PArrayString& operator=(const PArrayString& other) { return Assign(other); }

    PArrayString& Assign(const PArrayString& other);
    PArrayString& Append(const PArrayString& other);
    uint32_t Add(const PString& text);
    uint32_t Add(const PChar* text);
    uint32_t Add(const wxString& text);               // foundation_wx
    uint32_t Add(const wxString& text, size_t offset);  // foundation_wx
    uint32_t InsertAt(const PString& text, uint32_t index);
    uint32_t InsertAt(const PChar* text, uint32_t index);
    uint32_t RemoveAt(uint32_t index);
    uint32_t RemoveLast();
    void RemoveAll();
    PString& GetAt(uint32_t index) const { return *m_Storage[index]; }
    PString& GetLast() const { return *m_Storage[m_Count - 1]; }
    PString& operator[](uint32_t index) const { return *m_Storage[index]; }
    bool Find(const PChar* text, int* index, bool caseSensitive) const;
    bool Find(const PString& text, int* index, bool caseSensitive) const { return Find(text.GetText(), index, caseSensitive); }
    void Sort(bool ascending, bool caseSensitive);
    void RemoveDuplicates(bool caseSensitive);
};

// Comparisons for PArrayString::Sort: each receives two element addresses
// (PString**).
int CompareStringsAscending(const void* a, const void* b);
int CompareStringsAscendingNoCase(const void* a, const void* b);
int CompareStringsDescending(const void* a, const void* b);
int CompareStringsDescendingNoCase(const void* a, const void* b);

// Value arrays: copies allocate exactly count elements; removing all frees
// the storage at once.
template <class T>
class PArrayValue : public PArrayStorage<T> {
    typedef PArrayStorage<T> Base;

public:
    PArrayValue() = default;
    PArrayValue(const PArrayValue& other) : Base(other) {}
    PArrayValue& operator=(const PArrayValue& other) { return Assign(other); }

    PArrayValue& Assign(const PArrayValue& other)
    {
        if (&other != this)
            this->CopyFrom(other);
        return *this;
    }
    PArrayValue& Append(const PArrayValue& other)
    {
        if (&other != this)
            this->AppendValues(other);
        return *this;
    }
    uint32_t Add(T value) { return this->InsertValue(value, this->m_Count); }
    uint32_t InsertAt(T value, uint32_t index) { return this->InsertValue(value, index); }
    uint32_t RemoveAt(uint32_t index) { return this->RemoveSlot(index); }
    uint32_t RemoveFirst() { return this->RemoveSlot(0); }
    // The first count elements at one go (all of them when there are
    // fewer): one move of the rest, however many.
    uint32_t RemoveFirst(uint32_t count) { return this->RemoveSlots(0, count); }
    void RemoveAll() { this->FreeStorage(); }
    void Sort(int (*compare)(const void*, const void*)) { this->SortWith(compare); }
    void RemoveDuplicates() { this->RemoveDuplicateValues(); }
    T GetValue(uint32_t index) const { return this->m_Storage[index]; }
    bool IsEqual(const PArrayValue& other) const;
};

typedef PArrayValue<uint8_t> PArrayUint8;
typedef PArrayValue<uint16_t> PArrayUint16;
typedef PArrayValue<uint32_t> PArrayUint32;
typedef PArrayValue<uint64_t> PArrayUint64;
typedef PArrayValue<double> PArrayFloat64;

extern template class PArrayStorage<void*>;
extern template class PArrayStorage<PString*>;
extern template class PArrayStorage<uint8_t>;
extern template class PArrayStorage<uint16_t>;
extern template class PArrayStorage<uint32_t>;
extern template class PArrayStorage<uint64_t>;
extern template class PArrayStorage<double>;
extern template class PArrayValue<uint8_t>;
extern template class PArrayValue<uint16_t>;
extern template class PArrayValue<uint32_t>;
extern template class PArrayValue<uint64_t>;
extern template class PArrayValue<double>;

/*
 * Holds array elements in one malloc block and moves them with memcpy and memmove, so an element
 * type must survive being copied as raw bytes, as numbers and pointers do. Insertions go through
 * InsertValue and removals of one slot or a range through RemoveSlots; both size a new block with
 * StepFor and return the new count, not an index. PArrayString adds ownership on top: its block
 * holds pointers, and each PString is created on insertion and deleted on removal or destruction.
 * An insertion or removal may replace the block, so an address into it must not be kept across
 * one.
 */
#include "foundation/parray.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The slots come back uninitialised. Zero slots give null without an error; a refused allocation
// throws, and callers allocate before changing any member, so their array then stays as it was.
template <class T>
T* AllocateSlots(uint32_t n)
{
    if (n == 0)
        return nullptr;
    void* p = std::malloc(static_cast<size_t>(n) * sizeof(T));
    if (!p)
        throw std::bad_alloc();
    return static_cast<T*>(p);
}

// A step of an eighth of the count once that exceeds growBy: a fixed step
// alone makes every append to a long array copy all of it again.
uint32_t ArrayStep(uint32_t count, uint32_t growBy)
{
    const uint32_t eighth = count / 8;
    return eighth > growBy ? eighth : growBy;
}

// count + step, kept within 32 bits.
uint32_t CapacityFor(uint32_t count, uint32_t step)
{
    // Summed in 64 bits because a large count plus its eighth can pass 32: 4,000,000,000 +
    // 500,000,000 gives UINT32_MAX here instead of wrapping to less than the count.
    const uint64_t capacity = uint64_t(count) + step;
    return capacity > UINT32_MAX ? UINT32_MAX : uint32_t(capacity);
}

}  // namespace

template <class T>
PArrayStorage<T>::~PArrayStorage()
{
    std::free(m_Storage);
}

// Reports the first match by linear search. The index may be null and is left untouched when
// nothing matches. For pointer elements this compares addresses, not what they point to.
template <class T>
bool PArrayStorage<T>::Find(const T& value, int* index) const
{
    for (uint32_t i = 0; i < m_Count; ++i) {
        if (m_Storage[i] == value) {
            if (index)
                *index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}


template <class T>
uint32_t PArrayStorage<T>::StepFor(uint32_t count) const
{
    return ArrayStep(count, m_GrowBy);
}

// An index past the end is cut to the count and so appends. Appending with growBy 4, the 41st
// element finds all 40 slots taken; 41 / 8 = 5 exceeds 4, so the new block gets 41 + 5 = 46 slots.
template <class T>
uint32_t PArrayStorage<T>::InsertValue(const T& value, uint32_t index)
{
    if (index > m_Count)
        index = m_Count;
    uint32_t newCount = m_Count + 1;
    if (m_Capacity < newCount) {
        uint32_t capacity = CapacityFor(newCount, StepFor(newCount));
        T* storage = AllocateSlots<T>(capacity);
        if (index)
            std::memcpy(storage, m_Storage, index * sizeof(T));
        storage[index] = value;
        if (m_Count > index)
            std::memcpy(storage + index + 1, m_Storage + index, (m_Count - index) * sizeof(T));
        std::free(m_Storage);
        m_Storage = storage;
        m_Capacity = capacity;
    } else {
        std::memmove(m_Storage + index + 1, m_Storage + index, (m_Count - index) * sizeof(T));
        m_Storage[index] = value;
    }
    m_Count = newCount;
    return m_Count;
}

// With growBy 4, capacity 10 and 6 elements, removing one leaves 5 free slots, fewer than 2 * 4,
// so the rest moves down in place. Removing four leaves 2 elements and 8 free slots, so a block of
// 2 + 4 = 6 replaces the old one.
template <class T>
uint32_t PArrayStorage<T>::RemoveSlots(uint32_t index, uint32_t count)
{
    if (index >= m_Count || count == 0)
        return m_Count;
    if (count > m_Count - index)
        count = m_Count - index;
    const uint32_t newCount = m_Count - count;
    const uint32_t step = StepFor(newCount);
    if (uint64_t(m_Capacity - newCount) < 2 * uint64_t(step)) {
        std::memmove(m_Storage + index, m_Storage + index + count, (newCount - index) * sizeof(T));
        // Vacated slots are reset so that no stale value or pointer stays behind the count.
        for (uint32_t i = newCount; i < m_Count; ++i)
            m_Storage[i] = T();
    } else {
        uint32_t capacity = CapacityFor(newCount, step);
        T* storage = AllocateSlots<T>(capacity);
        if (index)
            std::memcpy(storage, m_Storage, index * sizeof(T));
        if (newCount > index)
            std::memcpy(storage + index, m_Storage + index + count, (newCount - index) * sizeof(T));
        std::free(m_Storage);
        m_Storage = storage;
        m_Capacity = capacity;
    }
    m_Count = newCount;
    return m_Count;
}

template <class T>
void PArrayStorage<T>::FreeStorage()
{
    std::free(m_Storage);
    m_Storage = nullptr;
    m_Capacity = 0;
    m_Count = 0;
}

template <class T>
void PArrayStorage<T>::CopyFrom(const PArrayStorage& other)
{
    // Allocated before the old block is freed, so a failure leaves the array intact.
    T* storage = AllocateSlots<T>(other.m_Count);
    if (other.m_Count)
        std::memcpy(storage, other.m_Storage, other.m_Count * sizeof(T));
    std::free(m_Storage);
    m_Storage = storage;
    m_Capacity = other.m_Count;
    m_Count = other.m_Count;
    m_GrowBy = other.m_GrowBy;
}

// The other array must not be this one: its count would rise with each insertion and the loop
// would never catch up. PArrayValue::Append filters that case out.
template <class T>
void PArrayStorage<T>::AppendValues(const PArrayStorage& other)
{
    for (uint32_t i = 0; i < other.m_Count; ++i)
        InsertValue(other.m_Storage[i], m_Count);
}

template <class T>
void PArrayStorage<T>::SortWith(int (*compare)(const void*, const void*))
{
    if (m_Count > 1)
        std::qsort(m_Storage, m_Count, sizeof(T), compare);
}

template <class T>
void PArrayStorage<T>::RemoveDuplicateValues()
{
    // The test for a count above 0 keeps m_Count - 1 from wrapping on an empty array. The first of
    // equal values stays; after a removal j stands still because the next element has slid into
    // its place.
    for (uint32_t i = 0; m_Count > 0 && i < m_Count - 1; ++i) {
        uint32_t j = i + 1;
        while (j < m_Count) {
            if (m_Storage[j] == m_Storage[i])
                RemoveSlot(j);
            else
                ++j;
        }
    }
}

template <class T>
bool PArrayValue<T>::IsEqual(const PArrayValue& other) const
{
    if (this->m_Count != other.m_Count)
        return false;
    for (uint32_t i = 0; i < this->m_Count; ++i) {
        // "Neither less nor greater" rather than ==, so a NaN matches any value.
        if (this->m_Storage[i] < other.m_Storage[i] || this->m_Storage[i] > other.m_Storage[i])
            return false;
    }
    return true;
}

// The template members are defined only in this source file, so a new element type needs its
// instantiation here, after the definitions, and a matching extern line in the header.
template class PArrayStorage<void*>;
template class PArrayStorage<PString*>;
template class PArrayStorage<uint8_t>;
template class PArrayStorage<uint16_t>;
template class PArrayStorage<uint32_t>;
template class PArrayStorage<uint64_t>;
template class PArrayStorage<double>;
template class PArrayValue<uint8_t>;
template class PArrayValue<uint16_t>;
template class PArrayValue<uint32_t>;
template class PArrayValue<uint64_t>;
template class PArrayValue<double>;

// ---------------------------------------------------------------------------
// PArrayString

PArrayString::PArrayString(const PArrayString& other) : PArrayStorage()
{
    // The base starts empty instead of being copied: copied pointers would be deleted by both
    // arrays. growBy is not taken over and stays at its default.
    Append(other);
}

PArrayString::~PArrayString()
{
    for (uint32_t i = 0; i < m_Count; ++i)
        delete m_Storage[i];
}

PArrayString& PArrayString::Assign(const PArrayString& other)
{
    if (&other == this)
        return *this;
    RemoveAll();
    return Append(other);
}

PArrayString& PArrayString::Append(const PArrayString& other)
{
    if (&other == this)
        return *this;
    for (uint32_t i = 0; i < other.m_Count; ++i)
        Add(*other.m_Storage[i]);
    return *this;
}

uint32_t PArrayString::Add(const PString& text)
{
    return InsertAt(text, m_Count);
}

uint32_t PArrayString::Add(const PChar* text)
{
    return InsertAt(text, m_Count);
}

uint32_t PArrayString::InsertAt(const PString& text, uint32_t index)
{
    // Copied before the storage changes, so text may be an element of this same array. Until
    // InsertValue succeeds nothing else owns the copy, hence the delete on failure.
    PString* s = new PString(text);
    try {
        return InsertValue(s, index);
    } catch (...) {
        delete s;
        throw;
    }
}

uint32_t PArrayString::InsertAt(const PChar* text, uint32_t index)
{
    return InsertAt(PString(text), index);
}

uint32_t PArrayString::RemoveAt(uint32_t index)
{
    if (index >= m_Count)
        return m_Count;
    delete m_Storage[index];
    return RemoveSlot(index);
}

uint32_t PArrayString::RemoveLast()
{
    return m_Count ? RemoveAt(m_Count - 1) : 0;
}

void PArrayString::RemoveAll()
{
    // Same end state as removing the front element until empty: the strings
    // are deleted and the storage follows the shrink rule step by step.
    uint32_t capacity = m_Capacity;
    // Only the capacity is worked out per step; the block is replaced at most once, afterwards.
    // With growBy 4, capacity 10 and 6 strings, it drops to 6 when 2 remain and stays there, since
    // 6 free slots are fewer than 8.
    for (uint32_t count = m_Count; count > 0; --count) {
        delete m_Storage[count - 1];
        uint32_t newCount = count - 1;
        const uint32_t step = StepFor(newCount);
        if (uint64_t(capacity - newCount) >= 2 * uint64_t(step))
            capacity = CapacityFor(newCount, step);
    }
    // Set before the allocation that may throw, so a failure leaves a valid empty array without
    // pointers to deleted strings.
    m_Count = 0;
    if (capacity != m_Capacity) {
        std::free(m_Storage);
        m_Storage = capacity ? static_cast<PString**>(std::malloc(capacity * sizeof(PString*))) : nullptr;
        if (capacity && !m_Storage) {
            m_Capacity = 0;
            throw std::bad_alloc();
        }
        m_Capacity = capacity;
    }
    if (m_Storage)
        std::memset(m_Storage, 0, m_Capacity * sizeof(PString*));
}

bool PArrayString::Find(const PChar* text, int* index, bool caseSensitive) const
{
    for (uint32_t i = 0; i < m_Count; ++i) {
        bool equal = caseSensitive ? m_Storage[i]->Compare(text) == 0 : m_Storage[i]->CompareNoCase(text) == 0;
        if (equal) {
            if (index)
                *index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// Only the pointers change places; the strings stay where they are. qsort promises no order among
// strings that compare equal.
void PArrayString::Sort(bool ascending, bool caseSensitive)
{
    if (ascending)
        SortWith(caseSensitive ? CompareStringsAscending : CompareStringsAscendingNoCase);
    else
        SortWith(caseSensitive ? CompareStringsDescending : CompareStringsDescendingNoCase);
}

void PArrayString::RemoveDuplicates(bool caseSensitive)
{
    for (uint32_t i = 0; m_Count > 0 && i < m_Count - 1; ++i) {
        uint32_t j = i + 1;
        while (j < m_Count) {
            // Fetched anew on each pass, because RemoveAt deletes the string behind b and may
            // replace the block.
            const PString& a = *m_Storage[i];
            const PString& b = *m_Storage[j];
            bool equal = caseSensitive ? a.Compare(b) == 0 : a.CompareNoCase(b) == 0;
            if (equal)
                RemoveAt(j);
            else
                ++j;
        }
    }
}

int CompareStringsAscending(const void* a, const void* b)
{
    return (*static_cast<PString* const*>(a))->Compare(**static_cast<PString* const*>(b));
}

int CompareStringsAscendingNoCase(const void* a, const void* b)
{
    return (*static_cast<PString* const*>(a))->CompareNoCase(**static_cast<PString* const*>(b));
}

// Swapping the arguments reverses the order without negating the result, which would overflow for
// INT_MIN.
int CompareStringsDescending(const void* a, const void* b)
{
    return CompareStringsAscending(b, a);
}

int CompareStringsDescendingNoCase(const void* a, const void* b)
{
    return CompareStringsAscendingNoCase(b, a);
}

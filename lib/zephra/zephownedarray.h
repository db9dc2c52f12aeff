#pragma once
// A pointer array that owns its elements: copies are deep (a new element per
// element, in order), and removing an element deletes it. The dashboard's
// point, path-item and colour-stop lists are built on it.

#include <cstdint>

#include "foundation/parray.h"

template <class T>
class ZephOwnedArray : public PArrayPointer {
public:
    ZephOwnedArray() = default;
    ZephOwnedArray(const ZephOwnedArray& other) { AppendCopies(other); }
    ZephOwnedArray& operator=(const ZephOwnedArray& other)
    {
        if (this != &other) {
            RemoveAll();
            AppendCopies(other);
        }
        return *this;
    }
    ~ZephOwnedArray() { RemoveAll(); }

    // Appends a new element equal to item; the index it got.
    uint32_t AppendCopy(const T& item) { return Add(new T(item)); }
    // Removes the element at index and deletes it; an index past the end
    // changes nothing. The new count.
    uint32_t RemoveAt(uint32_t index)
    {
        if (index >= GetCount())
            return GetCount();
        T* item = GetItem(index);
        PArrayPointer::RemoveAt(index);
        delete item;
        return GetCount();
    }
    // Deletes every element and frees the storage.
    void RemoveAll()
    {
        for (uint32_t i = 0; i < GetCount(); i++)
            delete GetItem(i);
        PArrayPointer::RemoveAll();
    }
    // The element at index (the caller keeps index below the count).
    T* GetItem(uint32_t index) const { return static_cast<T*>(GetPtr(index)); }

private:
    void AppendCopies(const ZephOwnedArray& other)
    {
        for (uint32_t i = 0; i < other.GetCount(); i++)
            AppendCopy(*other.GetItem(i));
    }
};

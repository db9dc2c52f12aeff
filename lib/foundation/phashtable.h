#pragma once
// String-keyed table of untyped value pointers. Buckets are counted in primes
// and the table rehashes to the next prime once the load reaches 0.85; a
// second list keeps the keys in insertion order. Keys compare case-sensitively
// and may repeat (lookups find the first inserted). Values are never owned.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

// An element's key is the table's copy in its key list (one copy per key,
// not two); the key list entry lives exactly as long as the element.
class PHashTableElement {
public:
    PHashTableElement(uint32_t hash, const PString* key, void* value) : m_Hash(hash), m_Key(key), m_Value(value) {}
    virtual ~PHashTableElement() = default;

    uint32_t m_Hash;
    const PString* m_Key;
    void* m_Value;
};

class PHashTableBucket {
public:
    virtual ~PHashTableBucket();

    PArrayPointer m_Elements;  // owned PHashTableElement*, insertion order
};

class PHashTable {
public:
    PHashTable();
    virtual ~PHashTable();
    PHashTable(const PHashTable&) = delete;
    PHashTable& operator=(const PHashTable&) = delete;

    void Insert(const PString& key, void* value);
    bool Remove(const PString& key);
    void RemoveAll();
    void* Find(const PString& key) const;
    bool Lookup(const PString& key, void** value) const;
    bool FindAll(const PString& key, PArrayPointer& out) const;
    uint32_t GetCount() const { return m_Count; }
    const PString& GetKeyAt(uint32_t i) const { return m_Keys.GetAt(i); }
    void* GetValueAt(uint32_t i) const;
    void* GetFirst(uint32_t* bucket, uint32_t* position) const;
    void* GetNext(uint32_t* bucket, uint32_t* position) const;
    bool GetFirstEntry(uint32_t* bucket, uint32_t* position, void** value, PString* key) const;
    bool GetNextEntry(uint32_t* bucket, uint32_t* position, void** value, PString* key) const;

    uint32_t GetBucketCount() const { return m_BucketCount; }
    void SetAutoGrow(bool on) { m_AutoGrow = on; }
    void Rehash(uint32_t bucketCount);

    static uint32_t HashKey(const PString& key);
    uint32_t BucketIndex(uint32_t hash) const { return hash % m_BucketCount; }

private:
    void GrowIfNeeded();
    PHashTableElement* FindElement(const PString& key, uint32_t* bucket, uint32_t* position) const;
    // The element at or after (bucket, position) in bucket order; advances the
    // cursor past it.
    PHashTableElement* NextElement(uint32_t* bucket, uint32_t* position) const;

    uint32_t m_Count = 0;
    PHashTableBucket* m_Buckets = nullptr;
    uint32_t m_BucketCount = 0;
    bool m_AutoGrow = true;
    PArrayString m_Keys;
};

// The next bucket count after n from the table of primes; 0 past the last.
uint32_t PHashTableNextPrime(uint32_t n);
// Bob Jenkins' one-at-a-time hash.
uint32_t HashOneAtATime(const uint8_t* bytes, uint32_t length);

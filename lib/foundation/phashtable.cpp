/*
 * Maps string keys to untyped pointers through buckets of elements. Insert appends a copy of the
 * key to m_Keys and puts an element pointing at that copy into the bucket its hash selects; Find,
 * Lookup and Remove scan that one bucket through FindElement. Buckets own the elements, but the
 * key text belongs to m_Keys, so the two must change together and a key must keep its address
 * while others come and go. Walks follow bucket order and need the table unchanged between steps.
 */
#include "foundation/phashtable.h"

namespace {

const uint32_t kPrimes[] = {
    7u,         13u,        29u,        53u,        97u,         193u,        389u,        769u,
    1543u,      3079u,      6151u,      12289u,     24593u,      49157u,      98317u,      196613u,
    393241u,    786433u,    1572869u,   3145739u,   6291469u,    12582917u,   25165843u,   50331653u,
    100663319u, 201326611u, 402653189u, 805306457u, 1610612741u, 3221225473u, 4294967291u,
};

inline uint32_t OneAtATimeStep(uint32_t h, uint8_t b)
{
    h += b;
    h += h << 10;
    h ^= h >> 6;
    return h;
}

inline uint32_t OneAtATimeFinish(uint32_t h)
{
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

}  // namespace

// Returns the first listed prime strictly above n, so 0 gives 7 and 7 gives 13. This relies on
// kPrimes being in ascending order.
uint32_t PHashTableNextPrime(uint32_t n)
{
    for (uint32_t p : kPrimes)
        if (p > n)
            return p;
    return 0;
}

uint32_t HashOneAtATime(const uint8_t* bytes, uint32_t length)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < length; ++i)
        h = OneAtATimeStep(h, bytes[i]);
    return OneAtATimeFinish(h);
}

// Deletes the elements too, so a bucket whose elements have moved elsewhere must be emptied before
// it is destroyed, as Rehash does.
PHashTableBucket::~PHashTableBucket()
{
    for (uint32_t i = 0; i < m_Elements.GetCount(); ++i)
        delete static_cast<PHashTableElement*>(m_Elements.GetPtr(i));
}

PHashTable::PHashTable()
{
    m_BucketCount = PHashTableNextPrime(0);
    m_Buckets = new PHashTableBucket[m_BucketCount];
}

PHashTable::~PHashTable()
{
    delete[] m_Buckets;
}

// The result equals HashOneAtATime over the same bytes: u'A' feeds 0x41 and then 0x00.
uint32_t PHashTable::HashKey(const PString& key)
{
    // The UTF-16 units as little-endian byte pairs, whatever the machine.
    uint32_t h = 0;
    const PChar* p = key.GetText();
    for (int i = 0; i < key.GetLength(); ++i) {
        h = OneAtATimeStep(h, static_cast<uint8_t>(p[i] & 0xFF));
        h = OneAtATimeStep(h, static_cast<uint8_t>(p[i] >> 8));
    }
    return OneAtATimeFinish(h);
}

void PHashTable::GrowIfNeeded()
{
    if (!m_AutoGrow)
        return;
    // m_Count does not yet include the element about to be added. With 7 buckets, 5 elements give
    // 0.71 and 6 give 0.857, so the seventh insert moves to 13 buckets. Past the last prime the
    // size stays.
    if (static_cast<double>(m_Count) / static_cast<double>(m_BucketCount) >= 0.85) {
        uint32_t next = PHashTableNextPrime(m_BucketCount);
        if (next)
            Rehash(next);
    }
}

void PHashTable::Rehash(uint32_t bucketCount)
{
    if (bucketCount == 0)
        return;
    // Elements move bucket by bucket, front to back, keeping their stored
    // hash; the key list keeps the insertion order, so it is left as it is.
    PHashTableBucket* old = m_Buckets;
    uint32_t oldCount = m_BucketCount;
    m_Buckets = new PHashTableBucket[bucketCount];
    m_BucketCount = bucketCount;
    for (uint32_t b = 0; b < oldCount; ++b) {
        PArrayPointer& elements = old[b].m_Elements;
        for (uint32_t i = 0; i < elements.GetCount(); ++i) {
            PHashTableElement* e = static_cast<PHashTableElement*>(elements.GetPtr(i));
            // BucketIndex already uses the new m_BucketCount here. Equal keys share a hash and so
            // a bucket, and the front-to-back move keeps the first inserted one ahead.
            m_Buckets[BucketIndex(e->m_Hash)].m_Elements.Add(e);
        }
        elements.RemoveAll();  // moved, not deleted
    }
    delete[] old;
}

void PHashTable::Insert(const PString& key, void* value)
{
    GrowIfNeeded();
    uint32_t hash = HashKey(key);
    // A large table would otherwise copy its whole key list every 4 inserts.
    uint32_t step = m_Keys.GetCount() / 2;
    m_Keys.SetGrowBy(step > 4 ? step : 4);
    m_Keys.Add(key);
    // The element must point at the list's copy and not at the key argument, which may be gone
    // after the call.
    PHashTableElement* element = new PHashTableElement(hash, &m_Keys.GetLast(), value);
    m_Buckets[BucketIndex(hash)].m_Elements.Add(element);
    ++m_Count;
}

PHashTableElement* PHashTable::FindElement(const PString& key, uint32_t* bucket, uint32_t* position) const
{
    uint32_t hash = HashKey(key);
    uint32_t b = BucketIndex(hash);
    const PArrayPointer& elements = m_Buckets[b].m_Elements;
    for (uint32_t i = 0; i < elements.GetCount(); ++i) {
        PHashTableElement* e = static_cast<PHashTableElement*>(elements.GetPtr(i));
        if (e->m_Hash == hash && e->m_Key->IsEqual(key)) {
            if (bucket)
                *bucket = b;
            if (position)
                *position = i;
            return e;
        }
    }
    return nullptr;
}

bool PHashTable::Remove(const PString& key)
{
    uint32_t b, i;
    PHashTableElement* e = FindElement(key, &b, &i);
    if (!e)
        return false;
    m_Buckets[b].m_Elements.RemoveAt(i);
    // The first element with a key is also the first of its equal keys in
    // insertion order, so its own key list entry is the first equal key.
    for (uint32_t k = 0; k < m_Keys.GetCount(); ++k) {
        if (&m_Keys.GetAt(k) == e->m_Key) {
            m_Keys.RemoveAt(k);
            break;
        }
    }
    delete e;
    --m_Count;
    return true;
}

void PHashTable::RemoveAll()
{
    delete[] m_Buckets;
    m_Buckets = nullptr;
    m_Keys.RemoveAll();
    m_Count = 0;
    // The bucket count stays as grown, so refilling the table to its former size needs no rehash.
    m_Buckets = new PHashTableBucket[m_BucketCount];
}

// A null result can mean a missing key or a stored null; Lookup tells the two apart.
void* PHashTable::Find(const PString& key) const
{
    PHashTableElement* e = FindElement(key, nullptr, nullptr);
    return e ? e->m_Value : nullptr;
}

bool PHashTable::Lookup(const PString& key, void** value) const
{
    PHashTableElement* e = FindElement(key, nullptr, nullptr);
    if (e && value)
        *value = e->m_Value;
    return e != nullptr;
}

bool PHashTable::FindAll(const PString& key, PArrayPointer& out) const
{
    out.RemoveAll();
    uint32_t hash = HashKey(key);
    const PArrayPointer& elements = m_Buckets[BucketIndex(hash)].m_Elements;
    for (uint32_t i = 0; i < elements.GetCount(); ++i) {
        PHashTableElement* e = static_cast<PHashTableElement*>(elements.GetPtr(i));
        if (e->m_Hash == hash && e->m_Key->IsEqual(key))
            out.Add(e->m_Value);
    }
    return out.GetCount() > 0;
}

PHashTableElement* PHashTable::NextElement(uint32_t* bucket, uint32_t* position) const
{
    while (*bucket < m_BucketCount) {
        const PArrayPointer& elements = m_Buckets[*bucket].m_Elements;
        // The position moves past the returned element. At the end of a bucket the cursor goes to
        // the start of the next, which also skips empty buckets; once it reaches m_BucketCount,
        // further calls keep returning null.
        if (*position < elements.GetCount())
            return static_cast<PHashTableElement*>(elements.GetPtr((*position)++));
        ++*bucket;
        *position = 0;
    }
    return nullptr;
}

void* PHashTable::GetValueAt(uint32_t i) const
{
    if (i >= m_Count)
        return nullptr;
    // i is counted down by the size of each bucket passed: with buckets of 2, 0 and 3 elements,
    // index 3 becomes 1 and picks the second element of the third bucket. This is bucket order,
    // while GetKeyAt counts in insertion order.
    for (uint32_t b = 0; b < m_BucketCount; ++b) {
        const PArrayPointer& elements = m_Buckets[b].m_Elements;
        if (i < elements.GetCount())
            return static_cast<PHashTableElement*>(elements.GetPtr(i))->m_Value;
        i -= elements.GetCount();
    }
    return nullptr;
}

void* PHashTable::GetFirst(uint32_t* bucket, uint32_t* position) const
{
    *bucket = 0;
    *position = 0;
    return GetNext(bucket, position);
}

void* PHashTable::GetNext(uint32_t* bucket, uint32_t* position) const
{
    PHashTableElement* e = NextElement(bucket, position);
    return e ? e->m_Value : nullptr;
}

bool PHashTable::GetFirstEntry(uint32_t* bucket, uint32_t* position, void** value, PString* key) const
{
    *bucket = 0;
    *position = 0;
    return GetNextEntry(bucket, position, value, key);
}

bool PHashTable::GetNextEntry(uint32_t* bucket, uint32_t* position, void** value, PString* key) const
{
    if (key)
        key->Clear();
    PHashTableElement* e = NextElement(bucket, position);
    if (!e)
        return false;
    if (value)
        *value = e->m_Value;
    if (key)
        key->Assign(*e->m_Key);
    return true;
}

#pragma once
// A byte block that either owns its bytes or refers to someone else's
// (external). Variants, XML blobs, data logs and images pass raw bytes in it.

#include <cstdint>

class PMemoryBuffer {
public:
    PMemoryBuffer() = default;
    PMemoryBuffer(const PMemoryBuffer& other) { Assign(other); }
    virtual ~PMemoryBuffer();
    PMemoryBuffer& operator=(const PMemoryBuffer& other)
    {
        Assign(other);
        return *this;
    }

    // Frees, then allocates n owned bytes (content undefined). Returns the
    // data, or null with the buffer left empty when the heap is exhausted.
    uint8_t* Allocate(uint32_t n);
    // Frees, then refers to the caller's bytes without owning them. The
    // buffer never writes through an external pointer itself.
    void Attach(const void* data, uint32_t n);
    // External sources are shared, owned ones duplicated. Nothing on self.
    // When the duplicate cannot be allocated the buffer ends up empty.
    void Assign(const PMemoryBuffer& other);
    // Releases owned bytes (never external ones) and empties the buffer.
    void Free();

    uint8_t* GetData() const { return m_Data; }
    uint32_t GetSize() const { return m_Size; }
    bool IsExternal() const { return m_External; }

private:
    bool m_External = false;
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
};

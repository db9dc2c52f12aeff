/*
 * Routes every change of content through Free, which reads m_External to decide whether the old
 * bytes are released; the new pointer, size and flag may therefore be set only afterwards.
 */
#include "foundation/pmemorybuffer.h"

#include <cstdlib>
#include <cstring>

PMemoryBuffer::~PMemoryBuffer()
{
    Free();
}

uint8_t* PMemoryBuffer::Allocate(uint32_t n)
{
    Free();
    // One byte for an empty request, so that a null result always means failure.
    uint8_t* data = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (!data)
        return nullptr;
    // Free has already cleared m_External, so the new block counts as owned.
    m_Data = data;
    m_Size = n;
    return data;
}

void PMemoryBuffer::Attach(const void* data, uint32_t n)
{
    Free();
    m_Data = static_cast<uint8_t*>(const_cast<void*>(data));
    m_Size = n;
    m_External = true;
}

void PMemoryBuffer::Assign(const PMemoryBuffer& other)
{
    if (&other == this)
        return;
    Free();
    if (other.m_External) {
        m_Data = other.m_Data;
        m_Size = other.m_Size;
        m_External = true;
    } else if (other.m_Data) {
        // A failed Allocate leaves null and size 0, so there is nothing to copy into.
        if (Allocate(other.m_Size))
            std::memcpy(m_Data, other.m_Data, other.m_Size);
    }
}

void PMemoryBuffer::Free()
{
    if (!m_External)
        std::free(m_Data);
    m_External = false;
    m_Data = nullptr;
    m_Size = 0;
}

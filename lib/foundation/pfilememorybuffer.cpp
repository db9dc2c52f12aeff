/*
 * Keeps file contents in memory behind the PFile calls, with one State block that exists exactly
 * while the file is open. Writes and size changes go through Grow, which is the one place that
 * allocates, and reads copy out from the current position. Two flags change the behaviour:
 * external bytes refuse writing and growth, and a queue ignores the position, appending at the end
 * and taking from the front. One of the open calls must succeed before the data calls do anything
 * but report a closed file.
 */
#include "foundation/pfilememorybuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

PFileMemoryBuffer::~PFileMemoryBuffer()
{
    Close();
}

uint32_t PFileMemoryBuffer::Open(const PString&, uint32_t access, uint32_t disposition)
{
    if (m_State)
        return PFILE_ERR_ALREADY_OPEN;
    const uint32_t readWrite = PFILE_ACCESS_READ | PFILE_ACCESS_WRITE;
    if ((access & readWrite) != readWrite || (access & PFILE_ACCESS_TEXT))
        return PFILE_ERR_ACCESS;
    if (disposition == 0 || disposition == PFILE_OPEN_EXISTING)
        return PFILE_ERR_DISPOSITION;
    // No data block exists yet; the first Grow with a size above 0 makes it.
    m_State = new (std::nothrow) State{nullptr, 0, 0, 0};
    if (!m_State)
        return PFILE_ERR_NO_MEMORY;
    m_External = false;
    return PFILE_OK;
}

uint32_t PFileMemoryBuffer::OpenExternal(const void* bytes, uint32_t length)
{
    if (m_State)
        return PFILE_ERR_ALREADY_OPEN;
    if (!bytes || length == 0)
        return PFILE_ERR_BAD_BUFFER;
    // The bytes are only ever read in this mode: Write, Grow and Close refuse
    // to touch them.
    m_State = new (std::nothrow) State{static_cast<uint8_t*>(const_cast<void*>(bytes)), length, 0, length};
    if (!m_State)
        return PFILE_ERR_NO_MEMORY;
    m_External = true;
    return PFILE_OK;
}

uint32_t PFileMemoryBuffer::OpenFifo()
{
    // A queue is an ordinary buffer with one more flag, set only after Open has succeeded so that
    // a refused call leaves an open file's mode alone.
    uint32_t result = Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_NEW);
    if (result == PFILE_OK)
        m_Fifo = true;
    return result;
}

uint32_t PFileMemoryBuffer::Close()
{
    if (!m_State)
        return PFILE_ERR_NOT_OPEN;
    // External bytes belong to the caller; only the State around them is released.
    if (!m_External)
        free(m_State->data);
    delete m_State;
    m_State = nullptr;
    m_External = false;
    m_Fifo = false;
    return PFILE_OK;
}

// Makes room for the required number of bytes without changing size or position. The caller must
// have checked that the file is open, as m_State is used unchecked.
uint32_t PFileMemoryBuffer::Grow(int64_t required)
{
    if (required <= m_State->capacity)
        return PFILE_OK;
    if (m_External)
        return PFILE_ERR_ACCESS;
    // Rounds up to whole steps: 1 byte gives 65536, and 65537 gives 131072. Small appends
    // therefore seldom reallocate.
    int64_t capacity = (required + kGrowStep - 1) / kGrowStep * kGrowStep;
    // realloc keeps the old block intact when it fails, so a failed growth
    // changes nothing.
    void* data = realloc(m_State->data, static_cast<size_t>(capacity));
    if (!data)
        return PFILE_ERR_NO_MEMORY;
    m_State->data = static_cast<uint8_t*>(data);
    m_State->capacity = capacity;
    return PFILE_OK;
}

uint32_t PFileMemoryBuffer::Write(const void* data, uint32_t count, uint32_t* written)
{
    if (written)
        *written = 0;
    if (!m_State)
        return PFILE_ERR_NOT_OPEN;
    if (m_External)
        return PFILE_ERR_ACCESS;
    State& s = *m_State;
    // In a queue a read sets the position to 0, so it is put back at the end before appending.
    if (m_Fifo)
        s.position = s.size;
    // The sum is made in 64 bits, so a large count cannot wrap it.
    int64_t end = s.position + count;
    uint32_t result = Grow(end > s.size ? end : s.size);
    if (result != PFILE_OK)
        return result;
    // With a count of 0 the block or the caller's pointer may be null, which memcpy must not be
    // given.
    if (count)
        memcpy(s.data + s.position, data, count);
    s.position = end;
    if (end > s.size)
        s.size = end;
    if (written)
        *written = count;
    return PFILE_OK;
}

uint32_t PFileMemoryBuffer::Read(void* buffer, uint32_t count, uint32_t* got)
{
    if (got)
        *got = 0;
    if (!m_State)
        return PFILE_ERR_NOT_OPEN;
    State& s = *m_State;
    if (m_Fifo)
        s.position = 0;
    int64_t n = count;
    // Cuts the read to what is left: size 10, position 8 and count 5 give 2 bytes, and the next
    // read reports the end.
    if (s.position + n >= s.size) {
        // A shrinking SetSize may have left the position past the end.
        n = s.size > s.position ? s.size - s.position : 0;
        if (n == 0)
            return PFILE_ERR_EOF;
    }
    if (n)
        memcpy(buffer, s.data + s.position, static_cast<size_t>(n));
    s.position += n;
    if (m_Fifo) {
        // The unread rest moves to the front, so the regions may overlap and memmove is needed.
        // Taking 4 of 10 bytes moves 6 and leaves size 6; the cost grows with what stays queued.
        memmove(s.data, s.data + n, static_cast<size_t>(s.size - n));
        s.size -= n;
        s.position = 0;
    }
    if (got)
        *got = static_cast<uint32_t>(n);
    return PFILE_OK;
}

uint32_t PFileMemoryBuffer::Seek(int64_t offset, int origin)
{
    if (!m_State)
        return PFILE_ERR_NOT_OPEN;
    if (m_Fifo)
        return PFILE_ERR_NOT_SUPPORTED;
    State& s = *m_State;
    int64_t target = s.position;
    if (origin == PFILE_SEEK_SET)
        target = offset;
    else if (origin == PFILE_SEEK_CUR)
        target = s.position + offset;
    else if (origin == PFILE_SEEK_END)
        target = s.size + offset;
    // A target outside 0 to size still moves the position, to the nearer end, and reports an
    // error.
    if (target < 0) {
        s.position = 0;
        return PFILE_ERR_SEEK;
    }
    if (target > s.size) {
        s.position = s.size;
        return PFILE_ERR_SEEK;
    }
    s.position = target;
    return PFILE_OK;
}

uint32_t PFileMemoryBuffer::Tell(int64_t* position)
{
    if (!m_State)
        return PFILE_ERR_NOT_OPEN;
    if (m_Fifo)
        return PFILE_ERR_NOT_SUPPORTED;
    *position = m_State->position;
    return PFILE_OK;
}

uint32_t PFileMemoryBuffer::GetSize(int64_t* size)
{
    return GetDataSize(size);
}

uint32_t PFileMemoryBuffer::GetDataSize(int64_t* size)
{
    if (!m_State)
        return PFILE_ERR_NOT_OPEN;
    *size = m_State->size;
    return PFILE_OK;
}

uint32_t PFileMemoryBuffer::SetSize(int64_t size)
{
    if (!m_State)
        return PFILE_ERR_NOT_OPEN;
    if (m_Fifo)
        return PFILE_ERR_NOT_SUPPORTED;
    if (size > 0x7FFFFFFF)
        return PFILE_ERR_SIZE_TOO_LARGE;
    if (size < 0)
        return PFILE_ERR_NEGATIVE_SIZE;
    // Shrinking keeps the allocation and the position. External bytes can be cut and extended
    // again within the wrapped length, since Grow refuses only beyond it.
    uint32_t result = Grow(size);
    if (result != PFILE_OK)
        return result;
    m_State->size = size;
    return PFILE_OK;
}

bool PFileMemoryBuffer::IsEof()
{
    if (!m_State)
        return true;
    // After a queue write the position equals the size although bytes are waiting, so only the
    // size can answer.
    if (m_Fifo)
        return m_State->size == 0;
    return m_State->position >= m_State->size;
}

uint32_t PFileMemoryBuffer::Flush()
{
    return m_State ? PFILE_OK : PFILE_ERR_NOT_OPEN;
}

uint8_t* PFileMemoryBuffer::GetData() const
{
    // The pointer holds only until the next growth or Close, as realloc may move the block.
    return m_State ? m_State->data : nullptr;
}

int64_t PFileMemoryBuffer::GetCapacity() const
{
    return m_State ? m_State->capacity : 0;
}

void PFileMemoryBuffer::Empty()
{
    if (!m_State)
        return;
    m_State->size = 0;
    m_State->position = 0;
}

#pragma once
// A PFile kept whole in one heap block. Three modes, fixed from open to close:
// - normal: read-write, grows in 64 KB steps (PFile::Open, access 3);
// - external: read-only over bytes the caller owns, never copied, grown or
//   freed (OpenExternal);
// - FIFO: a byte queue; writes append, reads take from the front and the
//   unread rest moves down (OpenFifo). Seek and Tell answer 3 in this mode.

#include <cstdint>

#include "foundation/pfile.h"

class PFileMemoryBuffer : public PFile {
public:
    enum : int64_t { kGrowStep = 65536 };

    PFileMemoryBuffer() = default;
    ~PFileMemoryBuffer() override;
    PFileMemoryBuffer(const PFileMemoryBuffer&) = delete;
    PFileMemoryBuffer& operator=(const PFileMemoryBuffer&) = delete;

    int GetType() override { return PFILE_TYPE_MEMORY_BUFFER; }
    // The path is ignored. Access must hold read and write and not text (12);
    // disposition 0 or 4 gives 13.
    uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) override;
    uint32_t Close() override;
    uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override;
    uint32_t Seek(int64_t offset, int origin) override;
    uint32_t Tell(int64_t* position) override;
    uint32_t GetSize(int64_t* size) override;
    uint32_t SetSize(int64_t size) override;
    bool IsEof() override;
    bool IsOpen() override { return m_State != nullptr; }
    uint32_t Flush() override;
    // The count of valid bytes; 10 when not open.
    virtual uint32_t GetDataSize(int64_t* size);

    // Read-only over caller-owned bytes: 11 when open, 17 for null or 0 bytes.
    uint32_t OpenExternal(const void* bytes, uint32_t length);
    // An empty read-write byte queue.
    uint32_t OpenFifo();
    // The first valid byte; null when closed or before the first growth.
    uint8_t* GetData() const;
    uint8_t* GetBytes() const { return GetData(); }
    // Allocated bytes (0 when closed); for external bytes the wrapped length.
    int64_t GetCapacity() const;
    // Size and position become 0; the allocation is kept.
    void Empty();

private:
    struct State {
        uint8_t* data;
        int64_t capacity;
        int64_t position;
        int64_t size;
    };

    uint32_t Grow(int64_t required);

    State* m_State = nullptr;
    bool m_External = false;
    bool m_Fifo = false;
};

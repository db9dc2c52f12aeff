#pragma once
// The body of an HTTP response as a read-only PFile. The client appends body
// bytes as they arrive; a read that finds nothing buffered advances the
// client by one step and answers 0 bytes, so a reader simply keeps reading
// until the end of file (18) or an error. The owner of the request owns the
// file; the client that made it must outlive it.

#include <cstdint>

#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"

class PHttpClient;

enum : uint32_t {
    // The transfer behind the file failed or belongs to another request.
    PHTTPFILE_ERR_TRANSFER = 100,
};

class PHttpFile : public PFile {
public:
    explicit PHttpFile(PHttpClient* client);
    ~PHttpFile() override;
    PHttpFile(const PHttpFile&) = delete;
    PHttpFile& operator=(const PHttpFile&) = delete;

    int GetType() override { return PFILE_TYPE_HTTP; }
    uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
    uint32_t GetSize(int64_t* size) override;
    bool IsEof() override;
    bool IsOpen() override { return !IsEof(); }

    // A response body cannot be opened, written, positioned or resized.
    uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) override;
    uint32_t Close() override;
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override;
    uint32_t Seek(int64_t offset, int origin) override;
    uint32_t Tell(int64_t* position) override;
    uint32_t SetSize(int64_t size) override;
    uint32_t Flush() override;

    // Body bytes received and not yet read.
    int64_t GetBufferedSize();

private:
    friend class PHttpClient;

    // Appends received body bytes; false when the buffer cannot take them.
    bool Append(const void* data, uint32_t count);
    bool IsCurrent() const;

    PFileMemoryBuffer m_Buffer;
    PHttpClient* m_Client;
};

/*
 * Passes a response body from the client, which appends to a FIFO buffer, to a reader that drains
 * it. Read serves buffered bytes first, and only an empty buffer makes it consult or step the
 * client. The client's pointer to its present response decides whether this file may step, measure
 * or reset it.
 */
#include "comm/phttpfile.h"

#include "comm/phttpclient.h"

PHttpFile::PHttpFile(PHttpClient* client) : m_Client(client)
{
    m_Buffer.OpenFifo();
}

PHttpFile::~PHttpFile()
{
    // Nobody will read the rest: the transfer is dropped, its status kept.
    if (IsCurrent())
        m_Client->Reset(true);
}

bool PHttpFile::IsCurrent() const
{
    return m_Client && m_Client->m_Response == this;
}

int64_t PHttpFile::GetBufferedSize()
{
    int64_t size = 0;
    return m_Buffer.GetDataSize(&size) == PFILE_OK ? size : 0;
}

bool PHttpFile::Append(const void* data, uint32_t count)
{
    uint32_t written = 0;
    // A short write counts as failure, since a gap would corrupt the body.
    return m_Buffer.Write(data, count, &written) == PFILE_OK && written == count;
}

uint32_t PHttpFile::Read(void* buffer, uint32_t count, uint32_t* got)
{
    if (got)
        *got = 0;
    if (GetBufferedSize() > 0)
        return m_Buffer.Read(buffer, count, got);
    if (!m_Client)
        return PHTTPFILE_ERR_TRANSFER;
    if (m_Client->IsBusy() && IsCurrent()) {
        // The step's result is dropped; a failure shows in GetResult on a later Read.
        m_Client->Step();
        return PFILE_OK;
    }
    // A client still busy here is serving another file.
    if (m_Client->IsBusy() || m_Client->GetResult() != PHTTP_OK)
        return PHTTPFILE_ERR_TRANSFER;
    return PFILE_ERR_EOF;
}

uint32_t PHttpFile::GetSize(int64_t* size)
{
    if (!IsCurrent())
        return PHTTPFILE_ERR_TRANSFER;
    // Before the first body byte, even a known length is withheld.
    if (!m_Client->HasReceivedBody())
        return PFILE_ERR_NOT_OPEN;
    if (m_Client->GetContentLength() < 0)
        return PFILE_ERR_NOT_SUPPORTED;
    *size = m_Client->GetContentLength();
    return PFILE_OK;
}

bool PHttpFile::IsEof()
{
    // Also true after a failed transfer; Read tells the two apart.
    return GetBufferedSize() == 0 && (!m_Client || !m_Client->IsBusy() || !IsCurrent());
}

uint32_t PHttpFile::Open(const PString&, uint32_t, uint32_t)
{
    return PFILE_ERR_NOT_SUPPORTED;
}

uint32_t PHttpFile::Close()
{
    return PFILE_ERR_NOT_SUPPORTED;
}

uint32_t PHttpFile::Write(const void*, uint32_t, uint32_t* written)
{
    if (written)
        *written = 0;
    return PFILE_ERR_NOT_SUPPORTED;
}

uint32_t PHttpFile::Seek(int64_t, int)
{
    return PFILE_ERR_NOT_SUPPORTED;
}

uint32_t PHttpFile::Tell(int64_t*)
{
    return PFILE_ERR_NOT_SUPPORTED;
}

uint32_t PHttpFile::SetSize(int64_t)
{
    return PFILE_ERR_NOT_SUPPORTED;
}

uint32_t PHttpFile::Flush()
{
    return PFILE_ERR_NOT_SUPPORTED;
}

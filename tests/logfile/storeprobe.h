#pragma once
// A file frame store whose temporary file and index the tests can reach:
// to read the bytes it wrote and to damage them.

#include <string>

#include "foundation/pfiletemporary.h"
#include "logfile/logfilebackingstore.h"
#include "logfile/logfilebase.h"

namespace logtest {

class StoreProbe : public LogFileBackingStoreFile {
public:
    std::string FileBytes()
    {
        int64_t size = 0;
        std::string bytes;
        if (!m_File || m_File->GetSize(&size) != 0 || m_File->Seek(0, PFILE_SEEK_SET) != 0)
            return bytes;
        bytes.resize(size_t(size));
        uint32_t got = 0;
        if (size)
            m_File->Read(bytes.data(), uint32_t(size), &got);
        bytes.resize(got);
        return bytes;
    }
    void Overwrite(uint64_t offset, const std::string& bytes)
    {
        uint32_t written = 0;
        m_File->Seek(int64_t(offset), PFILE_SEEK_SET);
        m_File->Write(bytes.data(), uint32_t(bytes.size()), &written);
    }
    uint64_t Offset(uint32_t index) const { return EntryAt(index)->offset; }
    uint32_t BlockSize(uint32_t index) const { return uint32_t(FrameEnd(index) - EntryAt(index)->offset); }
    // Index entries come in blocks of this many.
    uint32_t IndexGrowBy() const { return kIndexGrowBy; }
    size_t IndexBlocks() const { return m_Blocks.size(); }
};

// The frame store of any log, for what recording itself never makes
// (pause frames, frame texts, frames that break the recording rules, a
// damaged temporary file).
struct StoreAccess : LogFileBase {
    static LogFileBackingStoreFile*& Of(LogFileBase& log) { return log.*(&StoreAccess::m_FrameStore); }
};

// Gives the log a fresh probe store in place of its own.
inline StoreProbe* UseProbeStore(LogFileBase& log)
{
    delete StoreAccess::Of(log);
    StoreProbe* probe = new StoreProbe;
    StoreAccess::Of(log) = probe;
    return probe;
}

}  // namespace logtest

#pragma once
// Zip archives on libzip, read from and written to a PFile.
//
// Reading: entry names compare without regard to case; an entry opened for
// reading is extracted whole into a memory file or a self-deleting temporary
// file (SetExtractFileType) and outlives the archive.
// Writing: the archive is created new in its file; each entry opened for
// writing collects its bytes in memory and joins the archive when it is
// closed; the archive's bytes are written out when the archive is closed, and
// until then every entry's data stays in memory. Close every entry before
// its archive: an entry still open then loses its data and its Close fails.

#include <cstdint>

#include "foundation/parchive.h"
#include "foundation/parray.h"
#include "foundation/pfile.h"
#include "foundation/pstring.h"

struct zip;
class CZipPFileWrapper;
class PArchiveZipFile;
class PFileMemoryBuffer;

class PArchiveZip : public PArchive {
public:
    PArchiveZip();
    ~PArchiveZip() override;
    PArchiveZip(const PArchiveZip&) = delete;
    PArchiveZip& operator=(const PArchiveZip&) = delete;

    int GetType() override { return PARCHIVE_TYPE_ZIP; }
    // Access must be exactly read (1) or write (2), else 12. 11 when open,
    // 10 for a null file, 80 when the library refuses the archive.
    uint32_t Open(PFile* file, uint32_t access, bool owns) override;
    // Opens the path as a PFileStdio with the same access and disposition.
    uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) override;
    // A new archive is written out here: 80 when that fails, else 0.
    uint32_t Close() override;
    // Reading: access 1, disposition 4 (open existing); 14 no such entry, 4
    // the library cannot open it (method, encryption), 80 damaged data, 7 the
    // target file refused the bytes, 20 larger than the extraction limit.
    // Writing: access 2, disposition 1 or 2 (create); 15 when the name exists.
    // 10 archive not open; 12 access does not match the archive; 13 bad
    // disposition.
    uint32_t OpenEntry(const PString& name, uint32_t access, uint32_t disposition, PFile** file) override;
    bool FindFirst(PString& name, const PString& pattern) override;
    bool FindNext(PString& name) override;

    // PFILE_TYPE_MEMORY_BUFFER (3) extracts into memory files; any other
    // value into temporary files (PFILE_TYPE_TEMPORARY, the default).
    void SetExtractFileType(int kind);
    int GetExtractFileType() const { return m_ExtractType; }
    // The system's reason (an errno value) the last entry that could not be
    // extracted gave, where the temporary file refused it (the folder full
    // or not writable: PSystemTempFolder); 0 when none has since the
    // archive was opened.
    int GetTemporaryFileError() const { return m_TemporaryFileError; }

private:
    friend class PArchiveZipFile;

    // Index of the first entry whose name matches without regard to case; -1.
    int FindEntry(const PString& name) const;
    bool IsNameTaken(const PString& name) const;
    uint32_t ExtractEntry(uint32_t index, PFile** file);
    uint32_t AddEntry(const PString& name, PFileMemoryBuffer* data);
    void ForgetWritingEntry(PArchiveZipFile* entry);

    CZipPFileWrapper* m_File = nullptr;  // the archive's file adapter
    zip* m_Zip = nullptr;
    PArrayUint32 m_Found;                 // entry indexes of the last search
    uint32_t m_FoundNext = 0;             // next of them to report
    uint32_t m_Access = 0;                // 1 read, 2 write, 0 closed
    int m_ExtractType = PFILE_TYPE_TEMPORARY;
    int m_TemporaryFileError = 0;
    PArrayString m_Names;                 // entry names in archive order
    PArrayPointer m_WritingEntries;       // open PArchiveZipFile objects, not owned
};

// The PFile of an entry being written; reading it gives 12.
class PArchiveZipFile : public PFile {
public:
    PArchiveZipFile() = default;
    ~PArchiveZipFile() override;
    PArchiveZipFile(const PArchiveZipFile&) = delete;
    PArchiveZipFile& operator=(const PArchiveZipFile&) = delete;

    int GetType() override { return PFILE_TYPE_ARCHIVE_ZIP; }
    // Starts collecting an entry of the archive: 11 when open.
    uint32_t Open(PArchiveZip* archive, const PString& name);
    // Always 3: entries are opened through their archive.
    uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) override;
    // Adds the entry to the archive. 0 when added; otherwise the entry is not
    // in the archive: 80 the library refused it, 10 its archive was closed
    // first, or the code of the memory file.
    uint32_t Close() override;
    uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override;
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override;
    uint32_t Seek(int64_t offset, int origin) override;
    uint32_t Tell(int64_t* position) override;
    uint32_t GetSize(int64_t* size) override;
    uint32_t SetSize(int64_t size) override;
    bool IsEof() override;
    bool IsOpen() override { return m_Archive != nullptr; }
    uint32_t Flush() override;

    const PString& GetEntryName() const { return m_Name; }

private:
    friend class PArchiveZip;
    // The archive closes before this entry: the data is dropped and the next
    // Close reports it.
    void Detach();
    void Reset();

    PArchiveZip* m_Archive = nullptr;
    bool m_Writing = false;
    bool m_Lost = false;
    PFileMemoryBuffer* m_Data = nullptr;
    PString m_Name;
};

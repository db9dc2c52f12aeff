/*
 * Reads and writes zip archives through libzip, with a PFile as the archive's storage.
 * PArchiveZip::Open wraps the file in CZipPFileWrapper, whose callback turns libzip's source
 * commands into PFile calls. When reading, the names are listed at open and OpenEntry extracts a
 * whole entry into a memory or temporary file. When writing, OpenEntry returns a PArchiveZipFile
 * that collects bytes in memory; its Close hands them to AddEntry, and libzip writes the archive
 * when PArchiveZip::Close runs. Entries must therefore be closed before the archive, which
 * otherwise detaches them and drops their bytes.
 */
#include "foundation/parchivezip.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/pfilememorybuffer.h"
#include "foundation/pfiletemporary.h"

// The archive's file as a libzip source. libzip reports failures by return
// value: a PFile failure is recorded with ZIP_ER_READ, ZIP_ER_WRITE,
// ZIP_ER_SEEK or ZIP_ER_TELL and the PFile code as its system part, and every
// one of them reaches our callers as PARCHIVE_ERR_LIBRARY.
class CZipPFileWrapper {
public:
    CZipPFileWrapper(PFile* file, bool owns, bool writable)
        : m_File(file), m_Owns(owns), m_Writable(writable)
    {
        zip_error_init(&m_Error);
    }
    ~CZipPFileWrapper()
    {
        Close();
        zip_error_fini(&m_Error);
    }

    // Deletes the file when owned, then forgets it.
    void Close()
    {
        if (m_Owns)
            delete m_File;
        m_File = nullptr;
    }
    bool IsClosed() const { return m_File == nullptr; }

    static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        return static_cast<CZipPFileWrapper*>(self)->Command(data, len, cmd);
    }

private:
    // Returns the -1 that makes libzip ask for the details with ZIP_SOURCE_ERROR, so a failing
    // command can record and return in one step.
    zip_int64_t Fail(int zipError, uint32_t fileCode)
    {
        zip_error_set(&m_Error, zipError, static_cast<int>(fileCode));
        return -1;
    }

    zip_int64_t Command(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    zip_int64_t Read(void* data, zip_uint64_t len);
    zip_int64_t Write(const void* data, zip_uint64_t len);
    zip_int64_t Seek(void* data, zip_uint64_t len, bool writing);
    zip_int64_t GetPosition();
    zip_int64_t GetLength();
    zip_int64_t Stat(void* data, zip_uint64_t len);
    zip_int64_t CommitWrite();
    zip_int64_t WriteEmptyArchive();

    PFile* m_File;
    bool m_Owns;
    bool m_Writable;
    // -1 until GetLength has asked the file; the stored value is reused only when the archive is
    // not writable.
    int64_t m_Length = -1;
    zip_error_t m_Error;
};

zip_int64_t CZipPFileWrapper::Command(void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    // Without a file libzip may still fetch the last error, close or free the source; these
    // commands never touch m_File.
    if (!m_File && cmd != ZIP_SOURCE_ERROR && cmd != ZIP_SOURCE_FREE && cmd != ZIP_SOURCE_CLOSE)
        return Fail(ZIP_ER_INTERNAL, PFILE_ERR_NOT_OPEN);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:      // the archive object owns the adapter
    case ZIP_SOURCE_ROLLBACK_WRITE:  // a half-written archive has no central directory
        return 0;
    case ZIP_SOURCE_READ:
        return Read(data, len);
    case ZIP_SOURCE_SEEK:
        return Seek(data, len, false);
    case ZIP_SOURCE_SEEK_WRITE:
        return Seek(data, len, true);
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_TELL_WRITE:
        return GetPosition();
    case ZIP_SOURCE_STAT:
        return Stat(data, len);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m_Error, data, len);
    case ZIP_SOURCE_SUPPORTS:
        return m_Writable ? ZIP_SOURCE_SUPPORTS_WRITABLE : ZIP_SOURCE_SUPPORTS_SEEKABLE;
    case ZIP_SOURCE_BEGIN_WRITE: {
        // The new archive fills the file from its start.
        uint32_t r = m_File->Seek(0, PFILE_SEEK_SET);
        return r ? Fail(ZIP_ER_SEEK, r) : 0;
    }
    case ZIP_SOURCE_WRITE:
        return Write(data, len);
    case ZIP_SOURCE_COMMIT_WRITE:
        return CommitWrite();
    case ZIP_SOURCE_REMOVE:
        // libzip removes archives left without entries; our file stays and
        // holds a valid empty archive instead.
        return WriteEmptyArchive();
    default:
        return Fail(ZIP_ER_OPNOTSUPP, PFILE_ERR_NOT_SUPPORTED);
    }
}

zip_int64_t CZipPFileWrapper::Read(void* data, zip_uint64_t len)
{
    // PFile counts in 32 bits, so one call asks for at most 2147483647 bytes. A longer request
    // gets a short read, which libzip accepts from a source.
    uint32_t count = len > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(len);
    if (count == 0)
        return 0;
    uint32_t got = 0;
    uint32_t r = m_File->Read(data, count, &got);
    // libzip knows the end of a source by a read of 0 bytes, not by an error.
    if (r == PFILE_ERR_EOF)
        return 0;
    if (r)
        return Fail(ZIP_ER_READ, r);
    return got;
}

zip_int64_t CZipPFileWrapper::Write(const void* data, zip_uint64_t len)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    zip_uint64_t left = len;
    // Unlike Read, this goes on until everything is written: 3221225472 bytes go out as 2147483647
    // and then 1073741825.
    while (left > 0) {
        uint32_t count = left > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(left);
        uint32_t written = 0;
        uint32_t r = m_File->Write(p, count, &written);
        if (r)
            return Fail(ZIP_ER_WRITE, r);
        if (written < count)
            return Fail(ZIP_ER_WRITE, PFILE_ERR_WRITE);
        p += count;
        left -= count;
    }
    return static_cast<zip_int64_t>(len);
}

zip_int64_t CZipPFileWrapper::Seek(void* data, zip_uint64_t len, bool writing)
{
    // The macro checks len against the size of the structure and records the error in m_Error
    // itself, so a null result needs no Fail.
    zip_source_args_seek_t* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &m_Error);
    if (!args)
        return -1;
    if (args->whence != SEEK_SET && args->whence != SEEK_CUR && args->whence != SEEK_END)
        return Fail(ZIP_ER_INVAL, PFILE_ERR_NOT_SUPPORTED);
    if (!writing) {
        // Reads stay inside the archive's bytes, as libzip expects of a source.
        zip_int64_t position = GetPosition();
        // A failed GetPosition has already recorded its error; GetLength is skipped so that it
        // cannot overwrite it.
        zip_int64_t length = position < 0 ? -1 : GetLength();
        if (length < 0)
            return -1;
        zip_error_t error;
        zip_error_init(&error);
        // Turns each of the three origins into an absolute offset and refuses one outside 0 to
        // length: at position 100 of 500 bytes, SEEK_CUR with -20 gives 80, while SEEK_END with 1
        // fails.
        zip_int64_t target = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(position),
                                                            static_cast<zip_uint64_t>(length), data, len, &error);
        zip_error_fini(&error);
        if (target < 0)
            return Fail(ZIP_ER_INVAL, PFILE_ERR_SEEK);
        uint32_t r = m_File->Seek(target, PFILE_SEEK_SET);
        return r ? Fail(ZIP_ER_SEEK, r) : 0;
    }
    // Seeks for writing are not held to the present length, since the file grows while the archive
    // is written.
    int origin = args->whence == SEEK_SET ? PFILE_SEEK_SET : args->whence == SEEK_CUR ? PFILE_SEEK_CUR : PFILE_SEEK_END;
    uint32_t r = m_File->Seek(args->offset, origin);
    return r ? Fail(ZIP_ER_SEEK, r) : 0;
}

zip_int64_t CZipPFileWrapper::GetPosition()
{
    int64_t position = 0;
    uint32_t r = m_File->Tell(&position);
    return r ? Fail(ZIP_ER_TELL, r) : position;
}

zip_int64_t CZipPFileWrapper::GetLength()
{
    // An archive opened for reading does not change size, and libzip seeks
    // before every read of an entry.
    if (!m_Writable && m_Length >= 0)
        return m_Length;
    int64_t size = 0;
    uint32_t r = m_File->GetSize(&size);
    if (r)
        return Fail(ZIP_ER_READ, r);
    m_Length = size;
    return size;
}

zip_int64_t CZipPFileWrapper::Stat(void* data, zip_uint64_t len)
{
    zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m_Error);
    if (!st)
        return -1;
    zip_int64_t size = GetLength();
    if (size < 0)
        return -1;
    zip_stat_init(st);
    st->size = static_cast<zip_uint64_t>(size);
    st->valid |= ZIP_STAT_SIZE;
    // libzip takes the size of the filled structure as the sign of success.
    return sizeof(*st);
}

zip_int64_t CZipPFileWrapper::CommitWrite()
{
    // The file may have been longer than the new archive: cut the old tail,
    // or readers would look for the central directory in stale bytes.
    zip_int64_t end = GetPosition();
    zip_int64_t size = end < 0 ? -1 : GetLength();
    if (size < 0)
        return -1;
    // With 400 bytes written over a file of 1000, the position 400 is the new end and the last 600
    // bytes are cut.
    if (size > end) {
        uint32_t r = m_File->SetSize(end);
        if (r)
            return Fail(ZIP_ER_WRITE, r);
    }
    uint32_t r = m_File->Flush();
    return r ? Fail(ZIP_ER_WRITE, r) : 0;
}

zip_int64_t CZipPFileWrapper::WriteEmptyArchive()
{
    // End of central directory record for zero entries.
    static const uint8_t kEmpty[22] = {'P', 'K', 5, 6};
    uint32_t r = m_File->Seek(0, PFILE_SEEK_SET);
    if (r)
        return Fail(ZIP_ER_SEEK, r);
    if (Write(kEmpty, sizeof(kEmpty)) < 0)
        return -1;
    // The write above leaves the position just behind the record, so CommitWrite cuts everything
    // that followed it.
    return CommitWrite();
}

namespace {

// "*" matches any run of characters (folder separators included), "?" one
// character; letters compare without regard to case.
bool MatchWildcard(const PChar* pattern, const PChar* text)
{
    // Only the latest star is remembered. On a mismatch that star takes one more character and
    // matching resumes behind it. With "*.xml" and "a.xml.xml" the first ".xml" matches but text
    // remains, so the star grows until it covers "a.xml" and the last ".xml" ends both strings.
    // Going back to an earlier star is never needed, as the latest one can take up the same
    // characters.
    const PChar* starPattern = nullptr;
    const PChar* starText = nullptr;
    while (*text) {
        if (*pattern == u'*') {
            starPattern = ++pattern;
            starText = text;
        } else if (*pattern && (*pattern == u'?' || PCharToLower(*pattern) == PCharToLower(*text))) {
            ++pattern;
            ++text;
        } else if (starPattern) {
            pattern = starPattern;
            text = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, and stars left over match an empty run: "a*" accepts "a", but "a?" does
    // not.
    while (*pattern == u'*')
        ++pattern;
    return *pattern == 0;
}

const uint32_t kExtractChunk = 8192;

}  // namespace

// ---------------------------------------------------------------------------
// PArchiveZip

PArchiveZip::PArchiveZip() {}

// The result of this Close is lost, so a caller who must know whether the archive was written
// calls Close itself.
PArchiveZip::~PArchiveZip() { Close(); }

uint32_t PArchiveZip::Open(PFile* file, uint32_t access, bool owns)
{
    if (m_File || m_Zip)
        return PFILE_ERR_ALREADY_OPEN;
    if (!file)
        return PFILE_ERR_NOT_OPEN;
    bool writing = access == PFILE_ACCESS_WRITE;
    m_TemporaryFileError = 0;
    m_File = new CZipPFileWrapper(file, owns, writing);
    // Checked only once the wrapper exists, so that Close deletes an owned file on this path too.
    if (access != PFILE_ACCESS_READ && !writing) {
        Close();
        return PFILE_ERR_ACCESS;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&CZipPFileWrapper::Callback, m_File, &error);
    if (source) {
        // ZIP_TRUNCATE ignores what the file holds, so a written archive starts without entries.
        // On success the archive owns the source; on failure it is still ours to free.
        m_Zip = zip_open_from_source(source, writing ? (ZIP_CREATE | ZIP_TRUNCATE) : ZIP_RDONLY, &error);
        if (!m_Zip)
            zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!m_Zip) {
        Close();
        return PARCHIVE_ERR_LIBRARY;
    }
    m_Access = access;
    if (!writing) {
        zip_int64_t count = zip_get_num_entries(m_Zip, 0);
        PString name;
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* utf8 = zip_get_name(m_Zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
            // An entry without a readable name still takes an empty slot, because a position in
            // m_Names is also the libzip index that ExtractEntry uses.
            if (utf8)
                Utf8ToWide(utf8, name);
            else
                name.Clear();
            m_Names.Add(name);
        }
    }
    return PFILE_OK;
}

uint32_t PArchiveZip::Open(const PString& path, uint32_t access, uint32_t disposition)
{
    // Checked before the path is opened: a creating disposition would
    // otherwise truncate a file on disk for nothing.
    if (m_File || m_Zip)
        return PFILE_ERR_ALREADY_OPEN;
    uint32_t result = PFILE_OK;
    PFileStdio* file = PFileOpenByPath(path, access, disposition, &result);
    if (!file)
        return result;
    // The archive owns the file from here and deletes it on Close, or at once when this open
    // fails.
    return Open(file, access, true);
}

uint32_t PArchiveZip::Close()
{
    uint32_t result = PFILE_OK;
    // Entries still open lose their bytes and forget the archive, so their own later Close does
    // not reach into it. Detach leaves m_WritingEntries alone, which keeps the list steady during
    // this loop.
    for (uint32_t i = 0; i < m_WritingEntries.GetCount(); ++i)
        static_cast<PArchiveZipFile*>(*m_WritingEntries.GetAt(i))->Detach();
    m_WritingEntries.RemoveAll();
    if (m_Zip) {
        if (m_Access == PFILE_ACCESS_WRITE) {
            // libzip writes all the entries here. A failed zip_close leaves the archive allocated,
            // so it has to be discarded as well.
            if (zip_close(m_Zip) != 0) {
                zip_discard(m_Zip);
                result = PARCHIVE_ERR_LIBRARY;
            }
        } else {
            zip_discard(m_Zip);
        }
        m_Zip = nullptr;
    }
    // Deleted only now, because zip_close and zip_discard still send commands to this adapter.
    delete m_File;
    m_File = nullptr;
    m_Found.RemoveAll();
    m_FoundNext = 0;
    m_Names.RemoveAll();
    m_Access = 0;
    return result;
}

int PArchiveZip::FindEntry(const PString& name) const
{
    // The first match wins: if an archive holds "readme.txt" and then "README.TXT", either
    // spelling opens the first.
    for (uint32_t i = 0; i < m_Names.GetCount(); ++i) {
        if (m_Names.GetAt(i).CompareNoCase(name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool PArchiveZip::IsNameTaken(const PString& name) const
{
    if (FindEntry(name) >= 0)
        return true;
    // An entry joins m_Names only when it is closed, so those still being written are searched
    // separately.
    for (uint32_t i = 0; i < m_WritingEntries.GetCount(); ++i) {
        if (static_cast<PArchiveZipFile*>(*m_WritingEntries.GetAt(i))->m_Name.CompareNoCase(name) == 0)
            return true;
    }
    return false;
}

uint32_t PArchiveZip::OpenEntry(const PString& name, uint32_t access, uint32_t disposition, PFile** file)
{
    if (!m_Zip)
        return PFILE_ERR_NOT_OPEN;
    bool reading = access == PFILE_ACCESS_READ;
    bool writing = access == PFILE_ACCESS_WRITE;
    // Entries follow the mode of their archive, and read and write access cannot be combined.
    if ((!reading && !writing) || access != m_Access)
        return PFILE_ERR_ACCESS;
    if (reading ? disposition != PFILE_OPEN_EXISTING
                : (disposition != PFILE_CREATE_NEW && disposition != PFILE_CREATE_ALWAYS))
        return PFILE_ERR_DISPOSITION;
    if (!file)
        return PFILE_ERR_BAD_BUFFER;
    *file = nullptr;
    if (reading) {
        int index = FindEntry(name);
        if (index < 0)
            return PFILE_ERR_NOT_FOUND;
        return ExtractEntry(static_cast<uint32_t>(index), file);
    }
    // PFILE_CREATE_ALWAYS does not replace an entry: a taken name is refused with either
    // disposition.
    if (IsNameTaken(name))
        return PFILE_ERR_EXISTS;
    PArchiveZipFile* entry = new PArchiveZipFile;
    uint32_t r = entry->Open(this, name);
    if (r) {
        delete entry;
        return r;
    }
    *file = entry;
    return PFILE_OK;
}

uint32_t PArchiveZip::ExtractEntry(uint32_t index, PFile** file)
{
    // Read once, so a change made by another thread does not alter the limit halfway through an
    // entry.
    const uint64_t limit = PArchiveGetExtractSizeLimit();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_Zip, index, 0, &st) != 0)
        return PARCHIVE_ERR_LIBRARY;
    // Refuses before a target is created. The loop below counts the real bytes too, since the
    // declared size may be absent or wrong.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limit)
        return PFILE_ERR_SIZE_TOO_LARGE;

    // Owns the target until the final release, so every early return deletes a partly extracted
    // file. The plain pointer beside it serves only to ask a temporary file for its system error.
    std::unique_ptr<PFile> target;
    PFileTemporary* temporary = nullptr;
    uint32_t r;
    if (m_ExtractType == PFILE_TYPE_MEMORY_BUFFER) {
        target.reset(new PFileMemoryBuffer);
        r = target->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_NEW);
    } else {
        temporary = new PFileTemporary;
        target.reset(temporary);
        r = temporary->Create();
    }
    // A full or read-only temporary folder fails every entry alike: the
    // caller names the folder and the reason rather than the entry.
    const auto keepReason = [&] {
        if (temporary && temporary->GetSystemError() != 0)
            m_TemporaryFileError = temporary->GetSystemError();
    };
    if (r) {
        keepReason();
        return r;
    }

    zip_file_t* entry = zip_fopen_index(m_Zip, index, 0);
    if (!entry)
        return PFILE_ERR_OPEN;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kExtractChunk]);
    // Counted before each write, so the target never grows past the limit: with the default of
    // 67108864 bytes, 8192 full chunks fit exactly and one byte more is refused.
    uint64_t total = 0;
    for (;;) {
        // Reading goes on until 0 because libzip compares the checksum at the end of the data; the
        // caller gets no file before that has passed.
        zip_int64_t n = zip_fread(entry, buffer.get(), kExtractChunk);
        if (n == 0)
            break;
        if (n < 0)
            r = PARCHIVE_ERR_LIBRARY;  // damaged data or checksum mismatch
        else if ((total += static_cast<uint64_t>(n)) > limit)
            r = PFILE_ERR_SIZE_TOO_LARGE;  // more than the header declared
        else {
            uint32_t written = 0;
            r = target->Write(buffer.get(), static_cast<uint32_t>(n), &written);
            // A short write counts as a failure, and every code becomes PFILE_ERR_WRITE;
            // keepReason saves the system's own error for a temporary file.
            if (r || written != static_cast<uint32_t>(n))
                r = PFILE_ERR_WRITE;
        }
        if (r) {
            keepReason();
            zip_fclose(entry);
            return r;
        }
    }
    zip_fclose(entry);
    // Writing left the position at the end, while the caller reads from the start.
    r = target->Seek(0, PFILE_SEEK_SET);
    if (r)
        return r;
    *file = target.release();
    return PFILE_OK;
}

bool PArchiveZip::FindFirst(PString& name, const PString& pattern)
{
    if (!m_Zip)
        return false;
    // All matches are collected now, as indexes into m_Names, and the previous search is dropped.
    // In an archive being written, only entries already closed can be found.
    m_Found.RemoveAll();
    m_FoundNext = 0;
    for (uint32_t i = 0; i < m_Names.GetCount(); ++i) {
        if (MatchWildcard(pattern.GetText(), m_Names.GetAt(i).GetText()))
            m_Found.Add(i);
    }
    return FindNext(name);
}

bool PArchiveZip::FindNext(PString& name)
{
    if (!m_Zip || m_FoundNext >= m_Found.GetCount())
        return false;
    name = m_Names.GetAt(*m_Found.GetAt(m_FoundNext++));
    return true;
}

void PArchiveZip::SetExtractFileType(int kind)
{
    // Any other kind falls back to a temporary file; the choice applies to entries extracted
    // afterwards.
    m_ExtractType = kind == PFILE_TYPE_MEMORY_BUFFER ? PFILE_TYPE_MEMORY_BUFFER : PFILE_TYPE_TEMPORARY;
}

uint32_t PArchiveZip::AddEntry(const PString& name, PFileMemoryBuffer* data)
{
    if (!m_Zip || m_Access != PFILE_ACCESS_WRITE)
        return PFILE_ERR_NOT_OPEN;
    if (name.IsEmpty())
        return PARCHIVE_ERR_LIBRARY;
    int64_t size = 0;
    uint32_t r = data->GetSize(&size);
    if (r)
        return r;
    // libzip writes every entry when the archive closes, so it gets its own
    // copy of the bytes and frees it then.
    void* copy = nullptr;
    // An empty entry leaves copy null, which libzip accepts with a length of 0.
    if (size > 0) {
        copy = std::malloc(static_cast<size_t>(size));
        if (!copy)
            return PFILE_ERR_NO_MEMORY;
        std::memcpy(copy, data->GetData(), static_cast<size_t>(size));
    }
    // The final 1 tells libzip to release the bytes with free, hence malloc above. Until the
    // source exists, the copy is still ours.
    zip_source_t* source = zip_source_buffer(m_Zip, copy, static_cast<zip_uint64_t>(size), 1);
    if (!source) {
        std::free(copy);
        return PARCHIVE_ERR_LIBRARY;
    }
    PByteString utf8;
    WideToUtf8(name.GetText(), utf8);
    // On success the archive takes over the source. On failure it remains ours, and freeing it
    // frees the copy with it.
    if (zip_file_add(m_Zip, utf8.GetText(), source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return PARCHIVE_ERR_LIBRARY;
    }
    // Recorded only after success, so the name of a failed entry can be used again.
    m_Names.Add(name);
    return PFILE_OK;
}

void PArchiveZip::ForgetWritingEntry(PArchiveZipFile* entry)
{
    for (uint32_t i = 0; i < m_WritingEntries.GetCount(); ++i) {
        if (*m_WritingEntries.GetAt(i) == entry) {
            m_WritingEntries.RemoveAt(i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// PArchiveZipFile

PArchiveZipFile::~PArchiveZipFile() { Close(); }

uint32_t PArchiveZipFile::Open(PArchiveZip* archive, const PString& name)
{
    if (m_Archive || m_Data)
        return PFILE_ERR_ALREADY_OPEN;
    if (!archive)
        return PFILE_ERR_NOT_OPEN;
    PFileMemoryBuffer* data = new PFileMemoryBuffer;
    uint32_t r = data->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_NEW);
    if (r) {
        delete data;
        return r;
    }
    // Set only after the buffer has opened, so a failed Open leaves the object closed and deleting
    // it adds nothing to the archive.
    m_Data = data;
    m_Archive = archive;
    m_Name = name;
    m_Writing = true;
    m_Lost = false;
    // Lets the archive detach this entry if it closes first, and reserves the name through
    // IsNameTaken.
    archive->m_WritingEntries.Add(this);
    return PFILE_OK;
}

uint32_t PArchiveZipFile::Open(const PString&, uint32_t, uint32_t) { return PFILE_ERR_NOT_SUPPORTED; }

void PArchiveZipFile::Reset()
{
    delete m_Data;
    m_Data = nullptr;
    m_Archive = nullptr;
    m_Writing = false;
    m_Name.Clear();
}

void PArchiveZipFile::Detach()
{
    Reset();
    // Makes the next Close report that the bytes never reached the archive.
    m_Lost = true;
}

uint32_t PArchiveZipFile::Close()
{
    // The loss is reported once: a second Close finds no archive and returns PFILE_OK.
    if (m_Lost) {
        m_Lost = false;
        return PFILE_ERR_NOT_OPEN;
    }
    if (!m_Archive)
        return PFILE_OK;
    uint32_t result = PFILE_OK;
    if (m_Writing) {
        // The entry leaves the list first, and AddEntry copies the bytes before Reset frees them.
        // Reset also follows a failed AddEntry, so the same Close cannot be retried.
        m_Archive->ForgetWritingEntry(this);
        result = m_Archive->AddEntry(m_Name, m_Data);
    }
    Reset();
    return result;
}

uint32_t PArchiveZipFile::Read(void*, uint32_t, uint32_t* got)
{
    if (got)
        *got = 0;
    // An entry being written cannot be read back, although its buffer is open for both.
    return m_Data ? PFILE_ERR_ACCESS : PFILE_ERR_NOT_OPEN;
}

uint32_t PArchiveZipFile::Write(const void* data, uint32_t count, uint32_t* written)
{
    if (!m_Data) {
        if (written)
            *written = 0;
        return PFILE_ERR_NOT_OPEN;
    }
    return m_Data->Write(data, count, written);
}

uint32_t PArchiveZipFile::Seek(int64_t offset, int origin)
{
    // Moves within the memory buffer, so bytes already written can be replaced until Close.
    return m_Data ? m_Data->Seek(offset, origin) : PFILE_ERR_NOT_OPEN;
}

uint32_t PArchiveZipFile::Tell(int64_t* position)
{
    return m_Data ? m_Data->Tell(position) : PFILE_ERR_NOT_OPEN;
}

uint32_t PArchiveZipFile::GetSize(int64_t* size)
{
    return m_Data ? m_Data->GetSize(size) : PFILE_ERR_NOT_OPEN;
}

uint32_t PArchiveZipFile::SetSize(int64_t size)
{
    return m_Data ? m_Data->SetSize(size) : PFILE_ERR_NOT_OPEN;
}

// A closed entry counts as being at its end, so a loop that runs until the end stops.
bool PArchiveZipFile::IsEof() { return m_Data ? m_Data->IsEof() : true; }

// Reaches only the memory buffer; the archive's file is not touched before the archive closes.
uint32_t PArchiveZipFile::Flush() { return m_Data ? m_Data->Flush() : PFILE_ERR_NOT_OPEN; }

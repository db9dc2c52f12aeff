/*
 * Writes a recording as a checksummed header followed by checksummed records, and reads such a
 * file back into the base class's frame index. Create gives a writable store: name and parameter
 * records go through AppendRecord, frame records get their head from PutFrameHead, and
 * RecordWritten flushes them when the interval has passed. OpenLeftBehind gives a read-only store,
 * for which Scan walks the records, stops at the first one that is not whole and judges whether
 * the rest is a torn tail or damage. The writing and reading halves must agree on each offset, so
 * a change to one needs the same change in the other.
 */
#include "logfile/logfilerecordingstore.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/pfiledurable.h"
#include "logfile/logdataframe.h"
#include "logfile/logfilevalueblock.h"

using LogValueBlock::PutNumber;
using LogValueBlock::PutText;

namespace {

// Exactly four bytes of each tag are copied and compared; the closing 0 of the literal never
// reaches the file.
const char kFileTag[] = "DREC";
const char kNameTag[] = "NAME";
const char kInfoTag[] = "INFO";
const char kFrameTag[] = "FRAM";
constexpr uint16_t kMajor = 1;
constexpr uint16_t kMinor = 0;
constexpr uint32_t kEndedFlag = 1;
// Reads of a file left behind go in pieces of this size (or of one record,
// when it is larger).
constexpr uint32_t kScanChunkBytes = 1u << 20;

// Writer and reader both use this, so the values compare directly. An empty body, such as that of
// an empty name, gives 0.
uint32_t Crc(const uint8_t* data, uint32_t size)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), data, size));
}

template <class T>
T Get(const uint8_t* p)
{
    // Copied rather than read through a cast pointer: a record may start at any even offset, so a
    // u64 in it need not be aligned.
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// True for no bytes at all, which lets OpenLeftBehind accept a file of length 0 as an empty
// recording.
bool AllZero(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Whether the bytes begin as a record this program writes does: a record
// cut off by the end of the file is one of ours torn by a cut, anything
// else there is a damage.
bool OurRecordStart(const uint8_t* p, size_t n)
{
    // Fewer than four bytes may be left, so only those are compared: "FR" passes as the start of
    // "FRAM", "FX" does not. Callers pass at least one byte, since none would match anything.
    n = std::min<size_t>(n, 4);
    for (const char* tag : {kNameTag, kInfoTag, kFrameTag})
        if (std::memcmp(p, tag, n) == 0)
            return true;
    return false;
}

// The file read front to back through one buffer.
class ChunkReader {
public:
    ChunkReader(PFile* file, uint64_t start, uint64_t size) : m_File(file), m_Position(start), m_Size(size) {}

    uint64_t Position() const { return m_Position; }
    uint64_t Remaining() const { return m_Size - m_Position; }
    // n bytes at the position (valid until the next call), or null when the
    // file cannot give them.
    const uint8_t* Peek(uint32_t n)
    {
        if (n > Remaining())
            return nullptr;
        // The buffer is refilled from the current position when the wanted range is not wholly
        // inside it, so a record that straddles the buffer's end is read again in one piece.
        if (m_Position < m_BufferStart || m_Position + n > m_BufferStart + m_Buffer.size()) {
            // With 5 MiB left, a wish for 16 bytes reads 1 MiB and one for 3 MiB reads 3 MiB; with
            // 200 bytes left it reads those 200. The result is never below n because of the test
            // above.
            const uint64_t want = std::min<uint64_t>(std::max<uint32_t>(n, kScanChunkBytes), Remaining());
            try {
                m_Buffer.resize(size_t(want));
            } catch (const std::bad_alloc&) {
                // The size can stem from a length found in the file, so a failed allocation is
                // treated like bytes that cannot be read.
                return nullptr;
            }
            if (m_File->Seek(int64_t(m_Position), PFILE_SEEK_SET) != PFILE_OK ||
                !LogValueBlock::ReadFull(m_File, m_Buffer.data(), uint32_t(want)))
                return nullptr;
            m_BufferStart = m_Position;
        }
        return m_Buffer.data() + (m_Position - m_BufferStart);
    }
    void Advance(uint64_t n) { m_Position += n; }

private:
    PFile* m_File;
    uint64_t m_Position;
    uint64_t m_Size;
    uint64_t m_BufferStart = 0;
    std::vector<uint8_t> m_Buffer;
};

// The order of the fields is the one NotePidInfo writes. AtEnd makes a body with bytes left over
// fail as well.
bool ReadInfo(const uint8_t* body, uint32_t size, LogFilePidInfoEntry& entry)
{
    LogValueBlock::Reader in(body, size);
    return in.Text(entry.unique_id) && in.Text(entry.data_id) && in.Text(entry.name) &&
           in.Text(entry.english_units) && in.Text(entry.metric_units) && in.Number(entry.english_precision) &&
           in.Number(entry.metric_precision) && in.AtEnd();
}

uint64_t TextBytes(const PString& text)
{
    // Two bytes per unit and two for the closing 0 unit: a text of 3 units takes 8. Counted in 64
    // bits so that the sum of several texts does not wrap.
    return 2 * uint64_t(text.GetLength()) + 2;
}

}  // namespace

LogFileRecordingStore::LogFileRecordingStore(PFileDurable* file, uint64_t dataStart, bool writable,
                                             LogFileRecordingClock clock)
    : LogFileBackingStoreFile(file, dataStart), m_Durable(file), m_Writable(writable), m_Clock(clock)
{
    // Without a clock the time is 0 here and in Sync, so that only forced syncs flush.
    m_LastSync = m_Clock ? m_Clock() : 0;
}

LogFileRecordingStore::~LogFileRecordingStore()
{
    // Done here because the base, which holds the file, is destroyed after this. A read-only store
    // returns from it at once.
    Sync(true);
}

const PString& LogFileRecordingStore::GetPath() const
{
    return m_Durable->GetPath();
}

PString LogFileRecordingStore::GetFolder() const
{
    const PString& path = GetPath();
    const int slash = path.FindLastChar(u'/');
    return slash > 0 ? path.Left(slash) : path;
}

uint32_t LogFileRecordingStore::Create(const PString& path, const LogFileRecordingHeader& header, const PString& name,
                                       LogFileRecordingClock clock, LogFileRecordingStore** out)
{
    *out = nullptr;
    PFileDurable* file = new (std::nothrow) PFileDurable;
    if (!file)
        return PFILE_ERR_NO_MEMORY;
    uint32_t rc = file->Open(path, PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_NEW);
    if (rc != PFILE_OK) {
        delete file;
        return rc;
    }
    file->TryLock();
    // From here on the file belongs to the store, so the failure path below deletes the store and
    // not the file.
    LogFileRecordingStore* store = new LogFileRecordingStore(file, kHeaderBytes, true, clock);
    store->m_Header = header;
    // Whatever the caller passed, a new recording starts as not ended; MarkEnded sets the flag.
    store->m_Header.ended = false;
    // Scan ignores a name longer than this, so it is cut before it is written.
    store->m_Name = name.Left(kMaxNameUnits);
    // Must be set before AppendRecord, which moves m_End on from here.
    store->m_End = kHeaderBytes;
    const PString& kept = store->m_Name;
    if (!store->WriteHeader() ||
        !store->AppendRecord(kNameTag, reinterpret_cast<const uint8_t*>(kept.GetText()), 2 * uint32_t(kept.GetLength()))) {
        store->Remove();
        delete store;
        return PFILE_ERR_WRITE;
    }
    // The data starts behind the name record: a name of 5 units gives 32 + 16 + 10 = 58.
    store->m_DataStart = store->m_End;
    store->Sync(true);
    *out = store;
    return PFILE_OK;
}

uint32_t LogFileRecordingStore::OpenLeftBehind(const PString& path, LogFileRecordingStore** out,
                                               LogFileRecordingScan* scan)
{
    *out = nullptr;
    *scan = LogFileRecordingScan();
    PFileDurable* file = new (std::nothrow) PFileDurable;
    if (!file)
        return LOGFILE_RECORDING_GONE;
    if (file->Open(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) != PFILE_OK) {
        delete file;
        return LOGFILE_RECORDING_GONE;
    }
    // The lock is taken before anything is read, so a file that is still being recorded is not
    // scanned halfway.
    if (!file->TryLock()) {
        delete file;
        return LOGFILE_RECORDING_BUSY;
    }
    // Stored and removed by another process while this one waited for it.
    if (!file->IsStillNamed()) {
        delete file;
        return LOGFILE_RECORDING_GONE;
    }
    int64_t size = 0;
    file->GetSize(&size);
    scan->fileBytes = uint64_t(size);
    uint8_t header[kHeaderBytes] = {};
    // A shorter file fills only part of the zeroed header; it then fails the size test below and
    // is judged by the bytes it has.
    const uint32_t available = uint32_t(std::min<int64_t>(size, kHeaderBytes));
    if (available && (file->Seek(0, PFILE_SEEK_SET) != PFILE_OK ||
                      !LogValueBlock::ReadFull(file, header, available))) {
        delete file;
        return LOGFILE_RECORDING_GONE;
    }
    LogFileRecordingStore* store = new LogFileRecordingStore(file, kHeaderBytes, false, nullptr);
    // The CRC tells a whole header from one half written. The major version is compared but the
    // minor is not, so a file with another minor number still opens.
    const bool sound = available == kHeaderBytes && std::memcmp(header, kFileTag, 4) == 0 &&
                       Get<uint16_t>(header + 4) == kMajor && Get<uint32_t>(header + 28) == Crc(header, 28);
    if (!sound) {
        // Cut before its header reached the disk: nothing in it, nothing
        // foreign either.
        if (AllZero(header, available)) {
            // Whole and file size are set equal, so the caller sees an undamaged recording with no
            // frames and a default header.
            store->m_End = scan->wholeBytes = uint64_t(size);
            *out = store;
            return LOGFILE_RECORDING_OK;
        }
        delete store;
        return LOGFILE_RECORDING_FOREIGN;
    }
    store->m_Header.startTime = Get<uint64_t>(header + 8);
    store->m_Header.vehicleKey = Get<int32_t>(header + 16);
    store->m_Header.ended = (Get<uint32_t>(header + 20) & kEndedFlag) != 0;
    scan->header = store->m_Header;
    // Needs scan->fileBytes, set above, as the end of what it reads.
    store->Scan(*scan);
    store->m_Name = scan->name;
    *out = store;
    return LOGFILE_RECORDING_OK;
}

// A record's length, CRC and content are checked before the position and m_End move past it. Every
// break therefore leaves m_End at the end of the last good record, and the code after the loop
// judges what follows.
void LogFileRecordingStore::Scan(LogFileRecordingScan& scan)
{
    ChunkReader in(m_File, kHeaderBytes, scan.fileBytes);
    m_End = kHeaderBytes;
    bool cut = false;  // the last record runs past the end of the file
    while (in.Remaining() != 0) {
        if (in.Remaining() < kRecordHeadBytes) {
            const uint8_t* rest = in.Peek(uint32_t(in.Remaining()));
            cut = rest && OurRecordStart(rest, size_t(in.Remaining()));
            break;
        }
        const uint8_t* head = in.Peek(kRecordHeadBytes);
        if (!head)
            break;
        // Length, CRC and tag are copied out now because the Peek for the whole record may refill
        // the buffer, after which head no longer points at this record.
        const uint32_t length = Get<uint32_t>(head + 4);
        const uint32_t crc = Get<uint32_t>(head + 8);
        char tag[4];
        std::memcpy(tag, head, 4);
        // Zeros where a record should start: room a power cut left unwritten.
        if (length % 2 != 0 || AllZero(head, 4))
            break;
        // With 100 bytes left, 84 can be body: a length of 200 runs past the end and counts as cut
        // if the tag is one of ours.
        if (length > in.Remaining() - kRecordHeadBytes) {
            cut = OurRecordStart(head, 4);
            break;
        }
        const uint64_t at = in.Position();
        const uint8_t* record = in.Peek(kRecordHeadBytes + length);
        if (!record)
            break;
        const uint8_t* body = record + kRecordHeadBytes;
        if (Crc(body, length) != crc) {
            // A power cut can leave the last record's room with only part
            // of its bytes.
            cut = at + kRecordHeadBytes + length == scan.fileBytes && OurRecordStart(record, 4);
            break;
        }
        bool good = true;
        if (std::memcmp(tag, kNameTag, 4) == 0) {
            // A longer name is left out, but its record still counts as whole and the scan goes
            // on.
            if (length / 2 <= kMaxNameUnits)
                scan.name = PString(reinterpret_cast<const PChar*>(body), int(length / 2));
        } else if (std::memcmp(tag, kInfoTag, 4) == 0) {
            LogFilePidInfoEntry entry;
            good = ReadInfo(body, length, entry);
            if (good)
                scan.pidInfo.push_back(entry);
        } else if (std::memcmp(tag, kFrameTag, 4) == 0) {
            BlockPlace place;
            uint32_t count = 0;
            // The order matters: PlaceFrameBlock fills place, which NoteParameters then needs. It
            // skips the CRC, just checked above. The number of values found must equal the one
            // stated in the frame.
            good = PlaceFrameBlock(record, kRecordHeadBytes + length, false, place) &&
                   NoteParameters(record + place.start, place.size, &count) && count == place.valueCount;
            if (good) {
                // PlaceFrameBlock has already checked that this many units fit in the body.
                const uint32_t textUnits = Get<uint32_t>(body + 16);
                AddIndexEntry(at, Get<uint64_t>(body), Get<uint32_t>(body + 8),
                              PString(reinterpret_cast<const PChar*>(body + kFrameFieldBytes), int(textUnits)));
            }
        }
        if (!good)
            break;
        in.Advance(kRecordHeadBytes + length);
        m_End = in.Position();
    }
    scan.wholeBytes = m_End;
    if (m_End == scan.fileBytes || cut) {
        scan.damaged = false;
        return;
    }
    // The zeros a power cut leaves in room the file had already taken.
    ChunkReader rest(m_File, m_End, scan.fileBytes);
    while (rest.Remaining() != 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(rest.Remaining(), kScanChunkBytes));
        const uint8_t* bytes = rest.Peek(n);
        // Bytes that cannot be read count as damage too. If the loop runs to the end, damaged
        // keeps the false it was given by OpenLeftBehind.
        if (!bytes || !AllZero(bytes, n)) {
            scan.damaged = true;
            return;
        }
        rest.Advance(n);
    }
}

bool LogFileRecordingStore::WriteHeader()
{
    // The whole header is built anew for each change, because a new vehicle key or flag also
    // changes the CRC. Bytes 24 to 27 stay 0.
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, kFileTag, 4);
    PutNumber<uint16_t>(header + 4, kMajor);
    PutNumber<uint16_t>(header + 6, kMinor);
    PutNumber<uint64_t>(header + 8, m_Header.startTime);
    PutNumber<int32_t>(header + 16, m_Header.vehicleKey);
    PutNumber<uint32_t>(header + 20, m_Header.ended ? kEndedFlag : 0);
    PutNumber<uint32_t>(header + 28, Crc(header, 28));
    uint32_t written = 0;
    // A rewrite goes to the front of the file and leaves m_End alone. It does not flush; the
    // callers follow it with Sync(true).
    if (!m_File || m_File->Seek(0, PFILE_SEEK_SET) != PFILE_OK ||
        m_File->Write(header, kHeaderBytes, &written) != PFILE_OK || written != kHeaderBytes)
        return false;
    m_Unsynced = true;
    return true;
}

// Head and body are joined in the work buffer and handed over in one piece, so body must not
// itself lie in that buffer. m_End moves only after the bytes were accepted.
bool LogFileRecordingStore::AppendRecord(const char* tag, const uint8_t* body, uint32_t size)
{
    if (!m_Writable || size > UINT32_MAX - kRecordHeadBytes || !EnsureWorkBuffer(kRecordHeadBytes + size))
        return false;
    uint8_t* bytes = m_WorkBuffer.GetData();
    std::memcpy(bytes, tag, 4);
    PutNumber<uint32_t>(bytes + 4, size);
    PutNumber<uint32_t>(bytes + 8, Crc(body, size));
    PutNumber<uint32_t>(bytes + 12, 0);
    std::memcpy(bytes + kRecordHeadBytes, body, size);
    if (!AppendBytes(bytes, kRecordHeadBytes + size))
        return false;
    m_End += kRecordHeadBytes + size;
    RecordWritten();
    return true;
}

void LogFileRecordingStore::NotePidInfo(const LogFilePidInfoEntry& entry)
{
    if (!m_Writable)
        return;
    // The 8 is the two precisions. The sum is always even, as Scan demands of a body: five empty
    // texts give 5 * 2 + 8 = 18.
    const uint64_t size = TextBytes(entry.unique_id) + TextBytes(entry.data_id) + TextBytes(entry.name) +
                          TextBytes(entry.english_units) + TextBytes(entry.metric_units) + 8;
    // Keeps the size well inside the u32 length field, with room for the record head.
    if (size > UINT32_MAX / 2)
        return;
    std::vector<uint8_t> body(static_cast<size_t>(size));
    uint8_t* p = body.data();
    p = PutText(p, entry.unique_id);
    p = PutText(p, entry.data_id);
    p = PutText(p, entry.name);
    p = PutText(p, entry.english_units);
    p = PutText(p, entry.metric_units);
    p = PutNumber<uint32_t>(p, entry.english_precision);
    PutNumber<uint32_t>(p, entry.metric_precision);
    // A description the disk refuses is made again from the parameter list
    // when the recording is stored.
    AppendRecord(kInfoTag, body.data(), uint32_t(size));
}

uint32_t LogFileRecordingStore::FrameHeadBytes(const LogDataFrame& frame) const
{
    // A text of 10 units gives 16 + 20 + 20 = 56. PlaceFrameBlock works out the start of the value
    // block with the same sum.
    return kRecordHeadBytes + kFrameFieldBytes + 2 * uint32_t(frame.GetText().GetLength());
}

// The value block must already lie behind the head when this is called, because the CRC is taken
// over the whole body. totalBytes includes the record head: 136 gives a body length of 120.
void LogFileRecordingStore::PutFrameHead(uint8_t* head, const LogDataFrame& frame, uint32_t totalBytes,
                                         uint32_t valueCount)
{
    const PString& text = frame.GetText();
    uint8_t* body = head + kRecordHeadBytes;
    PutNumber<uint64_t>(body, frame.GetTimeStamp());
    PutNumber<uint32_t>(body + 8, frame.GetFlags());
    PutNumber<uint32_t>(body + 12, valueCount);
    PutNumber<uint32_t>(body + 16, uint32_t(text.GetLength()));
    std::memcpy(body + kFrameFieldBytes, text.GetText(), 2 * size_t(text.GetLength()));
    const uint32_t length = totalBytes - kRecordHeadBytes;
    std::memcpy(head, kFrameTag, 4);
    PutNumber<uint32_t>(head + 4, length);
    PutNumber<uint32_t>(head + 8, Crc(body, length));
    PutNumber<uint32_t>(head + 12, 0);
}

bool LogFileRecordingStore::PlaceValueBlock(const uint8_t* bytes, uint32_t size, BlockPlace& place) const
{
    return PlaceFrameBlock(bytes, size, true, place);
}

// Each length is checked before it is used to reach further, so reads stay within size. Offsets
// count from the record head: a body of 120 with 10 units of text gives start 56 and size 16 + 120
// - 56 = 80. place is filled in only on success.
bool LogFileRecordingStore::PlaceFrameBlock(const uint8_t* bytes, uint32_t size, bool checkCrc, BlockPlace& place)
{
    if (size < kRecordHeadBytes + kFrameFieldBytes || std::memcmp(bytes, kFrameTag, 4) != 0)
        return false;
    const uint32_t length = Get<uint32_t>(bytes + 4);
    if (length > size - kRecordHeadBytes || length < kFrameFieldBytes)
        return false;
    const uint8_t* body = bytes + kRecordHeadBytes;
    if (checkCrc && Crc(body, length) != Get<uint32_t>(bytes + 8))
        return false;
    const uint32_t textUnits = Get<uint32_t>(body + 16);
    // Halving the room instead of doubling textUnits avoids a wrap with a huge count. A body of
    // 120 leaves 100 bytes, so at most 50 units.
    if (textUnits > (length - kFrameFieldBytes) / 2)
        return false;
    place.start = kRecordHeadBytes + kFrameFieldBytes + 2 * textUnits;
    place.size = kRecordHeadBytes + length - place.start;
    place.valueCount = Get<uint32_t>(body + 12);
    return true;
}

void LogFileRecordingStore::Clear()
{
    // m_End is not reset, so later records still go behind those already in the file.
    DropCachedFrame();
    ClearIndex();
    m_LostFrameCount = 0;
}

void LogFileRecordingStore::RecordWritten()
{
    // Set first, since Sync returns at once when nothing is waiting.
    m_Unsynced = true;
    Sync(false);
}

void LogFileRecordingStore::Sync(bool force)
{
    if (!m_Writable || !m_Unsynced || !m_File)
        return;
    const uint64_t now = m_Clock ? m_Clock() : 0;
    // After a sync at 5000, a call at 5999 waits and one at 6000 flushes.
    if (!force && now - m_LastSync < kSyncIntervalMs)
        return;
    m_File->Flush();
    m_LastSync = now;
    m_Unsynced = false;
}

void LogFileRecordingStore::SetVehicleKey(int32_t key)
{
    // An unchanged key costs neither a write nor a flush.
    if (!m_Writable || m_Header.vehicleKey == key)
        return;
    m_Header.vehicleKey = key;
    WriteHeader();
    Sync(true);
}

void LogFileRecordingStore::MarkEnded()
{
    if (!m_Writable)
        return;
    m_Header.ended = true;
    // The flag is written and flushed before the lock goes, so whoever takes the lock next finds
    // the recording marked as ended.
    WriteHeader();
    Sync(true);
    m_Durable->Unlock();
}

bool LogFileRecordingStore::Remove()
{
    return m_Durable->Remove();
}

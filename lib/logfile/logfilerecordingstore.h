#pragma once
// The frame store of a recording: a named file that outlives the program, so
// that a power cut or a killed process loses at most the last second of a
// drive. Every frame is written as it comes and put on the disk at least
// once a second; the file describes itself (start time, vehicle, name,
// parameter descriptions, frames), so the next start of the program can
// store what it holds without anything else.
//
// Layout (little-endian, no padding):
//   header  32 bytes: "DREC", major u16 (1), minor u16 (0), start time u64
//           (UTC ms), vehicle key i32 (-1 none), flags u32 (bit 0: the
//           recording was ended, not cut), 0 u32, CRC-32 of bytes 0 to 27
//   records each a 16-byte head: tag (4 bytes), body length u32, CRC-32 of
//           the body u32, 0 u32; then the body (always an even length):
//     "NAME"  the log's name, UTF-16 units
//     "INFO"  a parameter description: unique id, data id, name, English
//             units, metric units (UTF-16 texts, each with a 0 unit), then
//             English and metric precision (u32 each)
//     "FRAM"  a frame: stamp u64, flags u32, value count u32, text length
//             u32 (units), the text's units, then the value block
// A record that is cut off or fails its CRC ends what the file holds; a
// record of a tag this program does not know is stepped over.
//
// One process works on a recording file at a time: it is locked while it is
// recorded or stored.

#include <cstdint>
#include <vector>

#include "logfile/logfilebackingstore.h"
#include "logfile/logfilepidinfo.h"

class PFileDurable;

// Milliseconds on a clock that only moves forward.
typedef uint64_t (*LogFileRecordingClock)();

struct LogFileRecordingHeader {
    uint64_t startTime = 0;  // UTC ms
    int32_t vehicleKey = -1;
    bool ended = false;
};

// Results of opening a recording file left behind.
enum LogFileRecordingResult : uint32_t {
    LOGFILE_RECORDING_OK = 0,
    LOGFILE_RECORDING_BUSY = 1,     // another open holds it (being recorded or stored)
    LOGFILE_RECORDING_GONE = 2,     // it cannot be opened (removed meanwhile)
    LOGFILE_RECORDING_FOREIGN = 3,  // not a recording file of a version this program reads
};

// What reading a recording file left behind found.
struct LogFileRecordingScan {
    LogFileRecordingHeader header;
    PString name;
    std::vector<LogFilePidInfoEntry> pidInfo;  // in the order written
    uint64_t fileBytes = 0;
    uint64_t wholeBytes = 0;  // up to the end of the last whole record
    // Bytes after the last whole record that are not a record cut off at
    // the end of the file (nor the zeros a power cut leaves): a damage that
    // is worth keeping the file for.
    bool damaged = false;
};

class LogFileRecordingStore : public LogFileBackingStoreFile {
public:
    enum : uint32_t {
        kHeaderBytes = 32,
        kRecordHeadBytes = 16,
        kFrameFieldBytes = 20,
        kSyncIntervalMs = 1000,
        kMaxNameUnits = 1000,
    };

    ~LogFileRecordingStore() override;

    // A new recording file at the path (it must not exist): header and name
    // on the disk, locked. 0, or the file's open or write code; nothing is
    // left behind on failure.
    static uint32_t Create(const PString& path, const LogFileRecordingHeader& header, const PString& name,
                           LogFileRecordingClock clock, LogFileRecordingStore** out);
    // A recording file left behind, read-only and locked, its frames up to
    // the first record that is not whole. A LogFileRecordingResult.
    static uint32_t OpenLeftBehind(const PString& path, LogFileRecordingStore** out, LogFileRecordingScan* scan);

    bool IsRecordingFile() const override { return true; }
    // Forgets the frames without touching the file: a recording is never
    // emptied.
    void Clear() override;
    // Written to the file (while it is recorded).
    void NotePidInfo(const LogFilePidInfoEntry& entry) override;

    const LogFileRecordingHeader& GetHeader() const { return m_Header; }
    const PString& GetName() const { return m_Name; }
    // The path, empty once removed.
    const PString& GetPath() const;
    PString GetFolder() const override;
    // Rewrites the header with the vehicle the recording belongs to.
    void SetVehicleKey(int32_t key);
    // Puts what was written on the disk when a second has passed since it
    // was last done; force: now.
    void Sync(bool force);
    // The recording has ended: the header says so, everything is on the
    // disk and the lock is let go (the file may be stored from now on).
    void MarkEnded();
    // The recording is stored: the name goes, the frames stay readable.
    bool Remove();

protected:
    uint32_t FrameHeadBytes(const LogDataFrame& frame) const override;
    void PutFrameHead(uint8_t* head, const LogDataFrame& frame, uint32_t totalBytes, uint32_t valueCount) override;
    bool PlaceValueBlock(const uint8_t* bytes, uint32_t size, BlockPlace& place) const override;
    void RecordWritten() override;

private:
    LogFileRecordingStore(PFileDurable* file, uint64_t dataStart, bool writable, LogFileRecordingClock clock);
    // Where the value block of frame bytes lies; the CRC is checked unless
    // the caller did.
    static bool PlaceFrameBlock(const uint8_t* bytes, uint32_t size, bool checkCrc, BlockPlace& place);
    bool WriteHeader();
    bool AppendRecord(const char* tag, const uint8_t* body, uint32_t size);
    // Reads the records after the header into the index.
    void Scan(LogFileRecordingScan& scan);

    PFileDurable* m_Durable;  // the base's file
    bool m_Writable;
    LogFileRecordingClock m_Clock;
    LogFileRecordingHeader m_Header;
    PString m_Name;
    uint64_t m_LastSync = 0;
    bool m_Unsynced = false;
};

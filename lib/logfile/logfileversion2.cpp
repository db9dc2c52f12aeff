/*
 * Reads and writes the tagged binary log layouts of versions 2, 3 and 4 with one set of routines
 * steered by a BinaryFormat. A file holds a header, a few texts, the frames with their values, the
 * extra-info pairs and a trailer with a checksum, and all of it passes through a
 * LogFileBinaryStream. LoadBinary opens the stream, lets ReadBody and its helpers fill the object,
 * and hands the file to an older reader if its version is lower or it is not binary. SaveBinary
 * and WriteBody mirror that order, so a layout change has to be made on both sides.
 */
#include "logfile/logfileversion2.h"

#include <algorithm>
#include <cstring>

#include "foundation/pfile.h"

namespace {

// Sizes as they lie in the file. Fields sit at fixed offsets inside these heads, and the writers
// zero a head first, so bytes that no field uses go out as 0.
enum : uint32_t {
    kHeaderBytes = 64,
    kFrameListBytes = 32,
    kFrameHeadBytes = 32,
    kValueHeadBytes = 12,     // versions 3 and 4
    kValueV2HeadBytes = 28,
    kPairListBytes = 16,
    kPairHeadBytes = 16,
    kTrailerBytes = 32,
    // A frame head's value count sizes the value list only up to this; more
    // values are still read, one by one, so a damaged count costs nothing.
    kMaxValueGrowBy = 4096,
};

const char kHeaderTag[] = "KVXL";
const char kFrameListTag[] = "FRMA";
const char kFrameTag[] = "FRMH";
const char kValueTag[] = "PIDV";
const char kPairListTag[] = "NVSH";
const char kPairTag[] = "UNVH";
const char kTrailerTag[] = "LOGF";

bool HasTag(const uint8_t* block, const char* tag)
{
    // Only the four letters are compared, not the 0 that ends the string, so the block must hold
    // at least 4 bytes.
    return std::memcmp(block, tag, 4) == 0;
}

void PutTag(uint8_t* block, const char* tag)
{
    std::memcpy(block, tag, 4);
}

template <class T>
void Put(uint8_t* p, T value)
{
    // The lowest byte goes first whatever the machine's own order, and p needs no alignment: the
    // uint32_t 0x01020304 becomes 04 03 02 01.
    for (size_t i = 0; i < sizeof value; ++i)
        p[i] = uint8_t(uint64_t(value) >> (8 * i));
}

void PutDouble(uint8_t* p, double value)
{
    // The bit pattern is what gets stored. Put on the double itself would convert it to an integer
    // and turn 2.5 into 2.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Put(p, bits);
}

template <class T>
T Get(const uint8_t* p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= uint64_t(p[i]) << (8 * i);
    // The narrowing also brings signed numbers back: four bytes of FF read as int32_t give -1,
    // which ReadValue refuses as a position.
    return T(v);
}

double GetDouble(const uint8_t* p)
{
    uint64_t bits = Get<uint64_t>(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A block head of n bytes that must begin with tag: 0, 6 or 8.
uint32_t ReadTagged(LogFileBinaryStream& stream, uint8_t* block, uint32_t n, const char* tag)
{
    uint32_t rc = stream.Read(block, n);
    if (rc != LOGFILE_OK)
        return rc;
    return HasTag(block, tag) ? LOGFILE_OK : LOGFILE_ERR_TAG;
}

bool Stop(LogFileProgressCallback callback, void* userData, double percent)
{
    // Without a callback nothing stops the work; with one, a return of 0 does.
    return callback && callback(percent, userData) == 0;
}

double FramePercent(uint32_t i, uint32_t count)
{
    // Frames take up the range from 1 to below 99 percent: index 50 of 100 gives 0.5 * 98 + 1 =
    // 50. Called only from loops over the frames, so count is not 0.
    return double(i) / double(count) * 98 + 1;
}

}  // namespace

// The last number is the step between progress calls. With 1 the callback is asked after every
// frame, with 10 after frames 0, 10, 20 and so on. It is used as a divisor and must not be 0.
const LogFileVersion2::BinaryFormat LogFileVersion2::kFormat2 = {2, 0, false, false, 1};
const LogFileVersion2::BinaryFormat LogFileVersion2::kFormat3 = {3, 1, false, true, 1};
const LogFileVersion2::BinaryFormat LogFileVersion2::kFormat4 = {4, 0, true, true, 10};

LogFileVersion2::LogFileVersion2() = default;
LogFileVersion2::~LogFileVersion2() = default;

uint32_t LogFileVersion2::Load(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData)
{
    PMutexLocker lock(m_Mutex);
    // LogFileVersion1::Load locks m_Mutex again on the same thread while it is held here, so the
    // mutex has to be recursive.
    return LoadBinary(kFormat2, m_V2, file, password, callback, userData,
                      [&] { return LogFileVersion1::Load(file, password, callback, userData); });
}

uint32_t LogFileVersion2::Save(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData)
{
    PMutexLocker lock(m_Mutex);
    return SaveBinary(kFormat2, m_V2, file, password, callback, userData);
}

// ---- reading ----

uint32_t LogFileVersion2::LoadBinary(const BinaryFormat& format, LogFileBinaryStream& stream, PFile* file,
                                     const PChar* password, LogFileProgressCallback callback, void* userData,
                                     const std::function<uint32_t()>& older)
{
    Clear();
    if (Stop(callback, userData, 0))
        return LOGFILE_STOPPED;
    uint32_t rc = stream.OpenRead(file);
    if (rc != LOGFILE_OK)
        return rc;
    bool fallBack = false;
    rc = ReadBody(format, stream, password, callback, userData, &fallBack);
    // Closed on every result, and before the fallback, because the older reader works on the same
    // file.
    stream.CloseRead();
    // ReadBody has already consumed part of the file, so it is set back to offset 0 for the older
    // reader. That reader's result then becomes the result of this load.
    if (fallBack)
        return file->Seek(0, PFILE_SEEK_SET) == PFILE_OK ? older() : LOGFILE_ERR_READ;
    // What was read before the failure is not cleared here, and no frame is selected.
    if (rc != LOGFILE_OK)
        return rc;
    SeekFrame(0);
    if (Stop(callback, userData, 100))
        return LOGFILE_STOPPED;
    return LOGFILE_OK;
}

uint32_t LogFileVersion2::ReadBody(const BinaryFormat& format, LogFileBinaryStream& stream, const PChar* password,
                                   LogFileProgressCallback callback, void* userData, bool* fallBack)
{
    uint8_t header[kHeaderBytes];
    // A file too short for the header counts as not binary as well, so it goes to the older reader
    // instead of failing here.
    if (stream.Read(header, sizeof header) != LOGFILE_OK || !HasTag(header, kHeaderTag)) {
        *fallBack = true;
        return LOGFILE_OK;
    }
    m_StartTime = Get<uint64_t>(header + 8);
    uint16_t major = Get<uint16_t>(header + 4);
    // The version 4 reader passes on a file marked 3 and refuses one marked 5. The minor number at
    // offset 6 is not looked at.
    if (major != format.major) {
        // Only the oldest binary reader has nothing older to hand a file to.
        if (major > format.major || format.major == kFormat2.major)
            return LOGFILE_ERR_VERSION;
        *fallBack = true;
        return LOGFILE_OK;
    }

    PString text;
    uint32_t rc = stream.ReadText(text);
    if (rc != LOGFILE_OK)
        return rc;
    // An empty stored text means no password is needed. Otherwise a null password fails like a
    // wrong one, before any further text is read.
    if (!text.IsEmpty() && (!password || !text.IsEqual(password)))
        return LOGFILE_ERR_PASSWORD;
    if ((rc = stream.ReadText(m_Vin)) != LOGFILE_OK || (rc = stream.ReadText(m_Comment)) != LOGFILE_OK)
        return rc;
    // For reading, a slot's index is the position that value heads carry, so ReadValue gets both
    // ids by index instead of searching m_PidInfo per value. The list stays empty for formats
    // without pidInfoText.
    PidSlots slots;
    if (format.pidInfoText) {
        if ((rc = stream.ReadText(text)) != LOGFILE_OK)
            return rc;
        m_PidInfo.FromXml(text);
        slots.resize(m_PidInfo.GetCount());
        LogFilePidInfoEntry entry;
        for (uint32_t i = 0; i < slots.size(); ++i) {
            // An entry that cannot be fetched leaves its slot without ids but does not shift the
            // positions after it.
            if (m_PidInfo.GetAt(i, entry)) {
                slots[i].uniqueId = entry.unique_id;
                slots[i].dataId = entry.data_id;
                slots[i].position = int(i);
            }
        }
    }

    uint8_t head[kFrameListBytes];
    if ((rc = ReadTagged(stream, head, sizeof head, kFrameListTag)) != LOGFILE_OK)
        return rc;
    uint32_t count = Get<uint32_t>(head + 4);
    for (uint32_t i = 0; i < count; ++i) {
        LogDataFrame* frame = new LogDataFrame;
        // Until StoreLoadedFrame is called the frame belongs to this loop, so a failed read has to
        // delete it.
        if ((rc = ReadFrame(format, stream, slots, *frame)) != LOGFILE_OK) {
            delete frame;
            return rc;
        }
        if (!StoreLoadedFrame(frame))
            return LOGFILE_ERR_WRITE;
        if (i % format.progressEvery == 0 && Stop(callback, userData, FramePercent(i, count)))
            return LOGFILE_STOPPED;
    }
    if ((rc = ReadPairs(stream)) != LOGFILE_OK)
        return rc;

    // Taken before the trailer is read, just as WriteBody takes it before the trailer is written,
    // so that both sums cover the same bytes.
    uint32_t checksum = stream.GetChecksum();
    uint8_t trailer[kTrailerBytes];
    if ((rc = stream.ReadUnsummed(trailer, sizeof trailer)) != LOGFILE_OK)
        return rc;
    if (!HasTag(trailer, kTrailerTag))
        return LOGFILE_ERR_TAG;
    // The sum can be compared only at the end, so on a mismatch the frames are already in the
    // store and the result alone reports it.
    return Get<uint32_t>(trailer + 4) == checksum ? LOGFILE_OK : LOGFILE_ERR_CHECKSUM;
}

uint32_t LogFileVersion2::ReadFrame(const BinaryFormat& format, LogFileBinaryStream& stream, const PidSlots& slots,
                                    LogDataFrame& frame)
{
    uint8_t head[kFrameHeadBytes];
    uint32_t rc = ReadTagged(stream, head, sizeof head, kFrameTag);
    if (rc != LOGFILE_OK)
        return rc;
    uint32_t flags = Get<uint32_t>(head + 4);
    uint32_t count = Get<uint32_t>(head + 16);
    frame.SetFlags(flags);
    frame.SetTimeStamp(Get<uint64_t>(head + 8));
    frame.SetValueGrowBy(std::clamp<uint32_t>(count, 1, kMaxValueGrowBy));
    // The flag alone does not announce a text. Formats without frameText still store the flags
    // unchanged, and reading a text there would swallow the start of the first value.
    if (format.frameText && (flags & LOGFRAME_FLAG_TEXT)) {
        PString text;
        if ((rc = stream.ReadText(text)) != LOGFILE_OK)
            return rc;
        frame.SetText(text);
    }
    for (uint32_t i = 0; i < count; ++i) {
        PidValueRecord* value = new PidValueRecord;
        if ((rc = ReadValue(format, stream, slots, *value)) != LOGFILE_OK) {
            delete value;
            return rc;
        }
        frame.AddValue(value, true);
    }
    return LOGFILE_OK;
}

uint32_t LogFileVersion2::ReadValue(const BinaryFormat& format, LogFileBinaryStream& stream, const PidSlots& slots,
                                    PidValueRecord& value)
{
    // Sized for the larger version 2 head; the other versions fill only the first 12 bytes.
    uint8_t head[kValueV2HeadBytes];
    uint32_t rc;
    // Version 2 stores both numbers and both strings for every value but no type, time stamp or
    // data id. The type is therefore set to 1, and bytes 4 to 11 of the head are ignored.
    if (format.major == kFormat2.major) {
        if ((rc = ReadTagged(stream, head, kValueV2HeadBytes, kValueTag)) != LOGFILE_OK)
            return rc;
        value.PidValueType = 1;
        value.MetricValue = GetDouble(head + 12);
        value.EnglishValue = GetDouble(head + 20);
        if ((rc = stream.ReadText(value.UniqueId)) != LOGFILE_OK ||
            (rc = stream.ReadText(value.MetricValueString)) != LOGFILE_OK)
            return rc;
        return stream.ReadText(value.EnglishValueString);
    }

    if ((rc = stream.Read(head, kValueHeadBytes)) != LOGFILE_OK)
        return rc;
    value.PidValueType = Get<uint32_t>(head + 4);
    value.TimeStamp = Get<uint32_t>(head + 8);
    if (format.pidInfoText) {
        // The first four bytes hold a position here instead of the tag. With 5 slots only 0 to 4
        // are accepted; the sign is tested first because the cast would turn -1 into a huge
        // number.
        int32_t position = Get<int32_t>(head);
        if (position < 0 || uint32_t(position) >= slots.size())
            return LOGFILE_ERR_PID_INFO;
        value.UniqueId = slots[position].uniqueId;
        value.DataId = slots[position].dataId;
    } else {
        // Tagged values bring their id as text and have no data id, so DataId is left as it was.
        if (!HasTag(head, kValueTag))
            return LOGFILE_ERR_TAG;
        if ((rc = stream.ReadText(value.UniqueId)) != LOGFILE_OK)
            return rc;
    }
    // Type 1 carries 16 bytes of numbers and no strings; every other type carries the two strings
    // and no numbers.
    if (value.PidValueType == 1) {
        uint8_t numbers[16];
        if ((rc = stream.Read(numbers, sizeof numbers)) != LOGFILE_OK)
            return rc;
        value.MetricValue = GetDouble(numbers);
        value.EnglishValue = GetDouble(numbers + 8);
        return LOGFILE_OK;
    }
    if ((rc = stream.ReadText(value.MetricValueString)) != LOGFILE_OK)
        return rc;
    return stream.ReadText(value.EnglishValueString);
}

uint32_t LogFileVersion2::ReadPairs(LogFileBinaryStream& stream)
{
    uint8_t head[kPairListBytes];
    uint32_t rc = ReadTagged(stream, head, sizeof head, kPairListTag);
    if (rc != LOGFILE_OK)
        return rc;
    uint32_t count = Get<uint32_t>(head + 4);
    PString name, value;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t pair[kPairHeadBytes];
        if ((rc = ReadTagged(stream, pair, sizeof pair, kPairTag)) != LOGFILE_OK)
            return rc;
        // Both lengths stand in the pair head ahead of the two texts and count the 0 byte that
        // ends each text, as WritePairs records them.
        uint32_t valueLength = Get<uint32_t>(pair + 8);
        if ((rc = stream.ReadTextBody(Get<uint32_t>(pair + 4), name)) != LOGFILE_OK ||
            (rc = stream.ReadTextBody(valueLength, value)) != LOGFILE_OK)
            return rc;
        AddExtraInfo(name, value);
    }
    return LOGFILE_OK;
}

// ---- writing ----

uint32_t LogFileVersion2::SaveBinary(const BinaryFormat& format, LogFileBinaryStream& stream, PFile* file,
                                     const PChar* password, LogFileProgressCallback callback, void* userData)
{
    if (Stop(callback, userData, 0))
        return LOGFILE_STOPPED;
    uint32_t rc = stream.OpenWrite(file);
    if (rc != LOGFILE_OK)
        return rc;
    rc = WriteBody(format, stream, password, callback, userData);
    // Finished whatever the result, so what was written reads back.
    uint32_t closed = stream.CloseWrite();
    // The first failure is the one reported: an error from WriteBody wins over whatever CloseWrite
    // returned.
    if (rc != LOGFILE_OK)
        return rc;
    if (closed != LOGFILE_OK)
        return closed;
    if (Stop(callback, userData, 100))
        return LOGFILE_STOPPED;
    return LOGFILE_OK;
}

uint32_t LogFileVersion2::WriteBody(const BinaryFormat& format, LogFileBinaryStream& stream, const PChar* password,
                                    LogFileProgressCallback callback, void* userData)
{
    uint8_t header[kHeaderBytes] = {};
    PutTag(header, kHeaderTag);
    Put<uint16_t>(header + 4, format.major);
    Put<uint16_t>(header + 6, format.minor);
    Put<uint64_t>(header + 8, m_StartTime);
    uint32_t rc;
    // ReadBody takes these texts back in the same order. A null password is written as an empty
    // text, which it reads as no password.
    if ((rc = stream.Write(header, sizeof header)) != LOGFILE_OK ||
        (rc = stream.WriteText(PString(password ? password : u""))) != LOGFILE_OK ||
        (rc = stream.WriteText(m_Vin)) != LOGFILE_OK || (rc = stream.WriteText(m_Comment)) != LOGFILE_OK)
        return rc;

    uint32_t count = m_FrameStore->GetCount();
    if (format.pidInfoText) {
        // Has to run before ToXml: values refer to entries by position, so an entry added later
        // would be missing from the list in the file.
        DescribeEveryParameter();
        if ((rc = stream.WriteText(m_PidInfo.ToXml())) != LOGFILE_OK)
            return rc;
    }

    uint8_t head[kFrameListBytes] = {};
    PutTag(head, kFrameListTag);
    Put<uint32_t>(head + 4, count);
    if ((rc = stream.Write(head, sizeof head)) != LOGFILE_OK)
        return rc;
    // For writing, a slot belongs to a place within the frame and remembers the id last seen there
    // with its position. Frames that list the same parameters in the same order then need one
    // lookup per parameter, not one per value.
    PidSlots slots;
    for (uint32_t i = 0; i < count; ++i) {
        // A frame the store cannot give back ends the save: a file with a
        // hole must not pass for a whole log.
        const LogDataFrame* frame = m_FrameStore->GetFrame(i);
        if (!frame)
            return LOGFILE_ERR_READ;
        uint8_t frameHead[kFrameHeadBytes] = {};
        PutTag(frameHead, kFrameTag);
        Put<uint32_t>(frameHead + 4, frame->GetFlags());
        Put<uint64_t>(frameHead + 8, frame->GetTimeStamp());
        Put<uint32_t>(frameHead + 16, frame->GetValueCount());
        if ((rc = stream.Write(frameHead, sizeof frameHead)) != LOGFILE_OK)
            return rc;
        if (format.frameText && (frame->GetFlags() & LOGFRAME_FLAG_TEXT) &&
            (rc = stream.WriteText(frame->GetText())) != LOGFILE_OK)
            return rc;
        // The list only grows, so a short frame does not throw away what the later places
        // remember.
        if (slots.size() < frame->GetValueCount())
            slots.resize(frame->GetValueCount());
        for (uint32_t v = 0; v < frame->GetValueCount(); ++v)
            if ((rc = WriteValue(format, stream, *frame->PeekValueAt(v), slots[v])) != LOGFILE_OK)
                return rc;
        if (i % format.progressEvery == 0 && Stop(callback, userData, FramePercent(i, count)))
            return LOGFILE_STOPPED;
    }
    if ((rc = WritePairs(stream)) != LOGFILE_OK)
        return rc;

    uint8_t trailer[kTrailerBytes] = {};
    PutTag(trailer, kTrailerTag);
    // The sum is read before the trailer goes out, and the trailer is written unsummed because it
    // cannot be part of the sum it holds.
    Put<uint32_t>(trailer + 4, stream.GetChecksum());
    return stream.WriteUnsummed(trailer, sizeof trailer);
}

uint32_t LogFileVersion2::WriteValue(const BinaryFormat& format, LogFileBinaryStream& stream,
                                     const PidValueRecord& value, PidSlot& slot)
{
    uint8_t head[kValueV2HeadBytes + 16] = {};
    uint32_t rc;
    // The version 2 record does not depend on the type: numbers in the head, then id, metric
    // string and English string, in the order ReadValue expects.
    if (format.major == kFormat2.major) {
        PutTag(head, kValueTag);
        PutDouble(head + 12, value.MetricValue);
        PutDouble(head + 20, value.EnglishValue);
        if ((rc = stream.Write(head, kValueV2HeadBytes)) != LOGFILE_OK ||
            (rc = stream.WriteText(value.UniqueId)) != LOGFILE_OK ||
            (rc = stream.WriteText(value.MetricValueString)) != LOGFILE_OK)
            return rc;
        return stream.WriteText(value.EnglishValueString);
    }

    if (format.pidInfoText) {
        // A negative position means nothing usable is remembered. The id is compared as well,
        // because the next frame may hold another parameter at this place.
        if (slot.position < 0 || !slot.uniqueId.IsEqual(value.UniqueId)) {
            slot.uniqueId = value.UniqueId;
            slot.position = PidInfoPosition(value.UniqueId);
        }
        // A value without an entry ends the save, since the reader would have no way to name it.
        if (slot.position < 0)
            return LOGFILE_ERR_PID_INFO;
        Put<int32_t>(head, slot.position);
    } else {
        PutTag(head, kValueTag);
    }
    Put<uint32_t>(head + 4, value.PidValueType);
    Put<uint32_t>(head + 8, value.TimeStamp);
    // The plain head is 12 bytes. A numeric value with a position adds two doubles and makes 28,
    // which the reader takes as 12 and then 16.
    uint32_t size = kValueHeadBytes;
    bool numeric = value.PidValueType == 1;
    if (numeric && format.pidInfoText) {
        // The numbers follow the head directly: one write for the record.
        PutDouble(head + 12, value.MetricValue);
        PutDouble(head + 20, value.EnglishValue);
        size += 16;
    }
    if ((rc = stream.Write(head, size)) != LOGFILE_OK)
        return rc;
    // The id text lies between head and numbers in this layout, which is why the numbers need a
    // write of their own below.
    if (!format.pidInfoText && (rc = stream.WriteText(value.UniqueId)) != LOGFILE_OK)
        return rc;
    if (numeric) {
        if (format.pidInfoText)
            return LOGFILE_OK;
        uint8_t numbers[16];
        PutDouble(numbers, value.MetricValue);
        PutDouble(numbers + 8, value.EnglishValue);
        return stream.Write(numbers, sizeof numbers);
    }
    // For types other than 1 only the strings are kept; the two numbers are not written.
    if ((rc = stream.WriteText(value.MetricValueString)) != LOGFILE_OK)
        return rc;
    return stream.WriteText(value.EnglishValueString);
}

namespace {

PString KeyOf(const PString& uniqueId)
{
    // Works on a copy, so the caller's id keeps its letter case.
    PString key = uniqueId;
    key.MakeLower();
    return key;
}

}  // namespace

void LogFileVersion2::DescribeEveryParameter()
{
    // Frames find a parameter by its id without regard to letter case, so a
    // value whose id differs from an entry's only in case is that entry's
    // parameter; of entries that differ only in case the first serves.
    m_PidInfoByKey.RemoveAll();
    LogFilePidInfoEntry entry;
    for (uint32_t i = 0; m_PidInfo.GetAt(i, entry); ++i) {
        const PString key = KeyOf(entry.unique_id);
        // The index is stored plus 1 so that entry 0 does not turn into a null pointer;
        // PidInfoPosition takes the 1 off again. The Lookup before the Insert is what lets the
        // first of several equal keys stay.
        if (!m_PidInfoByKey.Lookup(key, nullptr))
            m_PidInfoByKey.Insert(key, reinterpret_cast<void*>(uintptr_t(i) + 1));
    }
    PString uniqueId, dataId;
    for (uint32_t p = 0; m_FrameStore->GetParameterAt(p, uniqueId, dataId); ++p) {
        const PString key = KeyOf(uniqueId);
        // With an entry "Rpm" and a stored parameter "RPM" nothing is added. The value is written
        // with the position of "Rpm" and takes that spelling when the file is read.
        if (m_PidInfo.Has(uniqueId) || m_PidInfoByKey.Lookup(key, nullptr))
            continue;
        LogFilePidInfoEntry added;
        added.unique_id = uniqueId;
        added.data_id = dataId;
        m_PidInfo.Set(uniqueId, added);
        // Set has just added the entry at the end, so the count is already its index plus 1: a
        // fourth entry has index 3 and is stored as 4.
        m_PidInfoByKey.Insert(key, reinterpret_cast<void*>(uintptr_t(m_PidInfo.GetCount())));
    }
}

int LogFileVersion2::PidInfoPosition(const PString& uniqueId)
{
    // The id as written is tried first, so that entries differing only in letter case can each be
    // found; the lower-case key serves the ids this misses.
    const int exact = m_PidInfo.IndexOf(uniqueId);
    if (exact >= 0)
        return exact;
    void* found = nullptr;
    // Uses the keys from the last DescribeEveryParameter call, so that must have run since
    // m_PidInfo last changed. Returns -1 when neither search finds the id.
    return m_PidInfoByKey.Lookup(KeyOf(uniqueId), &found) ? int(reinterpret_cast<uintptr_t>(found) - 1) : -1;
}

uint32_t LogFileVersion2::WritePairs(LogFileBinaryStream& stream)
{
    uint8_t head[kPairListBytes] = {};
    PutTag(head, kPairListTag);
    Put<uint32_t>(head + 4, m_ExtraInfoNames.GetCount());
    uint32_t rc = stream.Write(head, sizeof head);
    // Names and values are parallel lists, joined by index. The first failed write ends the loop
    // and is returned.
    for (uint32_t i = 0; rc == LOGFILE_OK && i < m_ExtraInfoNames.GetCount(); ++i) {
        // The name is held as an object of its own, so the second ToUtf8 call cannot change it,
        // whatever buffer that call hands out.
        PByteString name = stream.ToUtf8(m_ExtraInfoNames.GetAt(i));
        const PByteString& value = stream.ToUtf8(m_ExtraInfoValues.GetAt(i));
        uint8_t pair[kPairHeadBytes] = {};
        PutTag(pair, kPairTag);
        // Lengths are UTF-8 bytes plus the final 0, not characters: a name of three ASCII letters
        // is recorded as 4, and 4 bytes are written for it.
        Put<uint32_t>(pair + 4, uint32_t(name.GetLength()) + 1);
        Put<uint32_t>(pair + 8, uint32_t(value.GetLength()) + 1);
        if ((rc = stream.Write(pair, sizeof pair)) == LOGFILE_OK &&
            (rc = stream.Write(name.GetText(), uint32_t(name.GetLength()) + 1)) == LOGFILE_OK)
            rc = stream.Write(value.GetText(), uint32_t(value.GetLength()) + 1);
    }
    return rc;
}

#pragma once
// The chunked binary data-log file, version 2.0, and the engine versions 3.1
// and 4.0 share with it. The layout (all numbers little-endian, no padding):
//
//   header   64 bytes: "KVXL", major u16, minor u16, start time u64, 0...
//   Text     "UTF8", byte length n u32 (its 0 byte included, never 0), n bytes
//   frames   "FRMA", count u32, 24 reserved bytes; then per frame
//            "FRMH", flags u32, stamp u64, value count u32, 12 reserved bytes,
//            the frame's Text when flag bit 1 is set (3.1 and 4.0 only),
//            and the value records of the version
//   pairs    "NVSH", count u32, 8 reserved; per pair "UNVH", name length u32,
//            value length u32, 4 reserved, then both texts with their 0 bytes
//   trailer  "LOGF", checksum u32, 24 reserved: the byte sum of everything
//            from the header to the last byte before the trailer
//
// Version 2.0 value records: "PIDV", 8 reserved, metric f64, English f64,
// then the Texts UniqueId, metric text, English text.
//
// Written through the encoded container (encoder type 6); read from a
// container or a plain stream. A file without a version-2 header goes on to
// the XML reader of version 1.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/phashtable.h"
#include "logfile/logfilebinarystream.h"
#include "logfile/logfileversion1.h"

class LogFileVersion2 : public LogFileVersion1 {
public:
    LogFileVersion2();
    ~LogFileVersion2() override;

    uint32_t Load(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData) override;
    uint32_t Save(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData) override;

protected:
    // What tells the binary versions apart.
    struct BinaryFormat {
        uint16_t major;
        uint16_t minor;
        bool pidInfoText;  // a PID info Text after the comment; values refer to it by position
        bool frameText;    // frames may carry a Text
        uint32_t progressEvery;  // frames between progress reports
    };
    static const BinaryFormat kFormat2;
    static const BinaryFormat kFormat3;
    static const BinaryFormat kFormat4;

    // One binary version's Load. A stream that is not a log of this
    // version but may be one of an older version is rewound and handed to
    // older, the next reader of the chain.
    uint32_t LoadBinary(const BinaryFormat& format, LogFileBinaryStream& stream, PFile* file, const PChar* password,
                        LogFileProgressCallback callback, void* userData, const std::function<uint32_t()>& older);
    uint32_t SaveBinary(const BinaryFormat& format, LogFileBinaryStream& stream, PFile* file, const PChar* password,
                        LogFileProgressCallback callback, void* userData);
    LogFileBinaryStream m_V2;

private:
    // The ids of the PID info positions while a version-4 file is read, and
    // the positions of the previous frame's ids while one is written
    // (frames of one recording list their parameters in the same order).
    struct PidSlot {
        PString uniqueId;
        PString dataId;
        int position = -1;
    };
    typedef std::vector<PidSlot> PidSlots;

    uint32_t ReadBody(const BinaryFormat& format, LogFileBinaryStream& stream, const PChar* password,
                      LogFileProgressCallback callback, void* userData, bool* fallBack);
    uint32_t ReadFrame(const BinaryFormat& format, LogFileBinaryStream& stream, const PidSlots& slots,
                       LogDataFrame& frame);
    uint32_t ReadValue(const BinaryFormat& format, LogFileBinaryStream& stream, const PidSlots& slots,
                       PidValueRecord& value);
    uint32_t ReadPairs(LogFileBinaryStream& stream);
    uint32_t WriteBody(const BinaryFormat& format, LogFileBinaryStream& stream, const PChar* password,
                       LogFileProgressCallback callback, void* userData);
    uint32_t WriteValue(const BinaryFormat& format, LogFileBinaryStream& stream, const PidValueRecord& value,
                        PidSlot& slot);
    uint32_t WritePairs(LogFileBinaryStream& stream);
    // Before a version-4 save: an entry for every parameter of every frame
    // that has none (ids matched as frames match them, without regard to
    // letter case), and the index of those matches.
    void DescribeEveryParameter();
    // The PID info position of a value's parameter: the entry of exactly
    // that id, else of one that differs only in letter case; -1 for none.
    int PidInfoPosition(const PString& uniqueId);

    PHashTable m_PidInfoByKey;  // lower-case id -> position + 1, while saving
};

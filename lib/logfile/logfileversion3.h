#pragma once
// The binary data-log file, version 3.1: as 2.0, but frames may carry a Text
// and value records are "PIDV", type u32, stamp u32, the UniqueId Text, then
// metric and English f64 for type 1 or the metric and English Texts.
// A file of an older major version goes on to the version-2 reader.

#include "logfile/logfileversion2.h"

class LogFileVersion3 : public LogFileVersion2 {
public:
    LogFileVersion3();
    ~LogFileVersion3() override;

    uint32_t Load(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData) override;
    uint32_t Save(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData) override;

protected:
    LogFileBinaryStream m_V3;
};

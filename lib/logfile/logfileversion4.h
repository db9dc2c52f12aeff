#pragma once
// The binary data-log file, version 4.0: the one the application writes, and
// the reader of every version (4, then 3, 2 and the XML version 1). After
// the comment comes the PID info table as an XML Text; a value record is
// the parameter's position in that table (i32), type u32, stamp u32, then
// metric and English f64 for type 1 or the metric and English Texts.
//
// Saving adds default PID info entries for the parameters of the last frame
// that have none, so every value has a position.

#include "logfile/logfileversion3.h"

class LogFileVersion4 : public LogFileVersion3 {
public:
    LogFileVersion4();
    ~LogFileVersion4() override;

    uint32_t Load(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData) override;
    uint32_t Save(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData) override;

protected:
    LogFileBinaryStream m_V4;
};

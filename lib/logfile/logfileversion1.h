#pragma once
// Version 1 of the data-log file: an XML document (root "kvx_log_file")
// inside the encoded container. Read as the last step of the version chain;
// the application never writes it.

#include "logfile/logfilebase.h"

class LogFileVersion1 : public LogFileBase {
public:
    LogFileVersion1();
    ~LogFileVersion1() override;

    // Results: 0, 2 stopped, 3 not a version-1 log, 4 password, 7 the frame
    // store could not keep a frame.
    uint32_t Load(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData) override;
    // Results: 0, 1 not written (also: an extra-info name that cannot be an
    // element name), 2 stopped, 6 a frame could not be read back.
    uint32_t Save(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData) override;
};

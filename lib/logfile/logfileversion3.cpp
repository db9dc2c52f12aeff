/*
 * Binds the shared binary load and save to the 3.1 format and a stream of its own, and passes a
 * load that meets an older file on to the version-2 reader.
 */
#include "logfile/logfileversion3.h"

LogFileVersion3::LogFileVersion3() = default;
LogFileVersion3::~LogFileVersion3() = default;

uint32_t LogFileVersion3::Load(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData)
{
    PMutexLocker lock(m_Mutex);
    return LoadBinary(kFormat3, m_V3, file, password, callback, userData,
                      [&] { return LogFileVersion2::Load(file, password, callback, userData); });
}

uint32_t LogFileVersion3::Save(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData)
{
    PMutexLocker lock(m_Mutex);
    return SaveBinary(kFormat3, m_V3, file, password, callback, userData);
}

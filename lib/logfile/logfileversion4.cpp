/*
 * Binds the shared binary load and save to the 4.0 format, with the 3.1 reader as the fallback of
 * a load.
 */
#include "logfile/logfileversion4.h"

LogFileVersion4::LogFileVersion4() = default;
LogFileVersion4::~LogFileVersion4() = default;

uint32_t LogFileVersion4::Load(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData)
{
    // The fallback locks m_Mutex again on this thread while the lock is held, so the mutex has to
    // be recursive.
    PMutexLocker lock(m_Mutex);
    return LoadBinary(kFormat4, m_V4, file, password, callback, userData,
                      [&] { return LogFileVersion3::Load(file, password, callback, userData); });
}

uint32_t LogFileVersion4::Save(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData)
{
    PMutexLocker lock(m_Mutex);
    return SaveBinary(kFormat4, m_V4, file, password, callback, userData);
}

#pragma once
// Value records and small logs for the data-log tests.

#include <string>

#include "foundation/pstring.h"
#include "logfile/logfilebase.h"
#include "logfile/pidvaluerecord.h"

namespace logtest {

inline PidValueRecord Num(const PString& id, double english, double metric, uint32_t stamp = 0)
{
    PidValueRecord v;
    v.UniqueId = id;
    v.PidValueType = 1;
    v.EnglishValue = english;
    v.MetricValue = metric;
    v.TimeStamp = stamp;
    return v;
}

inline PidValueRecord Text(const PString& id, const PString& english, const PString& metric, uint32_t stamp = 0)
{
    PidValueRecord v;
    v.UniqueId = id;
    v.PidValueType = 2;
    v.EnglishValueString = english;
    v.MetricValueString = metric;
    v.TimeStamp = stamp;
    return v;
}

inline std::string S(const PString& s)
{
    return std::string(WideToUtf8String(s.GetText()).GetText());
}

// Every field, for comparisons that print what differs.
inline std::string Describe(const PidValueRecord& v)
{
    return S(v.UniqueId) + "|" + S(v.DataId) + "|" + std::to_string(v.PidValueType) + "|" +
           std::to_string(v.EnglishValue) + "|" + std::to_string(v.MetricValue) + "|" + S(v.EnglishValueString) +
           "|" + S(v.MetricValueString) + "|" + std::to_string(v.TimeStamp);
}

// Appends one frame stamped start + offset holding the given values.
template <class... Values>
void Record(LogFileBase& log, uint64_t offset, const Values&... values)
{
    log.BeginFrame(log.GetStartTime() + offset);
    (log.SetCurrentFrameValue(values), ...);
    log.AppendCurrentFrame();
}

}  // namespace logtest

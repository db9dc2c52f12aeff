#pragma once
// Value records and small logs for the data-log tests.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/pfilecrypto.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/pstring.h"
#include "logfile/logfilebase.h"
#include "logfile/logfileversion4.h"
#include "logfile/pidvaluerecord.h"
#include "storeprobe.h"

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

namespace logtest {

inline void MarkFrame(LogFileBase& log, uint32_t index, uint32_t flags, const PString& text)
{
    StoreAccess::Of(log)->SetFrameFlags(index, flags);
    StoreAccess::Of(log)->SetFrameText(index, text);
}

// Stores the frame as it is (the store takes it over).
inline void AppendRaw(LogFileBase& log, LogDataFrame* frame)
{
    StoreAccess::Of(log)->AppendFrame(frame, true);
}

// The small log behind the format fixtures: three parameters (numeric and
// text), four frames of which one is a pause frame and one carries a text,
// PID info for every parameter, two extra-info pairs.
inline void FillFixtureLog(LogFileBase& log)
{
    log.Clear();
    log.SetStartTime(1700000000000ull);
    log.SetVin(u"1FTFW1ET5DFC10312");
    log.SetComment(u"Morning run");
    log.AddExtraInfo(u"Driver", u"Sam");
    log.AddExtraInfo(u"Odometer", u"12345 km");
    struct {
        const char16_t *id, *data, *name, *english, *metric;
        uint32_t ep, mp;
    } info[] = {
        {u"SAE.RPM", u"ENGINE_RPM", u"Engine speed", u"rpm", u"rpm", 0, 0},
        {u"SAE.VSS", u"VEHICLE_SPEED", u"Vehicle speed", u"mph", u"km/h", 1, 1},
        {u"CALC.GEAR", u"", u"Gear", u"", u"", 0, 0},
    };
    for (const auto& i : info) {
        LogFilePidInfoEntry e;
        e.unique_id = i.id;
        e.data_id = i.data;
        e.name = i.name;
        e.english_units = i.english;
        e.metric_units = i.metric;
        e.english_precision = i.ep;
        e.metric_precision = i.mp;
        log.SetPidInfo(i.id, e);
    }
    struct {
        uint32_t flags;
        const char16_t* text;
        double rpm, mph;
        const char16_t* gear;
    } frames[] = {
        {0, u"", 800, 0, u"N"},
        {0, u"", 1500.5, 12.5, u"1"},
        {LOGFRAME_FLAG_PAUSE, u"", 1500.5, 12.5, u"1"},
        {LOGFRAME_FLAG_TEXT, u"Lap 1", 2500.25, 31.75, u"2"},
    };
    uint32_t t = 0;
    for (const auto& f : frames) {
        log.BeginFrame(log.GetStartTime() + t);
        PidValueRecord rpm = Num(u"SAE.RPM", f.rpm, f.rpm, t);
        rpm.DataId = u"ENGINE_RPM";
        PidValueRecord vss = Num(u"SAE.VSS", f.mph, f.mph * 1.609344, t + 10);
        vss.DataId = u"VEHICLE_SPEED";
        log.SetCurrentFrameValue(rpm);
        log.SetCurrentFrameValue(vss);
        log.SetCurrentFrameValue(Text(u"CALC.GEAR", f.gear, f.gear, t + 20));
        log.AppendCurrentFrame();
        MarkFrame(log, log.GetFrameCount() - 1, f.flags, f.text);
        t += 50;
    }
}

}  // namespace logtest

namespace logtest {

// A read-write memory file holding the bytes, at position 0.
inline std::unique_ptr<PFileMemoryBuffer> MemFile(const std::string& bytes = std::string())
{
    auto file = std::make_unique<PFileMemoryBuffer>();
    file->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    uint32_t n = 0;
    if (!bytes.empty())
        file->Write(bytes.data(), uint32_t(bytes.size()), &n);
    file->Seek(0, PFILE_SEEK_SET);
    return file;
}

inline std::string Bytes(PFileMemoryBuffer& file)
{
    int64_t size = 0;
    file.GetDataSize(&size);
    return std::string(reinterpret_cast<const char*>(file.GetData()), size_t(size));
}

// What a container holds (the bytes themselves when they are none).
inline std::string Plain(const std::string& bytes)
{
    auto file = MemFile(bytes);
    uint32_t error = 0;
    PFile* decoded = OpenDecodedPFile(file.get(), false, &error);
    std::string out;
    char piece[4096];
    for (;;) {
        uint32_t got = 0;
        if (decoded->Read(piece, sizeof piece, &got) != 0 || got == 0)
            break;
        out.append(piece, got);
    }
    if (decoded != file.get())
        delete decoded;
    return out;
}

// A drive as the data log records one: frames 100 ms apart from
// 1700000000000 (UTC ms), SAE.RPM counting up from 800 rpm; its version-4
// bytes.
inline std::string RpmRecordingBytes(uint32_t frames, const PString& comment = PString())
{
    LogFileVersion4 log;
    log.SetStartTime(1700000000000ull);
    log.SetComment(comment);
    for (uint32_t i = 0; i < frames; ++i) {
        log.BeginFrame(1700000000000ull + i * 100);
        PidValueRecord value = Num(u"SAE.RPM", 800 + i, 800 + i, i * 100);
        value.DataId = u"RPM";
        log.SetCurrentFrameValue(value);
        log.AppendCurrentFrame();
    }
    auto file = MemFile();
    log.Save(file.get(), nullptr, nullptr, nullptr);
    return Bytes(*file);
}

// The file a save wrote, or "" with the result in *result.
inline std::string SaveToBytes(LogFileBase& log, const PChar* password = nullptr, uint32_t* result = nullptr)
{
    auto file = MemFile();
    uint32_t rc = log.Save(file.get(), password, nullptr, nullptr);
    if (result)
        *result = rc;
    return Bytes(*file);
}

inline uint32_t LoadFromBytes(LogFileBase& log, const std::string& bytes, const PChar* password = nullptr)
{
    auto file = MemFile(bytes);
    return log.Load(file.get(), password, nullptr, nullptr);
}

// The log saved (in its own version) and loaded into back: the save's
// result, else the load's.
inline uint32_t SaveAndLoadBack(LogFileBase& log, LogFileBase& back)
{
    uint32_t rc = 99;
    const std::string bytes = SaveToBytes(log, nullptr, &rc);
    return rc != 0 ? rc : LoadFromBytes(back, bytes);
}

// A log of the file version given by number (4 for any other).
inline std::unique_ptr<LogFileBase> NewLog(int version)
{
    switch (version) {
    case 1:
        return std::make_unique<LogFileVersion1>();
    case 2:
        return std::make_unique<LogFileVersion2>();
    case 3:
        return std::make_unique<LogFileVersion3>();
    default:
        return std::make_unique<LogFileVersion4>();
    }
}

inline std::string FixturePath(const std::string& name)
{
    return std::string(DRIVALTO_FIXTURES_DIR) + "/logfile/" + name;
}

inline std::string Fixture(const std::string& name)
{
    std::ifstream in(FixturePath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a file version keeps of a log; the rest reads back as its default.
struct Keep {
    bool pidInfo = true;
    bool dataId = true;
    bool typeAndStamp = true;  // else type 1 and stamp 0
    bool frameText = true;
    uint32_t flagMask = 0xFFFFFFFF;
};

// Everything a log holds, as text: metadata, PID info, then every frame
// with its values, so that two logs compare in one expectation. With keep,
// what a file version does not store shows as it reads back.
inline std::string DumpLog(LogFileBase& log, const Keep& keep = Keep())
{
    std::string out = "start " + std::to_string(log.GetStartTime()) + "\nvin " + S(log.GetVin()) + "\ncomment " +
                      S(log.GetComment()) + "\n";
    PString name, value;
    for (uint32_t i = 0; log.GetExtraInfo(i, name, value); ++i)
        out += "pair " + S(name) + "=" + S(value) + "\n";
    LogFilePidInfoEntry e;
    for (uint32_t i = 0; keep.pidInfo && log.GetPidInfoTable().GetAt(i, e); ++i)
        out += "pid " + S(e.unique_id) + "|" + S(e.data_id) + "|" + S(e.name) + "|" + S(e.english_units) + "|" +
               S(e.metric_units) + "|" + std::to_string(e.english_precision) + "|" +
               std::to_string(e.metric_precision) + "\n";
    for (uint32_t f = 0; f < log.GetFrameCount(); ++f) {
        out += "frame " + std::to_string(log.GetFrameTimeStamp(f)) + " flags " +
               std::to_string(StoreAccess::Of(log)->GetFrameFlags(f) & keep.flagMask) + " text " +
               (keep.frameText ? S(StoreAccess::Of(log)->GetFrameText(f)) : std::string()) + "\n";
        PidValueRecord v;
        for (uint32_t i = 0; log.GetFrameValueAt(f, i, v); ++i) {
            if (!keep.dataId)
                v.DataId.Clear();
            if (!keep.typeAndStamp) {
                v.PidValueType = 1;
                v.TimeStamp = 0;
            }
            char numbers[64];
            std::snprintf(numbers, sizeof numbers, "%.6f|%.6f", v.EnglishValue, v.MetricValue);
            out += "  " + S(v.UniqueId) + "|" + S(v.DataId) + "|" + std::to_string(v.PidValueType) + "|" + numbers +
                   "|" + S(v.EnglishValueString) + "|" + S(v.MetricValueString) + "|" +
                   std::to_string(v.TimeStamp) + "\n";
        }
    }
    return out;
}

}  // namespace logtest

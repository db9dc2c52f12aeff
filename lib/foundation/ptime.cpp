/*
 * Reads the wall and monotonic clocks, shifts times between the UTC and local scales, and turns
 * local times into text. The calendar styles take the zone offset off again, let localtime_r break
 * down the resulting UTC second, and pass the fields through wcsftime and back to UTF-16. The age
 * style needs no calendar: it works on the difference of two local times. The zone offset is read
 * afresh at each conversion, not cached here.
 */
#include "foundation/ptime.h"

#include <chrono>
#include <ctime>
#include <cwchar>
#include <string>
#include <thread>

namespace {

// 3000-12-31 23:59:59 UTC, the last second the stored times may name; times
// "before 1970" arrive here wrapped to huge unsigned values.
constexpr uint64_t kLastFormattableSecond = 32535215999ull;
constexpr size_t kStrftimeUnits = 200;  // 199 units and the terminator

uint64_t ClockMs(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Local time minus UTC at the given moment, in milliseconds.
int64_t ZoneOffsetMs(time_t when)
{
    tm local;
    if (!localtime_r(&when, &local))
        return 0;
    // tm_gmtoff counts seconds east of UTC, so UTC+5:30 gives 19800 and returns 19800000; zones
    // west of Greenwich give negative values.
    return static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

int64_t CurrentZoneOffsetMs()
{
    return ZoneOffsetMs(time(nullptr));
}

// The C runtime's wide functions take wchar_t (UTF-32 here).
std::wstring ToWchar(const PChar* text)
{
    std::wstring out;
    for (; text && *text; ++text) {
        uint32_t unit = *text;
        // Looking at text[1] stays in bounds because a unit that is not zero is followed at least
        // by the terminator. D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600; an unpaired
        // surrogate passes through unchanged.
        if (unit >= 0xD800 && unit < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        out.push_back(static_cast<wchar_t>(unit));
    }
    return out;
}

// The local breakdown of the local millisecond time t.
bool BreakDown(uint64_t t, tm* out)
{
    uint64_t seconds = PTimeLocalToUtc(t) / 1000u;
    if (seconds > kLastFormattableSecond)
        return false;
    time_t when = static_cast<time_t>(seconds);
    return localtime_r(&when, out) != nullptr;
}

PString FormatBrokenDown(const tm& when, const PChar* format)
{
    wchar_t buffer[kStrftimeUnits];
    std::wstring wideFormat = ToWchar(format);
    // Zero means the text did not fit or came out empty. The buffer must not be read after the
    // first, and both give an empty string.
    if (wcsftime(buffer, kStrftimeUnits, wideFormat.c_str(), &when) == 0)
        return PString();
    PString text;
    AppendWchars(text, buffer, wcslen(buffer));
    return text;
}

}  // namespace

uint64_t PTimeGetUtcMs()
{
    return ClockMs(CLOCK_REALTIME);
}

uint64_t PTimeGetLocalMs()
{
    uint64_t utc = PTimeGetUtcMs();
    // A negative offset wraps when cast to unsigned, and the addition wraps back, so the sum is
    // still utc minus the zone's distance.
    return utc + static_cast<uint64_t>(ZoneOffsetMs(static_cast<time_t>(utc / 1000u)));
}

uint64_t PTimeGetMonotonicMs()
{
    return ClockMs(CLOCK_MONOTONIC);
}

uint64_t PTimeLocalToUtc(uint64_t t)
{
    return t - static_cast<uint64_t>(CurrentZoneOffsetMs());
}

uint64_t PTimeUtcToLocal(uint64_t t)
{
    return t + static_cast<uint64_t>(CurrentZoneOffsetMs());
}

PString PTimeFormat(uint64_t t, uint32_t style, const PChar* zeroText)
{
    // Zero stands for "no time" in every style, so it is caught before the switch.
    if (t == 0)
        return zeroText ? PString(zeroText) : PString();
    switch (style) {
    case PTIME_FORMAT_RFC1123:
        return PTimeFormatRfc1123(t);
    case PTIME_FORMAT_AGE:
        return PTimeFormatAge(t);
    case PTIME_FORMAT_DATE:
        return PTimeFormatStrftime(t, u"%b %d %Y");
    default:
        return PTimeFormatStrftime(t, u"%b %d %Y %I:%M %p");
    }
}

PString PTimeFormatStrftime(uint64_t t, const PChar* format)
{
    tm when;
    if (!BreakDown(t, &when))
        return PString();
    return FormatBrokenDown(when, format);
}

PString PTimeFormatRfc1123(uint64_t t)
{
    tm when;
    if (!BreakDown(t, &when))
        return PString();
    PString text = FormatBrokenDown(when, u"%a, %d %b %Y %H:%M:%S");
    // Hours and minutes, so that zones such as UTC+5:30 come out as +0530.
    int32_t minutes = static_cast<int32_t>(CurrentZoneOffsetMs() / 60000);
    // Division and remainder both truncate toward zero and keep the sign: -210 minutes gives -300
    // + -30 = -330, printed as -0330. The width of five includes the sign.
    int32_t zone = (minutes / 60) * 100 + minutes % 60;
    return PString::FromFormat(u"%s %+05d", text.GetText(), zone);
}

PString PTimeFormatAge(uint64_t t)
{
    return PTimeFormatAge(t, PTimeGetLocalMs());
}

PString PTimeFormatAge(uint64_t t, uint64_t now)
{
    // Must come before the subtraction, which is unsigned and would wrap to a huge age.
    if (t > now)
        return PString(u"in the future");
    uint64_t s = (now - t) / 1000u;
    // Days are full 24-hour spans, not calendar dates: "yesterday" covers ages from 24 up to 48
    // hours.
    uint64_t d = s / 86400u;
    if (d == 0) {
        if (s < 60)
            return PString(u"just now");
        if (s < 120)
            return PString(u"1 minute ago");
        if (s < 3600)
            return PString::FromFormat(u"%u minutes ago", static_cast<unsigned>(s / 60));
        if (s < 7200)
            return PString(u"1 hour ago");
        return PString::FromFormat(u"%u hours ago", static_cast<unsigned>(s / 3600));
    }
    if (d == 1)
        return PString(u"yesterday");
    if (d < 7)
        return PString::FromFormat(u"%u days ago", static_cast<unsigned>(d));
    if (d < 31) {
        uint64_t w = d / 7;
        return w == 1 ? PString(u"1 week ago") : PString::FromFormat(u"%u weeks ago", static_cast<unsigned>(w));
    }
    if (d < 365) {
        // A month counts as 31 days, so 61 days is still "1 month ago" and 364 days gives 11
        // months.
        uint64_t m = d / 31;
        return m == 1 ? PString(u"1 month ago") : PString::FromFormat(u"%u months ago", static_cast<unsigned>(m));
    }
    uint64_t y = d / 365;
    return y == 1 ? PString(u"1 year ago") : PString::FromFormat(u"%u years ago", static_cast<unsigned>(y));
}

void PTimeSplitMs(uint64_t ms, PTimeOfDay* out)
{
    if (!out)
        return;
    out->millisecond = static_cast<uint32_t>(ms % 1000u);
    uint64_t s = ms / 1000u;
    out->second = static_cast<uint32_t>(s % 60u);
    uint64_t m = s / 60u;
    out->minute = static_cast<uint32_t>(m % 60u);
    uint64_t h = m / 60u;
    // Whole days drop out here: 90061001 ms is 25 hours, 1 minute, 1 second and 1 ms, and yields
    // hour 1.
    out->hour24 = static_cast<uint32_t>(h % 24u);
    // Hours 0 and 12 both leave 0, which a 12-hour clock shows as 12; 13 becomes 1.
    out->hour12 = out->hour24 % 12u;
    if (out->hour12 == 0)
        out->hour12 = 12;
}

void PSleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

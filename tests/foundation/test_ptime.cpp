/*
 * Exercises the time functions and the stopwatch against exact expected values. Times are
 * millisecond counts, and a local time is the UTC count shifted by the zone's offset. The tests
 * that depend on the zone first set TZ through a scoped object, then build local times from
 * calendar fields and compare the formatted UTF-16 text. One stopwatch test swaps the clock for a
 * function that returns a global the test moves by hand, which makes elapsed times exact. TZ and
 * that global are process-wide, so these tests must not run on parallel threads of one process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>

#include "foundation/pstopwatch.h"
#include "foundation/ptime.h"

namespace {

// Switches the process's time zone for one test.
class ScopedTz {
public:
    explicit ScopedTz(const char* zone)
    {
        // The value is copied into a string before setenv runs, because setenv may invalidate the
        // pointer getenv returned.
        const char* old = std::getenv("TZ");
        // An unset TZ is remembered apart from an empty one: the destructor must remove the
        // variable in the first case and write it back in the second.
        m_HadOld = old != nullptr;
        if (old)
            m_Old = old;
        setenv("TZ", zone, 1);
        // The C library caches zone data; tzset makes it read the new TZ.
        tzset();
    }
    ~ScopedTz()
    {
        if (m_HadOld)
            setenv("TZ", m_Old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_HadOld = false;
    std::string m_Old;
};

std::u16string Str(const PString& s)
{
    return std::u16string(s.GetText());
}

// Local milliseconds of a wall-clock date and time.
uint64_t LocalMs(int year, int month, int day, int hour, int minute, int second)
{
    tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm applies no zone, so the fields land directly on the local scale: 14:07:09 gives the
    // count for 14:07:09 whatever TZ holds. mktime would shift it by the zone.
    return static_cast<uint64_t>(timegm(&t)) * 1000u;
}

// West of UTC the unsigned difference wraps below zero; the cast to a signed type turns it back
// into a negative offset.
int64_t CurrentOffsetMs()
{
    // Rounded to the minute: the two clock readings may straddle a tick.
    int64_t diff = static_cast<int64_t>(PTimeGetLocalMs() - PTimeGetUtcMs());
    // Half a minute is added away from zero before the truncating division. A reading of -12600001
    // becomes -12630001, divides to -210 and yields -12600000.
    return (diff >= 0 ? diff + 30000 : diff - 30000) / 60000 * 60000;
}

TEST(PTime, LocalAndUtcScales)
{
    {
        ScopedTz tz("Asia/Kolkata");
        // 5 h 30 min is 330 minutes, and 330 * 60000 = 19800000.
        EXPECT_EQ(CurrentOffsetMs(), 19800000);
        EXPECT_EQ(PTimeUtcToLocal(1000000), 1000000u + 19800000u);
        EXPECT_EQ(PTimeLocalToUtc(PTimeUtcToLocal(1700000000000ull)), 1700000000000ull);
    }
    {
        // POSIX zone strings count westwards, so 3:30 here means UTC minus 3 h 30 min: -210
        // minutes, or -12600000 ms.
        ScopedTz tz("<-0330>3:30");
        EXPECT_EQ(CurrentOffsetMs(), -12600000);
        EXPECT_EQ(PTimeUtcToLocal(1700000000000ull), 1700000000000ull - 12600000u);
    }
    {
        ScopedTz tz("UTC");
        // UTC is read first, so with a steady clock the local reading cannot be the smaller one.
        uint64_t utc = PTimeGetUtcMs();
        uint64_t local = PTimeGetLocalMs();
        EXPECT_LE(utc, local);
        EXPECT_LT(local - utc, 1000u);
    }
}

TEST(PTime, FormatStyles)
{
    ScopedTz tz("Asia/Kolkata");
    // The extra 250 ms must vanish from the texts below, which show whole seconds at most.
    uint64_t t = LocalMs(2024, 3, 5, 14, 7, 9) + 250;
    EXPECT_EQ(Str(PTimeFormatRfc1123(t)), u"Tue, 05 Mar 2024 14:07:09 +0530");
    EXPECT_EQ(Str(PTimeFormat(t, PTIME_FORMAT_RFC1123, u"never")), u"Tue, 05 Mar 2024 14:07:09 +0530");
    EXPECT_EQ(Str(PTimeFormat(t, PTIME_FORMAT_DATE, u"never")), u"Mar 05 2024");
    EXPECT_EQ(Str(PTimeFormat(t, PTIME_FORMAT_DEFAULT, u"never")), u"Mar 05 2024 02:07 PM");
    // A style number without a format of its own falls back to the default text.
    EXPECT_EQ(Str(PTimeFormat(t, 77, u"never")), u"Mar 05 2024 02:07 PM");
    EXPECT_EQ(Str(PTimeFormatStrftime(t, u"%H\u00b7%M %Y-%m-%d")), u"14\u00b707 2024-03-05");

    // The zero text wins whatever the style.
    for (uint32_t style : {0u, 1u, 2u, 3u, 9u})
        EXPECT_EQ(Str(PTimeFormat(0, style, u"Never")), u"Never") << style;
    EXPECT_EQ(Str(PTimeFormat(0, 0, nullptr)), u"");

    // Before 1970 (wrapped by the zone) and past the supported range: empty.
    EXPECT_EQ(Str(PTimeFormatStrftime(1000, u"%Y")), u"");
    EXPECT_EQ(Str(PTimeFormatRfc1123(1000)), u"");
    EXPECT_EQ(Str(PTimeFormatStrftime(LocalMs(3001, 6, 1, 0, 0, 0), u"%Y")), u"");
    // A text longer than 199 units does not fit.
    std::u16string longFormat(200, u'x');
    // The format has no conversions, so the output would be its 200 letters, one more than fits.
    EXPECT_EQ(Str(PTimeFormatStrftime(t, longFormat.c_str())), u"");
}

TEST(PTime, Rfc1123ZoneIsHoursAndMinutes)
{
    {
        ScopedTz tz("<-0330>3:30");
        EXPECT_EQ(Str(PTimeFormatRfc1123(LocalMs(2023, 11, 14, 23, 59, 58))), u"Tue, 14 Nov 2023 23:59:58 -0330");
    }
    {
        ScopedTz tz("UTC");
        EXPECT_EQ(Str(PTimeFormatRfc1123(LocalMs(1999, 12, 31, 0, 0, 0))), u"Fri, 31 Dec 1999 00:00:00 +0000");
    }
    {
        // A zone with daylight saving: the zone is the offset in force now.
        ScopedTz tz("America/New_York");
        // Both -5 h and -4 h are accepted, so the test holds in winter and in summer; the suffix
        // expected below follows from the offset found here.
        int64_t offset = CurrentOffsetMs();
        EXPECT_TRUE(offset == -18000000 || offset == -14400000) << offset;
        uint64_t now = PTimeGetLocalMs() / 60000 * 60000;
        std::u16string text = Str(PTimeFormatRfc1123(now));
        ASSERT_GE(text.size(), 5u);
        EXPECT_EQ(text.substr(text.size() - 5), offset == -18000000 ? u"-0500" : u"-0400");

        // A recent local time reads back as its own wall-clock fields.
        time_t seconds = static_cast<time_t>(now / 1000);
        tm fields;
        // The count is already local, so gmtime_r splits it into wall-clock fields without
        // applying the zone a second time.
        gmtime_r(&seconds, &fields);
        wchar_t expected[64];
        wcsftime(expected, 64, L"%b %d %Y %I:%M %p", &fields);
        std::u16string expected16(expected, expected + wcslen(expected));
        EXPECT_EQ(Str(PTimeFormat(now, PTIME_FORMAT_DEFAULT, u"")), expected16);
    }
}

TEST(PTime, AgeTexts)
{
    const uint64_t now = LocalMs(2024, 6, 1, 12, 0, 0);
    const uint64_t day = 86400000;
    // The rows sit on both sides of each change of unit, and counts are cut rather than rounded:
    // 119 minutes is 1 hour, 13 days is 1 week. Months begin at 31 days, and 364 days still reads
    // as 11 months.
    struct {
        int64_t ago;
        const char16_t* text;
    } cases[] = {
        {-1, u"in the future"},
        {0, u"just now"},
        {59999, u"just now"},
        {60000, u"1 minute ago"},
        {119999, u"1 minute ago"},
        {120000, u"2 minutes ago"},
        {59 * 60000, u"59 minutes ago"},
        {119 * 60000, u"1 hour ago"},
        {2 * 3600000, u"2 hours ago"},
        {day - 1, u"23 hours ago"},
        {day, u"yesterday"},
        {2 * day, u"2 days ago"},
        {7 * day, u"1 week ago"},
        {13 * day, u"1 week ago"},
        {30 * day, u"4 weeks ago"},
        {31 * day, u"1 month ago"},
        {62 * day, u"2 months ago"},
        {364 * day, u"11 months ago"},
        {365 * day, u"1 year ago"},
        {730 * day, u"2 years ago"},
    };
    // An age of -1 converts to the largest unsigned value, and subtracting that wraps to now + 1,
    // a time in the future.
    for (const auto& c : cases)
        EXPECT_EQ(Str(PTimeFormatAge(now - c.ago, now)), c.text) << c.ago;
    EXPECT_EQ(Str(PTimeFormatAge(PTimeGetLocalMs() + 3600000)), u"in the future");
    // This style measures against the real clock, so the text depends on the day of the run and
    // just its presence is checked.
    EXPECT_EQ(Str(PTimeFormat(now - 2 * day, PTIME_FORMAT_AGE, u"")).size() > 0, true);
}

TEST(PTime, SplitMs)
{
    // Midnight and noon both show 12 on the 12-hour clock. A count longer than a day is reduced to
    // its time of day, as the 2024 row shows.
    struct {
        uint64_t ms;
        PTimeOfDay expected;
    } cases[] = {
        {((12 * 60 + 34) * 60 + 56) * 1000ull + 789, {12, 12, 34, 56, 789}},
        {3600000, {1, 1, 0, 0, 0}},
        {0, {12, 0, 0, 0, 0}},
        {((23 * 60 + 59) * 60 + 59) * 1000ull + 999, {11, 23, 59, 59, 999}},
        {LocalMs(2024, 3, 5, 13, 0, 1), {1, 13, 0, 1, 0}},  // a local time gives its time of day
    };
    for (const auto& c : cases) {
        PTimeOfDay t;
        PTimeSplitMs(c.ms, &t);
        EXPECT_EQ(t.hour12, c.expected.hour12) << c.ms;
        EXPECT_EQ(t.hour24, c.expected.hour24) << c.ms;
        EXPECT_EQ(t.minute, c.expected.minute) << c.ms;
        EXPECT_EQ(t.second, c.expected.second) << c.ms;
        EXPECT_EQ(t.millisecond, c.expected.millisecond) << c.ms;
    }
    // A null result pointer must be tolerated; the check is that the call returns.
    PTimeSplitMs(5, nullptr);
}

uint64_t g_FakeNow;
uint64_t FakeClock()
{
    return g_FakeNow;
}

TEST(PStopwatch, ElapsedAndRemaining)
{
    // A nonzero clock proves that a watch not yet started reports 0 and not the clock's reading.
    g_FakeNow = 5000;
    PStopwatch watch(FakeClock);
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(watch.GetStartTime(), 0u);
    EXPECT_EQ(watch.GetElapsedMs(), 0u);

    // The fake clock drives elapsed time alone; the start time comes from the real local clock,
    // hence the bracket of two readings.
    uint64_t before = PTimeGetLocalMs();
    watch.Start();
    uint64_t after = PTimeGetLocalMs();
    EXPECT_TRUE(watch.IsRunning());
    EXPECT_GE(watch.GetStartTime(), before);  // the start is told in local time
    EXPECT_LE(watch.GetStartTime(), after);

    g_FakeNow += 600;
    EXPECT_EQ(watch.GetElapsedMs(), 600u);
    // Remaining time stops at zero: 500 - 600 gives 0, while 1000 - 600 gives 400.
    EXPECT_EQ(watch.GetRemainingMs(500), 0u);
    EXPECT_EQ(watch.GetRemainingMs(600), 0u);
    EXPECT_EQ(watch.GetRemainingMs(1000), 400u);

    g_FakeNow += 100;
    EXPECT_EQ(watch.Stop(), 700u);
    g_FakeNow += 100;
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(watch.GetElapsedMs(), 700u);  // frozen once stopped

    watch.Reset();
    EXPECT_EQ(watch.GetElapsedMs(), 0u);
    EXPECT_EQ(watch.GetStartTime(), 0u);
    EXPECT_FALSE(watch.IsRunning());

    watch.Start();
    g_FakeNow += 50;
    watch.Reset();  // running: restarts
    EXPECT_TRUE(watch.IsRunning());
    EXPECT_EQ(watch.GetElapsedMs(), 0u);
    g_FakeNow += 0x100000005ull;  // elapsed keeps the low 32 bits
    EXPECT_EQ(watch.GetElapsedMs(), 5u);
}

TEST(PStopwatch, MeasuresASleep)
{
    PStopwatch watch;
    watch.Start();
    PSleep(15);
    EXPECT_GE(watch.GetElapsedMs(), 15u);
    uint64_t a = PTimeGetMonotonicMs();
    EXPECT_GE(PTimeGetMonotonicMs(), a);
}

}  // namespace

// The editor's number texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zephra/zephproperties/propertynumber.h"

namespace {

// Checks how FormatPropertyNumber turns a double into text under a precision and a trim flag, and
// how the printf-style format it settles on stays in a string the caller may pass as a cache. The
// output string starts as "old", so text left over from before the call would show in the result.
std::string Format(double value, int precision, bool trim, wxString* cache = nullptr)
{
    wxString text = wxS("old");
    FormatPropertyNumber(text, value, precision, trim, cache);
    return std::string(text.utf8_str().data());
}

TEST(PropertyNumber, PrecisionAndTrimming)
{
    // Untrimmed, precision -1 gives six decimals (7 becomes 7.000000). Trimming takes zeros after
    // the point only, so 100 and 10 stay whole.
    struct Case {
        double value;
        int precision;
        bool trim;
        const char* text;
    } cases[] = {
        {0.5, -1, true, "0.5"},   {100, -1, true, "100"},     {7, -1, false, "7.000000"},
        {1.5, 3, true, "1.5"},    {1.5, 0, true, "2"},        {2, 2, false, "2.00"},
        {0, -1, true, "0"},       {-0.25, 4, true, "-0.25"},  {10, 0, true, "10"},
        {INFINITY, -1, true, "inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.value, c.precision, c.trim), c.text) << c.value << " precision " << c.precision;
}

TEST(PropertyNumber, CacheKeepsTheFirstFormat)
{
    wxString cache;
    EXPECT_EQ(Format(1.25, 2, false, &cache), "1.25");
    EXPECT_EQ(std::string(cache.utf8_str().data()), "%.2f");
    // The cached format wins over another precision.
    EXPECT_EQ(Format(1.25, 5, false, &cache), "1.25");
    // "%g" keeps six significant digits, hence 1.23457.
    EXPECT_EQ(std::string(FormatPropertyReal(wxS("%g"), 1.23456789).utf8_str().data()), "1.23457");
}

}  // namespace

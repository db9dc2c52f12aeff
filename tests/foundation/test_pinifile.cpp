/*
 * Checks PIniFile, which parses INI text into sections of ordered entries and answers lookups by
 * name. Most tests pass text through ParseText, which puts it into a memory file and parses that;
 * one reads a fixture from disk. Lookups ignore letter case and give the first match, while
 * walking by index shows repeated keys and comments in file order. A section that appears again
 * continues the earlier one. A new parse replaces the old content, so one object can be reused
 * within a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filetesthelpers.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/pinifile.h"

using filetest::P;
using filetest::S;

namespace {

// Parses INI text held in memory.
bool ParseText(PIniFile& ini, const std::string& text, bool escapes = false)
{
    PFileMemoryBuffer file;
    if (file.Open(PString(), 3, 2) != 0)
        return false;
    uint32_t n = 0;
    if (!text.empty())
        file.Write(text.data(), static_cast<uint32_t>(text.size()), &n);
    // Writing left the position at the end, and Parse reads from the current position, so without
    // this it would find nothing.
    file.Seek(0, 0);
    // The memory file is gone when this returns, so later lookups must work from what the PIniFile
    // itself holds.
    return ini.Parse(&file, escapes);
}

std::string Entry(PIniFile& ini, const char16_t* section, int index)
{
    PString* key = ini.GetEntryKey(section, index);
    PString* value = ini.GetEntryValue(section, index);
    if (!key || !value)
        return "<none>";
    return (ini.IsKeyEntry(section, index) ? "" : "#") + S(*key) + "=" + S(*value);
}

TEST(PIniFile, ReadsASkinScreenFile)
{
    // Saved with a byte-order mark and CRLF line ends, as common editors do.
    PFileStdio file;
    // Access 1 with disposition 4 opens the existing fixture for reading.
    ASSERT_EQ(file.Open(P(DRIVALTO_FIXTURES_DIR "/ini/screen.ini"), 1, 4), 0u);
    PIniFile ini;
    ASSERT_TRUE(ini.Parse(&file, false));

    EXPECT_EQ(ini.GetSectionCount(), 2);
    EXPECT_EQ(S(ini.GetString(u"name", u"SCREEN")), "Main Gauges");
    EXPECT_EQ(S(ini.GetString(u"Dashboard", u"Screen")), "screens\\main.zph");
    EXPECT_FALSE(ini.GetBool(u"Disabled", u"Screen"));
    EXPECT_TRUE(ini.GetBool(u"Prerender", u"Screen"));
    EXPECT_EQ(S(ini.GetString(u"HotKey", u"Button_Back")), "27");
    EXPECT_EQ(S(ini.GetString(u"Action", u"Button_Back")), "goto:menu");
    double v = 0;
    EXPECT_TRUE(ini.GetDouble(u"Left", v, u"Button_Back"));
    EXPECT_EQ(v, 10.5);
    // The second header in other letters continues the first section.
    EXPECT_TRUE(ini.GetDouble(u"TOP", v, u"Button_Back"));
    EXPECT_EQ(v, -20.0);

    // Walking a section sees comments and repeated keys in file order.
    std::vector<std::string> walk;
    // The section is named in lower case here although the lookups above write "Screen".
    for (int i = 0; i < ini.GetEntryCount(u"screen"); ++i)
        walk.push_back(Entry(ini, u"screen", i));
    EXPECT_EQ(walk, (std::vector<std::string>{"Name=Main Gauges", "Dashboard=screens\\main.zph", "Disabled=0",
                                              "Prerender=yes", "#=", "Object=Button_Back",
                                              "Object=Slider_Brightness"}));
    EXPECT_EQ(S(ini.GetString(u"Object", u"Screen")), "Button_Back");  // the first one counts
}

TEST(PIniFile, SplitsEntryLines)
{
    // The first '=' or ':' splits the line, so "name: a:b" keeps "a:b" as its value. Outside
    // quotes ';' or '#' ends the value even without a space before it, as in "v#c". Inside quotes
    // both are plain text, a missing closing quote runs to the line's end, and words after a
    // closing quote are dropped.
    struct {
        const char* line;
        bool escapes;
        const char* key;
        const char* value;
    } cases[] = {
        {"name = value ; note", false, "name", "value"},
        {"name: a:b", false, "name", "a:b"},
        {"name=a=b", false, "name", "a=b"},
        {"k =  v  ", false, "k", "v"},
        {"k = v#c", false, "k", "v"},
        {"k =", false, "k", ""},
        {"= v", false, "", "v"},
        {"k = \"a # b\" dropped # note", false, "k", "a # b"},
        {"k = \"a;b\"", false, "k", "a;b"},
        {"k = \"\"", false, "k", ""},
        {"k = \"open to the end ; still value", false, "k", "open to the end ; still value"},
        {"k = \"a\\tb\"", false, "k", "a\\tb"},
        {"k = \"a\\tb\"", true, "k", "a\tb"},
        {"k = \"a\\xb\"", true, "k", "ab"},
        {"k = \"say \\\"hi\\\"\"", true, "k", "say \"hi\""},
        {"k = \"\\a\\b\\f\\n\\r\\v\\'\\#\\:\\;\\?\\\\\"", true, "k", "\a\b\f\n\r\v'#:;?\\"},
        {"k = \"end\\", true, "k", "end"},
        {"k = unquoted \\t", true, "k", "unquoted \\t"},
        {"no separator ; at all", false, "", ""},
        {"  \tpadded key\t = x", false, "padded key", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        PIniFile ini;
        // Escapes count only inside quotes and with the flag set: "a\tb" then becomes a real tab.
        // An unknown one such as \x vanishes together with its letter, giving "ab", and a lone
        // backslash at the end is dropped.
        ASSERT_TRUE(ParseText(ini, std::string(c.line) + "\n", c.escapes));
        ASSERT_EQ(ini.GetEntryCount(u""), 1);
        // A line without a separator still counts as a key entry, with both key and value empty,
        // so it is not taken for a comment.
        EXPECT_TRUE(ini.IsKeyEntry(u"", 0));
        EXPECT_EQ(S(*ini.GetEntryKey(u"", 0)), c.key);
        EXPECT_EQ(S(*ini.GetEntryValue(u"", 0)), c.value);
    }
}

TEST(PIniFile, SectionsCommentsAndLookups)
{
    PIniFile ini;
    // The text mixes the hard cases: a key before the first header, words after a header, a header
    // without its closing bracket, a section with no entries, and Gauges taken up again in
    // capitals further down.
    ASSERT_TRUE(ParseText(ini,
                          "top = before any header\n"
                          "# leading comment\n"
                          "\n"
                          "[Gauges] trailing words\n"
                          "Speed = 1\n"
                          "speed = 2\n"
                          "  ; indented comment  \n"
                          "[Empty]\n"
                          "[unclosed\n"
                          "k = v\n"
                          "[GAUGES]\n"
                          "Rpm = 3\n"));
    EXPECT_EQ(ini.GetSectionCount(), 4);  // "", Gauges, Empty, unclosed
    EXPECT_EQ(S(ini.GetString(u"top", u"")), "before any header");
    // A null section name means the same as an empty one: the entries before the first header.
    EXPECT_EQ(S(ini.GetString(u"TOP", nullptr)), "before any header");
    EXPECT_EQ(Entry(ini, u"", 1), "#=");
    EXPECT_EQ(S(ini.GetString(u"k", u"unclosed")), "v");
    EXPECT_EQ(ini.GetEntryCount(u"empty"), 0);
    // A missing section counts 0 just like an empty one, so the count cannot tell them apart.
    EXPECT_EQ(ini.GetEntryCount(u"missing"), 0);

    // Duplicate keys are kept; lookups give the first.
    EXPECT_EQ(ini.GetEntryCount(u"gauges"), 4);
    // "Speed" and "speed" match the same lookup. Their entries stay separate, and the first in the
    // file answers.
    EXPECT_EQ(S(ini.GetString(u"SPEED", u"gauges")), "1");
    EXPECT_EQ(Entry(ini, u"Gauges", 1), "speed=2");
    EXPECT_EQ(Entry(ini, u"Gauges", 2), "#=");
    EXPECT_EQ(Entry(ini, u"Gauges", 3), "Rpm=3");

    // Bad indexes and missing sections answer without touching anything.
    for (int index : {-1, 4, 1000}) {
        EXPECT_FALSE(ini.IsKeyEntry(u"Gauges", index));
        EXPECT_EQ(ini.GetEntryKey(u"Gauges", index), nullptr);
        EXPECT_EQ(ini.GetEntryValue(u"Gauges", index), nullptr);
    }
    EXPECT_EQ(ini.GetEntryKey(u"missing", 0), nullptr);

    // Missing keys: empty results and untouched outputs.
    PString out = u"untouched";
    double d = 7.5;
    EXPECT_EQ(S(ini.GetString(u"missing", u"Gauges")), "");
    EXPECT_EQ(S(ini.GetStringCopy(u"Speed", u"missing")), "");
    EXPECT_EQ(S(PString(ini.GetStringData(u"missing", u"Gauges"))), "");
    EXPECT_FALSE(ini.TryGetString(u"missing", out, u"Gauges"));
    EXPECT_FALSE(ini.GetStringIfExists(u"Speed", out, u"missing"));
    EXPECT_FALSE(ini.GetDouble(u"missing", d, u"Gauges"));
    EXPECT_FALSE(ini.GetBool(u"missing", u"Gauges"));
    EXPECT_EQ(S(out), "untouched");
    EXPECT_EQ(d, 7.5);
    EXPECT_TRUE(ini.TryGetString(u"rpm", out, u"gauges"));
    EXPECT_EQ(S(out), "3");
    const PChar* stored = ini.GetStringData(u"Rpm", u"Gauges");
    // The same address proves that this is the stored text and not a copy.
    EXPECT_EQ(stored, ini.GetEntryValue(u"Gauges", 3)->GetText());

    // A new parse starts from nothing.
    ASSERT_TRUE(ParseText(ini, "[Other]\na=b\n"));
    EXPECT_EQ(ini.GetSectionCount(), 1);
    EXPECT_EQ(ini.GetEntryCount(u"Gauges"), 0);
    ini.Clear();
    EXPECT_EQ(ini.GetSectionCount(), 0);
}

TEST(PIniFile, ManySectionsKeepTheirOrderAndMergeAcrossTheFile)
{
    // Every third header names an earlier section in other letter case, so
    // the index meets merges while it grows.
    std::string text;
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        text += "[Screen" + std::to_string(i) + "]\nObject = o" + std::to_string(i) + "\n";
        // After headers 2, 5, 8 and so on, the header for i / 2 is repeated. At i = 2 that is
        // Screen1, which gets "again2" as its second entry. Since i / 2 is below i, the section
        // has been seen already and no new one is made.
        if (i % 3 == 2)
            text += "[SCREEN" + std::to_string(i / 2) + "]\nObject = again" + std::to_string(i) + "\n";
    }
    PIniFile ini;
    ASSERT_TRUE(ParseText(ini, text));
    ASSERT_EQ(ini.GetSectionCount(), count);
    for (int i = 0; i < count; ++i) {
        std::u16string name = u"screen" + std::u16string(P(std::to_string(i)).GetText());
        // The first Object must still answer, even where a repeated header added a later one.
        EXPECT_EQ(S(ini.GetString(u"object", name.c_str())), "o" + std::to_string(i));
        int merged = 0;
        // Counts the repeats that named section i by running the same rule backwards: j = 8 gives
        // 8 / 2 = 4, so Screen4 has 1 + 1 entries, while Screen3 is hit by no j and has one.
        for (int j = 2; j < count; j += 3)
            merged += j / 2 == i;
        ASSERT_EQ(ini.GetEntryCount(name.c_str()), 1 + merged) << i;
    }
    EXPECT_EQ(Entry(ini, u"Screen1", 1), "Object=again2");
}

TEST(PIniFile, BooleansAndNumbers)
{
    // A value is true when it is "yes" or "true" in any of these letter cases, or a number other
    // than zero, so "0.1" counts.
    const char* trueValues[] = {"1", "10", "0.1", "True", "YES", "yes", "true"};
    // "on" and "y" are not accepted as words, and they hold no number either.
    const char* falseValues[] = {"on", "0", "no", "false", "", "y"};
    // The number is read from the longest fitting front part: "12abc" gives 12, "1,5" stops at the
    // comma, and "1.5e" drops the unfinished exponent. Hex and "inf" are not understood, so "0x1A"
    // gives the 0 before the x.
    struct {
        const char* text;
        double value;
    } numbers[] = {
        {"2.5", 2.5}, {"  -0.5", -0.5}, {"1e3", 1000}, {"-.5", -0.5}, {"+4", 4},
        {"12abc", 12}, {"abc", 0}, {"1,5", 1}, {"1.5e", 1.5}, {"0x1A", 0},
        {"inf", 0}, {"2E-2", 0.02}, {".", 0},
    };
    std::string text = "[B]\n";
    int i = 0;
    for (const char* v : trueValues)
        text += "t" + std::to_string(i++) + " = " + v + "\n";
    i = 0;
    for (const char* v : falseValues)
        text += "f" + std::to_string(i++) + " = " + v + "\n";
    i = 0;
    for (const auto& n : numbers)
        text += "n" + std::to_string(i++) + " = " + n.text + "\n";
    PIniFile ini;
    ASSERT_TRUE(ParseText(ini, text));
    for (i = 0; i < static_cast<int>(std::size(trueValues)); ++i)
        EXPECT_TRUE(ini.GetBool(P("t" + std::to_string(i)).GetText(), u"B")) << trueValues[i];
    for (i = 0; i < static_cast<int>(std::size(falseValues)); ++i)
        EXPECT_FALSE(ini.GetBool(P("f" + std::to_string(i)).GetText(), u"B")) << falseValues[i];
    for (i = 0; i < static_cast<int>(std::size(numbers)); ++i) {
        // Starts at -99 so that a result of 0 must really have been written.
        double d = -99;
        // True means that the key exists, not that its text is a number: "abc" succeeds and gives
        // 0.
        EXPECT_TRUE(ini.GetDouble(P("n" + std::to_string(i)).GetText(), d, u"B"));
        EXPECT_DOUBLE_EQ(d, numbers[i].value) << numbers[i].text;
    }
}

TEST(PIniFile, ByteOrderMarkAndFilePosition)
{
    // Only a mark at the very start is dropped.
    PIniFile ini;
    ASSERT_TRUE(ParseText(ini, "\xEF\xBB\xBF[S]\nk=v\n"));
    EXPECT_EQ(S(ini.GetString(u"k", u"S")), "v");
    EXPECT_EQ(ini.GetSectionCount(), 1);
    ASSERT_TRUE(ParseText(ini, "\xEF\xBB\xBFk=v\n"));
    EXPECT_EQ(S(ini.GetString(u"k", u"")), "v");
    ASSERT_TRUE(ParseText(ini, "[S]\n\xEF\xBB\xBFk=v\n"));
    // The mark inside the file stays part of the key, so plain "k" is not found.
    EXPECT_EQ(S(ini.GetString(u"k", u"S")), "");
    ASSERT_TRUE(ParseText(ini, "[Caf\xC3\xA9]\nK\xC3\x9C=\xE2\x82\xAC\n"));
    // Plain letters differ in case from the file here, but the accented ones are written as they
    // stand in it, so this shows nothing about ignoring case beyond ASCII.
    EXPECT_EQ(S(ini.GetString(u"k\u00dc", u"CAF\u00e9")), "\xE2\x82\xAC");

    // Reading starts at the file's position; a missing or closed file fails.
    PFileMemoryBuffer file;
    ASSERT_EQ(file.Open(PString(), 3, 2), 0u);
    std::string text = "[A]\nx=1\n[B]\ny=2\n";
    uint32_t n = 0;
    file.Write(text.data(), static_cast<uint32_t>(text.size()), &n);
    // "[A]\nx=1\n" is 8 bytes long, so parsing starts right at "[B]" and section A is not seen.
    file.Seek(8, 0);
    ASSERT_TRUE(ini.Parse(&file, false));
    EXPECT_EQ(ini.GetSectionCount(), 1);
    EXPECT_EQ(S(ini.GetString(u"y", u"B")), "2");
    EXPECT_FALSE(ini.Parse(nullptr, false));
    file.Close();
    EXPECT_FALSE(ini.Parse(&file, false));
    // After the failed parses the sections read before are gone too, so old content cannot pass
    // for the result of a failed call.
    EXPECT_EQ(ini.GetSectionCount(), 0);
}

}  // namespace

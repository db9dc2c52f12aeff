/*
 * Checks how AppCommandLine turns an argument array into found switches, a title value and a list
 * of error texts. Most cases go through Parsed, which parses in its constructor, so a test only
 * reads ok and commandLine afterwards. The last test also calls Parse directly, to see the errors
 * written to a stream.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/appcommandline.h"
#include "coretesthelpers.h"

namespace {

struct Parsed {
    AppCommandLine commandLine;
    bool ok;
    explicit Parsed(std::vector<const char*> words)
    {
        // Takes the place of argv[0], which Parse has to pass over; counted as a word it would be
        // an unexpected parameter and ok would be false.
        words.insert(words.begin(), "drivalto");
        ok = commandLine.Parse(static_cast<int>(words.size()), words.data(), nullptr);
    }
};

TEST(AppCommandLine, EverySwitchInBothForms)
{
    const char* names[] = {"nosplash", "nolumivo", "demomode", "autoconnect", "maximize", "fullscreen",
                           "forcefullscreen", "hidemousecursor", "startindashboards", "showrenderstats",
                           "nocalcpids"};
    for (const char* name : names) {
        for (const char* dashes : {"-", "--"}) {
            std::string word = std::string(dashes) + name;
            Parsed p({word.c_str()});
            EXPECT_TRUE(p.ok) << word;
            PString wide;
            Utf8ToWideN(name, wide, -1);
            EXPECT_TRUE(p.commandLine.Found(wide.GetText())) << word;
            // Not given here, so this catches a Found that answers true for whatever it is asked.
            EXPECT_FALSE(p.commandLine.Found(u"title")) << word;
        }
    }
}

TEST(AppCommandLine, TitleTakesItsValue)
{
    struct Case {
        std::vector<const char*> words;
        const char* title;
    };
    // The bytes E2 84 A2 are one UTF-8 character and must come back unchanged. "-title=" counts as
    // found with an empty value, and of two titles the later wins.
    const Case cases[] = {
        {{"-title", "My Car"}, "My Car"},
        {{"--title", "Kombi \xE2\x84\xA2"}, "Kombi \xE2\x84\xA2"},
        {{"--title=Track day"}, "Track day"},
        {{"-title=", "-nosplash"}, ""},
        {{"-title", "-nosplash"}, "-nosplash"},  // the word after the option is its value
        {{"-title", "first", "-title", "second"}, "second"},
    };
    for (const Case& c : cases) {
        Parsed p(c.words);
        PString title;
        EXPECT_TRUE(p.ok);
        ASSERT_TRUE(p.commandLine.Found(u"title", title)) << c.words[0];
        EXPECT_EQ(Utf8(title), c.title);
    }
}

// A malformed command line is reported and the well-formed rest still counts.
TEST(AppCommandLine, MalformedPartsAreReportedAndSkipped)
{
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    // One bad part and one good -nosplash per row, hence exactly one error below. "-title" stands
    // last in its row, as a word after it would become its value.
    const Case cases[] = {
        {{"-bogus", "-nosplash"}, "Unknown option '-bogus'"},
        {{"stray", "-nosplash"}, "Unexpected parameter 'stray'"},
        {{"-", "-nosplash"}, "Unexpected parameter '-'"},
        {{"-NoSplash", "-nosplash"}, "Unknown option '-NoSplash'"},
        {{"-nosplash=yes", "-nosplash"}, "Unexpected value for switch 'nosplash'"},
        {{"-nosplash", "-title"}, "Option 'title' requires a value."},
    };
    for (const Case& c : cases) {
        Parsed p(c.words);
        EXPECT_FALSE(p.ok);
        ASSERT_EQ(p.commandLine.GetErrors().GetCount(), 1u);
        EXPECT_EQ(Utf8(p.commandLine.GetErrors().GetAt(0)), c.error);
        EXPECT_TRUE(p.commandLine.Found(u"nosplash")) << c.words[0];
    }
    // The report goes to the stream it is given.
    AppCommandLine commandLine;
    const char* argv[] = {"drivalto", "-bogus"};
    char buffer[128] = {};
    FILE* stream = fmemopen(buffer, sizeof(buffer), "w");
    commandLine.Parse(2, argv, stream);
    // Closing flushes the stream, so the buffer can be compared only after it.
    fclose(stream);
    EXPECT_STREQ(buffer, "Unknown option '-bogus'\n");
}

}  // namespace

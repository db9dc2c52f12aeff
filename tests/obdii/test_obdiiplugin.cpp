/*
 * Drives the plug-in wrapper and the plug-in list with a table of local functions in place of a
 * loaded library. Each test sets the number and error text those functions answer, calls a
 * wrapper, and compares the status and the captured log lines. The answers, the log and the
 * received ids live in globals, because entry points and log callback are plain function pointers
 * without a context argument. The fixture therefore resets the answers and the captured lines
 * before a test, and unhooks the log after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiiplugin.h"

namespace {

std::vector<std::pair<uint32_t, std::u16string>> g_Lines;
int32_t g_Answer = 0;
const char* g_LastError = "";
std::vector<std::string> g_LoggedIds;
// Filled by ~CountedPlugin, so the order of the names is the order in which the list destroyed its
// entries.
std::vector<std::string> g_Deleted;

void CaptureLog(uint32_t level, const PChar* text)
{
    g_Lines.emplace_back(level, text);
}

// A plug-in's entry points answer what the test sets.
const char* LastError() { return g_LastError; }
int32_t Answer() { return g_Answer; }
// Copies the ids into strings, so the checks do not depend on how long the caller keeps its
// buffers. Clearing first lets a later call with count 0 show up as an empty list.
int32_t LoggingStart(uint32_t count, char** ids)
{
    g_LoggedIds.clear();
    for (uint32_t i = 0; i < count; ++i)
        g_LoggedIds.push_back(ids[i]);
    return g_Answer;
}

ObdiiPluginEntryPoints EntryPoints()
{
    ObdiiPluginEntryPoints entryPoints;
    entryPoints.Plugin_GetLastError = LastError;
    entryPoints.Plugin_OpenConnection = Answer;
    entryPoints.Plugin_CloseConnection = Answer;
    entryPoints.Plugin_Worker = Answer;
    entryPoints.Plugin_LoggingStart = LoggingStart;
    entryPoints.Plugin_LoggingStop = Answer;
    return entryPoints;
}

class PluginTest : public ::testing::Test {
protected:
    // Level 7 is set because the trace and failure lines these tests expect are reported with
    // level 7.
    void SetUp() override
    {
        g_Lines.clear();
        g_Answer = 0;
        g_LastError = "";
        ObdiiSetLogCallback(CaptureLog);
        ObdiiSetDebugLevel(7);
        plugin.SetEntryPoints(EntryPoints());
    }
    // Callback and debug level outlive the fixture; left set, they would keep feeding g_Lines from
    // other tests.
    void TearDown() override
    {
        ObdiiSetLogCallback(nullptr);
        ObdiiSetDebugLevel(0);
    }

    ObdiiPlugin plugin;
};

TEST_F(PluginTest, WrappersAnswerZeroOrPluginCallFailedWithThePluginsErrorText)
{
    struct {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        ObdiiStatusCode (*call)(ObdiiPlugin&);
        // Null where a successful call is expected to log nothing, as for Worker().
        const char16_t* trace;
        const char16_t* failure;
    } wrappers[] = {
        {"open", [](ObdiiPlugin& p) { return p.OpenConnection(); }, u"ObdiiPlugin::OpenConnection()",
         u"Plugin_OpenConnection() failed. Error 7: Port busy \u00e9."},
        {"close", [](ObdiiPlugin& p) { return p.CloseConnection(); }, u"ObdiiPlugin::CloseConnection()",
         u"Plugin_CloseConnection() failed. Error 7: Port busy \u00e9."},
        {"worker", [](ObdiiPlugin& p) { return p.Worker(); }, nullptr,
         u"Plugin_Worker() failed. Error 7: Port busy \u00e9."},
        {"logging start", [](ObdiiPlugin& p) { return p.LoggingStart(PArrayString()); },
         u"ObdiiPlugin::LoggingStart()", u"Plugin_LoggingStart() failed. Error 7: Port busy \u00e9."},
        {"logging stop", [](ObdiiPlugin& p) { return p.LoggingStop(); }, u"ObdiiPlugin::LoggingStop()",
         u"Plugin_LoggingStop() failed. Error 7: Port busy \u00e9."},
    };
    for (const auto& wrapper : wrappers) {
        SCOPED_TRACE(wrapper.name);
        g_Lines.clear();
        g_Answer = 0;
        EXPECT_EQ(wrapper.call(plugin), kObdiiStatusSuccess);
        std::vector<std::pair<uint32_t, std::u16string>> expected;
        if (wrapper.trace)
            expected.emplace_back(7, wrapper.trace);
        EXPECT_EQ(g_Lines, expected);

        g_Lines.clear();
        g_Answer = 7;
        // The bytes C3 A9 are UTF-8 for U+00E9; the expected text holds that one character, so the
        // wrapper must decode the plug-in's text.
        g_LastError = "Port busy \xC3\xA9";
        EXPECT_EQ(wrapper.call(plugin), kObdiiStatusPluginCallFailed);
        // The trace line is still in the list, so a failed open must log two lines, trace first,
        // and a failed worker one.
        expected.emplace_back(7, wrapper.failure);
        EXPECT_EQ(g_Lines, expected);
    }

    // An entry point the plug-in does not have is not called.
    plugin.SetEntryPoints(ObdiiPluginEntryPoints());
    EXPECT_EQ(plugin.Worker(), kObdiiStatusPluginNotLoaded);
}

TEST_F(PluginTest, LoggingStartPassesTheIdsThePluginDeliversInTheCallersOrder)
{
    plugin.GetPidIds().Add(u"PLUGIN.EGT");
    plugin.GetPidIds().Add(u"PLUGIN.BOOST");
    // 7 + 60 = 67 bytes, which is cut to 63: the prefix and 56 of the 60 letters.
    const std::u16string longId = u"PLUGIN." + std::u16string(60, u'A');
    // 62 ASCII bytes and a two-byte character: cutting at 63 bytes would
    // split it.
    const std::u16string cutInside = u"PLUGIN." + std::u16string(55, u'B') + u"\u00e9";
    plugin.GetPidIds().Add(longId.c_str());
    plugin.GetPidIds().Add(cutInside.c_str());

    PArrayString wanted;
    for (const char16_t* id : {u"SAE.RPM", u"plugin.boost", u"PLUGIN.EGT", u"PLUGIN.MAP"})
        wanted.Add(id);
    wanted.Add(longId.c_str());
    wanted.Add(cutInside.c_str());
    EXPECT_EQ(plugin.LoggingStart(wanted), kObdiiStatusSuccess);
    // Ids the plug-in does not list drop out. Matching ignores case, yet the caller's spelling is
    // passed on, hence "plugin.boost". The last id has 62 + 2 = 64 bytes and ends at 62, before
    // the character that would not fit whole.
    EXPECT_EQ(g_LoggedIds, (std::vector<std::string>{"plugin.boost", "PLUGIN.EGT", "PLUGIN." + std::string(56, 'A'),
                                                     "PLUGIN." + std::string(55, 'B')}));

    // None of them: the plug-in is still told, with no ids.
    PArrayString others;
    others.Add(u"SAE.SPEED");
    // g_LoggedIds still holds four ids here, so finding it empty proves that the entry point was
    // called.
    EXPECT_EQ(plugin.LoggingStart(others), kObdiiStatusSuccess);
    EXPECT_TRUE(g_LoggedIds.empty());
}

class CountedPlugin : public ObdiiPlugin {
public:
    explicit CountedPlugin(const char* name) : m_Name(name) {}
    ~CountedPlugin() override { g_Deleted.push_back(m_Name); }

private:
    std::string m_Name;
};

TEST(PluginListTest, TheListOwnsItsPlugins)
{
    g_Deleted.clear();
    ObdiiInstance instance;
    PArrayPointer& list = instance.GetPluginList();
    for (const char* name : {"a", "b", "c"})
        list.Add(new CountedPlugin(name));
    EXPECT_EQ(ObdiiPluginListGetCount(list), 3u);
    // Kept to compare identity later: removing a neighbour must move the entry, not replace the
    // object.
    ObdiiPlugin* second = ObdiiPluginListGetAt(list, 1);
    EXPECT_EQ(ObdiiPluginListGetAt(list, 3), nullptr);

    EXPECT_TRUE(ObdiiPluginListRemoveAt(list, 0));
    // Two entries are left, so index 2 is past the end: the call reports false and deletes
    // nothing.
    EXPECT_FALSE(ObdiiPluginListRemoveAt(list, 2));
    EXPECT_EQ(g_Deleted, std::vector<std::string>{"a"});
    EXPECT_EQ(ObdiiPluginListGetAt(list, 0), second);

    // Destroys the remaining entries from the front, "b" before "c".
    ObdiiPluginListRemoveAll(list);
    EXPECT_EQ(g_Deleted, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ObdiiPluginListGetCount(list), 0u);
}

}  // namespace

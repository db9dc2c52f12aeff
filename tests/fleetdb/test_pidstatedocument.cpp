// The PID state document: its layout, validated systems, the opaque
// settings element and texts that do not parse.
#include "fleetdb/fleettesthelpers.h"
#include "fleetdb/pidstatedocument.h"
#include "foundation/ptinyxmlhelpers.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace fleettest;

// A macro rather than a constant, because the compiler joins neighbouring string literals: each
// expected text below begins with the declaration by writing DECLARATION in front of its own
// literal.
#define DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
const char kFresh[] = DECLARATION "<root_element />\n";

std::string Saved(PidStateDocument& document)
{
    PString text;
    EXPECT_TRUE(document.SaveToText(text));
    return S(text);
}

std::vector<std::string> Systems(PidStateDocument& document)
{
    // The list goes in with one entry already there. If GetValidatedSystems appended instead of
    // replacing, "stale" would come back as a system and break each comparison.
    PArrayString list;
    list.Add(u"stale");
    document.GetValidatedSystems(list);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out.push_back(S(list.GetAt(i)));
    return out;
}

TEST(PidStateDocument, NewDocumentAndItsElementsOnFirstUse)
{
    PidStateDocument document;
    EXPECT_EQ(Saved(document), kFresh);
    EXPECT_TRUE(Systems(document).empty());
    // Asking for the systems has changed the document: the lookup itself added the two elements
    // that the first save lacked. The settings element is still absent, as it appears only once
    // GetPidSettingsNode is called.
    EXPECT_EQ(Saved(document),
        DECLARATION "<root_element>\n    <pid_info_v1>\n        <validated_systems />\n"
                    "    </pid_info_v1>\n</root_element>\n");

    document.AddValidatedSystem(u"ECM");
    document.AddValidatedSystem(u"ecm"); // already there in other letters
    document.AddValidatedSystem(u"Transmission <TCM> & \"ABS\"");
    // The first spelling stays and the order is that of adding, so the second "ecm" neither adds
    // an entry nor renames "ECM".
    EXPECT_EQ(Systems(document), (std::vector<std::string> { "ECM", "Transmission <TCM> & \"ABS\"" }));
    EXPECT_TRUE(document.IsSystemValidated(u"eCm"));
    EXPECT_TRUE(document.IsSystemValidated(u"TRANSMISSION <tcm> & \"abs\""));
    // Whole names are compared: "ABS" occurs inside the second system's name, but that does not
    // make it a validated system.
    EXPECT_FALSE(document.IsSystemValidated(u"ABS"));

    {
        // The node is a bare pointer into the document, so the lock covers the whole time it is
        // used, not just the call that fetches it.
        PMutexLocker lock(document.GetMutex());
        TiXmlElement* settings = document.GetPidSettingsNode();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings, document.GetPidSettingsNode()); // found, not added again
        TinyXmlAddChildElementWithText(settings, u"pid", u"SAE.RPM");
    }
    const std::string text = Saved(document);
    // Names are escaped in the saved text and plain again when read. The twelve spaces are three
    // levels of nesting at four spaces each.
    EXPECT_NE(text.find("<validated_systems>\n            <system>ECM</system>\n            "
                        "<system>Transmission &lt;TCM&gt; &amp; &quot;ABS&quot;</system>\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("<pid_settings>\n            <pid>SAE.RPM</pid>\n        </pid_settings>"), std::string::npos)
        << text;

    // Saved and loaded again: the same document.
    PidStateDocument copy;
    ASSERT_TRUE(copy.LoadFromText(P(text)));
    // Comparing whole texts also shows that the indentation of the first save is not taken for
    // content, which would grow with every round.
    EXPECT_EQ(Saved(copy), text);
    document.Reset();
    EXPECT_EQ(Saved(document), kFresh);
}

TEST(PidStateDocument, LoadedDocumentsKeepTheirRootAndContent)
{
    PidStateDocument document;
    ASSERT_TRUE(document.LoadFromText(
        u"<vehicle_state><pid_info_v1><validated_systems><system>PCM</system><other>Body</other>"
        u"</validated_systems><pid_settings opaque=\"1\"><x/></pid_settings></pid_info_v1></vehicle_state>"));
    // The tag name of a child does not matter: the text of "other" counts as a system just like
    // that of "system".
    EXPECT_EQ(Systems(document), (std::vector<std::string> { "PCM", "Body" }));
    EXPECT_TRUE(document.IsSystemValidated(u"body"));
    document.AddValidatedSystem(u"ABS");
    {
        PMutexLocker lock(document.GetMutex());
        EXPECT_EQ(S(TinyXmlAttributeText(document.GetPidSettingsNode(), u"opaque")), "1");
    }
    const std::string text = Saved(document);
    // Searching backwards from position 0 can match only at the start. The loaded text had no XML
    // declaration, and saving must not put one in front of the root.
    EXPECT_EQ(text.rfind("<vehicle_state>", 0), 0u) << text;
    EXPECT_NE(text.find("<other>Body</other>\n            <system>ABS</system>"), std::string::npos) << text;

    // Texts that do not parse leave a fresh document.
    const PChar* const broken[] = { u"", u"<root_element>", u"not xml at all", u"<a></b>" };
    for (const PChar* bad : broken) {
        SCOPED_TRACE(S(bad));
        // A good document goes in before each bad text, so the fresh result must come from the
        // failed load and cannot be left over from the round before.
        ASSERT_TRUE(document.LoadFromText(u"<keep><pid_info_v1/></keep>"));
        EXPECT_FALSE(document.LoadFromText(bad));
        EXPECT_EQ(Saved(document), kFresh);
    }
}

// The document is stored in the vehicle's PID_INFO column as it saves.
TEST_F(FleetDbTest, PidStateDocumentTravelsThroughTheVehicleRow)
{
    FleetDb db;
    ASSERT_EQ(db.Open(P(Path("fleet.vdb")), FLEETDB_OPEN_CREATE), FLEETDB_OK);
    uint32_t key = 0;
    ASSERT_EQ(db.AddVehicle(key, u"", 1, u"2004", u"Ford", u"Focus", u""), FLEETDB_OK);
    PidStateDocument document;
    document.AddValidatedSystem(u"O'Neil's ECU");
    PString text;
    ASSERT_TRUE(document.SaveToText(text));
    ASSERT_EQ(db.SetVehiclePidInfo(key, text), FLEETDB_OK);

    PString stored;
    ASSERT_EQ(db.GetVehiclePidInfo(key, stored), FLEETDB_OK);
    PidStateDocument loaded;
    ASSERT_TRUE(loaded.LoadFromText(stored));
    EXPECT_TRUE(loaded.IsSystemValidated(u"o'neil's ecu"));
}

// Whoever holds the mutex keeps every operation of other threads waiting.
TEST(PidStateDocument, MutexHeldByACallerBlocksOtherThreads)
{
    PidStateDocument document;
    std::atomic<bool> added { false };
    // Declared outside the locked block so that it can be joined after the lock is released.
    // Joining inside would hang, as the thread waits for the mutex held here.
    std::thread other;
    {
        PMutexLocker lock(document.GetMutex());
        other = std::thread([&] {
            document.AddValidatedSystem(u"ECM");
            added = true;
        });
        // The thread that holds the mutex can still work with the document itself.
        TinyXmlAddChildElement(document.GetPidSettingsNode(), u"pid");
        // Gives the other thread about 20 ms to get through wrongly, and stops early if it does.
        for (int i = 0; i < 20 && !added; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(added);
    }
    other.join();
    EXPECT_TRUE(added);
    EXPECT_TRUE(document.IsSystemValidated(u"ECM"));
}

} // namespace

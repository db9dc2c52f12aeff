// The XML settings file: every value kind through a save and a fresh load,
// the answers for missing, foreign and damaged files, the layout other
// installations read, and setters racing on one key.

#include <gtest/gtest.h>

#include <thread>

#include "filetesthelpers.h"
#include "foundation/pxmlsettings.h"
#include "xmltesthelpers.h"

using namespace filetest;
using namespace xmltest;

namespace {

// The tests point HOME at a scratch folder, so the names given to Load and Save become files
// there. Load has to come first, as it provides the root element under which values are stored by
// section and key. The round trip tests write and save in an inner scope, then load with a second
// object, so what they read can only come from the file. Typed accessors and direct calls on the
// document from GetXml work on the same tree.
const PChar kRoot[] = u"global_config_settings";

// The framework builds a new fixture object for each test, so no settings file carries over from
// one test to another.
class PXmlSettingsTest : public ::testing::Test {
protected:
    // The settings folder is the home folder.
    ScratchFolder m_Home;
    // Members are initialised in the order they are declared, so this one has to stay below
    // m_Home, whose path it reads.
    EnvOverride m_HomeVariable{"HOME", m_Home.Root().c_str()};

    std::string Path(const std::string& name) const { return m_Home.Path(name); }

    // The document as printed, from the root element on.
    static std::string Printed(PXmlSettings& settings)
    {
        PString text;
        EXPECT_TRUE(settings.GetXml()->SaveToString(text));
        std::string utf8 = U(text);
        // Skips the XML declaration: the search finds its closing "?>" with the line end, and 3 is
        // the length of that mark.
        return utf8.substr(utf8.find("?>\n") + 3);
    }
};

TEST_F(PXmlSettingsTest, EveryValueKindSurvivesASaveAndAFreshLoad)
{
    {
        PXmlSettings settings;
        EXPECT_TRUE(settings.Load(u"drivalto", kRoot));
        EXPECT_TRUE(settings.SetString(u"AppSettings", u"Title", u"Caf\u00e9 <&> \"Drivalto\""));
        // The largest 32-bit unsigned value; a path through a signed type would print it as -1.
        EXPECT_TRUE(settings.SetInt(u"OBDII", u"Baud", 4294967295u));
        EXPECT_TRUE(settings.SetBool(u"OBDII", u"AutoReconnect", true));
        EXPECT_TRUE(settings.SetBool(u"OBDII", u"Demo", false));
        PArrayString names;
        names.Add(u"SAE.RPM");
        names.Add(u"SAE.VSS");
        EXPECT_TRUE(settings.SetStringArray(u"Logging", u"Pids", names));
        PArrayUint32 widths;
        widths.Add(120);
        widths.Add(0);
        EXPECT_TRUE(settings.SetUint32Array(u"DataLoggingView", u"Widths", widths));
        // The node is created by the settings' own document but hangs nowhere in the tree until
        // SetXmlNode places it.
        PXmlNode node = settings.GetXml()->CreateElement(u"geometry");
        settings.GetXml()->SetAttributeInt32(node, u"x", -4);
        settings.GetXml()->SetChildText(node, u"state", u"max");
        // With true the node itself passes to the settings, so it is not deleted here.
        EXPECT_TRUE(settings.SetXmlNode(u"MainMenu", u"Window", node, true));
        ASSERT_TRUE(settings.Save(u"drivalto"));
    }
    std::string bytes = *ReadRaw(Path("drivalto.cfg"));
    EXPECT_EQ(bytes.compare(0, 4, "KVXF"), 0);

    PXmlSettings settings;
    ASSERT_TRUE(settings.Load(u"drivalto", kRoot));
    EXPECT_EQ(U(settings.GetString(u"AppSettings", u"Title")), "Caf\u00e9 <&> \"Drivalto\"");
    EXPECT_EQ(settings.GetInt(u"OBDII", u"Baud"), 4294967295u);
    EXPECT_TRUE(settings.GetBool(u"OBDII", u"AutoReconnect"));
    // Starts as true so that the false below has to come from the stored "no". GetBool could not
    // show this, as it also answers false for text it does not accept.
    bool flag = true;
    EXPECT_TRUE(settings.TryGetBool(u"OBDII", u"Demo", flag));
    EXPECT_FALSE(flag);
    PArrayString names;
    ASSERT_TRUE(settings.GetStringArray(u"Logging", u"Pids", names));
    ASSERT_EQ(names.GetCount(), 2u);
    EXPECT_EQ(U(names.GetAt(1)), "SAE.VSS");
    PArrayUint32 widths;
    ASSERT_TRUE(settings.GetUint32Array(u"DataLoggingView", u"Widths", widths));
    ASSERT_EQ(widths.GetCount(), 2u);
    EXPECT_EQ(widths.GetValue(0), 120u);
    // The result is the stored geometry element, not the Window element around it, so x is read
    // from it directly. With false it is still part of the tree and must not be deleted by the
    // caller.
    PXmlNode node = settings.GetXmlNode(u"MainMenu", u"Window", false);
    EXPECT_EQ(settings.GetXml()->GetAttributeInt32(node, u"x"), -4);
    EXPECT_EQ(U(settings.GetXml()->GetChildText(node, u"state")), "max");

    // Sections and keys appear in the order they were first set. Booleans are written as yes and
    // no, and list entries as string or num elements, so a change to any of these words alters the
    // file format.
    EXPECT_EQ(Printed(settings),
              "<global_config_settings>\n"
              "    <AppSettings>\n"
              "        <Title>Caf\u00e9 &lt;&amp;&gt; &quot;Drivalto&quot;</Title>\n"
              "    </AppSettings>\n"
              "    <OBDII>\n"
              "        <Baud>4294967295</Baud>\n"
              "        <AutoReconnect>yes</AutoReconnect>\n"
              "        <Demo>no</Demo>\n"
              "    </OBDII>\n"
              "    <Logging>\n"
              "        <Pids>\n"
              "            <string>SAE.RPM</string>\n"
              "            <string>SAE.VSS</string>\n"
              "        </Pids>\n"
              "    </Logging>\n"
              "    <DataLoggingView>\n"
              "        <Widths>\n"
              "            <num>120</num>\n"
              "            <num>0</num>\n"
              "        </Widths>\n"
              "    </DataLoggingView>\n"
              "    <MainMenu>\n"
              "        <Window>\n"
              "            <geometry x=\"-4\">\n"
              "                <state>max</state>\n"
              "            </geometry>\n"
              "        </Window>\n"
              "    </MainMenu>\n"
              "</global_config_settings>\n");
}

TEST_F(PXmlSettingsTest, ADamagedContainerLoadsAsFalseWithAnEmptyRoot)
{
    {
        PXmlSettings settings;
        settings.Load(u"drivalto", kRoot);
        settings.SetString(u"AppSettings", u"Key", u"value");
        ASSERT_TRUE(settings.Save(u"drivalto"));
    }
    std::string bytes = *ReadRaw(Path("drivalto.cfg"));
    // The magic, then two places in the encoded text of the one chunk (it
    // starts after the 64-byte header and the 64-byte chunk header).
    for (size_t at : {size_t(0), size_t(140), bytes.size() / 2}) {
        // Each round starts from the intact bytes, so exactly one byte is wrong at a time. Offset
        // 140 lies 12 bytes into the chunk's text, which begins at 64 + 64 = 128.
        std::string damaged = bytes;
        // XOR with a nonzero value always changes the byte: the K of the magic, 0x4B, becomes
        // 0x11.
        damaged[at] ^= 0x5A;
        WriteRaw(Path("drivalto.cfg"), damaged);
        PXmlSettings settings;
        EXPECT_FALSE(settings.Load(u"drivalto", kRoot)) << at;
        // A failed load still leaves a usable root with the expected name, so callers can go on to
        // set values.
        ASSERT_NE(settings.GetRootElement(), nullptr);
        EXPECT_EQ(U(settings.GetXml()->GetElementName(settings.GetRootElement())), U(kRoot));
        EXPECT_EQ(settings.GetXml()->CountChildElements(settings.GetRootElement()), 0);
        // On failure the output keeps what it held, which lets a caller put a default there before
        // asking.
        PString value(u"untouched");
        EXPECT_FALSE(settings.TryGetString(u"AppSettings", u"Key", value));
        EXPECT_EQ(U(value), "untouched");
    }
    // Here no byte is altered, but the second half of the file is cut off.
    WriteRaw(Path("drivalto.cfg"), bytes.substr(0, bytes.size() / 2));
    PXmlSettings truncated;
    EXPECT_FALSE(truncated.Load(u"drivalto", kRoot));
    EXPECT_NE(truncated.GetRootElement(), nullptr);
}

TEST_F(PXmlSettingsTest, MissingForeignAndPlainFiles)
{
    PXmlSettings settings;
    // A file that does not exist counts as success and gives an empty root, unlike a damaged one,
    // which gives false.
    EXPECT_TRUE(settings.Load(u"drivalto", kRoot));
    EXPECT_EQ(Printed(settings), "<global_config_settings />\n");

    WriteRaw(Path("other.cfg"), "<other><AppSettings><Key>v</Key></AppSettings></other>");
    // The markup is well formed, but its root is named other, not kRoot. The load fails and
    // nothing from the file is kept, as the empty root below shows.
    EXPECT_FALSE(settings.Load(u"other", kRoot));
    EXPECT_EQ(Printed(settings), "<global_config_settings />\n");

    // A name with a dot is used as it is; plain text loads and is saved back
    // in the container.
    WriteRaw(Path("plain.xml"), "<global_config_settings><AppSettings><Key>v</Key></AppSettings>"
                                "</global_config_settings>");
    ASSERT_TRUE(settings.Load(u"plain.xml", kRoot));
    EXPECT_EQ(U(settings.GetString(u"AppSettings", u"Key")), "v");
    ASSERT_TRUE(settings.Save(u"plain.xml"));
    EXPECT_EQ(ReadRaw(Path("plain.xml"))->compare(0, 4, "KVXF"), 0);
    // No second file may appear with .cfg added to a name that already has a dot.
    EXPECT_FALSE(ReadRaw(Path("plain.xml.cfg")));

    EXPECT_EQ(U(settings.MakeFilePath(u"drivalto")), m_Home.Root() + "/drivalto.cfg");
    EXPECT_EQ(U(settings.MakeFilePath(u"a.b")), m_Home.Root() + "/a.b");
}

TEST_F(PXmlSettingsTest, ATextHoldingIllFormedUtf8IsSavedSoThatTheFileLoadsAgain)
{
    // Texts set through the document's UTF-8 interface are bytes as given;
    // one ending in a lead byte would swallow its end tag on the next load.
    {
        PXmlSettings settings;
        ASSERT_TRUE(settings.Load(u"drivalto", kRoot));
        ASSERT_TRUE(settings.SetString(u"AppSettings", u"Name", u"x"));
        ASSERT_TRUE(settings.SetString(u"AppSettings", u"After", u"kept"));
        PXml* xml = settings.GetXml();
        PXmlElement name = xml->FindChildElement(xml->FindChildElement(settings.GetRootElement(), u"AppSettings"),
                                                 u"Name");
        // 0xE1 opens a three-byte sequence, so a decoder could take the "</" of the end tag as its
        // other two bytes.
        xml->SetElementTextUtf8(name, "x\xE1");
        ASSERT_TRUE(settings.Save(u"drivalto"));
    }
    PXmlSettings again;
    ASSERT_TRUE(again.Load(u"drivalto", kRoot));
    // The save puts U+FFFD in place of the stray byte, so the rest of the text survives.
    EXPECT_EQ(U(again.GetString(u"AppSettings", u"Name")), "x\uFFFD");
    // After follows Name in the section, so reading it back shows that the end tag of Name stayed
    // whole.
    EXPECT_EQ(U(again.GetString(u"AppSettings", u"After")), "kept");
}

TEST_F(PXmlSettingsTest, KeysAreReplacedAndReadStrictly)
{
    PXmlSettings settings;
    // Before a load there is no root: nothing is stored.
    EXPECT_FALSE(settings.SetString(u"S", u"k", u"v"));
    EXPECT_EQ(settings.GetString(u"S", u"k"), PString());

    settings.Load(u"drivalto", kRoot);
    settings.SetString(u"S", u"a", u"1");
    settings.SetString(u"S", u"b", u"2");
    // Setting an existing key removes the old element and adds a new one at the end, which is why
    // b is printed before a below.
    settings.SetString(u"S", u"a", u"3");
    settings.SetString(u"Yes", u"flag", u"Yes");
    PXmlElement section = settings.GetXml()->FindChildElement(settings.GetRootElement(), u"S");
    // This list is built by hand through the document, because SetUint32Array would not write an
    // entry named other or one that is no number.
    PXmlElement list = settings.GetXml()->AddChildElement(section, u"list");
    settings.GetXml()->AddChildElementWithText(list, u"num", u"1");
    settings.GetXml()->AddChildElementWithText(list, u"other", u"2");
    settings.GetXml()->AddChildElementWithText(list, u"num", u"x");
    EXPECT_EQ(Printed(settings),
              "<global_config_settings>\n"
              "    <S>\n"
              "        <b>2</b>\n"
              "        <a>3</a>\n"
              "        <list>\n"
              "            <num>1</num>\n"
              "            <other>2</other>\n"
              "            <num>x</num>\n"
              "        </list>\n"
              "    </S>\n"
              "    <Yes>\n"
              "        <flag>Yes</flag>\n"
              "    </Yes>\n"
              "</global_config_settings>\n");

    // Only the exact lower case "yes" that SetBool writes reads as true; "Yes" does not.
    EXPECT_FALSE(settings.GetBool(u"Yes", u"flag"));
    // Values carry no type in the file: b was set as a string and still reads as a number.
    EXPECT_EQ(settings.GetInt(u"S", u"b"), 2u);
    EXPECT_EQ(settings.GetInt(u"S", u"missing"), 0u);
    // Section names are case sensitive, so "s" does not find "S" and the answer is the 0 of a
    // missing key.
    EXPECT_EQ(settings.GetInt(u"s", u"b"), 0u);
    PArrayUint32 numbers;
    // An old entry shows whether the read replaces the array or appends to it.
    numbers.Add(99);
    ASSERT_TRUE(settings.GetUint32Array(u"S", u"list", numbers));
    // Every child counts, whatever its name: num 1 gives 1, other 2 gives 2, and num x gives 0
    // because it is no number. The 99 is gone.
    ASSERT_EQ(numbers.GetCount(), 3u);
    EXPECT_EQ(numbers.GetValue(0), 1u);
    EXPECT_EQ(numbers.GetValue(1), 2u);
    EXPECT_EQ(numbers.GetValue(2), 0u);
    // A missing key also empties the array, unlike TryGetString, which leaves its output alone.
    EXPECT_FALSE(settings.GetUint32Array(u"S", u"missing", numbers));
    EXPECT_EQ(numbers.GetCount(), 0u);

    PArrayString empty;
    // An empty array is stored as an empty element, so the key exists and the read below succeeds
    // with no entries instead of failing as for a missing key.
    EXPECT_TRUE(settings.SetStringArray(u"T", u"none", empty));
    PArrayString read;
    read.Add(u"stale");
    EXPECT_TRUE(settings.GetStringArray(u"T", u"none", read));
    EXPECT_EQ(read.GetCount(), 0u);
    EXPECT_NE(Printed(settings).find("<T>\n        <none />\n    </T>"), std::string::npos);

    settings.DeleteKey(u"S", u"a");
    PString gone;
    EXPECT_FALSE(settings.TryGetString(u"S", u"a", gone));
    // Deleting from a section that does not exist has to return quietly.
    settings.DeleteKey(u"Missing", u"a");
}

TEST_F(PXmlSettingsTest, XmlNodesAreClonedOrHandedOver)
{
    PXmlSettings settings;
    settings.Load(u"drivalto", kRoot);
    PXml* xml = settings.GetXml();
    PXmlElement mine = xml->CreateElement(u"view");
    xml->SetChildText(mine, u"zoom", u"2");
    // With false the settings store a clone, so the change to zoom made next on the original must
    // not reach the tree.
    ASSERT_TRUE(settings.SetXmlNode(u"V", u"state", mine, false));
    // Not handed over: the caller still owns (and deletes) the original.
    xml->SetChildText(mine, u"zoom", u"3");
    EXPECT_TRUE(xml->DeleteNode(mine));

    PXmlNode inside = settings.GetXmlNode(u"V", u"state", false);
    EXPECT_EQ(U(xml->GetChildText(inside, u"zoom")), "2");
    // With true the caller gets a copy of its own, which it can change without touching the stored
    // node and has to delete itself.
    PXmlNode copy = settings.GetXmlNode(u"V", u"state", true);
    ASSERT_NE(copy, inside);
    xml->SetChildText(copy, u"zoom", u"9");
    EXPECT_EQ(U(xml->GetChildText(settings.GetXmlNode(u"V", u"state", false), u"zoom")), "2");
    EXPECT_TRUE(xml->DeleteNode(copy));
    // Asking for a clone of a missing key gives null, not an empty node.
    EXPECT_EQ(settings.GetXmlNode(u"V", u"missing", true), nullptr);
}

// A set removes the old element and then adds the new one. If two threads could interleave between
// those steps, both would add and the section would end with two key elements, so the whole
// replacement has to happen under one lock.
TEST_F(PXmlSettingsTest, SettersRacingOnOneKeyLeaveOneElement)
{
    PXmlSettings settings;
    settings.Load(u"drivalto", kRoot);
    // The lambda holds a reference to settings, so the threads must be joined before that object
    // goes out of scope.
    auto hammer = [&settings](uint32_t base) {
        for (uint32_t i = 0; i < 2000; ++i) {
            settings.SetInt(u"S", u"key", base + i);
            // The read runs while other threads replace the same element, so it must not meet one
            // that is half removed.
            settings.GetInt(u"S", u"key");
        }
    };
    // The ranges 0 to 1999, 100000 to 101999 and 200000 to 201999 do not overlap, so the threads
    // never write the same value.
    std::thread a(hammer, 0), b(hammer, 100000), c(hammer, 200000);
    a.join();
    b.join();
    c.join();
    // The calls below go straight to the document and not through the settings' accessors, so the
    // test takes the mutex itself.
    PMutexLocker lock(settings.GetMutex());
    PXmlElement section = settings.GetXml()->FindChildElement(settings.GetRootElement(), u"S");
    // Which thread wrote last is left open; only the number of elements is fixed.
    EXPECT_EQ(settings.GetXml()->CountChildElements(section), 1);
}

}  // namespace

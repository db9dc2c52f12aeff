// Dashboard files: the factory, a write-read round trip whose second save is
// byte-identical, the result codes from small documents, the password
// questions and busy cursor through the hooks, and hostile files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "boardtesthelpers.h"
#include "foundation/filetesthelpers.h"
#include "foundation/pfilecrypto.h"
#include "foundation/pfilememorybuffer.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephfactory.h"
#include "zephra/zephuihooks.h"
#include "zephra/zephxmlfile.h"

namespace {

using namespace zephtest;
using filetest::P;
using filetest::S;

// ---- small documents ----

std::string Obj(int type, const std::string& children = "", const std::string& properties = "<visible>yes</visible>")
{
    // The children go in as ready-made text, so nested calls build a tree from the inside out. The
    // properties and children elements are written even when empty, because the reader answers
    // code 2 for an object that has no children element.
    return "<zeph_object><zeph_object_type>" + std::to_string(type) + "</zeph_object_type><zeph_object_properties>" +
           properties + "</zeph_object_properties><zeph_object_children>" + children +
           "</zeph_object_children></zeph_object>";
}

// A document that passes its own attributes has to repeat both versions. Leaving out either one
// gives code 2, and a major version other than exactly "1" gives code 3, before the case under
// test is reached.
const char kVersions[] = "major_version=\"1\" minor_version=\"0\"";

std::string File(const std::string& object, const std::string& attributes = kVersions)
{
    // The attributes are pasted into the kvx_zephboard tag as they stand, so further ones start
    // with a space. An empty object leaves zephboard_object without its child, which is the case
    // that yields code 2.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><kvx_zeph_tree><kvx_zephboard " +
           attributes + "><zephboard_object>" + object + "</zephboard_object></kvx_zephboard></kvx_zeph_tree>";
}

// A dashboard of one layer holding what is given.
std::string Layered(const std::string& layerChildren, const std::string& attributes = kVersions)
{
    // Type 1 is the dashboard and type 2 the layer, so what is given ends up two levels down.
    // Error paths into it therefore start with
    // zeph_object/zeph_object_children/zeph_object[1]/zeph_object_children.
    return File(Obj(1, Obj(2, layerChildren)), attributes);
}

// Runs a document through LoadFromStream without touching the disk and hands back the result code.
// The board is the caller's, so a second load into the same board shows what happens to a tree
// that is already filled.
uint32_t LoadText(ZephXmlFile& file, Zephboard& board, const std::string& text, bool askOpen = false,
                  bool askEdit = false)
{
    // An empty buffer cannot be attached.
    PFileMemoryBuffer memory;
    // An empty text gets a freshly created memory file of length zero instead, so the reader still
    // sees an open file and has to refuse its content. The checks are EXPECT because ASSERT macros
    // return without a value and cannot stand in a function that returns one.
    if (text.empty())
        EXPECT_EQ(memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), PFILE_OK);
    else
        EXPECT_EQ(memory.OpenExternal(text.data(), static_cast<uint32_t>(text.size())), PFILE_OK);
    return file.LoadFromStream(&memory, &board, askOpen, askEdit);
}

std::string Repeat(const std::string& piece, int count)
{
    // The full size is reserved first, since the object count test repeats its piece 99,999 times.
    // The count must not be negative: it is converted to an unsigned size in the multiplication.
    std::string out;
    out.reserve(piece.size() * count);
    for (int i = 0; i < count; i++)
        out += piece;
    return out;
}

// ---- the hooks, recorded ----

struct HookLog {
    // Begins and ends are counted apart, so a test can tell a begin without its end from a load
    // that did not touch the cursor.
    int busyBegun = 0;
    int busyEnded = 0;
    std::vector<std::string> asked;  // "message|caption"
    std::vector<std::string> errors;
    // The same answer is given to every question until a test changes it. A load that asks for
    // both passwords can therefore pass the first question and fail the second.
    std::string answer;
};
// The hook functions take no context argument, so they have nowhere else to record. The log lives
// longer than a single test and has to be reset before each one that reads it.
HookLog g_Log;

bool BeginBusy()
{
    g_Log.busyBegun++;
    return true;
}
void EndBusy()
{
    g_Log.busyEnded++;
}
PString AskPassword(const PString& message, const PString& caption)
{
    // Message and caption are joined into one string so that a whole list of questions can be
    // compared in one go, in the order they were asked.
    g_Log.asked.push_back(S(message) + "|" + S(caption));
    return P(g_Log.answer);
}
void ShowError(const PString& message, const PString& caption)
{
    g_Log.errors.push_back(S(message) + "|" + S(caption));
}

class DashboardFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an earlier test recorded; without it the exact counts of busy calls would
        // depend on the order in which tests run.
        g_Log = HookLog();
        // The table is handed over by address, so it is static to stay valid after SetUp returns
        // and while the test body runs.
        static const ZephUiHooks hooks = {BeginBusy, EndBusy, AskPassword, ShowError};
        ZephSetUiHooks(&hooks);
    }
    // Takes the recording hooks out again, so that tests outside this fixture do not run into
    // them.
    void TearDown() override { ZephSetUiHooks(nullptr); }

    filetest::ScratchFolder m_Folder;
    // One reader serves all loads and saves of a test. Its error path is kept between calls, so
    // each load has to replace what the one before it left behind.
    ZephXmlFile m_File;
};

// ---- factory ----

TEST(ObjectFactory, MakesTheClassesItKnowsWithTheirDefaults)
{
    // Only the dashboard is expected to come with children: two default layers, which a loaded
    // file replaces with its own.
    struct Case {
        int32_t type;
        uint32_t children;
    } known[] = {{ZEPH_TYPE_DASHBOARD, 2},     {ZEPH_TYPE_LAYER, 0},      {ZEPH_TYPE_CONTAINER, 0},
                 {ZEPH_TYPE_CONDITION, 0},     {ZEPH_TYPE_STATE_TRACKER, 0}, {ZEPH_TYPE_STATE_ITEM, 0}};
    for (const Case& c : known) {
        // The factory returns a plain pointer that the caller owns, so each result goes straight
        // into a unique_ptr, and a failed check leaks nothing.
        std::unique_ptr<ZephObject> object(CreateObjectByType(c.type));
        ASSERT_NE(object, nullptr) << c.type;
        EXPECT_EQ(object->GetTypeId(), c.type);
        EXPECT_EQ(object->GetChildCount(), c.children);
    }
    // The temporary unique_ptr lives until the end of the full expression, so the object still
    // exists while the cast result is compared.
    EXPECT_NE(dynamic_cast<ZephLayer*>(std::unique_ptr<ZephObject>(CreateObjectByType(2)).get()), nullptr);
    // Zero, a negative number and gaps between known ids give null instead of some default object.
    // The reader's code 7 for type 999 is the same refusal seen from a file.
    for (int32_t unknown : {0, 4, 99, 999, -1})
        EXPECT_EQ(CreateObjectByType(unknown), nullptr) << unknown;
}

// ---- round trip ----

const std::string kAuthored = File(
    Obj(1,
        Obj(2,
            Obj(3, Obj(3, "", "<visible>yes</visible><object_id>Inner</object_id><scale_x>1</scale_x><scale_y>1</scale_y>"),
                "<visible>yes</visible><object_id>Gauge</object_id><description>Left dial</description>"
                "<offset_x>1.2345678</offset_x><offset_y>-3</offset_y><rotation_angle>30</rotation_angle>"
                "<rotation_point><x>40</x><y>60</y></rotation_point><scale_x>0.5</scale_x><scale_y>2</scale_y>"
                "<enable_clipping>yes</enable_clipping>") +
                Obj(3, "", "<visible>no</visible><object_id>gauge</object_id>"),
            "<visible>yes</visible><description>Back</description><scale_x>1</scale_x><scale_y>1</scale_y>") +
            Obj(2, "", "<visible>no</visible><object_id>Front</object_id><scale_x>1</scale_x><scale_y>1</scale_y>"),
        "<visible>yes</visible><object_id>Board</object_id><version>2.1 beta</version><open_password/>"
        "<edit_password>lock</edit_password><background_color><red>10</red><green>20</green><blue>30</blue>"
        "<alpha>40</alpha></background_color><maintain_aspect_ratio>yes</maintain_aspect_ratio>"
        "<aspect_ratio_x>16</aspect_ratio_x><aspect_ratio_y>9</aspect_ratio_y>"),
    std::string(kVersions) + " open_password=\"\" edit_password=\"lock\"");

// Checks a tree against kAuthored and is used after each kind of load, so a value lost in saving
// shows up here even if two saves agree with each other. An ASSERT leaves only this function,
// which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
void ExpectAuthoredTree(Zephboard& board)
{
    // The lookups by id below depend on this index, so it is rebuilt before the first of them.
    board.RebuildObjectIds();
    ASSERT_EQ(board.GetChildCount(), 2u);
    EXPECT_EQ(S(board.GetChildAt(0)->GetDescription()), "Back");
    EXPECT_FALSE(board.GetChildAt(1)->IsVisible(true));
    // The file says Front and Board while the lookups use small letters: ids are matched without
    // regard to case.
    EXPECT_EQ(board.FindObjectById(u"front"), board.GetChildAt(1));
    EXPECT_EQ(board.FindObjectById(u"board"), &board);
    // Two objects answer to this id, Gauge and its hidden sibling gauge. The lookup gives the
    // first in tree order, the one with the offsets and the rotation.
    auto* gauge = dynamic_cast<ZephContainer*>(board.FindObjectById(u"Gauge"));
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge, board.GetChildAt(0)->GetChildAt(0));
    EXPECT_EQ(S(gauge->GetDescription()), "Left dial");
    EXPECT_EQ(gauge->GetRotationAngle(), 30);
    EXPECT_EQ(gauge->GetRotationPoint(), PGPoint(40, 60));
    EXPECT_TRUE(gauge->IsClippingEnabled());
    // Reals keep six decimals.
    EXPECT_EQ(WrittenText(*gauge, u"offset_x"), "1.234568");
    // The fraction is padded as well as rounded: an authored 0.5 is written as 0.500000. A saved
    // file thus differs from the text it was loaded from, and the round trip can compare bytes
    // only between one save and the next.
    EXPECT_EQ(WrittenText(*gauge, u"scale_x"), "0.500000");
    // Collects every match instead of the first, in tree order, so entry 1 is the second container
    // of the first layer. GetAt gives a pointer to the entry, hence the dereference.
    PArrayPointer both;
    board.FindObjectsById(u"GAUGE", both);
    ASSERT_EQ(both.GetCount(), 2u);
    EXPECT_EQ(*both.GetAt(1), board.GetChildAt(0)->GetChildAt(1));
    EXPECT_EQ(board.FindObjectById(u"inner"), gauge->GetFirstChild());
    EXPECT_EQ(board.GetBackgroundColour(), PGColor(10, 20, 30, 40));
    EXPECT_TRUE(board.IsMaintainAspectRatio());
    EXPECT_EQ(S(board.GetOpenPassword()), "");
    EXPECT_EQ(S(board.GetEditPassword()), "lock");
    EXPECT_EQ(WrittenText(board, u"version"), "2.1 beta");
    EXPECT_EQ(WrittenText(board, u"aspect_ratio_x"), "16.000000");
}

// The data goes from kAuthored to a tree, to first.zph, to a second tree and to second.zph. The
// first save settles the form of the values; from then on loading and saving must change nothing.
TEST_F(DashboardFiles, WriteReadRoundTripIsByteIdenticalOnTheSecondSave)
{
    Zephboard authored;
    ASSERT_EQ(LoadText(m_File, authored, kAuthored), ZEPH_FILE_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectAuthoredTree(authored));

    std::string first = m_Folder.Path("first.zph"), second = m_Folder.Path("second.zph");
    ASSERT_EQ(m_File.SaveToFile(P(first), &authored), ZEPH_FILE_OK);
    Zephboard loaded;
    ASSERT_EQ(m_File.LoadFromFile(P(first), &loaded, false, false), ZEPH_FILE_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectAuthoredTree(loaded));
    ASSERT_EQ(m_File.SaveToFile(P(second), &loaded), ZEPH_FILE_OK);
    // The two fallbacks differ on purpose: if neither file could be read, "" and "none" would
    // still not compare equal.
    std::string bytes = filetest::ReadRaw(first).value_or("");
    EXPECT_EQ(bytes, filetest::ReadRaw(second).value_or("none"));

    // An encoded container of encoder type 6 holding the document.
    ASSERT_GT(bytes.size(), 128u);
    // The length is given explicitly because the signature ends in a byte that is no letter. A
    // second block with its own signature starts at offset 64, and the size check above keeps all
    // these offsets inside the file.
    EXPECT_EQ(bytes.substr(0, 5), std::string("KVXF\x02", 5));
    EXPECT_EQ(bytes.substr(64, 4), "KVXC");
    // Byte 5 of the block that starts at offset 64, so 64 + 5 = 69, holds the encoder type.
    EXPECT_EQ(bytes[69], 6);
    // Opens the saved file with the XML class alone, so the attributes are seen as they are stored
    // and not as ZephXmlFile interprets them.
    PXmlPugiXml doc(PXML_TEXT_UTF16);
    ASSERT_TRUE(doc.LoadFromPath(P(first)));
    PXmlElement board = doc.FindChildElement(doc.GetRootElement(), u"kvx_zephboard");
    EXPECT_EQ(S(PString(doc.GetAttributeValueByName(board, u"major_version"))), "1");
    EXPECT_EQ(S(PString(doc.GetAttributeValueByName(board, u"minor_version"))), "0");
    EXPECT_EQ(S(PString(doc.GetAttributeValueByName(board, u"edit_password"))), "lock");
    // The password is empty, so its value would not tell an empty attribute from one left out;
    // this looks for the attribute itself.
    EXPECT_NE(doc.FindAttribute(board, u"open_password"), nullptr);

    // The stream forms write the same document into a file the caller keeps.
    PFileMemoryBuffer memory;
    ASSERT_EQ(memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), PFILE_OK);
    ASSERT_EQ(m_File.SaveToStream(&memory, &loaded), ZEPH_FILE_OK);
    // The encoded bytes can contain zeros, so the string is built with a length, and the
    // comparison covers as many bytes as first.zph has.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.GetData()), bytes.size()), bytes);
    // The save has moved the file position past what it wrote, so the file is wound back before
    // the load.
    ASSERT_EQ(memory.Seek(0, PFILE_SEEK_SET), PFILE_OK);
    Zephboard streamed;
    ASSERT_EQ(m_File.LoadFromStream(&memory, &streamed, false, false), ZEPH_FILE_OK);
    // Loading from a stream leaves the file open, because closing it is up to the caller.
    EXPECT_TRUE(memory.IsOpen());
    ASSERT_NO_FATAL_FAILURE(ExpectAuthoredTree(streamed));
    // Three loads and three saves went through ZephXmlFile: the text, first.zph twice, second.zph
    // and the memory file twice. Each shows the busy cursor once; the direct use of the XML class
    // does not count.
    EXPECT_EQ(g_Log.busyBegun, 6);
    EXPECT_EQ(g_Log.busyEnded, 6);
}

TEST_F(DashboardFiles, SavingNothingOrToNowhereFails)
{
    std::string path = m_Folder.Path("none.zph");
    // A missing dashboard is noticed before the file is created, so no empty file is left at the
    // path, as the next check shows.
    EXPECT_EQ(m_File.SaveToFile(P(path), nullptr), ZEPH_FILE_ERR_NOTHING);
    EXPECT_FALSE(filetest::ReadRaw(path).has_value());
    Zephboard board;
    // Missing folders are not created on the way; the save fails as it does for a file that cannot
    // be opened.
    EXPECT_EQ(m_File.SaveToFile(P(m_Folder.Path("missing/folder.zph")), &board), ZEPH_FILE_ERR_FILE);
    EXPECT_EQ(m_File.SaveToStream(nullptr, &board), ZEPH_FILE_ERR_FILE);
    PFileMemoryBuffer memory;
    // The memory file was not opened either, yet the answer is the missing dashboard, so that
    // check comes first.
    EXPECT_EQ(m_File.SaveToStream(&memory, nullptr), ZEPH_FILE_ERR_NOTHING);
    EXPECT_EQ(m_File.LoadFromFile(P(m_Folder.Path("absent.zph")), &board, false, false), ZEPH_FILE_ERR_FILE);
    EXPECT_EQ(m_File.LoadFromStream(nullptr, &board, false, false), ZEPH_FILE_ERR_FILE);
    // Whether these early failures show the cursor at all is left open; what counts is that none
    // of them leaves it switched on.
    EXPECT_EQ(g_Log.busyBegun, g_Log.busyEnded);
}

// ---- result codes ----

TEST_F(DashboardFiles, ResultCodesFromSmallDocuments)
{
    const std::string container = Obj(3);
    struct Case {
        const char* what;
        std::string text;
        uint32_t code;
        // A null pointer means the path is not checked, while "" demands that it is empty, as for
        // documents that are not XML. The number in brackets starts at 1 and counts sibling
        // elements whatever their names: the misnamed zeph_item follows one zeph_object and is
        // therefore zeph_item[2].
        const char* path;
    } cases[] = {
        {"valid", Layered(container), 0, ""},
        {"any minor version", Layered(container, "major_version=\"1\" minor_version=\"7\""), 0, ""},
        {"major 2", Layered(container, "major_version=\"2\" minor_version=\"0\""), 3,
         "/kvx_zeph_tree/kvx_zephboard"},
        {"major 01", Layered(container, "major_version=\"01\" minor_version=\"0\""), 3, nullptr},
        {"no minor version", Layered(container, "major_version=\"1\""), 2, "/kvx_zeph_tree/kvx_zephboard"},
        {"no major version", Layered(container, "minor_version=\"0\""), 2, nullptr},
        {"wrong root", "<kvx_other><kvx_zephboard/></kvx_other>", 2, "/kvx_other"},
        {"no kvx_zephboard", "<kvx_zeph_tree><zephboard_object/></kvx_zeph_tree>", 2, nullptr},
        {"no zephboard_object", "<kvx_zeph_tree><kvx_zephboard major_version=\"1\" minor_version=\"0\"/></kvx_zeph_tree>",
         2, "/kvx_zeph_tree/kvx_zephboard/zephboard_object"},
        {"empty zephboard_object", File(""), 2, "/kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object"},
        {"root of another type", File(Obj(3)), 4, "/kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object"},
        {"root without a type", File("<zeph_object><zeph_object_properties/><zeph_object_children/></zeph_object>"), 4,
         nullptr},
        {"no children element",
         File(Obj(1, "<zeph_object><zeph_object_type>2</zeph_object_type><zeph_object_properties/></zeph_object>")), 2,
         "/kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object/zeph_object_children/zeph_object[1]"},
        {"misnamed object element",
         Layered(container + "<zeph_item><zeph_object_type>3</zeph_object_type><zeph_object_properties/>"
                             "<zeph_object_children/></zeph_item>"),
         2,
         "/kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object/zeph_object_children/zeph_object[1]/"
         "zeph_object_children/zeph_item[2]"},
        {"unknown type", Layered(container + Obj(999) + container), 7,
         "/kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object/zeph_object_children/zeph_object[1]/"
         "zeph_object_children/zeph_object[2]"},
        {"text among the children", Layered("loose text"), 7, nullptr},
        {"container directly under the root", File(Obj(1, Obj(2) + Obj(3))), 2,
         "/kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object/zeph_object_children/zeph_object[2]"},
        {"dashboard below the top", Layered(Obj(1)), 2, nullptr},
        // Other misplaced objects are read as they stand.
        {"layer inside a container", Layered(Obj(3, Obj(2))), 0, ""},
        {"not XML", "this is no dashboard", 1, ""},
        {"empty", "", 1, ""},
        {"cut XML", Layered(container).substr(0, 120), 1, ""},
    };
    // Each case gets a new board but shares the reader, so a path left over from the case before
    // would be caught where an empty one is expected.
    for (const Case& c : cases) {
        Zephboard board;
        EXPECT_EQ(LoadText(m_File, board, c.text), c.code) << c.what;
        if (c.path != nullptr) {
            EXPECT_EQ(S(m_File.GetErrorPath()), c.path) << c.what;
        }
    }

    // Reading stops at the first error; what was read stays in the tree.
    Zephboard board;
    // The first container is read, type 999 stops the load, and the container after it is not
    // reached. One layer with one container remains, which is what the next checks find.
    ASSERT_EQ(LoadText(m_File, board, Layered(container + Obj(999) + container)), ZEPH_FILE_ERR_UNKNOWN_TYPE);
    ASSERT_EQ(board.GetChildCount(), 1u);
    EXPECT_EQ(board.GetFirstChild()->GetChildCount(), 1u);
    EXPECT_EQ(board.GetFirstChild()->GetFirstChild()->GetTypeId(), ZEPH_TYPE_CONTAINER);
    // A new dashboard's default layers are replaced by the file's.
    ASSERT_EQ(LoadText(m_File, board, Layered("")), ZEPH_FILE_OK);
    EXPECT_EQ(board.GetChildCount(), 1u);
    // The failed load above had set a path; a load that succeeds clears it.
    EXPECT_EQ(S(m_File.GetErrorPath()), "");
}

TEST_F(DashboardFiles, PlainXmlAndOtherContainerEncodingsAreReadToo)
{
    std::string plain = m_Folder.Path("plain.xml"), other = m_Folder.Path("other.zph");
    filetest::WriteRaw(plain, kAuthored);
    // This file holds the same bytes as plain.xml, but inside a container written with encoder
    // type 103 instead of the 6 that saving uses.
    ASSERT_EQ(WriteBufferToFile(P(other), kAuthored.data(), static_cast<uint32_t>(kAuthored.size()), 103, nullptr),
              PFILE_OK);
    // The caller passes only a path and says nothing of the encoding, so the reader has to tell
    // plain XML from a container by itself. Both must give the tree that the other loads of
    // kAuthored give.
    for (const std::string& path : {plain, other}) {
        Zephboard board;
        ASSERT_EQ(m_File.LoadFromFile(P(path), &board, false, false), ZEPH_FILE_OK) << path;
        ASSERT_NO_FATAL_FAILURE(ExpectAuthoredTree(board));
    }
}

// ---- passwords ----

TEST_F(DashboardFiles, PasswordsAreAskedOnlyWhenWantedAndSet)
{
    const std::string locked =
        Layered(Obj(3), "major_version=\"1\" minor_version=\"0\" open_password=\"Secret\" edit_password=\"Edit\"");
    const std::string openQuestion =
        "Please enter the password to open this dashboard:|This Dashboard Requires a Password";
    const std::string editQuestion =
        "Please enter the password to edit this dashboard:|This Dashboard Requires a Password";
    // "secret" against "Secret" shows that case counts. With both questions wanted, "Secret"
    // passes the open question and fails the edit one, giving code 6 and a single error message,
    // so the order is open first, then edit.
    struct Case {
        bool askOpen, askEdit;
        const char* answer;
        uint32_t code;
        std::vector<std::string> asked;
        size_t errors;
    } cases[] = {
        {true, false, "Secret", 0, {openQuestion}, 0},
        {true, false, "secret", 5, {openQuestion}, 1},
        {true, false, "", 5, {openQuestion}, 1},  // cancelled
        {false, true, "Edit", 0, {editQuestion}, 0},
        {false, true, "Secret", 6, {editQuestion}, 1},
        {true, true, "Secret", 6, {openQuestion, editQuestion}, 1},
        {false, false, "", 0, {}, 0},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, not once per case, so the lists are emptied here;
        // otherwise each case would also see the questions of those before it.
        g_Log.asked.clear();
        g_Log.errors.clear();
        g_Log.answer = c.answer;
        Zephboard board;
        EXPECT_EQ(LoadText(m_File, board, locked, c.askOpen, c.askEdit), c.code) << c.answer;
        EXPECT_EQ(g_Log.asked, c.asked) << c.answer;
        ASSERT_EQ(g_Log.errors.size(), c.errors) << c.answer;
        if (c.errors != 0) {
            EXPECT_EQ(g_Log.errors[0], "Invalid Password!|Error");
        }
    }

    // Empty passwords are never asked for.
    g_Log.asked.clear();
    Zephboard board;
    // Both questions are wanted here, but the open password is empty and the edit password has no
    // attribute at all. Neither leads to a question.
    EXPECT_EQ(LoadText(m_File, board, Layered(Obj(3), std::string(kVersions) + " open_password=\"\""), true, true),
              ZEPH_FILE_OK);
    EXPECT_TRUE(g_Log.asked.empty());
}

// A board's passwords stand in its attributes, which the questions check,
// and in the root's own elements. Whatever a file holds, the editor's and
// the host's load, a save and a load again give the same dashboard and ask
// the same questions: the passwords asked for are the dashboard's.
TEST_F(DashboardFiles, ASavedDashboardLoadsAgainAsItLoadedBefore)
{
    // The expected passwords follow the attributes. With "lock" in the attribute and "key" in the
    // property the dashboard has "lock"; with an empty or missing attribute it has no password,
    // even if the property holds one.
    struct Case {
        const char* name;
        const char* attributes;  // besides the versions
        const char* openProperty;
        const char* editProperty;
        const char* open;  // the dashboard's passwords after the load
        const char* edit;
    };
    const Case cases[] = {
        {"none", "", "", "", "", ""},
        {"empty attributes", " open_password=\"\" edit_password=\"\"", "", "", "", ""},
        {"edit in the attribute only", " open_password=\"\" edit_password=\"lock\"", "", "", "", "lock"},
        {"edit in the property only", " open_password=\"\" edit_password=\"\"", "", "lock", "", ""},
        {"edit in the property, no attributes", "", "", "lock", "", ""},
        {"edit differing", " open_password=\"\" edit_password=\"lock\"", "", "key", "", "lock"},
        {"open in the attribute only", " open_password=\"Secret\" edit_password=\"\"", "", "", "Secret", ""},
        {"open in the property only", " open_password=\"\" edit_password=\"\"", "Secret", "", "", ""},
        {"both differing", " open_password=\"Secret\" edit_password=\"lock\"", "Other", "key", "Secret", "lock"},
        {"both alike", " open_password=\"Secret\" edit_password=\"lock\"", "Secret", "lock", "Secret", "lock"},
    };
    struct Mode {
        const char* name;
        bool askOpen, askEdit;
    };
    const Mode modes[] = {{"host", true, false}, {"editor", false, true}};
    for (const Case& c : cases) {
        // Both password elements are present in every case, if only empty, so the cases differ in
        // what the elements hold and not in whether they exist.
        const std::string properties = std::string("<visible>yes</visible><open_password>") + c.openProperty +
                                       "</open_password><edit_password>" + c.editProperty + "</edit_password>";
        const std::string file = File(Obj(1, Obj(2, Obj(3)), properties), std::string(kVersions) + c.attributes);
        for (const Mode& mode : modes) {
            // The checks below run twenty times, ten cases in two modes, so a failure has to name
            // its case and mode.
            SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
            g_Log = HookLog();
            // Answers with the password the dashboard should have. If the property's password were
            // checked instead, a case where the two differ would fail to load.
            g_Log.answer = mode.askOpen ? c.open : c.edit;
            Zephboard first;
            ASSERT_EQ(LoadText(m_File, first, file, mode.askOpen, mode.askEdit), ZEPH_FILE_OK);
            // A copy, because the log is cleared before the second load and the two lists of
            // questions are compared afterwards.
            const std::vector<std::string> asked = g_Log.asked;
            // Looks at the first character: a password that is not empty means one question, an
            // empty one means none. For "edit differing" that is one question in the editor and
            // none in the host.
            EXPECT_EQ(asked.size(), size_t(*(mode.askOpen ? c.open : c.edit) != 0));
            EXPECT_EQ(S(first.GetOpenPassword()), c.open);
            EXPECT_EQ(S(first.GetEditPassword()), c.edit);

            const std::string saved = m_Folder.Path("saved.zph"), again = m_Folder.Path("again.zph");
            ASSERT_EQ(m_File.SaveToFile(P(saved), &first), ZEPH_FILE_OK);
            g_Log.asked.clear();
            Zephboard second;
            ASSERT_EQ(m_File.LoadFromFile(P(saved), &second, mode.askOpen, mode.askEdit), ZEPH_FILE_OK);
            EXPECT_EQ(g_Log.asked, asked);
            EXPECT_TRUE(g_Log.errors.empty());
            EXPECT_EQ(S(second.GetOpenPassword()), c.open);
            EXPECT_EQ(S(second.GetEditPassword()), c.edit);
            ASSERT_EQ(m_File.SaveToFile(P(again), &second), ZEPH_FILE_OK);
            // The two sources of a password may disagree in the first file, but after one save the
            // content is settled and a further save gives the same bytes.
            EXPECT_EQ(filetest::ReadRaw(again), filetest::ReadRaw(saved));
        }
    }
}

// Uses no fixture and removes the hooks itself, so it does not depend on which tests ran before.
// With nobody to ask, a set password counts as not given and the load fails, while the same
// document loads when no question is wanted.
TEST(DashboardFileHooks, WithoutAGuiApplicationNothingIsShownAndPasswordsFail)
{
    ZephSetUiHooks(nullptr);
    ZephXmlFile file;
    Zephboard board;
    EXPECT_EQ(LoadText(file, board, Layered("", std::string(kVersions) + " open_password=\"x\""), true, false),
              ZEPH_FILE_ERR_OPEN_PASSWORD);
    EXPECT_EQ(LoadText(file, board, Layered("", std::string(kVersions) + " open_password=\"x\""), false, false),
              ZEPH_FILE_OK);
}

// ---- hostile files ----

TEST_F(DashboardFiles, DeepNestingStopsAtTheLimit)
{
    // Builds the opening and closing halves in a loop, so even 20,000 levels cost the test no
    // stack of its own.
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; i++) {
            open += "<zeph_object><zeph_object_type>3</zeph_object_type><zeph_object_properties/><zeph_object_children>";
            close += "</zeph_object_children></zeph_object>";
        }
        return open + close;
    };
    Zephboard board;
    // The layer is level 1: 63 containers fit below it, 64 do not.
    EXPECT_EQ(LoadText(m_File, board, Layered(nested(63))), ZEPH_FILE_OK);
    EXPECT_EQ(LoadText(m_File, board, Layered(nested(64))), ZEPH_FILE_ERR_STRUCTURE);
    std::string path = S(m_File.GetErrorPath());
    // Counts the levels named in the error path. The layer gives one zeph_object_children and the
    // 64 containers one each, so 65; the path leads to the very container that was refused. The
    // name cannot overlap itself, so moving on by one character counts each occurrence once.
    size_t levels = 0;
    for (size_t at = path.find("zeph_object_children"); at != std::string::npos;
         at = path.find("zeph_object_children", at + 1))
        levels++;
    EXPECT_EQ(levels, 65u);
    // Far beyond the limit the answer is the same result code, reached without following the
    // nesting to its end.
    EXPECT_EQ(LoadText(m_File, board, Layered(nested(20000))), ZEPH_FILE_ERR_STRUCTURE);
}

TEST_F(DashboardFiles, ObjectCountStopsAtTheLimit)
{
    // Empty properties keep the text short, as the document holds almost a hundred thousand of
    // these.
    const std::string container = Obj(3, "", "");
    Zephboard board;
    // The root and the layer count: 99,998 containers fill the limit, all
    // of them are read and the next one is refused.
    EXPECT_EQ(LoadText(m_File, board, Layered(Repeat(container, ZEPH_FILE_MAX_OBJECTS - 1))), ZEPH_FILE_ERR_STRUCTURE);
    // The limit is 100,000. Less the root and the layer, 99,998 containers were read and stay in
    // the tree after the failure.
    EXPECT_EQ(board.GetFirstChild()->GetChildCount(), ZEPH_FILE_MAX_OBJECTS - 2);
    // Positions count from 1, so the refused container is number 99,999, one past the 99,998 that
    // were read.
    EXPECT_EQ(S(m_File.GetErrorPath()),
              "/kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object/zeph_object_children/zeph_object[1]/"
              "zeph_object_children/zeph_object[99999]");
}

TEST_F(DashboardFiles, OversizedAndDamagedFilesFailCleanly)
{
    Zephboard board;
    // A document above the XML loaders' size limit is not parsed (the limit
    // lowered to keep the file small; a sparse file).
    std::string huge = m_Folder.Path("huge.xml");
    filetest::WriteRaw(huge, "<kvx_zeph_tree>");
    // Growing the file this way fills it with zeros up to 1,048,577 bytes, one more than the limit
    // set next.
    ASSERT_EQ(truncate(huge.c_str(), (1 << 20) + 1), 0);
    // The limit holds for the whole process and has to be put back. The load in between is checked
    // with EXPECT, so a failure there does not skip the line that restores it.
    PXmlSetDocumentSizeLimit(1 << 20);
    EXPECT_EQ(m_File.LoadFromFile(P(huge), &board, false, false), ZEPH_FILE_ERR_FILE);
    PXmlSetDocumentSizeLimit(kPXmlDefaultDocumentSizeLimit);

    std::string valid = m_Folder.Path("valid.zph");
    ASSERT_EQ(m_File.SaveToFile(P(valid), &board), ZEPH_FILE_OK);
    std::string bytes = filetest::ReadRaw(valid).value_or("");
    // The file ends in a trailer of 16 bytes whose last four are this signature. The next case
    // finds its byte by counting back from the end, so the layout is confirmed first.
    ASSERT_EQ(bytes.substr(bytes.size() - 4), "KVXZ");

    // A container whose trailer claims a terabyte.
    std::string lying = bytes;
    // In a little-endian number that starts with the trailer, byte 5 stands for 256 to the power
    // of 5, or 2 to the power of 40, which makes the claimed terabyte.
    lying[bytes.size() - 16 + 5] = 1;
    filetest::WriteRaw(m_Folder.Path("lying.zph"), lying);
    EXPECT_EQ(m_File.LoadFromFile(P(m_Folder.Path("lying.zph")), &board, false, false), ZEPH_FILE_ERR_FILE);

    // A container cut short, one with a damaged chunk, and one whose
    // document is itself a container.
    filetest::WriteRaw(m_Folder.Path("cut.zph"), bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(m_File.LoadFromFile(P(m_Folder.Path("cut.zph")), &board, false, false), ZEPH_FILE_ERR_FILE);
    std::string damaged = bytes;
    // The two headers take 64 bytes each, so this is offset 132, the fifth byte of what follows
    // them. An XOR with a value other than zero is certain to change it.
    damaged[64 + 64 + 4] ^= 0x5A;
    filetest::WriteRaw(m_Folder.Path("damaged.zph"), damaged);
    EXPECT_EQ(m_File.LoadFromFile(P(m_Folder.Path("damaged.zph")), &board, false, false), ZEPH_FILE_ERR_FILE);
    // The outer container is intact and decodes without error, but what comes out starts with the
    // signature of another container and not with XML.
    ASSERT_EQ(WriteBufferToFile(P(m_Folder.Path("inner.zph")), bytes.data(), static_cast<uint32_t>(bytes.size()), 6,
                                nullptr),
              PFILE_OK);
    EXPECT_EQ(m_File.LoadFromFile(P(m_Folder.Path("inner.zph")), &board, false, false), ZEPH_FILE_ERR_FILE);

    // Read again, the undamaged file still loads.
    EXPECT_EQ(m_File.LoadFromFile(P(valid), &board, false, false), ZEPH_FILE_OK);
}

}  // namespace

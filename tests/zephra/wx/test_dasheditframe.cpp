// The editor frame: its title, the document commands with their questions
// and file dialogs, what a failed load or save leaves, external-file mode,
// the geometry written on closing, and closing from the dashboard library.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/fileconf.h>
#include <wx/textdlg.h>

#include "editortest.h"
#include "foundation/pfile.h"
#include "foundation/wx/pstringwx.h"
#include "zephra/dashobjectview.h"
#include "zephra/zephlayer.h"
#include "zephra/zephlibrary.h"
#include "zephra/zephuihooks.h"
#include "zephra/zephxmlfile.h"

namespace {

using namespace zephtest;

// A dashboard file as plain XML (the reader takes it as well as the
// container): layers with the given ids, optionally letter-boxed and with
// an edit password; extra is put among the root's children as it stands.
std::string DashboardXml(const std::vector<std::string>& layers, bool aspect = false,
                         const std::string& editPassword = "", const std::string& extra = "")
{
    std::string xml = "<kvx_zeph_tree><kvx_zephboard major_version=\"1\" minor_version=\"0\" open_password=\"\" "
                      "edit_password=\"" +
                      editPassword +
                      "\"><zephboard_object><zeph_object><zeph_object_type>1</zeph_object_type>"
                      "<zeph_object_properties><visible>yes</visible>";
    if (aspect)
        xml += "<maintain_aspect_ratio>yes</maintain_aspect_ratio><aspect_ratio_x>4</aspect_ratio_x>"
               "<aspect_ratio_y>3</aspect_ratio_y>";
    xml += "</zeph_object_properties><zeph_object_children>";
    for (const std::string& id : layers)
        xml += "<zeph_object><zeph_object_type>2</zeph_object_type><zeph_object_properties><visible>yes</visible>"
               "<object_id>" +
               id +
               "</object_id><scale_x>1</scale_x><scale_y>1</scale_y></zeph_object_properties>"
               "<zeph_object_children/></zeph_object>";
    xml += extra + "</zeph_object_children></zeph_object></zephboard_object></kvx_zephboard></kvx_zeph_tree>";
    return xml;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The ids of the document's layers, in order.
std::vector<std::string> LayerIds(Zephboard* board)
{
    std::vector<std::string> ids;
    for (ZephObject* layer = board->GetFirstChild(); layer != nullptr; layer = layer->GetNext())
        ids.push_back(Utf8(PStringToWx(layer->GetId())));
    return ids;
}

// A message box answered with OK after a check of the moment it shows.
class ExpectMessageWhen : public wxExpectModalBase<wxMessageDialog, ExpectMessageWhen> {
public:
    explicit ExpectMessageWhen(std::function<void()> check) : m_Check(std::move(check)) {}

protected:
    int OnInvoked(wxMessageDialog*) const override
    {
        m_Check();
        return wxID_OK;
    }

private:
    std::function<void()> m_Check;
};

class DashEditFrame : public EditorTest {
protected:
    // A file-backed document with layers A and B, then changed (a third
    // layer) and marked modified.
    void OpenChangedDocument(const std::string& path)
    {
        WriteText(path, DashboardXml({"A", "B"}));
        ASSERT_TRUE(Frame()->LoadFile(wxString::FromUTF8(path)));
        Board()->AppendChild(new ZephLayer);
        Frame()->SetModified(true);
    }
};

TEST_F(DashEditFrame, TitleShowsThePathAndTheModifiedMark)
{
    EXPECT_EQ(Utf8(Frame()->GetTitle()), "Zephra Editor - [New File]");
    Frame()->SetModified(true);
    EXPECT_EQ(Utf8(Frame()->GetTitle()), "Zephra Editor - [New File *]");
    Frame()->SetModified(false);

    const std::string path = Temp("race.zph");
    WriteText(path, DashboardXml({"A"}));
    ASSERT_TRUE(Frame()->LoadFile(wxString::FromUTF8(path)));
    EXPECT_EQ(Utf8(Frame()->GetTitle()), "Zephra Editor - [" + path + "]");
    Frame()->SetModified(true);
    EXPECT_EQ(Utf8(Frame()->GetTitle()), "Zephra Editor - [" + path + " *]");
}

TEST_F(DashEditFrame, SaveOfANewDocumentGoesThroughSaveAsThenSavesInPlace)
{
    Board()->AppendChild(new ZephLayer);
    Frame()->SetModified(true);
    const std::string path = Temp("new.zph");
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_SAVE), ExpectFile(wxString::FromUTF8(path)));
    EXPECT_FALSE(Frame()->IsModified());
    EXPECT_EQ(Utf8(Frame()->GetFilePath()), path);
    EXPECT_EQ(Utf8(Frame()->GetTitle()), "Zephra Editor - [" + path + "]");
    const std::string first = ReadBytes(path);
    EXPECT_FALSE(first.empty());

    // A file-backed document saves without any dialog (one would fail the
    // test: nothing expects it).
    Board()->AppendChild(new ZephLayer);
    Frame()->SetModified(true);
    Command(ZEPH_EDIT_ID_SAVE);
    EXPECT_FALSE(Frame()->IsModified());
    Zephboard reread;
    ASSERT_EQ(ZephXmlFile().LoadFromFile(PString(wxString::FromUTF8(path)), &reread, false, false), 0u);
    EXPECT_EQ(reread.GetChildCount(), 4u);  // the two layers a new view starts with, and two more
}

// New and Load on a changed document: Yes saves first, No discards, Cancel
// leaves everything as it was.
struct AskCase {
    const char* name;
    int command;
    int answer;
    bool saved;          // the file holds the third layer afterwards
    bool replaced;       // the document is the new or loaded one
};

void PrintTo(const AskCase& c, std::ostream* out)
{
    *out << c.name;
}

class DashEditFrameAsk : public DashEditFrame, public ::testing::WithParamInterface<AskCase> {};

TEST_P(DashEditFrameAsk, ChangedDocument)
{
    const AskCase& c = GetParam();
    const std::string path = Temp("doc.zph"), other = Temp("other.zph");
    OpenChangedDocument(path);
    WriteText(other, DashboardXml({"X"}));
    GuiMessageSeen seen;
    if (c.command == ZEPH_EDIT_ID_NEW || c.answer == wxCANCEL) {
        wxTEST_DIALOG(Command(c.command), GuiExpectMessage(c.answer, &seen));
    } else {
        wxTEST_DIALOG(Command(c.command), GuiExpectMessage(c.answer, &seen),
                      ExpectFile(wxString::FromUTF8(other)));
    }
    EXPECT_EQ(Utf8(seen.caption), "Save Changes?");
    EXPECT_EQ(Utf8(seen.message), "Your dashboard has been modified. Do you want to save your changes?");
    EXPECT_TRUE(seen.style & wxICON_QUESTION);

    Zephboard onDisk;
    ASSERT_EQ(ZephXmlFile().LoadFromFile(PString(wxString::FromUTF8(path)), &onDisk, false, false), 0u);
    EXPECT_EQ(onDisk.GetChildCount(), c.saved ? 3u : 2u);
    if (!c.replaced) {
        EXPECT_EQ(Board()->GetChildCount(), 3u);
        EXPECT_TRUE(Frame()->IsModified());
        EXPECT_EQ(Utf8(Frame()->GetFilePath()), path);
    } else if (c.command == ZEPH_EDIT_ID_NEW) {
        EXPECT_EQ(Board()->GetChildCount(), 0u);  // not even layers
        EXPECT_FALSE(Frame()->IsModified());
        EXPECT_EQ(Utf8(Frame()->GetTitle()), "Zephra Editor - [New File]");
    } else {
        EXPECT_EQ(LayerIds(Board()), std::vector<std::string>{"X"});
        EXPECT_EQ(Utf8(Frame()->GetFilePath()), other);
    }
}

INSTANTIATE_TEST_SUITE_P(DashEditFrame, DashEditFrameAsk,
                         ::testing::Values(AskCase{"NewYes", ZEPH_EDIT_ID_NEW, wxYES, true, true},
                                           AskCase{"NewNo", ZEPH_EDIT_ID_NEW, wxNO, false, true},
                                           AskCase{"NewCancel", ZEPH_EDIT_ID_NEW, wxCANCEL, false, false},
                                           AskCase{"LoadYes", ZEPH_EDIT_ID_LOAD, wxYES, true, true},
                                           AskCase{"LoadNo", ZEPH_EDIT_ID_LOAD, wxNO, false, true},
                                           AskCase{"LoadCancel", ZEPH_EDIT_ID_LOAD, wxCANCEL, false, false}),
                         [](const ::testing::TestParamInfo<AskCase>& info) { return info.param.name; });

TEST_F(DashEditFrame, UnchangedDocumentIsReplacedWithoutAQuestion)
{
    Command(ZEPH_EDIT_ID_NEW);
    EXPECT_EQ(Board()->GetChildCount(), 0u);
    const std::string path = Temp("plain.zph");
    WriteText(path, DashboardXml({"P", "Q"}));
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_LOAD), ExpectFile(wxString::FromUTF8(path)));
    EXPECT_EQ(LayerIds(Board()), (std::vector<std::string>{"P", "Q"}));
    EXPECT_FALSE(Frame()->IsModified());
}

TEST_F(DashEditFrame, YesWhoseSaveAsIsCancelledKeepsTheChanges)
{
    Board()->AppendChild(new ZephLayer);
    Frame()->SetModified(true);
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_NEW), GuiExpectMessage(wxYES),
                  ExpectFile(wxString(), wxID_CANCEL));
    EXPECT_EQ(Board()->GetChildCount(), 3u);
    EXPECT_TRUE(Frame()->IsModified());
}

TEST_F(DashEditFrame, InfoBoxOnlyForALetterBoxedDashboard)
{
    const std::string boxed = Temp("boxed.zph"), plain = Temp("plain.zph");
    WriteText(boxed, DashboardXml({"A"}, true));
    WriteText(plain, DashboardXml({"A"}, false));
    GuiMessageSeen seen;
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_LOAD), ExpectFile(wxString::FromUTF8(boxed)),
                  GuiExpectMessage(wxOK, &seen));
    EXPECT_EQ(Utf8(seen.caption), "Info");
    EXPECT_EQ(Utf8(seen.message),
              "You have just opened a dashboard that has the \"maintain aspect ratio\" flag turned on.\n\n"
              "In this mode, you have to be careful when positioning objects to make sure they don't\n"
              "unintentionally get placed outside the visible region of the screen.\n\n"
              "As long as all your objects are within (0,0) - (100,100) they will always be visible.\n");
    EXPECT_TRUE(seen.style & wxICON_INFORMATION);
    // The tree shows the loaded dashboard by the time the box comes up.
    size_t itemsWhenShown = 0;
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_LOAD), ExpectFile(wxString::FromUTF8(boxed)),
                  ExpectMessageWhen([this, &itemsWhenShown] {
                      itemsWhenShown = Frame()->GetObjectTree()->GetTreeCtrl()->GetCount();
                  }));
    EXPECT_EQ(itemsWhenShown, 2u);  // the dashboard and its layer
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_LOAD), ExpectFile(wxString::FromUTF8(plain)));
    EXPECT_EQ(Utf8(Frame()->GetFilePath()), plain);
}

// A failed load: refused before its objects it leaves the document as it
// was; broken inside it leaves what was read, modified and without a path.
struct LoadFailure {
    const char* name;
    std::string content;
    const char* shown;  // part of the error box's text
    bool keepsDocument;
};

void PrintTo(const LoadFailure& c, std::ostream* out)
{
    *out << c.name;
}

class DashEditFrameLoadFailure : public DashEditFrame, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(DashEditFrameLoadFailure, ShowsTheReadersCode)
{
    const LoadFailure& c = GetParam();
    const std::string path = Temp("doc.zph"), bad = Temp("bad.zph");
    OpenChangedDocument(path);
    Frame()->SetModified(false);
    WriteText(bad, c.content);
    GuiMessageSeen seen;
    bool loaded = true;
    wxTEST_DIALOG(loaded = Frame()->LoadFile(wxString::FromUTF8(bad)), GuiExpectMessage(wxOK, &seen));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Utf8(seen.caption), "Error");
    EXPECT_NE(Utf8(seen.message).find(c.shown), std::string::npos) << Utf8(seen.message);
    if (c.keepsDocument) {
        EXPECT_EQ(LayerIds(Board()), (std::vector<std::string>{"A", "B", ""}));
        EXPECT_EQ(Utf8(Frame()->GetFilePath()), path);
        EXPECT_FALSE(Frame()->IsModified());
    } else {
        EXPECT_EQ(LayerIds(Board()), std::vector<std::string>{"Read"});
        EXPECT_TRUE(Frame()->GetFilePath().empty());
        EXPECT_TRUE(Frame()->IsModified());
        EXPECT_EQ(Utf8(Frame()->GetTitle()), "Zephra Editor - [New File *]");
    }
}

INSTANTIATE_TEST_SUITE_P(
    DashEditFrame, DashEditFrameLoadFailure,
    ::testing::Values(LoadFailure{"NotADashboard", "this is no XML", "(error 1)", true},
                      LoadFailure{"WrongRoot", "<other_tree/>", "(error 2)", true},
                      LoadFailure{"WrongVersion",
                                  "<kvx_zeph_tree><kvx_zephboard major_version=\"2\" minor_version=\"0\"/>"
                                  "</kvx_zeph_tree>",
                                  "(error 3)", true},
                      LoadFailure{"BrokenInside",
                                  DashboardXml({"Read"}, false, "",
                                               "<zeph_object><zeph_object_type>999</zeph_object_type>"
                                               "<zeph_object_properties/><zeph_object_children/></zeph_object>"),
                                  "(error 7)", false}),
    [](const ::testing::TestParamInfo<LoadFailure>& info) { return info.param.name; });

TEST_F(DashEditFrame, RefusedEditPasswordShowsOnlyTheReadersMessage)
{
    ZephSetUiHooks(nullptr);
    const std::string path = Temp("doc.zph"), locked = Temp("locked.zph");
    OpenChangedDocument(path);
    Frame()->SetModified(false);
    WriteText(locked, DashboardXml({"L"}, false, "secret"));
    GuiMessageSeen seen;
    bool loaded = true;
    wxTEST_DIALOG(loaded = Frame()->LoadFile(wxString::FromUTF8(locked)),
                  wxExpectModal<wxTextEntryDialog>(wxS("guess")), GuiExpectMessage(wxOK, &seen));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Utf8(seen.message), "Invalid Password!");
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(LayerIds(Board()), (std::vector<std::string>{"A", "B", ""}));
    EXPECT_EQ(Utf8(Frame()->GetFilePath()), path);

    // The right password opens it.
    wxTEST_DIALOG(EXPECT_TRUE(Frame()->LoadFile(wxString::FromUTF8(locked))),
                  wxExpectModal<wxTextEntryDialog>(wxS("secret")));
    EXPECT_EQ(LayerIds(Board()), std::vector<std::string>{"L"});
}

TEST_F(DashEditFrame, FailedSaveKeepsTheChangesAndAdoptsNoPath)
{
    Board()->AppendChild(new ZephLayer);
    Frame()->SetModified(true);
    // A folder where the file would go: no file can replace it.
    const std::string taken = Temp("taken.zph");
    std::filesystem::create_directory(taken);
    GuiMessageSeen seen;
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_SAVE_AS), ExpectFile(wxString::FromUTF8(taken)),
                  GuiExpectMessage(wxOK, &seen));
    EXPECT_EQ(Utf8(seen.caption), "Error");
    EXPECT_NE(Utf8(seen.message).find(taken), std::string::npos);
    EXPECT_TRUE(Frame()->IsModified());
    EXPECT_TRUE(Frame()->GetFilePath().empty());

    // In place too: the flag stays, so the close still asks.
    const std::string path = Temp("doc.zph");
    OpenChangedDocument(path);
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_SAVE), GuiExpectMessage(wxOK));
    EXPECT_TRUE(Frame()->IsModified());
    EXPECT_EQ(Utf8(Frame()->GetFilePath()), path);
}

TEST_F(DashEditFrame, LoadThenSaveAsWritesTheWritersBytes)
{
    LoadGauge();
    const std::string copy = Temp("copy.zph"), direct = Temp("direct.zph");
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_SAVE_AS), ExpectFile(wxString::FromUTF8(copy)));
    Zephboard board;
    ASSERT_EQ(ZephXmlFile().LoadFromFile(PString(BuiltDashboard("gauge.zph")), &board, false, false), 0u);
    ASSERT_EQ(ZephXmlFile().SaveToFile(PString(wxString::FromUTF8(direct)), &board), 0u);
    const std::string bytes = ReadBytes(copy);
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == ReadBytes(direct));
}

// External-file mode: the owner's open file is rewritten in place and its
// saved flag set; New and Load leave the document modified; Save As writes
// a copy without adopting it.
TEST_F(DashEditFrame, ExternalFileIsRewrittenAndReportedSaved)
{
    const std::string path = Temp("owned.zph");
    WriteText(path, std::string(100000, 'x'));  // longer than the dashboard: must be cut
    PFileStdio file;
    ASSERT_EQ(file.Open(PString(wxString::FromUTF8(path)), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE,
                        PFILE_OPEN_EXISTING),
              0u);
    bool saved = false;
    Frame()->SetExternalFile(&file, &saved);
    Board()->AppendChild(new ZephLayer);
    Frame()->SetModified(true);
    Command(ZEPH_EDIT_ID_SAVE);  // no dialog
    EXPECT_TRUE(saved);
    EXPECT_FALSE(Frame()->IsModified());
    file.Flush();
    Zephboard reread;
    ASSERT_EQ(ZephXmlFile().LoadFromFile(PString(wxString::FromUTF8(path)), &reread, false, false), 0u);
    EXPECT_EQ(reread.GetChildCount(), 3u);

    Command(ZEPH_EDIT_ID_NEW);
    EXPECT_TRUE(Frame()->IsModified());  // the file still holds the old document
    EXPECT_TRUE(Frame()->GetFilePath().empty());
    const std::string copy = Temp("copy.zph");
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_SAVE_AS), ExpectFile(wxString::FromUTF8(copy)));
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_TRUE(Frame()->IsModified());
    EXPECT_TRUE(Frame()->GetFilePath().empty());
    file.Close();
}

TEST_F(DashEditFrame, ExternalFileThatCannotBeWrittenKeepsItsBytes)
{
    const std::string path = Temp("owned.zph");
    WriteText(path, "old bytes");
    PFileStdio file;
    ASSERT_EQ(file.Open(PString(wxString::FromUTF8(path)), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING), 0u);
    bool saved = true;
    Frame()->SetExternalFile(&file, &saved);
    Frame()->SetModified(true);
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_SAVE), GuiExpectMessage(wxOK));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(Frame()->IsModified());
    file.Close();
    EXPECT_EQ(ReadBytes(path), "old bytes");
}

TEST_F(DashEditFrame, CancelledCloseKeepsTheFrameAndWritesNothing)
{
    Frame()->SetModified(true);
    wxTEST_DIALOG(Frame()->Close(false), GuiExpectMessage(wxCANCEL));
    Pump(20);
    ASSERT_TRUE(m_Frame);
    EXPECT_EQ(GetEditorFrame(), Frame());
    EXPECT_FALSE(std::filesystem::exists(m_Home.ConfigFile()));
    // The Close command is the same close.
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_CLOSE), GuiExpectMessage(wxCANCEL));
    Pump(20);
    EXPECT_TRUE(m_Frame);
}

TEST_F(DashEditFrame, ForcedCloseWritesTheGeometryEvenOnCancel)
{
    Frame()->SetSize(40, 30, 700, 500);
    Pump(100);
    const wxRect rect = Frame()->GetRect();
    Frame()->SetModified(true);
    wxTEST_DIALOG(Frame()->Close(true), GuiExpectMessage(wxCANCEL));
    ASSERT_TRUE(PumpUntil([this] { return !m_Frame; }));
    EXPECT_EQ(GetEditorFrame(), nullptr);

    // The keys, in order, as the file holds them.
    std::vector<std::string> keys;
    std::ifstream in(m_Home.ConfigFile());
    for (std::string line; std::getline(in, line);)
        keys.push_back(line.substr(0, line.find('=')));
    const std::vector<std::string> frameKeys = {"Zephra_Maximized", "Zephra_X", "Zephra_Y", "Zephra_Width",
                                                "Zephra_Height"};
    ASSERT_GE(keys.size(), frameKeys.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + frameKeys.size()), frameKeys);

    wxFileConfig config(wxS("Zephra"), wxEmptyString, wxString::FromUTF8(m_Home.ConfigFile()), wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE);
    EXPECT_EQ(config.ReadLong(wxS("Zephra_Maximized"), -1), 0);
    EXPECT_EQ(config.ReadLong(wxS("Zephra_X"), -1), rect.x);
    EXPECT_EQ(config.ReadLong(wxS("Zephra_Y"), -1), rect.y);
    EXPECT_EQ(config.ReadLong(wxS("Zephra_Width"), -1), rect.width);
    EXPECT_EQ(config.ReadLong(wxS("Zephra_Height"), -1), rect.height);

    // The next editor opens where this one was.
    OpenEditor();
    EXPECT_EQ(Frame()->GetRect(), rect);
}

TEST_F(DashEditFrame, CloseEditorOfTheLibraryClosesTheFrame)
{
    EXPECT_EQ(GetEditorFrame(), Frame());
    Frame()->SetModified(true);
    wxTEST_DIALOG(ZephCloseEditor(), GuiExpectMessage(wxNO));
    ASSERT_TRUE(PumpUntil([this] { return !m_Frame; }));
    EXPECT_EQ(GetEditorFrame(), nullptr);
    ZephCloseEditor();  // nothing open: nothing happens
}

TEST_F(DashEditFrame, CreatedByClassName)
{
    std::unique_ptr<wxObject> frame(wxCreateDynamicObject(wxS("DashEditFrame")));
    EXPECT_NE(dynamic_cast<::DashEditFrame*>(frame.get()), nullptr);
    std::unique_ptr<wxObject> view(wxCreateDynamicObject(wxS("ZephboardView")));
    EXPECT_NE(dynamic_cast<ZephboardView*>(view.get()), nullptr);
    // The application class is known to the toolkit but made by no name.
    const wxClassInfo* app = wxClassInfo::FindClass(wxS("ZephApp"));
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->IsKindOf(wxCLASSINFO(wxApp)));
    EXPECT_FALSE(app->IsDynamic());
}

}  // namespace

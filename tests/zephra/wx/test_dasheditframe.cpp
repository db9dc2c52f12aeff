// The editor frame: its title, the document commands with their questions
// and file dialogs, what a failed load or save leaves, external-file mode,
// the geometry written on closing, and closing from the dashboard library.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/fileconf.h>
#include <wx/propgrid/propgrid.h>
#include <wx/timer.h>
#include <wx/textdlg.h>

#include "editortest.h"
#include "foundation/pfile.h"
#include "foundation/wx/pstringwx.h"
#include "sim/fullfilesystem.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/needletesterframe.h"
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
    ASSERT_NO_FATAL_FAILURE(OpenChangedDocument(path));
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
              "In this mode, you have to be careful when positioning objects to make sure they don't "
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
    // The dashboard's item is selected, and the property window shows its
    // rows without another click.
    EXPECT_EQ(Frame()->GetObjectTree()->GetSelectedObject(), Board());
    wxPropertyGrid* grid = Frame()->GetPropertiesFrame()->GetPropertyGrid();
    EXPECT_NE(grid->GetPropertyByName(wxS("Dashboard_BackgroundColor")), nullptr);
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
    ASSERT_NO_FATAL_FAILURE(OpenChangedDocument(path));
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
    ASSERT_NO_FATAL_FAILURE(OpenChangedDocument(path));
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
    ASSERT_NO_FATAL_FAILURE(OpenChangedDocument(path));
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

// External-file mode: the owner's file is replaced as every save replaces
// a file, the owner's open file then reads the new document, and its saved
// flag is set; New and Load leave the document modified; Save As writes a
// copy without adopting it.
TEST_F(DashEditFrame, ExternalFileIsReplacedAndReportedSaved)
{
    const std::string path = Temp("owned.zph");
    WriteText(path, std::string(100000, 'x'));  // longer than the dashboard
    PFileStdio file;
    ASSERT_EQ(file.Open(PString(wxString::FromUTF8(path)), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE,
                        PFILE_OPEN_EXISTING),
              0u);
    bool saved = false;
    Frame()->SetExternalFile(&file, wxString::FromUTF8(path), &saved);
    Board()->AppendChild(new ZephLayer);
    Frame()->SetModified(true);
    Command(ZEPH_EDIT_ID_SAVE);  // no dialog
    EXPECT_TRUE(saved);
    EXPECT_FALSE(Frame()->IsModified());
    // The owner reads the new document through the file it holds.
    Zephboard reread;
    ASSERT_EQ(ZephXmlFile().LoadFromStream(&file, &reread, false, false), 0u);
    EXPECT_EQ(reread.GetChildCount(), 3u);
    // Nothing but the file is left in its folder.
    for (const auto& entry : std::filesystem::directory_iterator(m_Home.GetPath()))
        EXPECT_EQ(entry.path().filename().string().find(".owned.zph"), std::string::npos) << entry.path();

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

// Without a property window the tree's selection still reaches the view,
// which must not keep an object the tree has deleted.
TEST_F(DashEditFrame, SelectionWithoutAPropertyWindowReachesTheView)
{
    Frame()->SetPropertiesFrame(nullptr);
    ZephObject* layer = Board()->GetFirstChild();
    ASSERT_NO_FATAL_FAILURE(SelectObject(layer));
    EXPECT_EQ(View()->GetSelectedObject(), layer);
    wxTEST_DIALOG(TreeCommand(ZEPH_TREE_ID_DELETE), GuiExpectMessage(wxYES));
    EXPECT_NE(View()->GetSelectedObject(), layer);
    EXPECT_EQ(View()->GetSelectedObject(), Frame()->GetObjectTree()->GetSelectedObject());
    // The needle tester drives what is left without a property window.
    wxCommandEvent tick(wxEVT_CHECKBOX, ZEPH_TESTER_ID_CHECKBOX);
    Frame()->GetNeedleTesterFrame()->GetEventHandler()->ProcessEvent(tick);
    View()->Update();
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
    ASSERT_NO_FATAL_FAILURE(OpenEditor());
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

namespace {

// The toolkit's message box shown for real (GTK's own dialog): once it is
// up its picture is saved as <build>/screenshots/<name>.png, its texts are
// kept, and its OK button is pressed.
class RealMessageBox {
public:
    explicit RealMessageBox(const std::string& name) : m_Name(name)
    {
        m_Timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Look(); });
        m_Timer.Start(20);
    }
    std::string text;
    int seen = 0;

private:
    void Look()
    {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
            GtkWidget* widget = GTK_WIDGET(item->data);
            if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_mapped(widget))
                continue;
            gchar* primary = nullptr;
            gchar* secondary = nullptr;
            g_object_get(widget, "text", &primary, "secondary-text", &secondary, nullptr);
            text = std::string(primary != nullptr ? primary : "") + "\n" + (secondary != nullptr ? secondary : "");
            g_free(primary);
            g_free(secondary);
            ++seen;
            Save(widget);
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
            m_Timer.Stop();
            break;
        }
        g_list_free(windows);
    }
    void Save(GtkWidget* widget)
    {
        const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(widget, cr);
        cairo_destroy(cr);
        const std::string folder = std::string(DRIVALTO_TEST_BINARY_DIR) + "/../screenshots";
        std::filesystem::create_directories(folder);
        EXPECT_EQ(cairo_surface_write_to_png(surface, (folder + "/" + m_Name + ".png").c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
    }
    std::string m_Name;
    wxTimer m_Timer;
};

// A save onto a full disk: the user is told the disk is full, in the
// system's words, and the file on the disk stays as it was, both for a file
// of the editor's own and for the file an owner handed over.
class DashEditFrameOnAFullDisk : public EditorTest {
protected:
    void SetUp() override
    {
        // Before the toolkit starts its threads.
        std::string why;
        if (!m_Disk.Make(&why)) {
            m_Skipped = true;
            GTEST_SKIP() << why;
        }
        EditorTest::SetUp();
    }
    void TearDown() override
    {
        if (!m_Skipped)
            EditorTest::TearDown();
    }
    size_t FilesIn(const std::string& folder)
    {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            (void)entry;
            ++count;
        }
        return count;
    }
    FullFileSystem m_Disk;
    bool m_Skipped = false;
};

TEST_F(DashEditFrameOnAFullDisk, SaveSaysTheDiskIsFullAndKeepsTheFile)
{
    const std::string path = m_Disk.GetPath() + "/gauge.zph";
    std::filesystem::copy_file(Utf8(BuiltDashboard("gauge.zph")), path);
    wxTEST_DIALOG(EXPECT_TRUE(Frame()->LoadFile(wxString::FromUTF8(path))), GuiExpectMessage(wxOK));
    ASSERT_TRUE(m_Disk.Fill());
    const std::string before = ReadBytes(path);
    const size_t files = FilesIn(m_Disk.GetPath());
    const std::string full = std::strerror(ENOSPC);

    Board()->AppendChild(new ZephLayer);
    Frame()->SetModified(true);
    {
        m_Unexpected.Unregister();  // the box is shown for real
        RealMessageBox box("DashEditFrame_save_on_a_full_disk");
        Command(ZEPH_EDIT_ID_SAVE);
        m_Unexpected.Register();
        EXPECT_EQ(box.seen, 1);
        EXPECT_NE(box.text.find(full), std::string::npos) << box.text;
        EXPECT_NE(box.text.find(path), std::string::npos) << box.text;
    }
    EXPECT_TRUE(Frame()->IsModified());
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FilesIn(m_Disk.GetPath()), files);  // no temporary file left

    // The owner's file, handed over: the same.
    PFileStdio file;
    ASSERT_EQ(file.Open(PString(wxString::FromUTF8(path)), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE,
                        PFILE_OPEN_EXISTING),
              0u);
    bool saved = true;
    Frame()->SetExternalFile(&file, wxString::FromUTF8(path), &saved);
    Frame()->SetModified(true);
    GuiMessageSeen seen;
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_SAVE), GuiExpectMessage(wxOK, &seen));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(Frame()->IsModified());
    EXPECT_NE(Utf8(seen.message).find(full), std::string::npos) << Utf8(seen.message);
    file.Close();
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FilesIn(m_Disk.GetPath()), files);
}

}  // namespace

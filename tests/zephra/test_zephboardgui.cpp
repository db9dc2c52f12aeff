// The dashboard with the toolkit running: the password questions and the
// error box through the toolkit's dialogs (answered by a modal-dialog hook),
// the busy cursor while a file loads, and drawing into a device context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "boardtesthelpers.h"
#include "foundation/pfilememorybuffer.h"
#include "wxtestapp.h"
#include "zephra/zephuihooks.h"
#include "zephra/zephxmlfile.h"

namespace {

using namespace zephtest;

// Loads a password-locked file and draws a dashboard while the real toolkit runs. AnswerDialogs
// plays the user: as long as one is alive, its Enter is called before a modal dialog opens, and
// the id it returns ends the dialog without showing it. It types the password, and keeps the texts
// and the busy state for the test to compare. The fixture has to start the toolkit first and sets
// the UI hooks to null before each test.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

// The texts of every static text inside a window.
void CollectTexts(wxWindow* window, std::string& out)
{
    // Descends into nested windows and joins the labels without a separator, in child order.
    for (wxWindow* child : window->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            out += S(text->GetLabel());
        CollectTexts(child, out);
    }
}

// Answers the password dialogs with a given text and records every dialog.
class AnswerDialogs : public wxModalDialogHook {
public:
    // Register puts the hook in force at once, and the base destructor takes it out again. Each
    // dialog script therefore gets its own block in the test, so that two never answer together.
    explicit AnswerDialogs(const char* answer) : m_Answer(wxString::FromUTF8(answer)) { Register(); }

    std::vector<std::string> m_Seen;
    bool m_BusyWhileAsked = false;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* entry = dynamic_cast<wxTextEntryDialog*>(dialog)) {
            std::string texts;
            CollectTexts(entry, texts);
            m_Seen.push_back("ask: " + texts + " | " + S(entry->GetTitle()));
            m_BusyWhileAsked = wxIsBusy();
            // The caller reads the password from the dialog after it ends, so the answer must be
            // in place before wxID_OK is returned.
            entry->SetValue(m_Answer);
            return wxID_OK;
        }
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            m_Seen.push_back("box: " + S(box->GetMessage()) + " | " + S(box->GetTitle()));
            return wxID_OK;
        }
        // An unexpected dialog is cancelled and recorded; the test then fails on the list instead
        // of waiting for a user.
        m_Seen.push_back("other");
        return wxID_CANCEL;
    }

private:
    wxString m_Answer;
};

class DashboardWithToolkit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartToolkit()) << "the toolkit needs a display: run under xvfb-run";
        ZephSetUiHooks(nullptr);
    }

    uint32_t Load(const std::string& text, bool askOpen, bool askEdit)
    {
        PFileMemoryBuffer memory;
        EXPECT_EQ(memory.OpenExternal(text.data(), static_cast<uint32_t>(text.size())), PFILE_OK);
        Zephboard board;
        ZephXmlFile file;
        return file.LoadFromStream(&memory, &board, askOpen, askEdit);
    }
};

const std::string kLocked =
    "<kvx_zeph_tree><kvx_zephboard major_version=\"1\" minor_version=\"0\" open_password=\"Open Sesame\" "
    "edit_password=\"\"><zephboard_object><zeph_object><zeph_object_type>1</zeph_object_type>"
    "<zeph_object_properties/><zeph_object_children/></zeph_object></zephboard_object></kvx_zephboard>"
    "</kvx_zeph_tree>";

TEST_F(DashboardWithToolkit, TheToolkitAsksForThePasswordAndReportsAWrongOne)
{
    const std::string question =
        "ask: Please enter the password to open this dashboard: | This Dashboard Requires a Password";
    {
        AnswerDialogs dialogs("open sesame");
        // The password is compared with case: "open sesame" does not open "Open Sesame", and the
        // load fails after one question and one error box.
        EXPECT_EQ(Load(kLocked, true, false), ZEPH_FILE_ERR_OPEN_PASSWORD);
        EXPECT_EQ(dialogs.m_Seen, (std::vector<std::string>{question, "box: Invalid Password! | Error"}));
        EXPECT_TRUE(dialogs.m_BusyWhileAsked);
    }
    {
        AnswerDialogs dialogs("Open Sesame");
        EXPECT_EQ(Load(kLocked, true, false), ZEPH_FILE_OK);
        EXPECT_EQ(dialogs.m_Seen, (std::vector<std::string>{question}));
    }
    {
        // The editor opens it without that question.
        AnswerDialogs dialogs("");
        // The edit password in the file is empty, so asking for it brings up no dialog either.
        EXPECT_EQ(Load(kLocked, false, true), ZEPH_FILE_OK);
        EXPECT_TRUE(dialogs.m_Seen.empty());
    }
    // Every load, the refused one included, has to take back the busy cursor it set.
    EXPECT_FALSE(wxIsBusy());
}

TEST_F(DashboardWithToolkit, DrawsIntoAMemoryDeviceContext)
{
    Zephboard board;
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&board, "<p><background_color><red>0</red><green>0</green><blue>255</blue></background_color>"
                               "<maintain_aspect_ratio>yes</maintain_aspect_ratio><aspect_ratio_x>1</aspect_ratio_x>"
                               "<aspect_ratio_y>1</aspect_ratio_y></p>"));
    AddShape(LayerAt(board, 1), 0, 0, 50, 100, PGColor(255, 0, 0, 255));
    wxBitmap bitmap(200, 100, 24);
    {
        // The device context holds the bitmap while it lives; the block ends it before the bitmap
        // is converted.
        wxMemoryDC dc(bitmap);
        // None of the expected pixels is green, so a place the board left unpainted would be
        // noticed.
        dc.SetBackground(*wxGREEN_BRUSH);
        dc.Clear();
        board.RenderToDC(dc);
    }
    wxImage image = bitmap.ConvertToImage();
    ASSERT_TRUE(image.IsOk());
    // A square design area centred on the 200 x 100 target: bars of the
    // background at both sides, its left half red.
    struct Pixel {
        // The square is 100 wide and starts at (200 - 100) / 2 = 50. The shape covers design 0 to
        // 50, so red runs from 50 to 100 and blue from there on.
        int x;
        int r, g, b;
    } expected[] = {{10, 0, 0, 255}, {55, 255, 0, 0}, {95, 255, 0, 0}, {105, 0, 0, 255}, {190, 0, 0, 255}};
    for (const Pixel& p : expected) {
        EXPECT_NEAR(image.GetRed(p.x, 50), p.r, 3) << p.x;
        EXPECT_NEAR(image.GetGreen(p.x, 50), p.g, 3) << p.x;
        EXPECT_NEAR(image.GetBlue(p.x, 50), p.b, 3) << p.x;
    }
    EXPECT_FALSE(board.IsModified());
}

}  // namespace

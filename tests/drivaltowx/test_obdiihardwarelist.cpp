/*
 * Exercises the dialog that picks an OBD-II interface type, first alone, then through the
 * application's first-start prompt, and last in a real start-up. Fill loads the real choices into
 * a chooser, and Select and Ok then work it as a user would. For modal runs a lambda is handed to
 * wxTEST_DIALOG, so its clicks happen inside the modal call and the result is checked after that
 * call returns. OK's enabled state follows the selection through an update-UI pass, which
 * therefore has to run between selecting an entry and clicking OK.
 */
#include <gtest/gtest.h>

#include <string>

#include <wx/button.h>
#include <wx/htmllbox.h>
#include <wx/hyperlink.h>
#include <wx/msgdlg.h>

#include "apptesthelpers.h"
#include "core/appcontroller.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "foundation/wx/pstringwx.h"
#include "gui/guiapplication.h"
#include "gui/guiharness.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"
#include "wxwidgets/obdiihardwarelist.h"

namespace chooser_tests {

// Converting to UTF-8 explicitly keeps the comparisons independent of the current locale. The
// std::string copies the bytes before the temporary buffer is freed.
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The suite is named after the dialog; inside it the dialog is
// ::ObdiiHardwareList.
class ObdiiHardwareList : public GuiAppTest {
protected:
    // The chooser as the first-start prompt fills it.
    void Fill(::ObdiiHardwareList& chooser, const PString& url = PString())
    {
        // The three arrays run in parallel: index n of each describes the same choice, so entry 1
        // is shown as "Innovate Motorsports" but yields the value "Innovate".
        PArrayString ids, names, descriptions;
        GetInterfaceTypeChoices(ids, names, descriptions);
        chooser.SetInterfaceTypes(ids);
        chooser.SetInterfaceNames(names);
        chooser.SetInterfaceDescriptions(descriptions);
        chooser.SetHardwareLink(GetCompatibleHardwareLinkText(), url);
        chooser.FillList();
    }
    static wxButton* Ok(::ObdiiHardwareList* chooser) { return wxStaticCast(chooser->FindWindow(wxID_OK), wxButton); }
    // Selects entry n as a click does and lets the update-UI pass run.
    static void Select(::ObdiiHardwareList* chooser, int n)
    {
        EXPECT_TRUE(GuiSelect(chooser->GetList(), n));
        // The update pass sets OK's enabled state from the new selection. Without it OK could
        // still be disabled, and a click on a disabled button is refused.
        GuiUpdateUI(chooser);
    }
};

// The entries as two-line HTML items, none selected; the link hidden while
// no address is configured.
TEST_F(ObdiiHardwareList, FillsTheEntriesAndTheLink)
{
    ::ObdiiHardwareList chooser(frame(), 10019, wxS("OBDII Hardware"), wxDefaultPosition, wxSize(400, 300),
                                wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    Fill(chooser);
    wxSimpleHtmlListBox* list = chooser.GetList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetId(), 10065);
    ASSERT_EQ(list->GetCount(), 3u);
    // An item is the name in bold, a line break, then the description in a smaller grey font. The
    // stored value is not part of the text.
    EXPECT_EQ(Utf8(list->GetString(0)),
              "<b>ELM</b><br><font size=-1 color=#808080>OBDLink, PLX Kiwi, OBDKey, or compatibles.</font>");
    EXPECT_EQ(Utf8(list->GetString(1)), "<b>Innovate Motorsports</b><br><font size=-1 color=#808080>OT-1, OT-2</font>");
    EXPECT_EQ(Utf8(list->GetString(2)),
              "<b>J2534</b><br><font size=-1 color=#808080>Please select your J2534 driver in the settings.</font>");
    EXPECT_EQ(list->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(chooser.GetHyperlink()->GetId(), 10064);
    EXPECT_EQ(Utf8(chooser.GetHyperlink()->GetLabel()), "See compatible hardware online");
    EXPECT_FALSE(chooser.GetHyperlink()->IsShown());
    // A non-empty address shows the link at once, with no second FillList needed.
    chooser.SetHardwareLink(u"Compatible hardware", u"https://example.org/hardware");
    EXPECT_TRUE(chooser.GetHyperlink()->IsShown());
    EXPECT_EQ(Utf8(chooser.GetHyperlink()->GetURL()), "https://example.org/hardware");
    EXPECT_EQ(Utf8(chooser.GetHyperlink()->GetLabel()), "Compatible hardware");
    EXPECT_TRUE(chooser.GetSelectedInterfaceType().IsEmpty());
    // A refill clears the list and the selection.
    list->SetSelection(1);
    // Filling replaces the old items, so the count stays 3 instead of growing to 6, and the
    // selection set just before is dropped.
    chooser.FillList();
    EXPECT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(list->GetSelection(), wxNOT_FOUND);

    // wxWidgets finds the class by its registered name and default-constructs it. No window has
    // been created at that point, so the list pointer is still null and the object can be deleted
    // directly.
    wxObject* made = wxCreateDynamicObject(wxS("ObdiiHardwareList"));
    ::ObdiiHardwareList* byName = dynamic_cast<::ObdiiHardwareList*>(made);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetList(), nullptr);
    delete byName;
}

// OK is disabled until an entry is selected; the entry selected last gives
// its value, not its name.
TEST_F(ObdiiHardwareList, OkTakesTheValueOfTheLastSelection)
{
    ::ObdiiHardwareList chooser(frame(), 10019, wxS("OBDII Hardware"), wxDefaultPosition, wxSize(400, 300),
                                wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    Fill(chooser);
    int result = 0;
    wxTEST_DIALOG(result = chooser.ShowModal(), GuiExpectShown<::ObdiiHardwareList>([&](::ObdiiHardwareList* d) {
                      GuiUpdateUI(d);
                      EXPECT_FALSE(Ok(d)->IsEnabled());
                      EXPECT_FALSE(GuiClick(Ok(d)));
                      GuiSaveScreenshot(d, "chooser");
                      // The first choice by the pointer, on the second line of entry 0.
                      wxSimpleHtmlListBox* list = d->GetList();
                      const wxRect item = list->GetItemRect(0);
                      // Three quarters of the item's height falls on the description line: an item
                      // at y 0 with height 40 is clicked at y 30. The condition tells when the
                      // click has reached the list.
                      EXPECT_TRUE(GuiMouseClick(list, wxPoint(item.x + 20, item.y + item.height * 3 / 4),
                                                [list] { return list->GetSelection() == 0; }));
                      GuiUpdateUI(d);
                      EXPECT_TRUE(Ok(d)->IsEnabled());
                      // Entry 2 is selected and then replaced by entry 1, so a chooser that kept
                      // an earlier selection would not return "Innovate" below.
                      Select(d, 2);
                      Select(d, 1);
                      GuiSaveScreenshot(d, "chooser_selected");
                      EXPECT_TRUE(GuiClick(Ok(d)));
                  }));
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(Utf8(PStringToWx(chooser.GetSelectedInterfaceType())), "Innovate");

    // Cancel, and the close box, end it as Cancel.
    wxTEST_DIALOG(result = chooser.ShowModal(), GuiExpectShown<::ObdiiHardwareList>([](::ObdiiHardwareList* d) {
                      EXPECT_TRUE(GuiClick(d->FindWindow(wxID_CANCEL)));
                  }));
    EXPECT_EQ(result, wxID_CANCEL);
    // The same stack object is shown three times, so closing it has to end the modal call without
    // destroying the dialog.
    wxTEST_DIALOG(result = chooser.ShowModal(),
                  GuiExpectShown<::ObdiiHardwareList>([](::ObdiiHardwareList* d) { d->Close(); }));
    EXPECT_EQ(result, wxID_CANCEL);
}

// With empty lists nothing can be chosen.
TEST_F(ObdiiHardwareList, EmptyListsLeaveOkDisabled)
{
    ::ObdiiHardwareList chooser(frame(), wxID_ANY, wxS("Empty"), wxDefaultPosition, wxSize(400, 300),
                                wxDEFAULT_DIALOG_STYLE);
    chooser.FillList();
    chooser.Show();
    GuiUpdateUI(&chooser);
    EXPECT_EQ(chooser.GetList()->GetCount(), 0u);
    EXPECT_FALSE(Ok(&chooser)->IsEnabled());
    EXPECT_FALSE(GuiSelect(chooser.GetList(), 0));
    chooser.Hide();
}

// The first-start prompt: when it asks, and what each answer stores.
TEST_F(ObdiiHardwareList, FirstStartPromptStoresTheAnswer)
{
    enum Answer { kNotShown, kOkInnovate, kCancelYes, kCancelNo };
    // A row gives the stored state before the prompt, the user's answer, and the state expected
    // afterwards. A null type means the key is absent, which differs from an empty one: in "type
    // set, prompted" the key exists with empty text and must still exist afterwards. The chooser
    // appears only in the rows where the key is missing and the flag is false.
    struct Case {
        const char* label;
        const char16_t* interfaceType;  // null: the key is missing
        bool prompted;
        Answer answer;
        const char* storedType;  // null: the key is missing afterwards
        bool promptedAfter;
    };
    const Case cases[] = {
        {"type set", u"J2534", false, kNotShown, "J2534", false},
        {"type set, prompted", u"", true, kNotShown, "", true},
        {"prompted before", nullptr, true, kNotShown, nullptr, true},
        {"chosen", nullptr, false, kOkInnovate, "Innovate", true},
        {"ask again", nullptr, false, kCancelYes, nullptr, false},
        {"never again", nullptr, false, kCancelNo, nullptr, true},
    };
    AppSettings& s = settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Rows share one settings object, so the key is removed first. Otherwise the "Innovate"
        // stored by "chosen" would still be there and "ask again" would not prompt.
        s.DeleteKey(u"OBDII", u"InterfaceType");
        if (c.interfaceType)
            s.SetInterfaceType(c.interfaceType);
        s.SetHasPromptedForInterfaceType(c.prompted);
        wxDialog* shown = nullptr;
        GuiMessageSeen seen;
        auto choose = [&](::ObdiiHardwareList* d) {
            shown = d;
            EXPECT_EQ(d->GetId(), 10019);
            EXPECT_EQ(Utf8(d->GetTitle()), "OBDII Hardware");
            EXPECT_EQ(d->GetParent(), frame());
            EXPECT_EQ(d->GetList()->GetCount(), 3u);
            EXPECT_FALSE(d->GetHyperlink()->IsShown());  // no address configured
            if (c.answer == kOkInnovate) {
                Select(d, 1);
                EXPECT_TRUE(GuiClick(Ok(d)));
            } else {
                EXPECT_TRUE(GuiClick(d->FindWindow(wxID_CANCEL)));
            }
        };
        switch (c.answer) {
        case kNotShown:
            // No dialog is expected here, so the call is made without wxTEST_DIALOG, which reports
            // a failure when an expected dialog does not appear.
            app()->PromptForInterfaceType();
            break;
        case kOkInnovate:
            wxTEST_DIALOG(app()->PromptForInterfaceType(), GuiExpectShown<::ObdiiHardwareList>(choose));
            break;
        case kCancelYes:
        case kCancelNo:
            // Two dialogs are expected in this order: the cancelled chooser, then the question.
            // Yes leaves the flag false so that the next start asks again, No sets it, and neither
            // stores a type.
            wxTEST_DIALOG(app()->PromptForInterfaceType(), GuiExpectShown<::ObdiiHardwareList>(choose),
                          GuiExpectMessage(c.answer == kCancelYes ? wxYES : wxNO, &seen));
            EXPECT_EQ(Utf8(seen.caption), "OBD-II Interface Type");
            EXPECT_EQ(Utf8(seen.message), "Would you like to be asked again, the next time you start Drivalto?");
            EXPECT_EQ(seen.style & (wxYES_NO | wxICON_INFORMATION), wxYES_NO | wxICON_INFORMATION);
            break;
        }
        EXPECT_EQ(shown != nullptr, c.answer != kNotShown);
        EXPECT_EQ(s.HasInterfaceType(), c.storedType != nullptr);
        if (c.storedType) {
            EXPECT_EQ(Utf8(PStringToWx(s.GetInterfaceType())), c.storedType);
        }
        EXPECT_EQ(s.GetHasPromptedForInterfaceType(), c.promptedAfter);
    }
    // The last row ends with the key missing and the flag set, so a known state is put back.
    s.SetInterfaceType(u"ELM");
    s.SetHasPromptedForInterfaceType(false);
}

// The real start-up of a user who accepted the agreement but chose no
// interface yet: the chooser comes last, and the choice reaches the file.
class ObdiiHardwareListAtStartUp : public DrivaltoAppTest {};

TEST_F(ObdiiHardwareListAtStartUp, AsksOnceAndStoresTheChoice)
{
    if (!GuiRunInOwnProcess())
        return;
    bool started = false;
    bool frameShown = false;
    // Accepting the agreement for the current build number keeps that question out of the way,
    // while no interface type is seeded, so the chooser is the dialog that start-up shows.
    wxTEST_DIALOG(started = Start({}, [](AppSettings& s) { s.SetLicenseAcceptedBuild(GetBuildNumber()); }, false),
                  GuiExpectShown<::ObdiiHardwareList>([&](::ObdiiHardwareList* d) {
                      // Start-up is still inside OnInit: the application is the toolkit's.
                      DrivaltoApp* starting = static_cast<DrivaltoApp*>(wxTheApp);
                      // Recorded here and checked after the start, since it can only be observed
                      // while the chooser is open.
                      frameShown = starting->GetMainFrame() && starting->GetMainFrame()->IsShown();
                      EXPECT_EQ(d->GetParent(), starting->GetMainFrame());
                      EXPECT_EQ(d->GetId(), 10019);
                      EXPECT_TRUE(GuiSelect(d->GetList(), 2));
                      GuiUpdateUI(d);
                      EXPECT_TRUE(GuiClick(d->FindWindow(wxID_OK)));
                  }));
    if (!started)
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(initialised);
    EXPECT_TRUE(frameShown);
    EXPECT_EQ(CloseAndExit(app), 0);
    // The settings are read back only after the application has exited, which shows that the
    // choice outlives the running program.
    std::unique_ptr<AppSettings> saved = ReadSettings();
    EXPECT_EQ(Utf8(PStringToWx(saved->GetInterfaceType())), "J2534");
    EXPECT_TRUE(saved->GetHasPromptedForInterfaceType());
}

}  // namespace chooser_tests

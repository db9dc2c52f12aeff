/*
 * Checks the trouble code view from its HTML fragments up to whole button presses against a
 * simulated vehicle. A press posts a task to the worker loop, whose result list comes back as a
 * task on the UI loop and is turned into the report page, so the tests wait on both loops before
 * they count requests or read text. Page building is compared as exact HTML, while the live tests
 * search the rendered text. Tests that talk to the simulator connect first, then show the view,
 * and only then click.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/html/htmlwin.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/runlooptasks.h"
#include "foundation/prunloop.h"
#include "gui/guiapplication.h"
#include "gui/guiharness.h"
#include "wxwidgets/diagnosticspanel.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"
#include "wxwidgets/titlestrip.h"

namespace diagnostics_tests {

// The suite is named after the panel; inside it the panel is ::DiagnosticsPanel.
class DiagnosticsPanel : public GuiAppTest {
protected:
    ::DiagnosticsPanel* panel() const { return frame()->GetDiagnosticsPanel(); }
    // The text comes from the HTML window after parsing, so tags are gone and entities are
    // decoded; a match here means the words reached the display, not just the page source.
    std::string ReportText() const { return std::string(panel()->GetHtmlWindow()->ToText().utf8_str()); }
    // Matches anywhere in the report. A code can stand under more than one heading, so tests that
    // care about the section cut the text at the headings first.
    bool ReportHas(const std::string& text) const { return ReportText().find(text) != std::string::npos; }
    // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    void ShowView()
    {
        controller().HandleCommand(APP_VIEW_DIAGNOSTICS);
        ASSERT_TRUE(GuiWaitFor([this] { return panel()->IsShownOnScreen(); }, 5000));
    }
    // Looks only below the panel, so a window elsewhere in the frame with the same id is not
    // picked up.
    wxButton* Button(int id) const { return wxStaticCast(panel()->FindWindow(id), wxButton); }
    // Waits for the reads and clears the panel posted, and the report they
    // bring.
    bool WaitForWorker()
    {
        // The order follows the work: a successful clear leads to a read, and a read ends in a
        // result waiting on the UI loop. The first wait that fails ends the chain and gives false.
        return WaitForWorkerIdle(kWorkerTaskClearTroubleCodes) && WaitForWorkerIdle(kWorkerTaskReadTroubleCodes) &&
               GuiWaitFor([] { return !GetUiRunLoop()->IsMessagePending(kUiTaskReadTroubleCodeResults, 3); },
                          5000);
    }
};

// Keeps the order given, which matters because codes, descriptions and addresses are matched by
// position.
PArrayString Texts(std::initializer_list<const char16_t*> texts)
{
    PArrayString list;
    for (const char16_t* text : texts)
        list.Add(text);
    return list;
}

PArrayUint32 Numbers(std::initializer_list<uint32_t> numbers)
{
    PArrayUint32 list;
    for (uint32_t n : numbers)
        list.Add(n);
    return list;
}

// Shared by the fragment test and the whole-page tests, which compare it character by character,
// so a change in the markup has to be made here too.
const char* const kNotRead =
    "<table border=1 width=100% bgcolor=#F8F8F8><tr><td nowrap><h3>Codes not yet read.</h3></td></tr></table>";

// The fragments of one section, by result and lists.
TEST_F(DiagnosticsPanel, SectionFragments)
{
    // One call of the section builder and the exact HTML it must return; the label is printed when
    // the case fails.
    struct Case {
        const char* label;
        TroubleCodeSection section;
        uint32_t result;
        PArrayString codes, descriptions;
        PArrayUint32 addresses;
        const char* html;
    };
    // The cases fix the order of decisions. A nonzero result gives the failure row even when codes
    // came with it, and so do lists of unequal length, such as two codes with one description.
    // Only a zero result with empty lists gives the "none found" row, worded by section. Addresses
    // are hexadecimal with at least two digits: 0x5 becomes $05, 0x7E8 stays $7E8.
    const Case cases[] = {
        {"codes", kStoredCodes, 0, Texts({u"P0420", u"P0301"}), Texts({u"Catalyst", u"Misfire"}),
         Numbers({0x10, 0x7E8}),
         "<table border=1 width=100% bgcolor=#F8F8F8>"
         "<tr><td nowrap><h3>P0420</h3></td><td nowrap><h3>Catalyst</h3></td><td nowrap><h3>$10</h3></td></tr>"
         "<tr><td nowrap><h3>P0301</h3></td><td nowrap><h3>Misfire</h3></td><td nowrap><h3>$7E8</h3></td></tr>"
         "</table>"},
        {"small address", kStoredCodes, 0, Texts({u"P0001"}), Texts({u"d"}), Numbers({0x5}),
         "<table border=1 width=100% bgcolor=#F8F8F8>"
         "<tr><td nowrap><h3>P0001</h3></td><td nowrap><h3>d</h3></td><td nowrap><h3>$05</h3></td></tr></table>"},
        {"none stored", kStoredCodes, 0, {}, {}, {},
         "<table border=1 width=100% bgcolor=#F8F8F8><tr><td nowrap><h3>No stored codes found.</h3></td></tr>"
         "</table>"},
        {"none pending", kPendingCodes, 0, {}, {}, {},
         "<table border=1 width=100% bgcolor=#F8F8F8><tr><td nowrap><h3>No pending codes found.</h3></td></tr>"
         "</table>"},
        {"none permanent", kPermanentCodes, 0, {}, {}, {},
         "<table border=1 width=100% bgcolor=#F8F8F8><tr><td nowrap><h3>No permanent codes found.</h3></td></tr>"
         "</table>"},
        {"failed", kPermanentCodes, 18, {}, {}, {},
         "<table border=1 width=100% bgcolor=#F8F8F8><tr><td nowrap><h3>Failed to read trouble codes.</h3></td>"
         "</tr></table>"},
        {"failed with codes", kStoredCodes, 1, Texts({u"P0420"}), Texts({u"Catalyst"}), Numbers({0x7E8}),
         "<table border=1 width=100% bgcolor=#F8F8F8><tr><td nowrap><h3>Failed to read trouble codes.</h3></td>"
         "</tr></table>"},
        {"short lists", kPendingCodes, 0, Texts({u"P0420", u"P0301"}), Texts({u"Catalyst"}), Numbers({0x7E8}),
         "<table border=1 width=100% bgcolor=#F8F8F8><tr><td nowrap><h3>Failed to read trouble codes.</h3></td>"
         "</tr></table>"},
        {"escaped", kStoredCodes, 0, Texts({u"<P&1>"}), Texts({u"Sensor A < B & C > D"}), Numbers({0x7E8}),
         "<table border=1 width=100% bgcolor=#F8F8F8><tr><td nowrap><h3>&lt;P&amp;1&gt;</h3></td>"
         "<td nowrap><h3>Sensor A &lt; B &amp; C &gt; D</h3></td><td nowrap><h3>$7E8</h3></td></tr></table>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(TroubleCodeSectionHtml(c.section, c.result, c.codes, c.descriptions, c.addresses)
                                  .utf8_str()),
                  c.html)
            << c.label;
    EXPECT_EQ(std::string(TroubleCodesNotReadHtml().utf8_str()), kNotRead);
    // The bracketed markers stand in for finished fragments and show that each lands under its own
    // heading, in the order stored, pending, permanent.
    EXPECT_EQ(std::string(TroubleCodeReportHtml(wxS("[S]"), wxS("[P]"), wxS("[M]")).utf8_str()),
              "<html><body bgcolor=#E0E0E0><table width=95% align=center valign=center>"
              "<tr align=center valign=center><td nowrap width=100% align=left valign=center>"
              "<h1>Stored Codes</h1>[S]<br><br><h1>Pending Codes</h1>[P]<br><br><h1>Permanent Codes</h1>[M]<br>"
              "</td></tr></table></body></html>");
}

// The frame's view 10004, laid out as the views are, showing "not yet read"
// in all three sections; also made by its class name.
TEST_F(DiagnosticsPanel, IsTheFramesViewAndStartsNotRead)
{
    ::DiagnosticsPanel* view = panel();
    // ASSERT rather than EXPECT, because the pointer is used right below.
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetId(), 10004);
    EXPECT_EQ(view->GetParent(), frame());
    EXPECT_EQ(view->GetBackgroundColour(), wxColour(64, 64, 64));
    ASSERT_NE(view->GetTitleStrip(), nullptr);
    EXPECT_EQ(view->GetTitleStrip()->GetId(), 10001);
    EXPECT_EQ(view->GetTitleStrip()->GetTitleText()->GetLabel(), wxS("Diagnostics"));
    wxHtmlWindow* html = view->GetHtmlWindow();
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->GetId(), 10021);
    EXPECT_TRUE(html->HasFlag(wxHW_NO_SELECTION));
    EXPECT_EQ(view->GetReport(), TroubleCodeReportHtml(kNotRead, kNotRead, kNotRead));
    // The buttons keep the system's face and change only the size, so the expected name is asked
    // for at run time instead of being written down.
    const wxString face = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName();
    // The ampersand marks the keyboard mnemonic, and GetLabel returns it as part of the label.
    const std::pair<int, const wxChar*> buttons[] = {{10008, wxS("&Read Codes")}, {10010, wxS("&Clear Codes")}};
    for (const auto& b : buttons) {
        wxButton* button = Button(b.first);
        ASSERT_NE(button, nullptr) << b.first;
        EXPECT_EQ(button->GetLabel(), b.second);
        EXPECT_EQ(button->GetFont().GetPointSize(), 14);
        EXPECT_EQ(button->GetFont().GetFaceName(), face);
    }
    // The two buttons share the bottom row.
    EXPECT_EQ(Button(10008)->GetSize().x, Button(10010)->GetSize().x);

    ASSERT_NO_FATAL_FAILURE(ShowView());
    EXPECT_EQ(frame()->GetCurrentView(), static_cast<wxWindow*>(view));
    const std::string text = ReportText();
    // Each search starts at the previous hit, so the loop proves the order as well: a heading, its
    // "not yet read" text, then the next heading.
    size_t found = 0;
    for (const char* heading : {"Stored Codes", "Pending Codes", "Permanent Codes"}) {
        found = text.find(heading, found);
        ASSERT_NE(found, std::string::npos) << heading << " in " << text;
        found = text.find("Codes not yet read.", found);
        ASSERT_NE(found, std::string::npos) << heading << " in " << text;
    }
    GuiSaveScreenshot(frame(), "before_reading");

    // Creation by name runs the default constructor alone. The child windows appear only with
    // Create, hence the null HTML window before it and the real one after.
    wxObject* made = wxCreateDynamicObject(wxS("DiagnosticsPanel"));
    ::DiagnosticsPanel* byName = dynamic_cast<::DiagnosticsPanel*>(made);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetHtmlWindow(), nullptr);
    EXPECT_TRUE(byName->Create(frame(), wxID_ANY, wxDefaultPosition, wxSize(100, 100), 0));
    EXPECT_NE(byName->GetHtmlWindow(), nullptr);
    // The second panel is a child of the shared frame, so it is taken out again here.
    byName->Destroy();
}

// Without a connection both buttons show the error box and post nothing;
// the report stays.
TEST_F(DiagnosticsPanel, NotConnectedShowsTheBoxAndPostsNothing)
{
    ASSERT_NO_FATAL_FAILURE(ShowView());
    for (int id : {10008, 10010}) {
        GuiMessageSeen seen;
        // The hook answers the modal box and records what it showed; without it the click would
        // wait for a user.
        wxTEST_DIALOG(EXPECT_TRUE(GuiClick(Button(id))), GuiExpectMessage(wxOK, &seen));
        EXPECT_EQ(seen.caption, wxS("Error")) << id;
        EXPECT_EQ(seen.message, wxS("You must be connected to the vehicle to perform this operation!")) << id;
        // Masking first demands these three flags and ignores others the box may carry.
        EXPECT_EQ(seen.style & (wxOK | wxICON_ERROR | wxCENTRE), wxOK | wxICON_ERROR | wxCENTRE) << id;
        EXPECT_FALSE(GetWorkerRunLoop()->IsMessagePending(kWorkerTaskReadTroubleCodes, 3));
        EXPECT_FALSE(GetWorkerRunLoop()->IsMessagePending(kWorkerTaskClearTroubleCodes, 3));
    }
    // Gives events that are still queued a chance to run, so the checks below would notice a late
    // change or request.
    GuiPump(100);
    EXPECT_EQ(panel()->GetReport(), TroubleCodeReportHtml(kNotRead, kNotRead, kNotRead));
    EXPECT_EQ(CountReceived("03"), 0);
    EXPECT_EQ(CountReceived("04"), 0);
}

// Read pressed twice at once reads once; the simulator's codes of all three
// kinds reach the report.
TEST_F(DiagnosticsPanel, ReadShowsTheVehiclesCodes)
{
    ASSERT_TRUE(Connect());
    ASSERT_NO_FATAL_FAILURE(ShowView());
    // Drops what the connection itself sent, so the counts below cover the button presses alone.
    sim().ClearTranscript();
    EXPECT_TRUE(GuiClick(Button(10008)));
    EXPECT_TRUE(GuiClick(Button(10008)));
    ASSERT_TRUE(GuiWaitFor([this] { return ReportHas("P0420"); }, 20000)) << ReportText();
    // The counts are taken once the worker is idle; a second read still in the queue would
    // otherwise be missed.
    ASSERT_TRUE(WaitForWorker());
    // On the vehicle bus, service 03 asks for stored codes, 07 for pending and 0A for permanent
    // ones. One of each means a single full read.
    EXPECT_EQ(CountReceived("03"), 1);
    EXPECT_EQ(CountReceived("07"), 1);
    EXPECT_EQ(CountReceived("0A"), 1);
    const std::string text = ReportText();
    const size_t stored = text.find("Stored Codes"), pending = text.find("Pending Codes"),
                 permanent = text.find("Permanent Codes");
    // The slices below subtract these unsigned positions, which would wrap if the headings were
    // out of order.
    ASSERT_LT(stored, pending);
    ASSERT_LT(pending, permanent);
    const std::string storedPart = text.substr(stored, pending - stored);
    const std::string pendingPart = text.substr(pending, permanent - pending);
    const std::string permanentPart = text.substr(permanent);
    for (const char* code : {"P0420", "P0301", "$7E8"})
        EXPECT_NE(storedPart.find(code), std::string::npos) << code << " in " << storedPart;
    // Within a section the codes keep the order in which they were reported.
    EXPECT_LT(storedPart.find("P0420"), storedPart.find("P0301"));
    EXPECT_NE(pendingPart.find("P0171"), std::string::npos) << pendingPart;
    // P0420 is both stored and permanent but not pending, so its absence here shows that the lists
    // are not mixed up.
    EXPECT_EQ(pendingPart.find("P0420"), std::string::npos) << pendingPart;
    EXPECT_NE(permanentPart.find("P0420"), std::string::npos) << permanentPart;
    GuiSaveScreenshot(frame(), "after_reading");
}

// A garbled reply fails its own section only; the user is told in an alert.
TEST_F(DiagnosticsPanel, GarbledReplyFailsOnlyItsSection)
{
    ASSERT_TRUE(Connect());
    ASSERT_NO_FATAL_FAILURE(ShowView());
    // Service 07 carries the pending codes, so the middle section is the one that must fail.
    sim().OverrideReply("07", "?#!", true, 1);
    // Set up before the click, so that an answer is ready when the alert opens during the read.
    GuiDialogAnswerer answerer;
    answerer.Answer(wxS("UserAlertDialog"), wxID_OK);
    EXPECT_TRUE(GuiClick(Button(10008)));
    ASSERT_TRUE(GuiWaitFor([this] { return ReportHas("P0420"); }, 20000)) << ReportText();
    ASSERT_TRUE(WaitForWorker());
    const std::string text = ReportText();
    const size_t pending = text.find("Pending Codes"), permanent = text.find("Permanent Codes");
    // P0301 is looked for ahead of the pending heading, so the stored codes read before the
    // garbled reply must have survived it.
    EXPECT_NE(text.substr(0, pending).find("P0301"), std::string::npos) << text;
    EXPECT_NE(text.substr(pending, permanent - pending).find("Failed to read trouble codes."), std::string::npos)
        << text;
    EXPECT_NE(text.substr(permanent).find("P0420"), std::string::npos) << text;
}

// A result list of the wrong shape from the worker: what it holds of the
// first sections shows, the rest as failed reads.
TEST_F(DiagnosticsPanel, MalformedResultRendersAsFailed)
{
    // The list is flat: each section gives its result, its number of codes and then the entries.
    // Here the stored section is complete, the pending one stops after its count and the permanent
    // one is absent.
    PVariantList list;
    AppendTroubleCodeSection(list, 0, Texts({u"P0101"}), Texts({u"Air flow"}), Numbers({0x7E8}));
    list.AppendCopy(PVariant(0u));
    list.AppendCopy(PVariant(3u));  // three pending codes announced, none follow
    // Posted straight to the UI loop in place of a worker result, so this test needs no
    // connection.
    ASSERT_TRUE(PostRunLoopTask(GetUiRunLoop(), kUiTaskReadTroubleCodeResults, list));
    ASSERT_TRUE(GuiWaitFor([this] { return ReportHas("P0101"); }, 5000));
    const std::string text = ReportText();
    const size_t pending = text.find("Pending Codes");
    const std::string rest = text.substr(pending);
    // The first "Failed" in the whole text must also be the first one after the pending heading,
    // which rules out a failure in the stored section.
    EXPECT_EQ(text.find("Failed"), text.find("Failed", pending)) << text;
    size_t first = rest.find("Failed to read trouble codes.");
    ASSERT_NE(first, std::string::npos) << text;
    // Searching on from just past the first hit demands a second failure row, the one for the
    // permanent codes.
    EXPECT_NE(rest.find("Failed to read trouble codes.", first + 1), std::string::npos) << text;
}

// Clearing: No posts nothing; Yes clears and the result 0 reads again; a
// failed clear changes nothing; after the connection dropped, the re-read
// shows the error box.
TEST_F(DiagnosticsPanel, ClearConfirmsThenReadsAgain)
{
    ASSERT_TRUE(Connect());
    ASSERT_NO_FATAL_FAILURE(ShowView());
    sim().ClearTranscript();
    GuiMessageSeen seen;
    wxTEST_DIALOG(EXPECT_TRUE(GuiClick(Button(10010))), GuiExpectMessage(wxNO, &seen));
    EXPECT_EQ(seen.caption, wxS("Are you sure you want to clear the codes?"));
    EXPECT_EQ(seen.message, wxS("You are about to clear the Diagnostic Trouble Codes.\n\n"
                                "This will clear the following diagnostic information:\n"
                                "1. Number of diagnostic trouble codes.\n"
                                "2. Diagnostic trouble codes.\n"
                                "3. Trouble code for freeze frame data.\n"
                                "4. Freeze frame data.\n"
                                "5. Status of system monitoring tests.\n"
                                "6. On-board monitoring test results.\n"
                                "7. Distance travelled while MIL is activated.\n"
                                "8. Number of warm-ups since DTC cleared.\n"
                                "9. Distance since diagnostic trouble codes cleared.\n"
                                "10. Minutes run by the engine while MIL activated.\n"
                                "11. Time since diagnostic trouble codes cleared.\n\n"
                                "Are you sure you want to continue?\n"));
    EXPECT_EQ(seen.style & (wxYES_NO | wxICON_WARNING | wxCENTRE), wxYES_NO | wxICON_WARNING | wxCENTRE);
    // Without this flag Yes is the default button of the box.
    EXPECT_FALSE(seen.style & wxNO_DEFAULT);
    EXPECT_FALSE(GetWorkerRunLoop()->IsMessagePending(kWorkerTaskClearTroubleCodes, 3));
    GuiPump(100);
    EXPECT_EQ(CountReceived("04"), 0);

    wxTEST_DIALOG(EXPECT_TRUE(GuiClick(Button(10010))), GuiExpectMessage(wxYES));
    // The report still said "not yet read" until now, so P0420 can only come from the read that
    // follows the clear.
    ASSERT_TRUE(GuiWaitFor([this] { return ReportHas("P0420"); }, 20000)) << ReportText();
    ASSERT_TRUE(WaitForWorker());
    // Service 04 is the clear request; the earlier No sent none, so the count since the transcript
    // was emptied is exactly one.
    EXPECT_EQ(CountReceived("04"), 1);
    EXPECT_EQ(CountReceived("03"), 1);

    // A failed clear: nothing shown, nothing read.
    const wxString report = panel()->GetReport();
    // The result handler is called directly, which tests a failed clear without making the
    // simulator refuse one.
    panel()->OnClearCodesResult(34);
    GuiPump(100);
    EXPECT_FALSE(GetWorkerRunLoop()->IsMessagePending(kWorkerTaskReadTroubleCodes, 3));
    EXPECT_EQ(panel()->GetReport(), report);

    ASSERT_TRUE(Disconnect());
    GuiMessageSeen box;
    // Result 0 takes the same path as a real successful clear, and the read it starts stops at the
    // connection check.
    wxTEST_DIALOG(panel()->OnClearCodesResult(0), GuiExpectMessage(wxOK, &box));
    EXPECT_EQ(box.message, wxS("You must be connected to the vehicle to perform this operation!"));
    EXPECT_FALSE(GetWorkerRunLoop()->IsMessagePending(kWorkerTaskReadTroubleCodes, 3));
    // The codes read earlier stay on display, since the refused read does not touch the page.
    EXPECT_EQ(panel()->GetReport(), report);
}

}  // namespace diagnostics_tests

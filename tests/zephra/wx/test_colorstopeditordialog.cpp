// The colour-stop editor: the entries it starts with, reading the fields
// (low eight bits, offsets unlimited, what an empty field gives), the order
// after Up and Down, the colour chooser, OK and Cancel.
#include <gtest/gtest.h>

#include <wx/colordlg.h>

#include "propertytest.h"
#include "zephra/editor/colorstopeditordialog.h"
#include "zephra/zephproperties/zephlistproperty.h"

namespace {

using namespace zephtest;

ZephColorStopArray Stops(std::initializer_list<ZephColorStop> stops)
{
    ZephColorStopArray list;
    for (const ZephColorStop& s : stops)
        list.AddCopy(s);
    return list;
}

// This order is the contract of Texts and Fill: offset, red, green, blue, opacity. Every list of
// five strings below is read that way, so reordering the ids changes what all the expectations
// mean.
const std::initializer_list<int> kFields = {ZEPH_STOPDLG_ID_OFFSET, ZEPH_STOPDLG_ID_RED, ZEPH_STOPDLG_ID_GREEN,
                                            ZEPH_STOPDLG_ID_BLUE, ZEPH_STOPDLG_ID_OPACITY};

// The toolkit's GTK chooser reads the chosen colour back from its widget
// after ShowModal, also when a test answered it: the answer goes into the
// widget as the user's choice would.
struct ChooserAccess : wxColourDialog {
    using wxColourDialog::ColourDataToDialog;
};

// Meant as the answer of an expected chooser: the returned id is what its ShowModal gives. The
// colour data is set first, because the second step copies from it into the widget.
int ChooseColour(wxColourDialog* chooser, const wxColour& colour)
{
    chooser->GetColourData().SetColour(colour);
    // ColourDataToDialog is protected in the toolkit's class. Named through ChooserAccess it is
    // reachable, yet the pointer's type is still that of a wxColourDialog member, so it can be
    // called on a chooser that is no ChooserAccess.
    void (wxColourDialog::*toWidget)() = &ChooserAccess::ColourDataToDialog;
    (chooser->*toWidget)();
    return wxID_OK;
}

// The fixture bears the name of the dialog it tests, so the dialog itself needs the leading :: in
// here.
class ColorStopEditorDialog : public ListDialogTest<::ColorStopEditorDialog> {
protected:
    ::ColorStopEditorDialog* Open(const ZephColorStopArray& list) { return OpenDialog(list, wxS("Color Stop Editor")); }
    std::vector<std::string> Texts() { return FieldTexts(m_Dialog.get(), kFields); }
    // Takes at most five texts, as the id iterator isn't checked against its end. With fewer, the
    // remaining fields keep what they show.
    void Fill(std::vector<const char*> texts)
    {
        auto id = kFields.begin();
        for (const char* text : texts)
            Type(m_Dialog.get(), *id++, text);
    }
};

TEST_F(ColorStopEditorDialog, EntriesItStartsWith)
{
    auto* dialog = Open(Stops({{50, PGColor(255, 0, 0, 128)}, {100, PGColor(0, 0, 0, 255)}}));
    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"[50, (255, 0, 0), 128]", "[100, (0, 0, 0), 255]"}));
    // The last stop starts selected, which is why the fields below show the stop at 100 and not
    // the one at 50.
    EXPECT_EQ(List()->GetSelection(), 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"100", "0", "0", "0", "255"}));
    EXPECT_EQ(Field(dialog, ZEPH_STOPDLG_ID_RED)->GetSize().x, 40);
    for (const auto& b : {std::make_pair(ZEPH_STOPDLG_ID_PICK_COLOR, "Pick Color"),
                          std::make_pair(ZEPH_STOPDLG_ID_ADD, "Add Color Stop")})
        EXPECT_EQ(Utf8(dialog->FindWindow(b.first)->GetLabel()), b.second);
    EXPECT_TRUE(Enabled(dialog, ZEPH_STOPDLG_ID_ADD));
    dialog->Show();
    SaveWindowScreenshot(dialog, wxS("ColorStopEditorDialog"));
}

TEST_F(ColorStopEditorDialog, FieldsGiveTheStop)
{
    auto* dialog = Open(ZephColorStopArray());
    // Colours and opacity keep their low eight bits: 300 gives 44, 256 gives 0, -1 gives 255. Text
    // after a number is dropped (7x is 7), and no number gives 0, but 255 for an empty opacity.
    // Offsets keep six significant digits.
    const struct {
        std::vector<const char*> typed;
        const char* entry;
        std::vector<std::string> shown;
    } cases[] = {
        {{"0", "1", "2", "3", "300"}, "[0, (1, 2, 3), 44]", {"0", "1", "2", "3", "44"}},
        {{"150", "256", "-1", "7x", "-1"}, "[150, (0, 255, 7), 255]", {"150", "0", "255", "7", "255"}},
        {{"-20", "10", "20", "30", "40"}, "[-20, (10, 20, 30), 40]", {"-20", "10", "20", "30", "40"}},
        {{"12.5abc", "", "abc", "", ""}, "[12.5, (0, 0, 0), 255]", {"12.5", "0", "0", "0", "255"}},
        {{"0.1234567", "1", "1", "1", "1"}, "[0.123457, (1, 1, 1), 1]", {"0.123457", "1", "1", "1", "1"}},
    };
    // One dialog serves all the cases, so the entries pile up in the order of the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Fill(c.typed);
        PressButton(dialog, ZEPH_STOPDLG_ID_ADD);
        EXPECT_EQ(Utf8(List()->GetStringSelection()), c.entry);
        EXPECT_EQ(Texts(), c.shown);
    }
    // Index 1 is the second case, typed as 150, 256, -1, 7x, -1.
    const ZephColorStop stop = dialog->GetColorStopAt(1);
    EXPECT_EQ(stop.m_Offset, 150.0);
    EXPECT_EQ(stop.m_Color, PGColor(0, 255, 7, 255));
    // An index outside the list gives opaque black.
    EXPECT_EQ(dialog->GetColorStopAt(-1).m_Color, PGColor(0, 0, 0, 255));
}

TEST_F(ColorStopEditorDialog, OkKeepsListOrderAndCancelTheGivenList)
{
    const ZephColorStopArray given = Stops({{0.1234567, PGColor(1, 2, 3, 4)}, {50, PGColor(5, 6, 7, 8)}});
    auto* dialog = Open(given);
    // The order goes from 0.123, 50 to 50, 0.123 with the first Up; Add appends 25, and the second
    // Up moves it before 0.123. The result is deliberately not sorted by offset.
    SelectEntry(List(), 1);
    PressButton(dialog, ZEPH_LISTDLG_ID_UP);
    Fill({"25", "9", "9", "9", "9"});
    PressButton(dialog, ZEPH_STOPDLG_ID_ADD);
    SelectEntry(List(), 2);
    PressButton(dialog, ZEPH_LISTDLG_ID_UP);
    PressButton(dialog, wxID_OK);
    // The first stop was only moved, yet it comes back rounded to 0.123457.
    EXPECT_TRUE(dialog->GetColorStops().IsEqual(
        Stops({{50, PGColor(5, 6, 7, 8)}, {25, PGColor(9, 9, 9, 9)}, {0.123457, PGColor(1, 2, 3, 4)}})));

    auto* empty = Open(ZephColorStopArray());
    EXPECT_FALSE(empty->IsModified());
    PressButton(empty, wxID_OK);
    EXPECT_EQ(empty->GetColorStops().GetCount(), 0u);

    auto* cancelled = Open(given);
    Fill({"1", "1", "1", "1", "1"});
    PressButton(cancelled, ZEPH_LISTDLG_ID_UPDATE);
    PressButton(cancelled, wxID_CANCEL);
    // Despite the Update, the result is the list as given, with its unrounded offset.
    EXPECT_TRUE(cancelled->GetColorStops().IsEqual(given));
}

TEST_F(ColorStopEditorDialog, PickColorFillsRedGreenAndBlue)
{
    auto* dialog = Open(ZephColorStopArray());
    Fill({"5", "300", "x", "7", "99"});
    wxColour initial;
    wxTEST_DIALOG(PressButton(dialog, ZEPH_STOPDLG_ID_PICK_COLOR), ExpectDialog<wxColourDialog>([&](wxColourDialog* chooser) {
                      initial = chooser->GetColourData().GetColour();
                      return ChooseColour(chooser, wxColour(10, 20, 30, 77));
                  }));
    // The chooser opens on the fields as Add would read them (300 is 44, x is 0), but opaque,
    // whatever the opacity field says.
    EXPECT_EQ(initial, wxColour(44, 0, 7, 255));
    // The chosen alpha of 77 is ignored: opacity stays 99, and the offset stays 5.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"5", "10", "20", "30", "99"}));
    // Picking fills the fields only; the list and the modified flag are untouched.
    EXPECT_EQ(List()->GetCount(), 0u);
    EXPECT_FALSE(dialog->IsModified());

    // Cancelled in the chooser: nothing changes.
    wxTEST_DIALOG(PressButton(dialog, ZEPH_STOPDLG_ID_PICK_COLOR),
                  ExpectDialog<wxColourDialog>([](wxColourDialog*) { return wxID_CANCEL; }));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"5", "10", "20", "30", "99"}));
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>

#include "apptesthelpers.h"
#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/pidinfolist.h"
#include "core/runlooptasks.h"
#include "foundation/prunloop.h"
#include "foundation/wx/pstringwx.h"
#include "logfile/logfilebase.h"
#include "sim/elmsimulator.h"
#include "sim/elmsimvehicle.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/dataloggingpanel.h"
#include "wxwidgets/removepiddialog.h"
#include "wxwidgets/selectpiddialog.h"
#include "wxwidgets/titlestrip.h"

namespace {

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

wxString W(const char* text)
{
    return wxString::FromUTF8(text);
}

// ---------------------------------------------------------------------------
// Helpers for the dialogs

// The tree below an item as "text/image" lines, children indented by two.
void Dump(wxTreeCtrl* tree, const wxTreeItemId& parent, const std::string& indent, std::vector<std::string>& out)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
         child = tree->GetNextChild(parent, cookie)) {
        out.push_back(indent + S(tree->GetItemText(child)) + "/" + std::to_string(tree->GetItemImage(child)));
        Dump(tree, child, indent + "  ", out);
    }
}

std::vector<std::string> Dump(wxTreeCtrl* tree)
{
    std::vector<std::string> out;
    Dump(tree, tree->GetRootItem(), "", out);
    return out;
}

// The first item (depth first) whose text begins with the prefix.
wxTreeItemId FindItem(wxTreeCtrl* tree, const wxTreeItemId& parent, const wxString& prefix)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
         child = tree->GetNextChild(parent, cookie)) {
        if (tree->GetItemText(child).StartsWith(prefix))
            return child;
        wxTreeItemId below = FindItem(tree, child, prefix);
        if (below.IsOk())
            return below;
    }
    return wxTreeItemId();
}

wxTreeItemId FindItem(wxTreeCtrl* tree, const char* prefix)
{
    return FindItem(tree, tree->GetRootItem(), W(prefix));
}

// Whether the dialog's OK button is enabled after its update handlers ran.
bool OkEnabled(wxDialog* dialog)
{
    dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return dialog->FindWindow(wxID_OK)->IsEnabled();
}

// Presses a button as a click does: its handlers run, then the dialog's
// standard handling (which hides a dialog that is not modal).
void Press(wxWindow* parent, int id)
{
    wxWindow* button = parent->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

ObdiiPidInfo Descriptor(const char16_t* id, const char16_t* name, const char16_t* category,
                        const char16_t* english, const char16_t* metric, int32_t supported)
{
    ObdiiPidInfo info;
    std::memset(&info, 0, sizeof info);
    info.Supported = supported;
    ObdiiCopyPidInfoText(info.UniqueId, id);
    ObdiiCopyPidInfoText(info.Name, name);
    ObdiiCopyPidInfoText(info.Category, category);
    ObdiiCopyPidInfoText(info.EnglishUnits, english);
    ObdiiCopyPidInfoText(info.MetricUnits, metric);
    return info;
}

// Answers every modal dialog by running the test's action on it; the
// action's answer ends it (wxID_NONE shows it for real).
class ModalAction : public wxModalDialogHook {
public:
    explicit ModalAction(std::function<int(wxDialog*)> action) : m_Action(std::move(action)) { Register(); }
    ~ModalAction() override { Unregister(); }
    int seen = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++seen;
        return m_Action(dialog);
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_Action;
};

// ---------------------------------------------------------------------------
// The picker's tree from a list of the test's own (no application)

class SelectPidDialogTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GuiIsToolkitStarted() && !GuiStartToolkit(nullptr))
            GTEST_SKIP() << "no display";
        // No controller in this process: the tree starts with the root only.
        dialog = new SelectPidDialog(nullptr, 10024, "Select PID...", wxDefaultPosition, wxSize(400, 300),
                                     wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    }
    void TearDown() override
    {
        if (dialog)
            dialog->Destroy();
        GuiPump(20);
    }
    SelectPidDialog* dialog = nullptr;
};

TEST_F(SelectPidDialogTreeTest, CategoriesAreSortedAndSharedAndUnitsFollowTheirRules)
{
    wxTreeCtrl* tree = dialog->GetTreeCtrl();
    EXPECT_EQ(S(tree->GetItemText(tree->GetRootItem())), "OBD-II PIDs");
    EXPECT_EQ(tree->GetChildrenCount(tree->GetRootItem()), 0u);

    PidInfoList list;
    list.Add(Descriptor(u"SAE.VSS", u"Vehicle Speed", u"Engine", u"mph", u"km/h", 1));
    list.Add(Descriptor(u"SAE.LOAD", u"Engine Load", u"engine", u"%", u"%", 0));
    list.Add(Descriptor(u"AUX.V", u"Voltage", u"Aux", u"V", u"", 1));
    list.Add(Descriptor(u"AUX.T", u"Tag", u"aux", u"", u"x", 0));
    list.Add(Descriptor(u"CASE.U", u"Units in case", u"Zed", u"KPA", u"kPa", 1));
    list.Add(Descriptor(u"ODD", u"", u"", u"", u"", 1));
    list.Add(Descriptor(u"SAE.RPM", u"Engine RPM", u"ENGINE", u"rpm", u"rpm", 1));
    list.Add(Descriptor(u"GONE.X", u"Gone", u"Gone", u"", u"", 0));
    // A unique id filling its whole field without its zero.
    ObdiiPidInfo full = Descriptor(u"", u"Full", u"Zed", u"", u"", 0);
    for (PChar& c : full.UniqueId)
        c = u'F';
    list.Add(full);
    dialog->FillTree(list);

    const std::string longId(kObdiiPidInfoIdSize, 'F');
    const std::vector<std::string> expected = {
        "/2",  // the empty category sorts first
        "  ODD: /1",
        "Aux/2",
        "  AUX.V: Voltage/1",
        "  AUX.T: Tag/0",
        "Engine/2",
        "  SAE.VSS: Vehicle Speed [mph, km/h]/1",
        "  SAE.LOAD: Engine Load [%]/0",
        "  SAE.RPM: Engine RPM [rpm]/1",
        "Gone/2",
        "  GONE.X: Gone/0",
        "Zed/2",
        "  CASE.U: Units in case [KPA, kPa]/1",
        "  " + longId + ": Full/0",
    };
    EXPECT_EQ(Dump(tree), expected);

    // An existing category is found in any case; a new one is appended.
    EXPECT_EQ(dialog->FindOrAddCategory("ENGINE"), FindItem(tree, "Engine"));
    wxTreeItemId added = dialog->FindOrAddCategory("New");
    EXPECT_EQ(tree->GetItemParent(added), tree->GetRootItem());
    EXPECT_EQ(tree->GetItemImage(added), 2);
    EXPECT_EQ(tree->GetLastChild(tree->GetRootItem()), added);

    // The filter drops the red items and the categories only they used.
    dialog->GetSupportedOnlyCheckBox()->SetValue(true);
    dialog->PopulateTree(list);
    EXPECT_EQ(S(tree->GetItemText(tree->GetRootItem())), "OBD-II PIDs");
    const std::vector<std::string> supported = {
        "/2",         "  ODD: /1",
        "Aux/2",      "  AUX.V: Voltage/1",
        "Engine/2",   "  SAE.VSS: Vehicle Speed [mph, km/h]/1",
        "  SAE.RPM: Engine RPM [rpm]/1",
        "Zed/2",      "  CASE.U: Units in case [KPA, kPa]/1",
    };
    EXPECT_EQ(Dump(tree), supported);
}

TEST_F(SelectPidDialogTreeTest, SelectNeedsAParameterAndTakesItsIdUpToTheColon)
{
    wxTreeCtrl* tree = dialog->GetTreeCtrl();
    PidInfoList list;
    list.Add(Descriptor(u"SAE.VSS", u"Vehicle Speed", u"Engine", u"mph", u"km/h", 1));
    dialog->FillTree(list);
    dialog->Show();
    GuiPump(50);

    EXPECT_FALSE(OkEnabled(dialog));  // nothing selected
    tree->SelectItem(FindItem(tree, "Engine"));
    EXPECT_FALSE(OkEnabled(dialog));  // a category
    tree->SelectItem(FindItem(tree, "SAE.VSS"));
    EXPECT_TRUE(OkEnabled(dialog));
    EXPECT_TRUE(dialog->GetSelectedPid().empty());
    // A double click chooses nothing and does not end the dialog.
    wxTreeEvent activated(wxEVT_TREE_ITEM_ACTIVATED, tree, FindItem(tree, "SAE.VSS"));
    tree->GetEventHandler()->ProcessEvent(activated);
    GuiPump(50);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_TRUE(dialog->GetSelectedPid().empty());
    ASSERT_NO_FATAL_FAILURE(Press(dialog, wxID_OK));
    EXPECT_EQ(S(dialog->GetSelectedPid()), "SAE.VSS");

    // Without a colon the whole text is the id; Cancel leaves the choice.
    wxTreeItemId plain = tree->AppendItem(FindItem(tree, "Engine"), "PLAIN.ID", 1);
    tree->SelectItem(plain);
    ASSERT_NO_FATAL_FAILURE(Press(dialog, wxID_OK));
    EXPECT_EQ(S(dialog->GetSelectedPid()), "PLAIN.ID");
    ASSERT_NO_FATAL_FAILURE(Press(dialog, wxID_CANCEL));
    EXPECT_EQ(S(dialog->GetSelectedPid()), "PLAIN.ID");
}

// ---------------------------------------------------------------------------
// The application with PID scripts of the test's own, so the core's
// parameter set holds known descriptors beside the generic database's

PidScriptListItem Script(const char16_t* id, const char16_t* name, const char16_t* category,
                         const char16_t* english, const char16_t* metric, int32_t englishPrecision,
                         int32_t metricPrecision)
{
    PidScriptListItem item;
    item.UniqueId = id;
    item.Name = name;
    item.Category = category;
    item.EnglishUnits = english;
    item.MetricUnits = metric;
    item.EnglishPrecision = englishPrecision;
    item.MetricPrecision = metricPrecision;
    item.Priority = 1;
    item.ExecutionOrder = 1;
    item.Script = u"if (Obdii.ExecutionMode == 0) { Obdii.PidValue.English = 1; Obdii.PidValue.Metric = 1; }\n";
    return item;
}

void AddTestScripts(AppSettings& settings)
{
    settings.AddPidScript(Script(u"TEST.SPEED", u"Test Speed", u"Zeta Tests", u"mph", u"km/h", 1, 0));
    settings.AddPidScript(Script(u"TEST.PCT", u"Test Percent", u"zeta tests", u"%", u"%", 2, 1));
    settings.AddPidScript(Script(u"TEST.BARE", u"Test Bare", u"Alpha Tests", u"V", u"", 1, 1));
    settings.AddPidScript(Script(u"TEST.TEXT", u"Test Text", u"Alpha Tests", u"", u"", 0, 0));
    settings.AddPidScript(Script(u"TEST.ODD", u"Test Odd", u"Alpha Tests", u"x", u"y", -1, 99));
}

PidValueRecord Number(const char16_t* id, double english, double metric)
{
    PidValueRecord record;
    record.UniqueId = id;
    record.PidValueType = 1;
    record.EnglishValue = english;
    record.MetricValue = metric;
    return record;
}

PidValueRecord Text(const char16_t* id, const char16_t* english, const char16_t* metric)
{
    PidValueRecord record;
    record.UniqueId = id;
    record.PidValueType = 2;
    record.EnglishValueString = english;
    record.MetricValueString = metric;
    return record;
}

PArrayString Ids(std::initializer_list<const char16_t*> ids)
{
    PArrayString list;
    for (const char16_t* id : ids)
        list.Add(id);
    return list;
}

std::vector<std::string> Strings(const PArrayString& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out.push_back(Utf8(list[i]));
    return out;
}

std::vector<uint32_t> Numbers(const PArrayUint32& list)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out.push_back(list[i]);
    return out;
}

// A grid table that records which cells were written.
class RecordingTable : public wxGridStringTable {
public:
    RecordingTable(int rows, int cols) : wxGridStringTable(rows, cols) {}
    void SetValue(int row, int col, const wxString& value) override
    {
        writes.insert({row, col});
        wxGridStringTable::SetValue(row, col, value);
    }
    std::set<std::pair<int, int>> writes;
};

class PidPanelsAppTest : public DrivaltoAppTest {
protected:
    bool Up(const std::function<void(AppSettings&)>& more = nullptr)
    {
        if (!Start({}, [&](AppSettings& settings) {
                AddTestScripts(settings);
                if (more)
                    more(settings);
            }))
            return false;
        EXPECT_TRUE(initialised);
        frame = app->GetMainFrame();
        panel = frame ? frame->GetDataLoggingPanel() : nullptr;
        return panel != nullptr;
    }
    void TearDown() override
    {
        if (app)
            CloseAndExit(app);
    }
    AppSettings& settings() { return app->GetController().GetSettings(); }
    AppCore& core() { return app->GetController().GetCore(); }
    LogFileBase& log() { return core().GetDataLog(); }

    // Loads the parameter set on the worker, as selecting a vehicle does.
    // Start-up's own vehicle selection loads it too: the set is complete
    // once the worker has run both loads, not when the first has filled the
    // table (on a busy machine the second then rebuilds it under the test).
    bool LoadParameters()
    {
        PVariantList none;
        if (!PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskLoadPidSet, none))
            return false;
        DrainWorker();
        ObdiiPidInfo info;
        PidInfoList list;
        core().CopyPidInfoList(list);
        return list.GetCount() > 100 && core().GetPidInfo(u"TEST.ODD", info);
    }
    // Runs the worker's queue empty, so nothing it was asked to do (a
    // logging restart empties the data log) comes after the test's values.
    void DrainWorker()
    {
        static std::atomic<bool> done;
        done = false;
        PRunLoop* worker = GetWorkerRunLoop();
        worker->AddMessageHandler(
            u"Test_Drain", PRunLoopModeNormal, [](PRunLoop*, PRunLoopUserData, PVariantList*, PVariantList*) { done = true; },
            PRunLoopUserData());
        PVariantList none;
        worker->PostMessage(u"Test_Drain", none);
        EXPECT_TRUE(GuiWaitFor([] { return done.load(); }, 30000));
        worker->RemoveSource(u"Test_Drain");
    }
    void SetList(std::initializer_list<const char16_t*> ids, std::vector<uint32_t> units = {})
    {
        PArrayUint32 list;
        for (uint32_t unit : units)
            list.Add(unit);
        settings().SetDataLoggingPidList(Ids(ids), list);
    }
    std::pair<std::vector<std::string>, std::vector<uint32_t>> GetList()
    {
        PArrayString ids;
        PArrayUint32 units;
        settings().GetDataLoggingPidList(ids, units);
        return {Strings(ids), Numbers(units)};
    }
    std::vector<std::string> Row(int row)
    {
        std::vector<std::string> cells;
        for (int col = 0; col < 7; ++col)
            cells.push_back(S(panel->GetGrid()->GetCellValue(row, col)));
        return cells;
    }
    std::vector<std::string> Column0()
    {
        std::vector<std::string> ids;
        for (int row = 0; row < panel->GetGrid()->GetNumberRows(); ++row)
            ids.push_back(S(panel->GetGrid()->GetCellValue(row, 0)));
        return ids;
    }
    void ShowLoggingView()
    {
        app->GetController().SetView(APP_VIEW_DATA_LOGGING);
        DrainWorker();
    }

    DrivaltoFrame* frame = nullptr;
    DataLoggingPanel* panel = nullptr;
};

// ---------------------------------------------------------------------------
// SelectPidDialog over the core's parameters

class SelectPidDialogTest : public PidPanelsAppTest {};

TEST_F(SelectPidDialogTest, TreeOfTheCoresParametersAndTheSupportedFilter)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(LoadParameters());

    SelectPidDialog* dialog = new SelectPidDialog(frame, 10024, "Select PID...", wxDefaultPosition,
                                                  wxSize(400, 300),
                                                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    EXPECT_STREQ(dialog->GetClassInfo()->GetClassName(), L"SelectPidDialog");
    EXPECT_TRUE(dialog->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    const wxSize screen = wxGetDisplaySize();
    EXPECT_EQ(dialog->GetSize(), wxSize(screen.x - 50, screen.y - 50));
    wxTreeCtrl* tree = dialog->GetTreeCtrl();
    EXPECT_EQ(tree->GetId(), 10026);
    EXPECT_EQ(tree->GetFont().GetPointSize(), 16);
    EXPECT_TRUE(tree->HasFlag(wxTR_HIDE_ROOT));
    EXPECT_EQ(tree->GetImageList(), &dialog->GetImageList());
    ASSERT_EQ(dialog->GetImageList().GetImageCount(), 3);
    EXPECT_EQ(dialog->GetImageList().GetSize(), wxSize(32, 30));
    wxCheckBox* supportedOnly = dialog->GetSupportedOnlyCheckBox();
    EXPECT_EQ(supportedOnly->GetId(), 10036);
    EXPECT_EQ(S(supportedOnly->GetLabel()), "Only Show Supported PIDs");
    EXPECT_EQ(supportedOnly->GetFont().GetPointSize(), 10);
    EXPECT_FALSE(supportedOnly->IsChecked());
    EXPECT_EQ(S(dialog->FindWindow(wxID_OK)->GetLabel()), "&Select PID");
    EXPECT_EQ(S(dialog->FindWindow(wxID_CANCEL)->GetLabel()), "&Cancel");
    EXPECT_EQ(dialog->FindWindow(wxID_OK)->GetFont().GetPointSize(), 14);

    // Categories: once each in any case, sorted without regard to case; the
    // two spellings of the test scripts share the first one's item.
    const wxTreeItemId root = tree->GetRootItem();
    std::vector<wxString> categories;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(root, cookie); c.IsOk(); c = tree->GetNextChild(root, cookie)) {
        EXPECT_EQ(tree->GetItemImage(c), 2);
        if (!categories.empty()) {
            EXPECT_LT(categories.back().CmpNoCase(tree->GetItemText(c)), 0) << S(tree->GetItemText(c));
        }
        categories.push_back(tree->GetItemText(c));
    }
    // The first of the two spellings in the core's table order names the
    // shared item, and the parameters keep that order.
    PidInfoList copies;
    core().CopyPidInfoList(copies);
    std::vector<std::string> zetaOrder;
    std::string firstSpelling;
    for (uint32_t i = 0; i < copies.GetCount(); ++i) {
        const std::string id = Utf8(PString(copies.GetAt(i).UniqueId));
        if (id == "TEST.SPEED" || id == "TEST.PCT") {
            if (firstSpelling.empty())
                firstSpelling = Utf8(PString(copies.GetAt(i).Category));
            zetaOrder.push_back(id == "TEST.SPEED" ? "TEST.SPEED: Test Speed [mph, km/h]/1"
                                                   : "TEST.PCT: Test Percent [%]/1");
        }
    }
    wxTreeItemId zeta = FindItem(tree, "Zeta Tests");
    if (!zeta.IsOk())
        zeta = FindItem(tree, "zeta tests");
    ASSERT_TRUE(zeta.IsOk());
    EXPECT_EQ(S(tree->GetItemText(zeta)), firstSpelling);
    std::vector<std::string> zetaItems;
    Dump(tree, zeta, "", zetaItems);
    EXPECT_EQ(zetaItems, zetaOrder);
    std::vector<std::string> alphaItems;
    Dump(tree, FindItem(tree, "Alpha Tests"), "", alphaItems);
    std::sort(alphaItems.begin(), alphaItems.end());
    EXPECT_EQ(alphaItems, (std::vector<std::string>{"TEST.BARE: Test Bare/1", "TEST.ODD: Test Odd [x, y]/1",
                                                    "TEST.TEXT: Test Text/1"}));

    // Nothing is validated: the database's parameters are all red.
    wxTreeItemId vss = FindItem(tree, "SAE.VSS:");
    ASSERT_TRUE(vss.IsOk());
    EXPECT_EQ(tree->GetItemImage(vss), 0);
    EXPECT_EQ(S(tree->GetItemText(vss)).find(" [mph, km/h]") != std::string::npos, true) << S(tree->GetItemText(vss));
    std::set<std::string> onlyUnsupported;
    for (const wxString& category : categories) {
        wxTreeItemId item = FindItem(tree, category);
        bool anySupported = false;
        for (wxTreeItemId p = tree->GetFirstChild(item, cookie); p.IsOk(); p = tree->GetNextChild(item, cookie))
            anySupported = anySupported || tree->GetItemImage(p) == 1;
        if (!anySupported)
            onlyUnsupported.insert(S(category));
    }
    EXPECT_FALSE(onlyUnsupported.empty());

    dialog->Show();
    tree->Expand(FindItem(tree, "Alpha Tests"));
    tree->Expand(tree->GetItemParent(vss));
    GuiPump(300);
    EXPECT_FALSE(GuiSaveScreenshot(dialog, "SelectPidDialog", "1_all").empty());

    // The filter: only green items, and no category that only red ones used.
    tree->SelectItem(FindItem(tree, "TEST.PCT"));
    supportedOnly->SetValue(true);
    wxCommandEvent click(wxEVT_CHECKBOX, 10036);
    click.SetInt(1);
    click.SetEventObject(supportedOnly);
    supportedOnly->GetEventHandler()->ProcessEvent(click);
    // Rebuilt: the parameter is no longer selected (the tree may put its
    // selection on the hidden root by itself).
    const wxTreeItemId newRoot = tree->GetRootItem();
    const wxTreeItemId selection = tree->GetSelection();
    EXPECT_TRUE(!selection.IsOk() || selection == newRoot) << S(tree->GetItemText(selection));
    EXPECT_FALSE(OkEnabled(dialog));
    for (wxTreeItemId c = tree->GetFirstChild(newRoot, cookie); c.IsOk(); c = tree->GetNextChild(newRoot, cookie)) {
        EXPECT_EQ(onlyUnsupported.count(S(tree->GetItemText(c))), 0u) << S(tree->GetItemText(c));
        EXPECT_GT(tree->GetChildrenCount(c, false), 0u);
        wxTreeItemIdValue inner;
        for (wxTreeItemId p = tree->GetFirstChild(c, inner); p.IsOk(); p = tree->GetNextChild(c, inner))
            EXPECT_EQ(tree->GetItemImage(p), 1) << S(tree->GetItemText(p));
    }
    EXPECT_FALSE(FindItem(tree, "SAE.VSS:").IsOk());
    EXPECT_TRUE(FindItem(tree, "TEST.SPEED:").IsOk());
    GuiPump(200);
    EXPECT_FALSE(GuiSaveScreenshot(dialog, "SelectPidDialog", "2_supported_only").empty());

    // Unchecked: the red ones are back.
    supportedOnly->SetValue(false);
    click.SetInt(0);
    supportedOnly->GetEventHandler()->ProcessEvent(click);
    vss = FindItem(tree, "SAE.VSS:");
    ASSERT_TRUE(vss.IsOk());
    EXPECT_EQ(tree->GetItemImage(vss), 0);
    dialog->Destroy();
}

// ---------------------------------------------------------------------------
// RemovePidDialog over the settings list

class RemovePidDialogTest : public PidPanelsAppTest {
protected:
    RemovePidDialog* Open()
    {
        return new RemovePidDialog(frame, 10024, "Select PID to Remove...", wxDefaultPosition, wxSize(400, 300),
                                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    }
};

TEST_F(RemovePidDialogTest, RemovesTheChosenIdAndItsUnitFromTheSettings)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    SetList({u"SAE.RPM", u"SAE.VSS", u"SAE.ECT"}, {7, 8, 9});

    RemovePidDialog* dialog = Open();
    EXPECT_STREQ(dialog->GetClassInfo()->GetClassName(), L"RemovePidDialog");
    EXPECT_TRUE(dialog->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    wxListBox* list = dialog->GetListBox();
    EXPECT_EQ(list->GetId(), 10025);
    EXPECT_TRUE(list->HasFlag(wxLB_SINGLE));
    EXPECT_EQ(list->GetFont().GetPointSize(), 14);
    ASSERT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(S(list->GetString(0)), "SAE.RPM");
    EXPECT_EQ(S(list->GetString(2)), "SAE.ECT");
    EXPECT_EQ(S(dialog->FindWindow(wxID_OK)->GetLabel()), "&Remove PID");
    EXPECT_EQ(S(dialog->FindWindow(wxID_CANCEL)->GetLabel()), "&Cancel");
    dialog->Show();
    GuiPump(200);
    // GTK selects the first entry of a focused list: cleared as a user can.
    list->SetSelection(wxNOT_FOUND);
    EXPECT_FALSE(OkEnabled(dialog));
    list->SetSelection(1);
    EXPECT_TRUE(OkEnabled(dialog));
    EXPECT_FALSE(GuiSaveScreenshot(dialog, "RemovePidDialog", "1_list").empty());

    // The settings changed since the dialog read them: the id is found in
    // any case, and its unit entry goes with it.
    SetList({u"SAE.RPM", u"sae.vss", u"SAE.ECT", u"SAE.VSS"}, {7, 8, 9, 10});
    ASSERT_NO_FATAL_FAILURE(Press(dialog, wxID_OK));
    EXPECT_EQ(GetList().first, (std::vector<std::string>{"SAE.RPM", "SAE.ECT", "SAE.VSS"}));
    EXPECT_EQ(GetList().second, (std::vector<uint32_t>{7, 9, 10}));
    dialog->Destroy();

    // An id no longer listed removes nothing.
    SetList({u"SAE.RPM"}, {7});
    dialog = Open();
    dialog->GetListBox()->SetSelection(0);
    SetList({u"SAE.MAF"}, {3});
    ASSERT_NO_FATAL_FAILURE(Press(dialog, wxID_OK));
    EXPECT_EQ(GetList().first, (std::vector<std::string>{"SAE.MAF"}));
    dialog->Destroy();

    // A unit list shorter than the ids is padded with 0 before the removal.
    SetList({u"SAE.RPM", u"SAE.VSS", u"SAE.ECT"}, {7});
    dialog = Open();
    dialog->GetListBox()->SetSelection(2);
    ASSERT_NO_FATAL_FAILURE(Press(dialog, wxID_OK));
    EXPECT_EQ(GetList().first, (std::vector<std::string>{"SAE.RPM", "SAE.VSS"}));
    PArrayUint32 stored;
    ASSERT_TRUE(settings().GetUint32Array(u"DataLoggingView", u"UnitList", stored));
    EXPECT_EQ(Numbers(stored), (std::vector<uint32_t>{7, 0}));
    dialog->Destroy();
    SetList({u"SAE.MAF"}, {3});

    // Removing the only id leaves the key present and empty: no defaults.
    dialog = Open();
    dialog->GetListBox()->SetSelection(0);
    ASSERT_NO_FATAL_FAILURE(Press(dialog, wxID_OK));
    EXPECT_TRUE(GetList().first.empty());
    EXPECT_TRUE(GetList().second.empty());
    dialog->Destroy();
    dialog = Open();
    EXPECT_EQ(dialog->GetListBox()->GetCount(), 0u);
    dialog->Destroy();
}

// ---------------------------------------------------------------------------
// DataLoggingPanel inside the running application

class DataLoggingPanelTest : public PidPanelsAppTest {};

TEST_F(DataLoggingPanelTest, LayoutAndTheDefaultParameters)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    // Start-up's vehicle selection loads the parameter set on the worker
    // while the test looks: the grid is read once that load is done.
    ASSERT_TRUE(LoadParameters());
    panel->RefreshGrid();
    EXPECT_STREQ(panel->GetClassInfo()->GetClassName(), L"DataLoggingPanel");
    EXPECT_EQ(panel->GetId(), 10005);
    EXPECT_EQ(panel->GetBackgroundColour(), wxColour(64, 64, 64));
    EXPECT_EQ(panel->GetTitleStrip()->GetId(), 10001);
    EXPECT_EQ(S(panel->GetTitleStrip()->GetTitleText()->GetLabel()), "Data Logging");
    wxGrid* grid = panel->GetGrid();
    EXPECT_EQ(grid->GetId(), 10023);
    EXPECT_FALSE(grid->IsEditable());
    EXPECT_EQ(grid->GetRowLabelSize(), 0);
    EXPECT_FALSE(grid->CanDragRowSize(0));
    EXPECT_EQ(grid->GetCellHighlightPenWidth(), 0);
    EXPECT_EQ(grid->GetSelectionMode(), wxGrid::wxGridSelectRows);
    EXPECT_EQ(grid->GetDefaultCellFont().GetPointSize(), 10);
    int height = 0;
    wxFont cellFont = grid->GetDefaultCellFont();
    grid->GetTextExtent("0000", nullptr, &height, nullptr, nullptr, &cellFont);
    EXPECT_EQ(grid->GetDefaultRowSize(), 2 * height + 4);

    struct Column {
        const char* label;
        int width;
        int align;
    };
    const Column columns[] = {{"PID", 120, wxALIGN_LEFT},  {"Name", 250, wxALIGN_LEFT}, {"Value", 75, wxALIGN_RIGHT},
                              {"Units", 75, wxALIGN_LEFT}, {"Min", 75, wxALIGN_RIGHT},  {"Avg", 75, wxALIGN_RIGHT},
                              {"Max", 75, wxALIGN_RIGHT}};
    ASSERT_EQ(grid->GetNumberCols(), 7);
    // The key is missing: the seven default parameters, named as the
    // parameter set names them, without a value.
    ASSERT_EQ(Column0(), (std::vector<std::string>{"SAE.RPM", "SAE.VSS", "SAE.ECT", "SAE.IAT", "SAE.MAP",
                                                   "SAE.MAF", "SAE.SPARKADV"}));
    for (int col = 0; col < 7; ++col) {
        EXPECT_EQ(S(grid->GetColLabelValue(col)), columns[col].label);
        EXPECT_EQ(grid->GetColSize(col), columns[col].width);
        int horizontal = 0, vertical = 0;
        grid->GetCellAlignment(0, col, &horizontal, &vertical);
        EXPECT_EQ(horizontal, columns[col].align) << col;
        EXPECT_EQ(vertical, wxALIGN_CENTRE) << col;
        EXPECT_EQ(grid->GetRowSize(0), 2 * height + 4);
    }
    EXPECT_EQ(Row(0), (std::vector<std::string>{"SAE.RPM", "Engine RPM", "NO DATA", "rpm", "-", "-", "-"}));

    const struct {
        int id;
        const char* label;
    } buttons[] = {{10008, "&Options"}, {10009, "&Add PID"}, {10010, "&Remove PID"}};
    for (const auto& b : buttons) {
        wxWindow* button = panel->FindWindow(b.id);
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_EQ(S(button->GetLabel()), b.label);
        EXPECT_EQ(button->GetFont().GetPointSize(), 14);
    }

    // An empty list gives no rows.
    SetList({});
    panel->RefreshGrid();
    EXPECT_EQ(grid->GetNumberRows(), 0);

    // Options: the on-screen menu over the dashboard.
    ShowLoggingView();
    ASSERT_NO_FATAL_FAILURE(Press(panel, 10008));
    EXPECT_TRUE(app->GetController().IsOnScreenMenuShown());
    EXPECT_EQ(frame->GetCurrentView(), static_cast<wxWindow*>(frame->GetDashboardPanel()));
}

TEST_F(DataLoggingPanelTest, RowsShowValuesUnitsAndStatisticsAndOnlyChangedCellsAreWritten)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(LoadParameters());
    SetList({u"TEST.SPEED", u"TEST.BARE", u"TEST.PCT", u"TEST.TEXT", u"UNKNOWN.ID", u"TEST.ODD", u"LOG.ONLY"});
    ShowLoggingView();

    // The data log as the worker fills it: two frames of values.
    LogFilePidInfoEntry logOnly;
    logOnly.unique_id = u"LOG.ONLY";
    logOnly.name = u"Log Only";
    logOnly.english_units = u"psi";
    logOnly.metric_units = u"kPa";
    logOnly.english_precision = 2;
    logOnly.metric_precision = 1;
    log().SetPidInfo(u"LOG.ONLY", logOnly);
    log().BeginFrame(1000);
    log().SetCurrentFrameValue(Number(u"TEST.SPEED", 31.07, 50.0));
    log().SetCurrentFrameValue(Number(u"TEST.PCT", 10.0, 10.0));
    log().BeginFrame(2000);
    log().SetCurrentFrameValue(Number(u"TEST.SPEED", 37.28, 60.0));
    log().SetCurrentFrameValue(Number(u"TEST.PCT", 12.5, 12.5));
    log().SetCurrentFrameValue(Text(u"TEST.TEXT", u"OPEN", u"OFFEN"));
    log().SetCurrentFrameValue(Number(u"TEST.ODD", 1.5, 2.25));
    log().SetCurrentFrameValue(Number(u"LOG.ONLY", 14.5038, 100.0));
    panel->RefreshGrid();

    const std::vector<std::vector<std::string>> rows = {
        // units differ, with a value: every numeric cell on two lines
        {"TEST.SPEED", "Test Speed", "37.3\n60", "mph\nkm/h", "31.1\n50", "34.2\n55", "37.3\n60"},
        // units differ, no value: the placeholders once, the units still two lines
        {"TEST.BARE", "Test Bare", "NO DATA", "V\n", "-", "-", "-"},
        // equal units: one line, the value English (2) and the statistics metric (1)
        {"TEST.PCT", "Test Percent", "12.50", "%", "10.0", "11.2", "12.5"},
        // a text value: its own texts and no statistics
        {"TEST.TEXT", "Test Text", "OPEN", "", "-", "-", "-"},
        // known to no one: its own id as the name
        {"UNKNOWN.ID", "UNKNOWN.ID", "NO DATA", "", "-", "-", "-"},
        // precisions -1 and 99 are held to 0 and 15
        {"TEST.ODD", "Test Odd", "2\n2.250000000000000", "x\ny", "2\n2.250000000000000", "2\n2.250000000000000",
         "2\n2.250000000000000"},
        // described by the played-back log only
        {"LOG.ONLY", "Log Only", "14.50\n100.0", "psi\nkPa", "14.50\n100.0", "14.50\n100.0", "14.50\n100.0"},
    };
    ASSERT_EQ(panel->GetGrid()->GetNumberRows(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(Row(static_cast<int>(i)), rows[i]) << i;

    GuiPump(300);
    EXPECT_FALSE(GuiSaveScreenshot(frame, "DataLoggingPanel", "1_live_values").empty());

    // A new value changes only the cells it shows in; a text that differs
    // only in letter case is a change.
    RecordingTable* table = new RecordingTable(0, 7);
    panel->GetGrid()->SetTable(table, true, wxGrid::wxGridSelectRows);
    panel->RefreshGrid();
    table->writes.clear();
    panel->RefreshGrid();
    EXPECT_TRUE(table->writes.empty());
    log().BeginFrame(3000);
    log().SetCurrentFrameValue(Number(u"TEST.SPEED", 43.5, 70.0));
    log().SetCurrentFrameValue(Text(u"TEST.TEXT", u"Open", u"OFFEN"));
    panel->RefreshGrid();
    const std::set<std::pair<int, int>> changed = {{0, 2}, {0, 5}, {0, 6}, {3, 2}};
    EXPECT_EQ(table->writes, changed);
    EXPECT_EQ(S(panel->GetGrid()->GetCellValue(0, 6)), "43.5\n70");
    EXPECT_EQ(S(panel->GetGrid()->GetCellValue(3, 2)), "Open");

    // Removing the first of three deletes one row at the top.
    SetList({u"TEST.SPEED", u"TEST.PCT", u"TEST.TEXT"});
    panel->RefreshGrid();
    SetList({u"TEST.PCT", u"TEST.TEXT"});
    panel->RefreshGrid();
    EXPECT_EQ(Column0(), (std::vector<std::string>{"TEST.PCT", "TEST.TEXT"}));
    EXPECT_EQ(Row(0), rows[2]);
}

TEST_F(DataLoggingPanelTest, AddAndRemoveGoThroughTheDialogsAndRestartLogging)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(LoadParameters());
    // The unit list is missing: written only when the add goes through.
    settings().SetStringArray(u"DataLoggingView", u"PidList", Ids({u"test.speed"}));
    ShowLoggingView();
    ASSERT_EQ(Column0(), (std::vector<std::string>{"test.speed"}));

    // Picks the parameter whose item begins with the text, as a user does.
    auto pick = [](const char* prefix, int answer) {
        return [prefix, answer](wxDialog* dialog) {
            auto* select = dynamic_cast<SelectPidDialog*>(dialog);
            EXPECT_NE(select, nullptr);
            if (!select)
                return static_cast<int>(wxID_CANCEL);
            EXPECT_EQ(select->GetId(), 10024);
            EXPECT_EQ(S(select->GetTitle()), "Select PID...");
            wxTreeItemId item = FindItem(select->GetTreeCtrl(), prefix);
            EXPECT_TRUE(item.IsOk()) << prefix;
            select->GetTreeCtrl()->SelectItem(item);
            if (answer == wxID_OK)
                Press(select, wxID_OK);
            return answer;
        };
    };

    // Cancelled: nothing changes.
    {
        ModalAction action(pick("TEST.PCT", wxID_CANCEL));
        core().SetLoggingPidList(PArrayString());
        ASSERT_NO_FATAL_FAILURE(Press(panel, 10009));
        EXPECT_EQ(action.seen, 1);
    }
    PArrayUint32 units;
    EXPECT_FALSE(settings().GetUint32Array(u"DataLoggingView", u"UnitList", units));
    EXPECT_EQ(core().GetLoggingPidList().GetCount(), 0u);

    // Already listed in another case: no row, but the lists are written,
    // the grid refreshed and logging restarted.
    {
        ModalAction action(pick("TEST.SPEED", wxID_OK));
        ASSERT_NO_FATAL_FAILURE(Press(panel, 10009));
    }
    EXPECT_EQ(GetList().first, (std::vector<std::string>{"test.speed"}));
    EXPECT_TRUE(settings().GetUint32Array(u"DataLoggingView", u"UnitList", units));
    EXPECT_EQ(Numbers(units), (std::vector<uint32_t>{0}));
    EXPECT_EQ(panel->GetGrid()->GetNumberRows(), 1);
    int found = -1;
    EXPECT_TRUE(core().GetLoggingPidList().Find(u"test.speed", &found, true));

    // A new one is appended with unit 0 and shown; unit entries beyond the
    // ids (a hand-edited file) are dropped first so the 0 stays beside it.
    SetList({u"test.speed"}, {4, 9});
    {
        ModalAction action(pick("TEST.PCT", wxID_OK));
        ASSERT_NO_FATAL_FAILURE(Press(panel, 10009));
    }
    EXPECT_EQ(GetList().first, (std::vector<std::string>{"test.speed", "TEST.PCT"}));
    EXPECT_EQ(GetList().second, (std::vector<uint32_t>{4, 0}));
    EXPECT_EQ(Column0(), (std::vector<std::string>{"test.speed", "TEST.PCT"}));
    EXPECT_EQ(S(panel->GetGrid()->GetCellValue(1, 1)), "Test Percent");

    // Remove: the dialog takes the id out; the grid follows, logging restarts.
    core().SetLoggingPidList(PArrayString());
    {
        ModalAction action([](wxDialog* dialog) {
            auto* remove = dynamic_cast<RemovePidDialog*>(dialog);
            EXPECT_NE(remove, nullptr);
            if (!remove)
                return static_cast<int>(wxID_CANCEL);
            EXPECT_EQ(S(remove->GetTitle()), "Select PID to Remove...");
            remove->GetListBox()->SetStringSelection("test.speed");
            Press(remove, wxID_OK);
            return static_cast<int>(wxID_OK);
        });
        ASSERT_NO_FATAL_FAILURE(Press(panel, 10010));
        EXPECT_EQ(action.seen, 1);
    }
    EXPECT_EQ(GetList().first, (std::vector<std::string>{"TEST.PCT"}));
    EXPECT_EQ(GetList().second, (std::vector<uint32_t>{0}));
    EXPECT_EQ(Column0(), (std::vector<std::string>{"TEST.PCT"}));
    EXPECT_TRUE(core().GetLoggingPidList().Find(u"TEST.PCT", &found, true));

    // Cancelled removal: nothing changes.
    {
        ModalAction action([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
        ASSERT_NO_FATAL_FAILURE(Press(panel, 10010));
    }
    EXPECT_EQ(Column0(), (std::vector<std::string>{"TEST.PCT"}));
}

// The simulator's car through the real connection: validation marks what
// it answers green, and its values reach the grid, a changed one rewriting
// only its own cells.
TEST_F(DataLoggingPanelTest, TheSimulatedCarsSupportAndLiveValues)
{
    if (!GuiRunInOwnProcess())
        return;
    ElmSimulator sim;
    // Fixed values: the grid's cells are checked, and which of them one
    // changed value rewrites.
    sim.ConfigureVehicle([](ElmSimVehicle& car) { car.StopRamps(); });
    ASSERT_TRUE(sim.ServeTcp());
    const std::string port = sim.GetTcpName();
    if (!Up([&](AppSettings& s) { s.SetString(u"OBDII", u"DataPort", PString(wxString::FromUTF8(port.c_str()))); }))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(GuiWaitFor([&] { return core().IsConnected(); }, 30000));
    ASSERT_TRUE(LoadParameters());
    PVariantList none;
    ASSERT_TRUE(PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskValidatePids, none));
    ObdiiPidInfo info;
    ASSERT_TRUE(GuiWaitFor([&] { return core().GetPidInfo(u"SAE.VSS", info) && info.Supported != 0; }, 30000));
    DrainWorker();

    SelectPidDialog* dialog = new SelectPidDialog(frame, 10024, "Select PID...", wxDefaultPosition,
                                                  wxSize(400, 300),
                                                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    wxTreeCtrl* tree = dialog->GetTreeCtrl();
    struct Expected {
        const char* prefix;
        int image;
    };
    const Expected marks[] = {{"SAE.VSS:", 1}, {"SAE.RPM:", 1}, {"SAE.ECT:", 1}, {"SAE.IAT:", 0}, {"SAE.MAP:", 0}};
    for (const Expected& mark : marks) {
        wxTreeItemId item = FindItem(tree, mark.prefix);
        ASSERT_TRUE(item.IsOk()) << mark.prefix;
        EXPECT_EQ(tree->GetItemImage(item), mark.image) << mark.prefix;
    }
    dialog->GetSupportedOnlyCheckBox()->SetValue(true);
    dialog->PopulateTree();
    EXPECT_TRUE(FindItem(tree, "SAE.VSS:").IsOk());
    EXPECT_FALSE(FindItem(tree, "SAE.IAT:").IsOk());
    dialog->Destroy();

    SetList({u"SAE.RPM", u"SAE.VSS"});
    ShowLoggingView();
    PidValueRecord value;
    ASSERT_TRUE(GuiWaitFor([&] { return log().GetCurrentFrameValue(u"SAE.VSS", value); }, 20000));
    ASSERT_TRUE(GuiWaitFor([&] { return log().GetCurrentFrameValue(u"SAE.RPM", value); }, 20000));
    panel->RefreshGrid();
    ObdiiPidInfo rpm;
    ASSERT_TRUE(core().GetPidInfo(u"SAE.RPM", rpm));
    EXPECT_EQ(Row(0), (std::vector<std::string>{"SAE.RPM", Utf8(PString(rpm.Name)), "1726", "rpm", "1726", "1726",
                                                "1726"}));
    EXPECT_EQ(Row(1)[2], "31\n50");
    EXPECT_EQ(Row(1)[3], "mph\nkm/h");
    EXPECT_EQ(Row(1)[4], "31\n50");
    GuiPump(300);
    EXPECT_FALSE(GuiSaveScreenshot(frame, "DataLoggingPanel", "2_simulated_car").empty());

    RecordingTable* table = new RecordingTable(0, 7);
    panel->GetGrid()->SetTable(table, true, wxGrid::wxGridSelectRows);
    panel->RefreshGrid();
    table->writes.clear();
    sim.ConfigureVehicle([](ElmSimVehicle& car) { car.ecus[0].SetPid(0x0D, {0x3C}); });
    ASSERT_TRUE(GuiWaitFor(
        [&] { return log().GetCurrentFrameValue(u"SAE.VSS", value) && value.MetricValue == 60.0; }, 20000));
    panel->RefreshGrid();
    EXPECT_EQ(Row(1)[2], "37\n60");
    EXPECT_EQ(Row(1)[4], "31\n50");  // the minimum stays
    EXPECT_EQ(Row(1)[6], "37\n60");
    ASSERT_TRUE(table->writes.count({1, 2}));
    for (const auto& cell : table->writes) {
        EXPECT_EQ(cell.first, 1) << cell.second;
        EXPECT_TRUE(cell.second == 2 || cell.second >= 5) << cell.second;
    }
}

}  // namespace

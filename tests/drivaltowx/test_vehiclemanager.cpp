/*
 * Drives the vehicle manager view and the log-file manager as a user does, and checks the result
 * on the controls, in the vehicle database and in the collected log lines. PanelAppTest brings up
 * the application; two fixtures add access to the list and to the tree. A modal dialog blocks the
 * click that opens it, so its answer is queued in a ModalScript first, which replies from the
 * modal hook while the click is still running. File choosers really run and are ended through GTK.
 * Selecting a vehicle passes through the worker's run loop, so tests wait for it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "apptesthelpers.h"
#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/runlooptasks.h"
#include "fleetdb/fleetdb.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/prunloop.h"
#include "foundation/wx/pstringwx.h"
#include "logfile/logfileversion4.h"
#include "logfile/logtesthelpers.h"
#include "wxwidgets/logfilemanagerdialog.h"
#include "wxwidgets/titlestrip.h"
#include "wxwidgets/useralertdialog.h"
#include "wxwidgets/vehiclemanagerpanel.h"

namespace {

// Stands for "no vehicle" and "no log file": the panel and the dialog return it when no such item
// is selected, and the core when no vehicle is. The helpers below also start their keys from it.
const uint32_t kNone = 0xFFFFFFFFu;

// Goes through UTF-8, as P() does in the other direction, so the texts compared do not depend on
// the locale.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

PString P(const std::string& text)
{
    return PString(wxString::FromUTF8(text));
}

// The toolkit's file dialog is the desktop's own: its path can only be set
// while it runs, and only the desktop's chooser can end it with a path. The
// chooser's functions are looked up in the process, which the toolkit has
// already loaded them into.
template <class F>
F Lookup(const char* name)
{
    // Gives null when the process holds no function of that name; the caller has to check. The
    // bytes are copied because C++ does not guarantee a cast from an object pointer to a function
    // pointer.
    void* symbol = dlsym(RTLD_DEFAULT, name);
    F function = nullptr;
    static_assert(sizeof function == sizeof symbol, "function and object pointers differ");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// Sets the path in the running chooser, waits until the chooser itself reports it, and then
// accepts. GTK takes up a new file name asynchronously, so accepting at once could return the
// previous choice or none. The path must be a full one, with a slash in it.
void PickInNativeFileDialog(wxFileDialog* files, const std::string& path)
{
    typedef int (*SetFilename)(void*, const char*);
    typedef char* (*GetFilename)(void*);
    typedef void (*Response)(void*, int);
    typedef void (*SetCurrentName)(void*, const char*);
    typedef int (*SetCurrentFolder)(void*, const char*);
    auto setFilename = Lookup<SetFilename>("gtk_file_chooser_set_filename");
    auto getFilename = Lookup<GetFilename>("gtk_file_chooser_get_filename");
    auto response = Lookup<Response>("gtk_dialog_response");
    auto setName = Lookup<SetCurrentName>("gtk_file_chooser_set_current_name");
    auto setFolder = Lookup<SetCurrentFolder>("gtk_file_chooser_set_current_folder");
    ASSERT_TRUE(setFilename && getFilename && response && setName && setFolder);
    void* chooser = files->GetHandle();
    const size_t slash = path.rfind('/');
    // A save chooser gets folder and name apart, as the file need not exist yet:
    // "/home/exports/plain" is split into "/home/exports" and "plain". An open chooser takes the
    // existing file as a whole.
    if (files->HasFlag(wxFD_SAVE)) {
        setFolder(chooser, path.substr(0, slash).c_str());
        setName(chooser, path.substr(slash + 1).c_str());
    } else {
        setFilename(chooser, path.c_str());
    }
    GuiWaitFor(
        [&] {
            // The string belongs to the caller and is null while the chooser has no file.
            char* now = getFilename(chooser);
            const bool there = now && path == now;
            free(now);
            return there;
        },
        3000);
    response(chooser, -3);  // accept
}

// Ends each modal dialog that opens with the answer of the next step, in
// order; a dialog beyond the steps fails the test and is cancelled. A step
// may fill the dialog in before it answers, or answer wxID_NONE to let the
// dialog run.
class ModalScript : public wxModalDialogHook {
public:
    // An id returned here ends the dialog before it appears, and ShowModal() returns that id to
    // the program. With wxID_NONE the dialog opens normally and something else has to end it.
    typedef std::function<int(wxDialog*)> Step;
    // The base class unregisters the hook when it is destroyed, so the script answers dialogs for
    // exactly as long as the object lives. Tests put it in a block of its own where a later script
    // follows.
    ModalScript() { Register(); }

    ModalScript& Then(Step step)
    {
        m_Steps.push_back(step);
        return *this;
    }
    // A text-entry dialog answered with the text, or cancelled.
    ModalScript& Type(const std::string& text)
    {
        // A dialog of another kind fails the test but is still cancelled, so the test goes on
        // instead of hanging in a dialog nobody answers.
        return Then([text](wxDialog* dialog) {
            wxTextEntryDialog* entry = dynamic_cast<wxTextEntryDialog*>(dialog);
            EXPECT_NE(entry, nullptr) << S(dialog->GetTitle());
            if (!entry)
                return int(wxID_CANCEL);
            entry->SetValue(wxString::FromUTF8(text));
            return int(wxID_OK);
        });
    }
    ModalScript& Press(int id)
    {
        return Then([id](wxDialog*) { return id; });
    }
    // A file dialog answered with the path, as the user picks it in the
    // shown dialog; its suggested name is kept.
    ModalScript& ChoosePath(const std::string& path, std::string* suggested = nullptr)
    {
        return Then([path, suggested](wxDialog* dialog) {
            wxFileDialog* files = dynamic_cast<wxFileDialog*>(dialog);
            EXPECT_NE(files, nullptr);
            if (!files)
                return int(wxID_CANCEL);
            // Read before the pick replaces the name the program proposed. The pointer must stay
            // valid until this step has run.
            if (suggested)
                *suggested = S(files->GetFilename());
            // The hook runs before the chooser is on the screen. CallAfter() queues the pick for
            // the dialog's own event loop, by which time this step has returned; hence the path is
            // captured by value.
            files->CallAfter([files, path] { PickInNativeFileDialog(files, path); });
            return int(wxID_NONE);
        });
    }
    // True once the queued steps are used up. It says nothing of surplus dialogs, which fail in
    // Enter().
    bool Done() const { return m_Next == m_Steps.size(); }
    // "title: message" of every dialog, message boxes with their message.
    const std::vector<std::string>& Seen() const { return m_Seen; }

protected:
    int Enter(wxDialog* dialog) override
    {
        // A desktop file dialog passes the hook twice on its way to running.
        if (dialog == m_Running)
            return wxID_NONE;
        // What is noted depends on the kind of dialog. A file chooser gives its message alone,
        // such as "Open Log File"; a message box gives title and message; a text entry gives title
        // and preset value, so an empty field reads "Enter Year: ". Other dialogs give their
        // title.
        std::string seen = S(dialog->GetTitle());
        if (wxFileDialog* files = dynamic_cast<wxFileDialog*>(dialog))
            seen = S(files->GetMessage());
        else if (wxMessageDialog* box = dynamic_cast<wxMessageDialog*>(dialog))
            seen += ": " + S(box->GetMessage());
        else if (wxTextEntryDialog* entry = dynamic_cast<wxTextEntryDialog*>(dialog))
            seen += ": " + S(entry->GetValue());
        // Noted before the step runs, so a text entry appears with the value the program preset,
        // not with the one the script types.
        m_Seen.push_back(seen);
        if (m_Next >= m_Steps.size()) {
            ADD_FAILURE() << "unexpected dialog " << seen;
            return wxID_CANCEL;
        }
        // The index moves on before the step's body runs. A dialog that is let through can
        // therefore open others, and these take the steps that follow.
        const int answer = m_Steps[m_Next++](dialog);
        // Only a dialog that was let through is remembered. An answered one may be destroyed and a
        // later one created at the same address, which would then pass unanswered as a supposed
        // second visit.
        m_Running = answer == wxID_NONE ? dialog : nullptr;
        return answer;
    }
    void Exit(wxDialog* dialog) override
    {
        // Forgotten for the same reason: its address may return with another dialog.
        if (dialog == m_Running)
            m_Running = nullptr;
    }

private:
    std::vector<Step> m_Steps;
    size_t m_Next = 0;
    std::vector<std::string> m_Seen;
    wxDialog* m_Running = nullptr;
};

// A version-4 data log of the frames as the data log records it.
std::string Recording(uint32_t frames)
{
    return logtest::RpmRecordingBytes(frames, u"test drive");
}

// A file that cannot be opened reads as empty, so a comparison with expected content fails.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Sends the button event straight to its handler and returns when the handler does, that is, after
// the modal dialogs it opened have ended. A ModalScript must therefore exist before the call.
// Whether the button is enabled is not looked at; Enabled() is there for that.
void Click(wxWindow* parent, int id)
{
    wxWindow* button = parent->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// Buttons are enabled by update handlers that normally run at idle time, so an update is forced
// first; without it the state could be that of an earlier selection. A missing button fails the
// test and counts as disabled.
bool Enabled(wxWindow* parent, int id)
{
    parent->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxWindow* button = parent->FindWindow(id);
    EXPECT_NE(button, nullptr) << id;
    return button && button->IsEnabled();
}

// The application brought up over a temporary home, with its own vehicle
// database, and the lines of its log collected.
class PanelAppTest : public DrivaltoAppTest {
protected:
    // Starts the program and puts a collector in front of its console hook. False means that it
    // did not start or has no main frame, and the callers then skip; app, core() and db() may be
    // used only after true.
    bool Up()
    {
        // Labels show local times; the expected texts are in UTC.
        setenv("TZ", "UTC", 1);
        // The C library reads TZ again only when told to. Done before the start, so that the
        // program formats its times in UTC from the beginning.
        tzset();
        if (!Start())
            return false;
        EXPECT_TRUE(initialised);
        frame = app->GetMainFrame();
        if (!frame)
            return false;
        AppWindowHooks& hooks = app->GetController().GetWindowHooks();
        // The previous hook is kept and called after each line is collected, so the program's own
        // console still works. It is copied before it is replaced, or the wrapper would call
        // itself.
        auto console = hooks.AppendConsoleText;
        hooks.AppendConsoleText = [this, console](const PString& line, uint32_t kind) {
            lines.push_back(Utf8(line));
            if (console)
                console(line, kind);
        };
        return true;
    }
    void TearDown() override
    {
        // A test that returned early or was skipped has no application to close.
        if (app)
            CloseAndExit(app);
    }
    AppCore& core() { return app->GetController().GetCore(); }
    FleetDb& db() { return core().GetVehicleDatabase(); }
    uint32_t AddVehicle(const char* year, const char* make, const char* model, const char* type)
    {
        uint32_t key = kNone;
        EXPECT_EQ(db().AddVehicle(key, u"", 1, P(year), P(make), P(model), P(type)), FLEETDB_OK);
        return key;
    }
    // The time is in milliseconds since 1970: 1700000000000 shows as Nov 14 2023 10:13 PM in UTC.
    // A time of 0 is shown as "Never". The bytes are stored as given, whether or not they form a
    // data log.
    uint32_t StoreLog(uint32_t vehicle, const std::string& name, const std::string& bytes,
                      uint64_t time = 1700000000000ull)
    {
        uint32_t key = kNone;
        EXPECT_EQ(db().AddLogFile(key, vehicle, P(name), time, u"", bytes.size(), bytes.data()), FLEETDB_OK);
        return key;
    }
    // Posts the task to the worker and waits until the core reports the key. The change is made by
    // the worker's run loop, so reading the selection right after posting could still give the old
    // vehicle.
    void SelectVehicle(uint32_t key)
    {
        PVariantList select;
        select.Add(new PVariant(static_cast<unsigned>(key)));
        ASSERT_TRUE(PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskSelectVehicle, select));
        ASSERT_TRUE(GuiWaitFor([&] { return static_cast<uint32_t>(core().GetSelectedVehicleKey()) == key; }, 5000));
    }
    // Looks for the part in the lines collected so far, after 50 ms of event handling in which
    // late ones can arrive. Lines pile up over a test, so one that expects a text to be absent has
    // to clear them first.
    bool Logged(const std::string& part)
    {
        GuiPump(50);
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    DrivaltoFrame* frame = nullptr;
    std::vector<std::string> lines;
};

// ---------------------------------------------------------------------------
// The vehicle manager view

class VehicleManagerPanelTest : public PanelAppTest {
protected:
    // Starts the program and fetches the panel and its list, but does not switch to the view;
    // ShowView() does that. Between the two, tests fill the database.
    bool Show()
    {
        if (!Up())
            return false;
        panel = frame->GetVehicleManagerPanel();
        list = panel ? panel->GetListCtrl() : nullptr;
        return list != nullptr;
    }
    // Vehicles put straight into the database are in the list once the view has been shown, so the
    // tests add them before this call.
    void ShowView()
    {
        app->GetController().SetView(APP_VIEW_VEHICLE_MANAGER);
        GuiPump(50);
    }
    // Each row as its label, with "*" before a ticked row and "[..]" around
    // the highlighted one.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (long i = 0; i < list->GetItemCount(); ++i) {
            // GetItem() fills in only what the masks ask for. Without the state mask the highlight
            // would read as absent in every row. Picture 1 is the tick, so a ticked and
            // highlighted row reads "[*2004 SAAB 9-5 Wagon]".
            wxListItem item;
            item.SetId(i);
            item.SetMask(wxLIST_MASK_IMAGE | wxLIST_MASK_TEXT | wxLIST_MASK_STATE);
            item.SetStateMask(wxLIST_STATE_SELECTED);
            list->GetItem(item);
            std::string row = (item.GetImage() == 1 ? "*" : "") + S(item.GetText());
            if (item.GetState() & wxLIST_STATE_SELECTED)
                row = "[" + row + "]";
            rows.push_back(row);
        }
        return rows;
    }
    // Finds the row by the vehicle key stored as its item data, so it works wherever sorting has
    // put the row. The list allows a single selection, so the previous highlight goes.
    void Highlight(uint32_t key)
    {
        const long row = list->FindItem(-1, static_cast<wxUIntPtr>(key));
        ASSERT_GE(row, 0);
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    uint32_t CurbWeight(uint32_t key)
    {
        // A weight no test expects, so that a value left unwritten is noticed.
        uint32_t pounds = 12345;
        EXPECT_EQ(db().GetCurbWeight(key, pounds), FLEETDB_OK);
        return pounds;
    }
    // Compares with case and returns the first match: "saab" and "SAAB" are different makes here.
    // Tests that look a vehicle up this way give it a make of its own.
    uint32_t KeyOf(const std::string& make)
    {
        PArrayUint32 keys;
        db().GetVehicleKeys(keys);
        for (uint32_t i = 0; i < keys.GetCount(); ++i) {
            PString value;
            db().GetVehicleMake(keys[i], value);
            if (Utf8(value) == make)
                return keys[i];
        }
        return kNone;
    }

    VehicleManagerPanel* panel = nullptr;
    wxListCtrl* list = nullptr;
};

TEST(VehicleManagerPanel, WeightIsTheLeadingNumberOfTheAnswer)
{
    // The rules behind the cases: leading blanks and a sign are accepted, reading stops at the
    // first character that is no decimal digit, and no number at the start gives 0. "0x10" thus
    // gives 0, read up to the x. Too large a number becomes 4294967295. A minus wraps around: -5
    // gives 4294967296 - 5 = 4294967291.
    const struct {
        const char* typed;
        uint32_t pounds;
    } cases[] = {
        {"3000", 3000},          {"3000 lb", 3000},        {"about 3000", 0},     {"  42", 42},
        {"+7kg", 7},             {"4294967295", 4294967295u}, {"99999999999", 4294967295u},
        {"-1", 4294967295u},     {"-5", 4294967291u},      {"lb", 0},             {"0x10", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseLeadingUint32(wxString::FromUTF8(c.typed)), c.pounds) << c.typed;
}

TEST_F(VehicleManagerPanelTest, EmptyDatabaseShowsOnlyTheColumnAndNewStaysEnabled)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Show())
        GTEST_SKIP() << "no display";
    EXPECT_STREQ(panel->GetClassInfo()->GetClassName(), L"VehicleManagerPanel");
    EXPECT_EQ(panel->GetId(), 10007);
    EXPECT_EQ(panel->GetTitleStrip()->GetId(), 10001);
    EXPECT_EQ(S(panel->GetTitleStrip()->GetTitleText()->GetLabel()), "Vehicle Manager");
    EXPECT_EQ(list->GetId(), 10041);
    EXPECT_TRUE(list->HasFlag(wxLC_REPORT) && list->HasFlag(wxLC_SINGLE_SEL));
    EXPECT_EQ(list->GetFont().GetPointSize(), 16);
    ASSERT_EQ(list->GetColumnCount(), 1);
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(0, column);
    EXPECT_EQ(S(column.GetText()), "Vehicle List");

    const struct {
        int id;
        const char* label;
    } buttons[] = {{10008, "&Select Vehicle"}, {10009, "&New Vehicle"}, {10010, "&Delete Vehicle"}};
    for (const auto& b : buttons) {
        wxButton* button = dynamic_cast<wxButton*>(panel->FindWindow(b.id));
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_EQ(S(button->GetLabel()), b.label);
        EXPECT_EQ(button->GetFont().GetPointSize(), 14);
    }

    // Rows without the tick carry a picture that shows nothing.
    wxImageList* images = list->GetImageList(wxIMAGE_LIST_SMALL);
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->GetImageCount(), 2);
    int w = 0, h = 0;
    images->GetSize(0, w, h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 30);
    const wxImage blank = images->GetBitmap(0).ConvertToImage();
    // One visible pixel among the 32 x 30 = 960 turns this false for good.
    bool transparent = true;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 32; ++x)
            transparent = transparent && blank.IsTransparent(x, y);
    EXPECT_TRUE(transparent);
    EXPECT_TRUE(images->GetBitmap(1).IsOk());

    ShowView();
    EXPECT_EQ(list->GetItemCount(), 0);
    // Select and Delete act on a highlighted row, and there is none. New depends on no row.
    EXPECT_FALSE(Enabled(panel, 10008));
    EXPECT_TRUE(Enabled(panel, 10009));
    EXPECT_FALSE(Enabled(panel, 10010));
    EXPECT_EQ(panel->GetSelectedRowKey(), kNone);

    // The column follows the list's width at any size.
    for (const wxSize& size : {wxSize(900, 600), wxSize(640, 480), wxSize(1280, 900)}) {
        frame->SetClientSize(size);
        // The list learns its new size through events, so the column is measured after these are
        // handled. A client width of 875, for example, calls for a column of 850.
        GuiPump(100);
        EXPECT_EQ(list->GetColumnWidth(0), list->GetClientSize().GetWidth() - 25) << size.x;
    }
}

TEST_F(VehicleManagerPanelTest, ListFollowsTheDatabaseAndKeepsHighlightAndTick)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Show())
        GTEST_SKIP() << "no display";
    frame->SetClientSize(wxSize(1024, 700));
    const uint32_t saab = AddVehicle("2004", "saab", "9-3", "Sedan");
    const uint32_t audi = AddVehicle("2004", "Audi", "A4", "Avant");
    const uint32_t ford = AddVehicle("1999", "Ford", "Focus", "Hatchback");
    const uint32_t sAab = AddVehicle("2004", "SAAB", "9-5", "Wagon");
    // Selected before the view is shown, so the tick must be right the first time the list is
    // filled.
    ASSERT_NO_FATAL_FAILURE(SelectVehicle(audi));
    ShowView();
    // Make compared without case: Audi, saab 9-3, SAAB 9-5.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1999 Ford Focus Hatchback", "*2004 Audi A4 Avant",
                                                "2004 saab 9-3 Sedan", "2004 SAAB 9-5 Wagon"}));
    // The ticked row is the program's selected vehicle, not the highlighted one. With no highlight
    // there is nothing for the button to act on.
    EXPECT_FALSE(Enabled(panel, 10008));
    ASSERT_NO_FATAL_FAILURE(Highlight(sAab));
    EXPECT_TRUE(Enabled(panel, 10008));
    EXPECT_TRUE(Enabled(panel, 10010));
    EXPECT_EQ(panel->GetSelectedRowKey(), sAab);

    // A new vehicle lands in its sorted place; the highlight stays on its
    // vehicle; the new one is not selected. Typed texts are stored as typed.
    ModalScript script;
    // The answers go to year, make, model, type and weight, in that order. The make holds a quote
    // and SQL, the model a "%s": both must come through storage, list and log as plain text.
    script.Type("2001").Type("x'); DROP TABLE VEHICLE_LIST;--").Type("Model %s").Type("Coupe").Type("3000 lb");
    ASSERT_NO_FATAL_FAILURE(Click(panel, 10009));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Seen()[0], "Enter Year: ");
    EXPECT_EQ(script.Seen()[4], "Enter Weight: ");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1999 Ford Focus Hatchback",
                                                "2001 x'); DROP TABLE VEHICLE_LIST;-- Model %s Coupe",
                                                "*2004 Audi A4 Avant", "2004 saab 9-3 Sedan",
                                                "[2004 SAAB 9-5 Wagon]"}));
    const uint32_t added = KeyOf("x'); DROP TABLE VEHICLE_LIST;--");
    ASSERT_NE(added, kNone);
    EXPECT_EQ(CurbWeight(added), 3000u);
    // Adding a vehicle leaves the program's selection where it was.
    EXPECT_EQ(static_cast<uint32_t>(core().GetSelectedVehicleKey()), audi);
    // The log line takes the weight as typed and adds " lbs" to it, while the database holds the
    // parsed 3000.
    EXPECT_TRUE(Logged("Adding new vehicle: 2001 x'); DROP TABLE VEHICLE_LIST;-- Model %s Coupe (Weight: 3000 lb lbs)"));
    EXPECT_FALSE(GuiSaveScreenshot(frame, "VehicleManagerPanel", "vehicle_list").empty());

    // Select: the worker makes the highlighted vehicle the selected one, and
    // the tick moves as soon as it is done, without leaving the view.
    ASSERT_NO_FATAL_FAILURE(Click(panel, 10008));
    // The tick leaves the old row and reaches the new one in separate
    // updates of the list: wait for both.
    EXPECT_TRUE(GuiWaitFor([&] { return Rows()[4] == "[*2004 SAAB 9-5 Wagon]" && Rows()[2] == "2004 Audi A4 Avant"; },
                           5000))
        << Rows()[4] << " / " << Rows()[2];
    EXPECT_EQ(static_cast<uint32_t>(core().GetSelectedVehicleKey()), sAab);

    // Activating a row (double click, Return) selects that row's vehicle.
    ASSERT_NO_FATAL_FAILURE(Highlight(ford));
    // The event is given no row number; the highlight set just before says which row is meant.
    wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, 10041);
    activated.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(activated);
    EXPECT_TRUE(GuiWaitFor([&] { return Rows()[0] == "[*1999 Ford Focus Hatchback]"; }, 5000)) << Rows()[0];
    (void)saab;
}

TEST_F(VehicleManagerPanelTest, NewVehicleStoresWhatWasTypedOrNothing)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Show())
        GTEST_SKIP() << "no display";
    ShowView();
    // An empty answer stands for Cancel and ends the list, since no further question follows it.
    // The make differs from case to case, so that KeyOf() finds the vehicle of this case and not
    // of an earlier one.
    const struct {
        std::vector<std::string> answers;  // "" cancels
        bool stored;
        uint32_t pounds;
    } cases[] = {
        {{"2010", "Mk1", "A", "B", "3000"}, true, 3000},
        {{"2010", "Mk2", "A", "B", "3000 lb"}, true, 3000},
        {{"2010", "Mk3", "A", "B", "about 3000"}, true, 0},
        {{"2010", "Mk4", "A", "B", "99999999999"}, true, 4294967295u},
        {{"2010", "Mk5", ""}, false, 0},                 // cancelled at the third question
        {{""}, false, 0},                                // at the first
        {{"2010", "Mk7", "A", "B", ""}, false, 0},       // at the last
    };
    for (const auto& c : cases) {
        // Counted anew each time, because the vehicles stored by earlier cases stay in the list.
        const int before = list->GetItemCount();
        ModalScript script;
        for (const std::string& answer : c.answers) {
            if (answer.empty())
                script.Press(wxID_CANCEL);
            else
                script.Type(answer);
        }
        // A cancelled question is followed by an error box, which needs an answer of its own. For
        // "2010", "Mk5", "" the script is therefore two texts, Cancel, then OK.
        if (!c.stored)
            script.Press(wxID_OK);
        ASSERT_NO_FATAL_FAILURE(Click(panel, 10009));
        // Prints the make, or the only answer where there is just one: 1 % 1 is 0.
        EXPECT_TRUE(script.Done()) << c.answers[1 % c.answers.size()];
        const std::string make = c.answers.size() > 1 ? c.answers[1] : "";
        if (c.stored) {
            EXPECT_EQ(list->GetItemCount(), before + 1) << make;
            const uint32_t key = KeyOf(make);
            ASSERT_NE(key, kNone) << make;
            EXPECT_EQ(CurbWeight(key), c.pounds) << make;
        } else {
            EXPECT_EQ(script.Seen().back(), "Error: Failed to add new vehicle!");
            EXPECT_EQ(list->GetItemCount(), before);
            // The list could hide a half-entered vehicle, so the database is counted too.
            PArrayUint32 keys;
            db().GetVehicleKeys(keys);
            EXPECT_EQ(keys.GetCount(), static_cast<uint32_t>(before));
        }
    }
}

TEST_F(VehicleManagerPanelTest, DeleteAsksTwiceAndDeselectsOnlyTheSelectedVehicle)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Show())
        GTEST_SKIP() << "no display";
    const std::string bytes = Recording(3);
    const uint32_t a = AddVehicle("2001", "Alpha", "A", "A");
    const uint32_t b = AddVehicle("2002", "Beta", "B", "B");
    const uint32_t c = AddVehicle("2003", "Gamma", "C", "C");
    const uint32_t logA = StoreLog(a, "alpha log", bytes);
    const uint32_t logB = StoreLog(b, "beta log", bytes);
    const uint32_t logC = StoreLog(c, "gamma log", bytes);
    ASSERT_NO_FATAL_FAILURE(SelectVehicle(c));
    ShowView();

    const std::string first =
        "Confirm Delete: Are you sure you want to permanently delete this vehicle?\n\nDoing this will delete all "
        "vehicle specific information.";
    const std::string second =
        "Confirm Delete: Would you also like to delete all data associated with this vehicle such as stored log "
        "files, vehicle reports, etc.?";
    // The cases build on each other. After the No in the first, vehicle a is still there for the
    // second. The log goes only with a second Yes, so a and c leave their logs behind. The
    // selection stays on c until c itself is deleted.
    const struct {
        uint32_t vehicle, log;
        std::vector<int> answers;
        bool vehicleGone, logGone;
        uint32_t selectedAfter;
    } cases[] = {
        {a, logA, {wxID_NO}, false, false, c},
        {a, logA, {wxID_YES, wxID_NO}, true, false, c},
        {b, logB, {wxID_YES, wxID_YES}, true, true, c},
        {c, logC, {wxID_YES, wxID_NO}, true, false, kNone},
    };
    for (const auto& k : cases) {
        ASSERT_NO_FATAL_FAILURE(Highlight(k.vehicle));
        ModalScript script;
        for (int answer : k.answers)
            script.Press(answer);
        ASSERT_NO_FATAL_FAILURE(Click(panel, 10010));
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Seen()[0], first);
        if (k.answers.size() > 1) {
            EXPECT_EQ(script.Seen()[1], second);
        }
        // A key that is no longer in the database is reported as a query error, not as a separate
        // "not found" status.
        EXPECT_EQ(db().VehicleExists(k.vehicle), k.vehicleGone ? FLEETDB_ERROR_QUERY : FLEETDB_OK) << k.vehicle;
        uint32_t vehicle = 0;
        uint64_t time = 0, size = 0;
        PString name, comment;
        EXPECT_EQ(db().GetLogFileInfo(k.log, vehicle, name, time, comment, size) == FLEETDB_OK, !k.logGone);
        EXPECT_EQ(list->FindItem(-1, static_cast<wxUIntPtr>(k.vehicle)) >= 0, !k.vehicleGone);
        // Where c should stay selected, the wait below would succeed at once. These 200 ms give a
        // wrong deselection the time to reach the core first.
        GuiPump(200);
        EXPECT_TRUE(GuiWaitFor(
            [&] { return static_cast<uint32_t>(core().GetSelectedVehicleKey()) == k.selectedAfter; }, 5000));
    }
    EXPECT_EQ(list->GetItemCount(), 0);
}

// ---------------------------------------------------------------------------
// The log-file manager

class LogFileManagerDialogTest : public PanelAppTest {
protected:
    // The dialog is a child of the main frame, so it goes before the base class closes the
    // application. Tests that let the program open the dialog reset the pointer themselves, and
    // nothing is destroyed here.
    void TearDown() override
    {
        if (dialog)
            dialog->Destroy();
        dialog = nullptr;
        PanelAppTest::TearDown();
    }
    // Opened without ShowModal(), so the test carries on and can click and read the tree directly.
    // Loading, which ends a modal dialog, is tested through the program's own hook instead.
    void Open()
    {
        dialog = new LogFileManagerDialog(frame, 10024, "Log File Manager", wxDefaultPosition, wxSize(400, 300),
                                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER |
                                              wxTAB_TRAVERSAL);
        tree = dialog->GetTreeCtrl();
        dialog->Show();
        GuiPump(100);
    }
    // The tree as indented labels.
    std::vector<std::string> Tree()
    {
        std::vector<std::string> out;
        // Walks depth first, two more spaces for each level. The hidden root itself is not listed,
        // only what is below it. The walk is a std::function because a lambda cannot call itself
        // by name, and each level keeps its own cookie for its own siblings.
        std::function<void(const wxTreeItemId&, const std::string&)> walk = [&](const wxTreeItemId& parent,
                                                                                const std::string& indent) {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId i = tree->GetFirstChild(parent, cookie); i.IsOk(); i = tree->GetNextChild(parent, cookie)) {
                out.push_back(indent + S(tree->GetItemText(i)));
                walk(i, indent + "  ");
            }
        };
        walk(tree->GetRootItem(), "");
        return out;
    }
    // The first item whose label ends with the text.
    wxTreeItemId Find(const std::string& end)
    {
        // Labels start with size and time, so the name is matched at the end. The walk goes depth
        // first and "All Vehicles" is the first node, so a log is found there and not under its
        // vehicle. Once something is found the loops on all levels stop. No match fails the test
        // and returns an invalid item.
        wxTreeItemId found;
        std::function<void(const wxTreeItemId&)> walk = [&](const wxTreeItemId& parent) {
            wxTreeItemIdValue cookie;
            for (wxTreeItemId i = tree->GetFirstChild(parent, cookie); i.IsOk() && !found.IsOk();
                 i = tree->GetNextChild(parent, cookie)) {
                const std::string label = S(tree->GetItemText(i));
                if (label.size() >= end.size() && label.compare(label.size() - end.size(), end.size(), end) == 0)
                    found = i;
                else
                    walk(i);
            }
        };
        walk(tree->GetRootItem());
        EXPECT_TRUE(found.IsOk()) << end;
        return found;
    }
    void Select(const std::string& end) { tree->SelectItem(Find(end)); }
    std::string StoredName(uint32_t key)
    {
        uint32_t vehicle = 0;
        uint64_t time = 0, size = 0;
        PString name, comment;
        // Any status other than success counts as gone, so this name also appears for a database
        // that cannot answer.
        if (db().GetLogFileInfo(key, vehicle, name, time, comment, size) != FLEETDB_OK)
            return "<gone>";
        return Utf8(name);
    }

    LogFileManagerDialog* dialog = nullptr;
    wxTreeCtrl* tree = nullptr;
};

TEST(LogFileManagerDialog, LabelShowsSizeInMegabytesTimeAndName)
{
    setenv("TZ", "UTC", 1);
    tzset();
    // A megabyte is 1048576 bytes, rounded to three places. 1572864 bytes give exactly 1.500.
    // 1048575 bytes are 0.999999 and round up to 1.000. 524 bytes are 0.0004997, just below the
    // half, and give 0.000. A time of 0 reads "Never", and an empty name leaves the gap after the
    // bracket.
    const struct {
        const char* name;
        uint64_t time;
        uint64_t size;
        const char* label;
    } cases[] = {
        {"Big drive", 1700000000000ull, 1572864, "[1.500 MB - Nov 14 2023 10:13 PM]    Big drive"},
        {"", 0, 0, "[0.000 MB - Never]    "},
        {"Morning", 1600000000000ull, 1048575, "[1.000 MB - Sep 13 2020 12:26 PM]    Morning"},
        {"Tiny", 1600000000000ull, 524, "[0.000 MB - Sep 13 2020 12:26 PM]    Tiny"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(LogFileManagerDialog::MakeLogFileLabel(wxString::FromUTF8(c.name), c.time, c.size)), c.label);
}

TEST_F(LogFileManagerDialogTest, TreeShowsEveryLogTwiceAndButtonsFollowTheSelection)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    const uint32_t volvo = AddVehicle("2011", "Volvo", "V70", "Estate");
    const uint32_t mini = AddVehicle("2008", "Mini", "Cooper", "S");
    AddVehicle("2015", "Kia", "Rio", "LX");  // no logs
    std::string big = Recording(4);
    // Filled up with zeros to 1.5 x 1048576 bytes for a size that shows in the label. Nothing
    // loads this log, so the padding does no harm.
    big.resize(1572864, '\0');
    StoreLog(volvo, "Big drive", big);
    StoreLog(mini, "Commute", Recording(2), 1600000000000ull);
    StoreLog(volvo, "Track day", Recording(3), 0);
    Open();
    EXPECT_STREQ(dialog->GetClassInfo()->GetClassName(), L"LogFileManagerDialog");
    EXPECT_TRUE(dialog->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_EQ(tree->GetId(), 10026);
    EXPECT_TRUE(tree->HasFlag(wxTR_HIDE_ROOT));
    EXPECT_EQ(tree->GetFont().GetPointSize(), 16);
    EXPECT_EQ(S(tree->GetItemText(tree->GetRootItem())), "Vehicle Log Files");
    // Whatever the opener asked, the dialog covers the screen less 50 pixels.
    const int sw = wxSystemSettings::GetMetric(wxSYS_SCREEN_X), sh = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
    EXPECT_EQ(dialog->GetSize(), wxSize(sw - 50, sh - 50));

    const std::string big1 = "[1.500 MB - Nov 14 2023 10:13 PM]    Big drive";
    const std::string commute = "[0.000 MB - Sep 13 2020 12:26 PM]    Commute";
    const std::string track = "[0.000 MB - Never]    Track day";
    // Vehicles are not in the order they were added: Volvo came first and stands after Mini. A
    // vehicle without logs keeps its node, and each log appears once under "All Vehicles" and once
    // under its own vehicle.
    EXPECT_EQ(Tree(), (std::vector<std::string>{"All Vehicles", "  " + big1, "  " + commute, "  " + track,
                                                "2008 Mini Cooper S", "  " + commute, "2011 Volvo V70 Estate",
                                                "  " + big1, "  " + track, "2015 Kia Rio LX"}));
    EXPECT_FALSE(tree->IsExpanded(Find("All Vehicles")));

    // The flag marks the buttons that act on a stored log. Load File and Cancel must stay enabled
    // whatever is selected.
    const struct {
        int id;
        const char* label;
        bool needsLog;
    } buttons[] = {{wxID_OK, "&Load", true},     {10040, "Load &File", false}, {10001, "&Export", true},
                   {10039, "&Rename", true},     {10000, "&Delete", true},     {wxID_CANCEL, "&Cancel", false}};
    for (const auto& b : buttons) {
        wxButton* button = dynamic_cast<wxButton*>(dialog->FindWindow(b.id));
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_EQ(S(button->GetLabel()), b.label);
        EXPECT_EQ(button->GetFont().GetPointSize(), 14);
    }
    const struct {
        const char* item;  // "" nothing selected
        uint32_t key;
    } selections[] = {{"", kNone}, {"All Vehicles", kNone}, {"Kia Rio LX", kNone},
                      {"Commute", 2}, {"Volvo V70 Estate", kNone}, {"Track day", 3}};
    for (const auto& s : selections) {
        if (*s.item)
            Select(s.item);
        else
            tree->UnselectAll();
        // What counts is whether a log is selected at all. The keys 2 and 3 in the table are not
        // compared, so another numbering by the database would not matter here.
        const bool log = s.key != kNone;
        EXPECT_EQ(dialog->GetSelectedLogFileKey() != kNone, log) << s.item;
        for (const auto& b : buttons)
            EXPECT_EQ(Enabled(dialog, b.id), b.needsLog ? log : true) << s.item << " " << b.label;
    }
    tree->ExpandAll();
    Select("Commute");
    GuiPump(100);
    EXPECT_FALSE(GuiSaveScreenshot(dialog, "LogFileManagerDialog", "log_tree").empty());
}

TEST_F(LogFileManagerDialogTest, ClosedDatabaseGivesAnEmptyListAndTree)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    const uint32_t volvo = AddVehicle("2011", "Volvo", "V70", "Estate");
    StoreLog(volvo, "Commute", Recording(2));
    VehicleManagerPanel* panel = frame->GetVehicleManagerPanel();
    app->GetController().SetView(APP_VIEW_VEHICLE_MANAGER);
    // The list must hold the vehicle first; otherwise finding it empty after the refresh would
    // prove nothing.
    EXPECT_EQ(panel->GetListCtrl()->GetItemCount(), 1);

    ASSERT_EQ(db().Close(), FLEETDB_OK);
    panel->RefreshList();
    EXPECT_EQ(panel->GetListCtrl()->GetItemCount(), 0);
    Open();
    // The "All Vehicles" node does not come from the database, so it remains.
    EXPECT_EQ(Tree(), std::vector<std::string>{"All Vehicles"});
    tree->SelectItem(Find("All Vehicles"));
    EXPECT_FALSE(Enabled(dialog, wxID_OK));
    EXPECT_TRUE(Enabled(dialog, 10040));
}

// A vehicle database that cannot be opened does not stop the program: the
// start-up alert explains it, and the views that need the database show
// that explanation in place of their lists.
TEST_F(LogFileManagerDialogTest, AnUnopenableDatabaseIsExplainedWhereItIsNeeded)
{
    if (!GuiRunInOwnProcess())
        return;
    const std::string path = home.GetPath() + "/damaged.vdb";
    // The same disordered bytes on each run, so the file can be compared with them at the end.
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the program starts.
        std::ofstream(path, std::ios::binary) << noise;
    }
    // Answers any dialog with OK, so that none holds up the start, and keeps the messages of the
    // alerts alone. It is registered before Start() because the alert may come while that call is
    // running.
    struct AlertSeen : wxModalDialogHook {
        AlertSeen() { Register(); }
        int Enter(wxDialog* dialog) override
        {
            if (UserAlertDialog* alert = dynamic_cast<UserAlertDialog*>(dialog))
                messages.push_back(S(alert->GetMessage()));
            return wxID_OK;
        }
        void Exit(wxDialog*) override {}
        std::vector<std::string> messages;
    } alerts;
    if (!Start({}, [&](AppSettings& s) { s.SetDatabasePath(P(path)); }))
        GTEST_SKIP() << "no display";
    EXPECT_TRUE(initialised);
    frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    // The alert may also come after Start() has returned, so the test waits for it. The count that
    // follows makes sure it is given once and not repeated.
    ASSERT_TRUE(GuiWaitFor([&] { return !alerts.messages.empty(); }, 5000));
    ASSERT_EQ(alerts.messages.size(), 1u);
    const std::string& message = alerts.messages[0];
    EXPECT_NE(message.find("File: " + path), std::string::npos) << message;
    EXPECT_NE(message.find("The file is damaged or is not a vehicle database."), std::string::npos) << message;

    frame->SetClientSize(wxSize(800, 480));
    VehicleManagerPanel* panel = frame->GetVehicleManagerPanel();
    app->GetController().SetView(APP_VIEW_VEHICLE_MANAGER);
    GuiPump(100);
    EXPECT_TRUE(panel->GetDatabaseNote()->IsShown());
    EXPECT_FALSE(panel->GetListCtrl()->IsShown());
    // View and alert must show the same text, so the explanation stays readable after the alert is
    // closed.
    EXPECT_EQ(S(panel->GetDatabaseNote()->GetValue()), message);
    EXPECT_FALSE(Enabled(panel, 10009));  // no new vehicle without a database
    EXPECT_FALSE(GuiSaveScreenshot(frame, "VehicleManagerPanel", "database_not_open").empty());

    Open();
    EXPECT_TRUE(dialog->GetDatabaseNote()->IsShown());
    EXPECT_FALSE(tree->IsShown());
    EXPECT_TRUE(Enabled(dialog, 10040));  // a log file on disk still loads
    EXPECT_FALSE(GuiSaveScreenshot(dialog, "LogFileManagerDialog", "database_not_open").empty());

    // The damaged file must be left exactly as it was, neither repaired nor replaced by an empty
    // database.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), noise);
}

TEST_F(LogFileManagerDialogTest, RenameAndDeleteTouchBothItemsOfTheLogOnly)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    const uint32_t volvo = AddVehicle("2011", "Volvo", "V70", "Estate");
    const uint32_t first = StoreLog(volvo, "Commute", Recording(2), 1600000000000ull);
    const uint32_t second = StoreLog(volvo, "Track day", Recording(2), 0);
    Open();
    const std::vector<std::string> before = Tree();

    // Cancelled or emptied: nothing changes.
    for (int i = 0; i < 2; ++i) {
        Select("Commute");
        ModalScript script;
        if (i == 0)
            script.Press(wxID_CANCEL);
        else
            script.Type("");
        ASSERT_NO_FATAL_FAILURE(Click(dialog, 10039));
        EXPECT_TRUE(script.Done());
        // The entry opens with the current name in it, without the size and time that the label
        // puts in front.
        EXPECT_EQ(script.Seen()[0], "Rename Log File: Commute");
        EXPECT_EQ(Tree(), before);
        EXPECT_EQ(StoredName(first), "Commute");
    }

    Select("Commute");
    {
        ModalScript script;
        script.Type("Home / work");
        ASSERT_NO_FATAL_FAILURE(Click(dialog, 10039));
        EXPECT_TRUE(script.Done());
    }
    // Renaming changes the name part alone; size and time stay, and both copies in the tree change
    // together.
    const std::string renamed = "[0.000 MB - Sep 13 2020 12:26 PM]    Home / work";
    const std::string track = "[0.000 MB - Never]    Track day";
    EXPECT_EQ(Tree(), (std::vector<std::string>{"All Vehicles", "  " + renamed, "  " + track,
                                                "2011 Volvo V70 Estate", "  " + renamed, "  " + track}));
    EXPECT_EQ(StoredName(first), "Home / work");

    // No keeps it; Yes removes both items and the stored log. The log
    // chosen has a sibling after it under both nodes, which stays.
    Select("Home / work");
    // The log is selected once, before the loop: after No its item is still there and selected, so
    // the second pass can delete it.
    for (int answer : {wxID_NO, wxID_YES}) {
        ModalScript script;
        script.Press(answer);
        ASSERT_NO_FATAL_FAILURE(Click(dialog, 10000));
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Seen()[0], "Confirm: Are you sure you want to delete this log file?");
    }
    EXPECT_EQ(Tree(), (std::vector<std::string>{"All Vehicles", "  " + track, "2011 Volvo V70 Estate",
                                                "  " + track}));
    EXPECT_EQ(StoredName(first), "<gone>");
    EXPECT_EQ(StoredName(second), "Track day");
    EXPECT_TRUE(Logged("Log file deleted."));
}

TEST_F(LogFileManagerDialogTest, ExportWritesTheStoredBytesUnderTheChosenName)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    const uint32_t volvo = AddVehicle("2011", "Volvo", "V70", "Estate");
    const std::string bytes = Recording(6);
    // The name holds a backslash, a slash and colons. They are dropped from the suggested file
    // name, which turns "C:\logs/run:1" into "Clogsrun1".
    StoreLog(volvo, "C:\\logs/run:1", bytes);
    Open();
    const std::string folder = home.GetPath() + "/exports";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);

    // The extension is added unless the chosen name already ends in it, in whatever case:
    // "upper.LGF" stays as it is. Another extension is kept as part of the name, so "other.txt"
    // becomes "other.txt.lgf".
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"plain", "plain.lgf"},
        {"upper.LGF", "upper.LGF"},
        {"other.txt", "other.txt.lgf"},
    };
    for (const auto& c : cases) {
        Select("run:1");
        std::string suggested;
        ModalScript script;
        script.ChoosePath(folder + "/" + c.chosen, &suggested);
        ASSERT_NO_FATAL_FAILURE(Click(dialog, 10001));
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(suggested, "Clogsrun1");
        const std::string path = folder + "/" + c.written;
        EXPECT_EQ(ReadFile(path), bytes) << c.written;
        // The log names the path really written, with the added extension, not the one picked in
        // the chooser.
        EXPECT_TRUE(Logged("Exporting log file: " + path));
    }
    EXPECT_FALSE(FileExists(folder + "/upper.LGF.lgf"));
    EXPECT_TRUE(Logged("Log file export completed."));

    // The exported file is a data log the data log reads back.
    LogFileVersion4 log;
    // A return value of 0 means that the log was loaded.
    ASSERT_EQ(log.LoadFromPath(P(folder + "/plain.lgf"), nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(log.GetFrameCount(), 6u);

    // Cancelled: nothing written, nothing logged.
    lines.clear();
    Select("run:1");
    {
        ModalScript script;
        script.Press(wxID_CANCEL);
        ASSERT_NO_FATAL_FAILURE(Click(dialog, 10001));
        EXPECT_TRUE(script.Done());
    }
    EXPECT_FALSE(Logged("Exporting"));

    // A folder nobody may create files in: reported in the log only.
    lines.clear();
    Select("run:1");
    {
        ModalScript script;
        script.ChoosePath("/proc/new.lgf");
        ASSERT_NO_FATAL_FAILURE(Click(dialog, 10001));
        EXPECT_TRUE(script.Done());
    }
    EXPECT_TRUE(Logged("Log file export failed!"));
    EXPECT_FALSE(Logged("Log file export completed."));
    EXPECT_FALSE(FileExists("/proc/new.lgf"));

    // A folder that cannot be written: the file that was there stays as it
    // was and nothing new appears. Folder permissions bind only users
    // without the right to override them.
    const std::string locked = home.GetPath() + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    {
        // The block closes the stream, so the old content is on disk before the folder is locked.
        std::ofstream old(locked + "/old.lgf", std::ios::binary);
        old << "previous export";
    }
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    // The superuser passes this check in spite of the mode, and the export would succeed; the case
    // is then left out.
    if (access(locked.c_str(), W_OK) != 0) {
        lines.clear();
        // One name exists and the other does not, which covers both overwriting and creating.
        for (const char* name : {"old.lgf", "new.lgf"}) {
            Select("run:1");
            ModalScript script;
            script.ChoosePath(locked + "/" + name);
            ASSERT_NO_FATAL_FAILURE(Click(dialog, 10001));
            EXPECT_TRUE(script.Done());
        }
        EXPECT_TRUE(Logged("Log file export failed!"));
        EXPECT_EQ(ReadFile(locked + "/old.lgf"), "previous export");
        EXPECT_FALSE(FileExists(locked + "/new.lgf"));
    }
    // Write permission is given back, since the file inside cannot be removed without it.
    chmod(locked.c_str(), 0755);
}

TEST_F(LogFileManagerDialogTest, LoadAndLoadFileEndTheDialogAfterLoading)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    const uint32_t volvo = AddVehicle("2011", "Volvo", "V70", "Estate");
    StoreLog(volvo, "Seven frames", Recording(7));
    // Stored without complaint, as the database does not look at the bytes; the fault shows only
    // on loading.
    StoreLog(volvo, "Damaged", "not a data log at all");
    const std::string path = home.GetPath() + "/five.lgf";
    {
        std::ofstream out(path, std::ios::binary);
        out << Recording(5);
    }
    AppWindowHooks& hooks = app->GetController().GetWindowHooks();

    // The menu's hook opens the dialog modally; Load loads and ends it.
    {
        ModalScript script;
        // This step belongs to the manager dialog itself, which is let through to run modally. The
        // references it captures stay valid because ShowLogFileManager() returns only after the
        // dialog has ended.
        script.Then([&](wxDialog* shown) {
            EXPECT_EQ(shown->GetId(), 10024);
            EXPECT_EQ(S(shown->GetTitle()), "Log File Manager");
            EXPECT_EQ(shown->GetParent(), frame);
            dialog = dynamic_cast<LogFileManagerDialog*>(shown);
            EXPECT_NE(dialog, nullptr);
            // Queued until the dialog's modal loop runs: Load has to end a dialog that is really
            // open, and the hook is called before that.
            shown->CallAfter([&] {
                tree = dialog->GetTreeCtrl();
                Select("Seven frames");
                Click(dialog, wxID_OK);
            });
            return int(wxID_NONE);
        });
        hooks.ShowLogFileManager();
        // The program opened this dialog, so the pointer is cleared to keep TearDown() from
        // destroying it.
        dialog = nullptr;
        EXPECT_TRUE(script.Done());
    }
    // Each log has its own number of frames, 7 here and 5 further down, so the count tells which
    // one was loaded. Loading may finish after the dialog has closed, hence the wait.
    EXPECT_TRUE(GuiWaitFor([&] { return core().GetDataLog().GetFrameCount() == 7u; }, 5000));
    EXPECT_TRUE(Logged("Log file loaded."));

    // Load File cancelled keeps the dialog; chosen, it loads and ends it.
    {
        bool stillOpen = false;
        ModalScript script;
        script.Then([&](wxDialog* shown) {
            dialog = dynamic_cast<LogFileManagerDialog*>(shown);
            shown->CallAfter([&] {
                Click(dialog, 10040);  // cancelled below
                // Asked between the two clicks: the first chooser was cancelled and must have left
                // the manager running, or the second click would have no dialog to end.
                stillOpen = dialog->IsModal();
                Click(dialog, 10040);
            });
            return int(wxID_NONE);
        });
        // The manager takes the step above; the first click on Load File then takes the Cancel and
        // the second one the path.
        script.Press(wxID_CANCEL).ChoosePath(path);
        hooks.ShowLogFileManager();
        dialog = nullptr;
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(stillOpen);
        // Entry 0 is the manager, so entry 1 is the first chooser.
        EXPECT_EQ(script.Seen()[1], "Open Log File");
    }
    EXPECT_TRUE(GuiWaitFor([&] { return core().GetDataLog().GetFrameCount() == 5u; }, 5000));

    // A damaged stored log: the core's alert, and the dialog ends all the
    // same.
    {
        ModalScript script;
        script.Then([&](wxDialog* shown) {
            dialog = dynamic_cast<LogFileManagerDialog*>(shown);
            shown->CallAfter([&] {
                tree = dialog->GetTreeCtrl();
                Select("Damaged");
                Click(dialog, wxID_OK);
            });
            return int(wxID_NONE);
        });
        script.Press(wxID_OK);  // the alert
        hooks.ShowLogFileManager();
        dialog = nullptr;
        // The alert may open after the manager has closed and the hook has returned, so the test
        // waits until its step has been used.
        EXPECT_TRUE(GuiWaitFor([&] { return script.Done(); }, 5000));
        ASSERT_GE(script.Seen().size(), 2u);
        EXPECT_EQ(script.Seen()[1], "Failed to open log file");
    }
}

}  // namespace

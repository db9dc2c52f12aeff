/*
 * Drives the script list of the settings panel: importing PID scripts from single XML files and
 * from zip archives, refusing bad input, and deleting selected rows. The tests write their input
 * below the test's home folder, seed the settings with known ids, and click the panel's buttons
 * while the file dialog and message boxes are answered in code. Outcomes are read from the
 * recorded messages, the stored settings and the list box. Up has to succeed before Seed, Import
 * or Rows is called, because these work on the running application's panel and settings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/treebook.h>

#include "foundation/wx/pstringwx.h"
#include "obdii/obdiipidscript.h"
#include "settingsviewtesthelpers.h"

namespace {

std::string U8(const PString& text)
{
    return S(PStringToWx(text));
}

// A PID script file: the root element holds one "pid_script_file" with the
// given children (name and text), in order.
std::string Psf(const std::vector<std::pair<std::string, std::string>>& children)
{
    // Texts go in without XML escaping, so callers must pass none that contain "<" or "&". The
    // pair {"name", "Sparse"} becomes <name>Sparse</name>.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pid_script_files>\n <pid_script_file>\n";
    for (const auto& child : children)
        xml += "  <" + child.first + ">" + child.second + "</" + child.first + ">\n";
    return xml + " </pid_script_file>\n</pid_script_files>\n";
}

// The numeric fields get different values (3, 1, 2 and 40), so an importer that mixed two of them
// up would be noticed.
std::string FullPsf(const std::string& id, const std::string& name, const std::string& script)
{
    return Psf({{"unique_id", id},
                {"name", name},
                {"category", "Engine"},
                {"manufacturer", "Generic"},
                {"english_units", "psi"},
                {"metric_units", "kPa"},
                {"priority", "3"},
                {"english_precision", "1"},
                {"metric_precision", "2"},
                {"execution_order", "40"},
                {"pid_script", script}});
}

class PidScriptImport : public SettingsViewTest {
protected:
    void Write(const std::string& relative, const std::string& bytes)
    {
        // Parent folders are created first so that names such as "pack/engine/afr.psf" work. The
        // stream is a temporary, closed at the end of its statement, so the bytes are in the file
        // before an import reads it.
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Path(const std::string& relative) { return home.GetPath() + "/fixtures/" + relative; }
    // An archive made by the stock zip program from files under the
    // fixtures folder, folders kept.
    std::string Zip(const std::string& archive, const std::vector<std::string>& files)
    {
        // Changing to the fixtures folder first makes the entry names relative, such as
        // "bad/one.psf". The zip program adds to an archive that already exists, so a new test
        // needs an archive name of its own.
        std::string command = "cd '" + home.GetPath() + "/fixtures' && zip -q '" + archive + "'";
        for (const std::string& file : files)
            command += " '" + file + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Path(archive);
    }
    // Seeds the settings' list with scripts of these ids.
    void Seed(const std::vector<const char16_t*>& ids)
    {
        settings().ClearPidScripts();
        for (const char16_t* id : ids) {
            PidScriptListItem item;
            item.UniqueId = id;
            item.Name = u"seeded";
            item.Script = u"return 0;";
            // A fatal failure leaves only this helper, which is why callers wrap Seed in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(settings().AddPidScript(item));
        }
        // The panel keeps its own copy of the scripts, so it has to reload after the settings were
        // changed behind it.
        panel->Reload();
    }
    // Add Scripts with the path chosen in the file dialog; the message
    // boxes seen, as "caption: message".
    std::vector<std::string> Import(const std::string& path, int replaceAnswer = wxID_YES)
    {
        // The runner stands in for the user at the file dialog: it checks how the dialog was set
        // up, then hands back the path. It holds the path by reference, so it is meant for the
        // click made in this call; a later click needs a new runner, as the cancel check installs.
        SettingsPanel::SetFileDialogRunner([&](wxFileDialog& dialog, wxString& chosen) {
            EXPECT_EQ(S(dialog.GetMessage()), "Open PID Script File");
            EXPECT_EQ(S(dialog.GetWildcard()), "PID Script Files (*.psf;*.zip)|*.psf;*.zip|All Files (*.*)|*.*||");
            EXPECT_EQ(dialog.GetWindowStyleFlag() & wxFD_OPEN, wxFD_OPEN);
            chosen = wxString::FromUTF8(path);
            return wxID_OK;
        });
        MessageRecorder answers;
        // Answers are chosen by caption, so replaceAnswer applies to whichever "Confirm" boxes an
        // import opens.
        answers.Answer("Confirm", replaceAnswer);
        answers.Answer("Error", wxID_OK);
        answers.Answer("Success", wxID_OK);
        Click(SettingsPanel::ID_ADD_SCRIPTS);
        return answers.messages;
    }
    std::vector<std::string> StoredIds()
    {
        // Read from the settings instead of the panel, so the ids are those actually stored.
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < settings().GetPidScriptCount(); ++i) {
            PidScriptListItem item;
            settings().GetPidScript(i, item);
            ids.push_back(U8(item.UniqueId));
        }
        return ids;
    }
    PidScriptListItem Stored(uint32_t index)
    {
        PidScriptListItem item;
        EXPECT_TRUE(settings().GetPidScript(index, item));
        return item;
    }
    std::vector<std::string> Rows() { return Items(Find<wxListBox>(SettingsPanel::ID_SCRIPT_LIST)); }
};

// The imports below end with one of these two messages, after any questions or errors about single
// scripts.
const std::string kSuccess = "Success: Successfully imported PID scripts!";
const std::string kFailed = "Error: Failed to import PID scripts!";

TEST_F(PidScriptImport, OneFileAddsOrReplacesAScript)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    ASSERT_NO_FATAL_FAILURE(Seed({u"USER.OIL"}));
    Write("boost.psf", FullPsf("USER.BOOST", "Boost", "return 14.7 * 2;"));
    EXPECT_EQ(Import(Path("boost.psf")), (std::vector<std::string>{kSuccess}));
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"USER.OIL", "USER.BOOST"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"USER.OIL", "USER.BOOST"}));
    const PidScriptListItem boost = Stored(1);
    EXPECT_EQ(U8(boost.Name), "Boost");
    EXPECT_EQ(U8(boost.Category), "Engine");
    EXPECT_EQ(U8(boost.Manufacturer), "Generic");
    EXPECT_EQ(U8(boost.EnglishUnits), "psi");
    EXPECT_EQ(U8(boost.MetricUnits), "kPa");
    EXPECT_EQ(boost.Priority, 3);
    EXPECT_EQ(boost.EnglishPrecision, 1);
    EXPECT_EQ(boost.MetricPrecision, 2);
    EXPECT_EQ(boost.ExecutionOrder, 40);
    EXPECT_EQ(U8(boost.Script), "return 14.7 * 2;");

    // The same id in other letters asks first; No keeps the list and fails.
    Write("again.psf", FullPsf("user.boost", "Boost 2", "return 1;"));
    // The question quotes the id as the file spells it, not as the list does: "user.boost",
    // although "USER.BOOST" is stored.
    const std::string ask = "Confirm: The PID script \"user.boost\" already exists!\n\nDo you want to replace it?";
    EXPECT_EQ(Import(Path("again.psf"), wxID_NO), (std::vector<std::string>{ask, kFailed}));
    EXPECT_EQ(U8(Stored(1).Name), "Boost");
    // Yes replaces it in its place.
    EXPECT_EQ(Import(Path("again.psf"), wxID_YES), (std::vector<std::string>{ask, kSuccess}));
    // Replacing keeps index 1 but takes over the whole new script, including the spelling of its
    // id.
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"USER.OIL", "user.boost"}));
    EXPECT_EQ(U8(Stored(1).Name), "Boost 2");

    // Missing elements: priority 0, an empty script.
    Write("sparse.psf", Psf({{"unique_id", "USER.SPARSE"}, {"name", "Sparse"}}));
    EXPECT_EQ(Import(Path("sparse.psf")), (std::vector<std::string>{kSuccess}));
    const PidScriptListItem sparse = Stored(2);
    EXPECT_EQ(sparse.Priority, 0);
    EXPECT_EQ(sparse.ExecutionOrder, 0);
    EXPECT_EQ(U8(sparse.Script), "");
    EXPECT_EQ(U8(sparse.Category), "");
}

TEST_F(PidScriptImport, BadFilesAreRefusedWithTheirMessage)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    ASSERT_NO_FATAL_FAILURE(Seed({u"USER.OIL"}));
    Write("text.psf", "this is not XML <");
    Write("empty.psf", "");
    Write("other.psf", "<?xml version=\"1.0\"?>\n<scripts><script>x</script></scripts>\n");
    Write("bare.psf", "<?xml version=\"1.0\"?>\n");
    Write("good.psf", FullPsf("USER.CAPS", "Caps", "return 2;"));
    Zip("CAPS.ZIP", {"good.psf"});  // read as one file: the capital ".ZIP" is not an archive's name
    // The bytes begin with a zip signature but no readable archive follows. The failure therefore
    // comes at opening, not at loading the XML.
    Write("damaged.zip", "PK\x03\x04 not really an archive");
    Write("noscripts/readme.txt", "nothing here");
    // This archive opens correctly but has no script entry, so there is no message about an entry,
    // just the final failure.
    Zip("noscripts.zip", {"noscripts/readme.txt"});

    // The three errors belong to successive stages: the file cannot be opened, its content cannot
    // be parsed as XML, or the XML lacks the expected elements. "text.psf" stops at the second
    // stage and "other.psf" at the third.
    const std::string open = "Error: Failed to open PID script file!";
    const std::string load = "Error: Failed to load PID script file!";
    const std::string invalid = "Error: Invalid PID script file!";
    struct Case {
        std::string file;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"missing.psf", {open, kFailed}},
        {"text.psf", {load, kFailed}},
        {"empty.psf", {load, kFailed}},
        {"other.psf", {invalid, kFailed}},
        {"bare.psf", {invalid, kFailed}},  // no root element
        {"CAPS.ZIP", {load, kFailed}},
        {"damaged.zip", {open, kFailed}},
        {"missing.zip", {open, kFailed}},
        {"noscripts.zip", {kFailed}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Import(Path(c.file)), c.messages) << c.file;
        // The list is saved unchanged.
        EXPECT_EQ(StoredIds(), (std::vector<std::string>{"USER.OIL"})) << c.file;
    }

    // Cancelling the file dialog does nothing at all.
    SettingsPanel::SetFileDialogRunner([](wxFileDialog&, wxString&) { return wxID_CANCEL; });
    MessageRecorder none;
    ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_ADD_SCRIPTS));
    EXPECT_TRUE(none.messages.empty());
}

TEST_F(PidScriptImport, ArchivesImportEveryScriptEntry)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    // The script to be replaced is not in first place, so its index must survive the import while
    // the new script goes to the end.
    ASSERT_NO_FATAL_FAILURE(Seed({u"USER.OIL", u"USER.AFR"}));
    // One replaces a listed script, one is new; the entries sit in folders
    // and one name is in capitals.
    Write("pack/engine/afr.psf", FullPsf("user.afr", "AFR new", "return 14.7;"));
    // Inside an archive the extension is matched without regard to case, unlike the ".zip" of the
    // archive itself.
    Write("pack/EXTRA/LAMBDA.PSF", FullPsf("USER.LAMBDA", "Lambda", "return 1.0;"));
    Write("pack/notes.txt", "not a script");
    const std::string pack = Zip("pack.zip", {"pack/engine/afr.psf", "pack/EXTRA/LAMBDA.PSF", "pack/notes.txt"});
    const std::string ask = "Confirm: The PID script \"user.afr\" already exists!\n\nDo you want to replace it?";
    // The archive as a whole gets one success message, however many entries were imported, and the
    // text file is passed over silently.
    EXPECT_EQ(Import(pack), (std::vector<std::string>{ask, kSuccess}));
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"USER.OIL", "user.afr", "USER.LAMBDA"}));
    EXPECT_EQ(U8(Stored(1).Name), "AFR new");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"USER.OIL", "user.afr", "USER.LAMBDA"}));

    // Every entry failing: each entry's own message, then the failure.
    Write("bad/one.psf", "not XML");
    Write("bad/two.psf", "<?xml version=\"1.0\"?>\n<root><other/></root>\n");
    const std::string bad = Zip("bad.zip", {"bad/one.psf", "bad/two.psf"});
    EXPECT_EQ(Import(bad), (std::vector<std::string>{"Error: Failed to load PID script file!",
                                                     "Error: Invalid PID script file!", kFailed}));
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"USER.OIL", "user.afr", "USER.LAMBDA"}));

    // A good entry after a bad one still counts, and stays.
    Write("mixed/a.psf", "not XML");
    Write("mixed/b.psf", FullPsf("USER.EGT", "EGT", "return 600;"));
    const std::string mixed = Zip("mixed.zip", {"mixed/a.psf", "mixed/b.psf"});
    // One imported entry is enough for success: here the first fails with its own error, the
    // second is stored, and the import still ends with the success message.
    EXPECT_EQ(Import(mixed), (std::vector<std::string>{"Error: Failed to load PID script file!", kSuccess}));
    EXPECT_EQ(StoredIds().back(), "USER.EGT");

    app->GetController().SetView(APP_VIEW_SETTINGS);
    // Pages count from 0, so 5 is the Scripts page.
    panel->GetTreebook()->SetSelection(5);
    Find<wxListBox>(SettingsPanel::ID_SCRIPT_LIST)->SetSelection(1);
    GuiPump(300);
    EXPECT_FALSE(GuiSaveScreenshot(frame, "PidScriptImport", "scripts_imported").empty());
}

TEST_F(PidScriptImport, DeletingSelectedRows)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    ASSERT_NO_FATAL_FAILURE(Seed({u"S.A", u"S.B", u"S.C", u"S.D", u"S.E"}));
    wxListBox* rows = Find<wxListBox>(SettingsPanel::ID_SCRIPT_LIST);
    EXPECT_FALSE(EnabledByUpdate(SettingsPanel::ID_DELETE_SCRIPTS));
    // The list allows several selected rows, so each call adds to the selection. The rows are not
    // adjacent because deleting shifts indices: once row 0 is gone, S.C moves from 2 to 1, and a
    // stale index 2 would delete S.D instead.
    for (int row : {4, 0, 2})
        rows->SetSelection(row);
    EXPECT_TRUE(EnabledByUpdate(SettingsPanel::ID_DELETE_SCRIPTS));

    const std::string ask = "Confirm: Are you sure you want to delete the selected script PIDs?";
    {
        // The block ends this recorder's life before the next one, with the opposite answer, is
        // created.
        MessageRecorder answers;
        answers.Answer("Confirm", wxID_NO);
        ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_DELETE_SCRIPTS));
        EXPECT_EQ(answers.messages, (std::vector<std::string>{ask}));
    }
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"S.A", "S.B", "S.C", "S.D", "S.E"}));
    {
        MessageRecorder answers;
        answers.Answer("Confirm", wxID_YES);
        ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_DELETE_SCRIPTS));
    }
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"S.B", "S.D"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"S.B", "S.D"}));
    // The rebuilt list has no selection, so the button is disabled again.
    EXPECT_FALSE(EnabledByUpdate(SettingsPanel::ID_DELETE_SCRIPTS));

    // Lookup is without case. A selected row with no script behind it is
    // skipped; the others are deleted.
    EXPECT_EQ(panel->FindScriptIndex(u"s.b"), 0);
    EXPECT_EQ(panel->FindScriptIndex(u"S.X"), -1);
    // The row is added to the list box alone, so its id has no stored script and its lookup gives
    // -1, as for "S.X" above.
    rows->Append("S.GONE");
    for (int row : {0, 1, 2})
        rows->SetSelection(row);
    {
        MessageRecorder answers;
        answers.Answer("Confirm", wxID_YES);
        ASSERT_NO_FATAL_FAILURE(Click(SettingsPanel::ID_DELETE_SCRIPTS));
    }
    EXPECT_TRUE(StoredIds().empty());
}

}  // namespace

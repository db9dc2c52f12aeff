// A session on the gauge dashboard of data/dashboards: tree commands, a row
// changed in the property window and handle drags, saved through Save As,
// read back by the dashboard reader and written again: the tree is the one
// the session made and the two files are byte for byte the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/propgrid/propgrid.h>

#include "editortest.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/zephxmlfile.h"

namespace {

using namespace zephtest;

// Type, id and description of every object, depth first.
std::vector<std::string> Signature(ZephObject* top)
{
    std::vector<std::string> rows;
    for (ZephObject* o = top; o != nullptr; o = ZephNextInPreOrder(o, top)) {
        int depth = 0;
        for (ZephObject* p = o->GetParent(); p != nullptr; p = p->GetParent())
            depth++;
        rows.push_back(std::string(depth, ' ') + std::to_string(o->GetTypeId()) + " [" +
                       Utf8(PStringToWx(o->GetId())) + "] (" + Utf8(PStringToWx(o->GetDescription())) + ")");
    }
    return rows;
}

class EditorRoundTrip : public EditorTest {};

TEST_F(EditorRoundTrip, SessionSavesReloadsAndSavesTheSameBytes)
{
    LoadGauge();
    Zephboard original;
    ASSERT_EQ(ZephXmlFile().LoadFromFile(PString(BuiltDashboard("gauge.zph")), &original, false, false), 0u);
    ZephObject* background = Board()->GetFirstChild();
    ZephObject* foreground = background->GetNext();
    ZephObject* needle = foreground->GetFirstChild();
    ASSERT_EQ(needle->GetTypeId(), ZEPH_TYPE_NEEDLE);
    const uint32_t foregroundCount = foreground->GetChildCount();

    // Copy the first needle, paste it after the last object, move it up.
    ASSERT_NO_FATAL_FAILURE(SelectObject(needle));
    TreeCommand(ZEPH_TREE_ID_COPY);
    ASSERT_NO_FATAL_FAILURE(SelectObject(foreground->GetLastChild()));
    TreeCommand(ZEPH_TREE_ID_PASTE_AFTER);
    ZephObject* copy = Frame()->GetObjectTree()->GetSelectedObject();
    TreeCommand(ZEPH_TREE_ID_MOVE_UP);
    ASSERT_EQ(copy->GetNext(), foreground->GetLastChild());
    // Give it a description through the property window, and move it.
    Frame()->GetPropertiesFrame()->GetPropertyGrid()->ChangePropertyValue(wxS("Object_Description"), wxS("spare"));
    ASSERT_NO_FATAL_FAILURE(DragHandle(ZEPH_HANDLE_MOVE, wxPoint(40, 25)));
    // A rectangle on the background, resized by its corner without the
    // live transform.
    ASSERT_NO_FATAL_FAILURE(SelectObject(background));
    TreeCommand(10455);
    ZephObject* rect = Frame()->GetObjectTree()->GetSelectedObject();
    SetOption(ZEPH_EDIT_ID_LIVE_TRANSFORM, false);
    ASSERT_NO_FATAL_FAILURE(DragHandle(ZEPH_HANDLE_BOTTOM_RIGHT, wxPoint(30, 15)));
    // A condition, then the "Message" text deleted.
    ASSERT_NO_FATAL_FAILURE(SelectObject(background));
    TreeCommand(10557);
    ZephObject* message = nullptr;
    for (ZephObject* o = Board(); o != nullptr && message == nullptr; o = ZephNextInPreOrder(o, Board())) {
        if (o->GetId().Compare(PString(u"Message")) == 0)
            message = o;
    }
    ASSERT_NE(message, nullptr);
    const size_t messageObjects = Signature(message).size();
    ASSERT_NO_FATAL_FAILURE(SelectObject(message));
    wxTEST_DIALOG(TreeCommand(ZEPH_TREE_ID_DELETE), GuiExpectMessage(wxYES));
    EXPECT_TRUE(Frame()->IsModified());

    // The tree the session made: the original with those changes.
    const std::vector<std::string> session = Signature(Board());
    EXPECT_EQ(foreground->GetChildCount(), foregroundCount);  // one copy in, one text out
    EXPECT_EQ(background->GetLastChild()->GetTypeId(), ZEPH_TYPE_CONDITION);
    EXPECT_EQ(background->GetLastChild()->GetPrevious(), rect);
    EXPECT_EQ(session.size(), Signature(&original).size() + Signature(needle).size() + 1 + 3 - messageObjects);

    const std::string saved = Temp("session.zph"), again = Temp("again.zph");
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_SAVE_AS), ExpectFile(wxString::FromUTF8(saved)));
    EXPECT_FALSE(Frame()->IsModified());
    Zephboard reread;
    ASSERT_EQ(ZephXmlFile().LoadFromFile(PString(wxString::FromUTF8(saved)), &reread, false, false), 0u);
    EXPECT_EQ(Signature(&reread), session);
    ASSERT_EQ(ZephXmlFile().SaveToFile(PString(wxString::FromUTF8(again)), &reread), 0u);
    const std::string first = ReadBytes(saved);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == ReadBytes(again));
    // And it differs from what was loaded.
    EXPECT_NE(Signature(&reread), Signature(&original));
}

}  // namespace

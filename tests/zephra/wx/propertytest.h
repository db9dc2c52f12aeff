#pragma once
// Helpers of the window tests of the editor's property rows and list
// dialogs: driving a dialog's controls as the user does (events by id, real
// clicks), modal dialogs answered by a function inside wxTEST_DIALOG, and
// picks of the open editor completed by a click in its view.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/propgrid/propgrid.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "editortest.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/floatingstatusframe.h"
#include "zephra/wxarraypgpoint.h"
#include "zephra/zephproperties/zephlistproperty.h"

namespace zephtest {

inline wxArrayPGPoint Points(std::initializer_list<PGPoint> points)
{
    wxArrayPGPoint list;
    for (const PGPoint& p : points)
        list.AppendCopy(p);
    return list;
}

// A button of the window pressed as its click does: the command event by
// id through the window's handlers.
inline void PressButton(wxWindow* window, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(window->FindWindow(id));
    window->GetEventHandler()->ProcessEvent(event);
}

inline wxTextCtrl* Field(wxWindow* window, int id)
{
    return dynamic_cast<wxTextCtrl*>(window->FindWindow(id));
}

inline std::string FieldText(wxWindow* window, int id)
{
    return Utf8(Field(window, id)->GetValue());
}

// The fields' texts, in the order of the ids.
inline std::vector<std::string> FieldTexts(wxWindow* window, std::initializer_list<int> ids)
{
    std::vector<std::string> texts;
    for (int id : ids)
        texts.push_back(FieldText(window, id));
    return texts;
}

inline void Type(wxWindow* window, int id, const char* text)
{
    Field(window, id)->ChangeValue(wxString::FromUTF8(text));
}

inline std::vector<std::string> Entries(const wxListBox* list)
{
    std::vector<std::string> entries;
    for (unsigned i = 0; i < list->GetCount(); i++)
        entries.push_back(Utf8(list->GetString(i)));
    return entries;
}

// Selects the entry as a click on it does (the list's selection event).
inline void SelectEntry(wxListBox* list, int index)
{
    list->SetSelection(index);
    wxCommandEvent event(wxEVT_LISTBOX, list->GetId());
    event.SetInt(index);
    event.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(event);
}

// Whether the control is enabled after the window's update-UI pass.
inline bool Enabled(wxWindow* window, int id)
{
    window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return window->FindWindow(id)->IsEnabled();
}

// A real click of the mouse on the control's centre.
inline void ClickOnScreen(wxWindow* control)
{
    wxUIActionSimulator mouse;
    mouse.MouseMove(control->GetScreenRect().GetPosition() + control->GetSize() / 2);
    Pump(30);
    mouse.MouseClick();
}

// The row's editor button pressed: the row is selected in its grid (which
// makes its editors) and the button's click reaches the grid.
inline void PressRowButton(wxPropertyGrid* grid, wxPGProperty* row)
{
    grid->SelectProperty(row, true);
    wxWindow* button = grid->GetEditorControlSecondary();
    ASSERT_NE(button, nullptr) << "the row has no button";
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// A modal dialog of type T answered by a function that may drive it and
// gives the id ShowModal returns.
template <class T>
class ExpectDialog : public wxExpectModalBase<T, ExpectDialog<T>> {
public:
    explicit ExpectDialog(std::function<int(T*)> answer) : m_Answer(std::move(answer)) {}

protected:
    int OnInvoked(T* dialog) const override { return m_Answer(dialog); }

private:
    std::function<int(T*)> m_Answer;
};

// A list dialog closed with OK as its button does (the dialog rebuilds its
// list from the entries), answering ShowModal with wxID_OK.
template <class T>
int PressOk(T* dialog)
{
    PressButton(dialog, wxID_OK);
    return wxID_OK;
}

// A grid of its own in a frame, for rows tried without the editor.
class RowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartToolkit()) << "the toolkit needs a display: run under xvfb-run";
        m_Frame = new wxFrame(nullptr, wxID_ANY, wxS("rows"), wxDefaultPosition, wxSize(400, 300));
        m_Grid = new wxPropertyGrid(m_Frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
        m_Frame->Show();
    }
    void TearDown() override { m_Frame->Destroy(); }
    wxFrame* m_Frame = nullptr;
    wxPropertyGrid* m_Grid = nullptr;
};

// The open editor, with picks of its floating status window completed by
// an action run once the pick holds the mouse.
class PickTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        m_Poll.reset(new wxTimer);
        m_Poll->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!Floating()->IsPicking() || !Floating()->HasCapture() || !m_Action)
                return;
            m_Poll->Stop();
            std::function<void()> action;
            action.swap(m_Action);
            action();
        });
    }
    void TearDown() override
    {
        m_Poll.reset();
        EditorTest::TearDown();
    }
    ::FloatingStatusFrame* Floating() { return Frame()->GetFloatingStatusFrame(); }
    wxPropertyGrid* Grid() { return Frame()->GetPropertiesFrame()->GetPropertyGrid(); }

    // Runs the action inside the next pick.
    void DuringPick(std::function<void()> action)
    {
        m_Action = std::move(action);
        m_Poll->Start(10);
    }
    // The next pick gets the release of a click at the view's pixel, as the
    // floating status window receives it while it holds the mouse.
    void PickAt(const wxPoint& pixel)
    {
        DuringPick([this, pixel] {
            wxMouseEvent up(wxEVT_LEFT_UP);
            up.SetPosition(Floating()->ScreenToClient(View()->ClientToScreen(pixel)));
            up.SetEventObject(Floating());
            Floating()->GetEventHandler()->ProcessEvent(up);
        });
    }
    // The next pick is abandoned with Escape.
    void AbandonPick()
    {
        DuringPick([this] {
            wxKeyEvent key(wxEVT_CHAR);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(Floating());
            Floating()->GetEventHandler()->ProcessEvent(key);
        });
    }
    // The design point a pick at the pixel gives: cut to three decimals.
    PGPoint PickedAt(const wxPoint& pixel)
    {
        const wxSize size = View()->GetClientSize();
        const PGPoint design = Board()->WindowToDesign(pixel.x, pixel.y, 0, 0, size.x, size.y);
        return PGPoint(std::trunc(design.x * 1000) * 0.001, std::trunc(design.y * 1000) * 0.001);
    }
    std::unique_ptr<wxTimer> m_Poll;
    std::function<void()> m_Action;
};

// One of the list dialogs opened under the editor as the list rows open it
// (without showing it), destroyed after the test.
template <class Dialog>
class ListDialogTest : public PickTest {
protected:
    template <class List>
    Dialog* OpenDialog(const List& list, const wxString& caption)
    {
        m_Dialog.reset(new Dialog(list, Frame(), ZEPH_LIST_EDITOR_DIALOG_ID, caption, wxDefaultPosition,
                                  wxSize(400, 300)));
        return m_Dialog.get();
    }
    void TearDown() override
    {
        if (m_Dialog)
            m_Dialog.release()->Destroy();
        PickTest::TearDown();
    }
    wxListBox* List() { return m_Dialog->GetListBox(); }

    std::unique_ptr<Dialog> m_Dialog;
};

}  // namespace zephtest

#pragma once
// The settings view inside the running application, for the tests of its
// pages and of what its controls do.

#include <functional>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/ctrlsub.h>
#include <wx/msgdlg.h>
#include <wx/propgrid/propgrid.h>

#include "apptesthelpers.h"
#include "core/appcontroller.h"
#include "core/appcore.h"
#include "wxwidgets/settingspanel/settingspanel.h"

// Answers dialogs as GuiDialogAnswerer does and keeps each message box's
// "caption: message".
class MessageRecorder : public GuiDialogAnswerer {
public:
    std::vector<std::string> messages;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            messages.push_back(std::string((box->GetTitle() + ": " + box->GetMessage()).utf8_str()));
        return GuiDialogAnswerer::Enter(dialog);
    }
};

inline std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

inline std::vector<std::string> Items(wxItemContainerImmutable* list)
{
    std::vector<std::string> items;
    for (unsigned i = 0; i < list->GetCount(); ++i)
        items.push_back(S(list->GetString(i)));
    return items;
}

class SettingsViewTest : public DrivaltoAppTest {
protected:
    bool Up(const std::vector<std::string>& args = {}, const std::function<void(AppSettings&)>& more = nullptr)
    {
        if (!Start(args, more))
            return false;
        EXPECT_TRUE(initialised);
        frame = app->GetMainFrame();
        panel = frame ? frame->GetSettingsPanel() : nullptr;
        return panel != nullptr;
    }
    void TearDown() override
    {
        SettingsPanel::SetFileDialogRunner(nullptr);
        SettingsPanel::SetSelectPidDialogRunner(nullptr);
        if (app)
            CloseAndExit(app);
    }
    // The control's event as the toolkit sends it when the user acts; it
    // reaches the panel's table by propagation, as a real one does.
    void Send(int id, wxEventType type, int value = 0)
    {
        wxWindow* window = panel->FindWindow(id);
        ASSERT_NE(window, nullptr) << id;
        wxCommandEvent event(type, id);
        event.SetEventObject(window);
        event.SetInt(value);
        window->GetEventHandler()->ProcessEvent(event);
    }
    void Click(int id) { ASSERT_NO_FATAL_FAILURE(Send(id, wxEVT_BUTTON)); }
    void Tick(int id, bool on)
    {
        Find<wxCheckBox>(id)->SetValue(on);
        ASSERT_NO_FATAL_FAILURE(Send(id, wxEVT_CHECKBOX, on ? 1 : 0));
    }
    void Pick(int id, int index)
    {
        Find<wxChoice>(id)->SetSelection(index);
        ASSERT_NO_FATAL_FAILURE(Send(id, wxEVT_CHOICE, index));
    }
    // What the panel's update handler makes of the control.
    bool EnabledByUpdate(int id)
    {
        wxWindow* window = panel->FindWindow(id);
        wxUpdateUIEvent event(id);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
        EXPECT_TRUE(event.GetSetEnabled()) << id;
        return event.GetEnabled();
    }
    AppSettings& settings() { return app->GetController().GetSettings(); }
    AppCore& core() { return app->GetController().GetCore(); }
    template <typename T>
    T* Find(int id)
    {
        T* window = dynamic_cast<T*>(panel->FindWindow(id));
        EXPECT_NE(window, nullptr) << id;
        return window;
    }
    wxPropertyGrid* ObdiiGrid() { return Find<wxPropertyGrid>(SettingsPanel::ID_OBDII_GRID); }

    DrivaltoFrame* frame = nullptr;
    SettingsPanel* panel = nullptr;
};

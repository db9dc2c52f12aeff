#pragma once
// Bringing the whole application up in the test process, as the program's
// start-up does, over a temporary home with settings written beforehand.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

#include "core/appidentity.h"
#include "core/appsettings.h"
#include "gui/guiharness.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"

inline std::string Utf8(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

// One frame of the panel drawn into a picture, as its paint handler draws
// it (other tests' windows cannot cover it).
inline wxImage PaintToImage(DashboardPanel* panel)
{
    wxSize size = panel->GetClientSize();
    wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
    {
        wxMemoryDC dc(bitmap);
        panel->Paint(dc);
    }
    return bitmap.ConvertToImage();
}

// The settings a returning user has: this build's agreement accepted and an
// interface chosen, so start-up asks nothing. The adapter port is a loopback
// port nobody listens on: the start-up connection fails at once instead of
// searching the machine's serial ports and Wi-Fi adapter addresses, which
// would hold every exit for seconds.
inline void SeedSettings(const std::function<void(AppSettings&)>& more = nullptr, bool returningUser = true)
{
    AppSettings settings;
    settings.Load();
    if (returningUser) {
        settings.SetLicenseAcceptedBuild(GetBuildNumber());
        settings.SetInterfaceType(u"ELM");
    }
    settings.SetString(u"OBDII", u"DataPort", u"tcp://127.0.0.1:9");
    if (more)
        more(settings);
    ASSERT_TRUE(settings.Save());
}

// The settings file as the program left it.
inline std::unique_ptr<AppSettings> ReadSettings()
{
    std::unique_ptr<AppSettings> settings(new AppSettings);
    settings->Load();
    return settings;
}

// The application object of this process; the toolkit owns it once started.
inline DrivaltoApp* StartApp(const std::vector<std::string>& args, bool* initialised)
{
    DrivaltoApp* app = new DrivaltoApp;
    *initialised = false;
    if (!GuiStartToolkit(app, args))
        return nullptr;
    *initialised = app->CallOnInit();
    return app;
}

// A test that brings the application up over a temporary home. Start
// seeds the settings (a returning user's unless told otherwise, then more)
// and starts with "-nolumivo", "-nosplash" and the arguments; false when
// there is no display. initialised is OnInit's answer.
class DrivaltoAppTest : public ::testing::Test {
protected:
    bool Start(const std::vector<std::string>& args = {}, const std::function<void(AppSettings&)>& more = nullptr,
               bool returningUser = true)
    {
        // A settings file that could not be written fails the case; no
        // application comes up over it.
        SeedSettings(more, returningUser);
        if (HasFatalFailure())
            return false;
        std::vector<std::string> all = {"-nolumivo", "-nosplash"};
        all.insert(all.end(), args.begin(), args.end());
        app = StartApp(all, &initialised);
        return app != nullptr;
    }

    GuiTempHome home;
    DrivaltoApp* app = nullptr;
    bool initialised = false;
};

// Closes the main frame as its close box does, lets the toolkit destroy it,
// then runs the exit; the toolkit ends with it.
inline int CloseAndExit(DrivaltoApp* app)
{
    if (DrivaltoFrame* frame = app->GetMainFrame()) {
        frame->Close(false);
        GuiWaitFor([app] { return app->GetMainFrame() == nullptr; }, 5000);
    }
    int rc = app->OnExit();
    GuiStopToolkit();
    return rc;
}

// Answers the next modal dialog once its loop runs, after an optional look
// at it: presses the button of the id, or the close box for wxID_CLOSE, or
// the Escape key for kPressEscape.
enum { kPressEscape = -2 };
class PressOnShow : public wxModalDialogHook {
public:
    PressOnShow(int id, std::function<void(wxDialog*)> look = nullptr) : m_Id(id), m_Look(std::move(look))
    {
        Register();
    }
    int Enter(wxDialog* dialog) override
    {
        m_Title = dialog->GetTitle();
        // 100 ms: drawn before the look.
        GuiAnswerWhenReady(dialog, 100, [this](wxDialog* shown) {
            if (m_Look)
                m_Look(shown);
            if (m_Id == wxID_CLOSE) {
                shown->Close();
                return;
            }
            if (m_Id == kPressEscape) {
                wxKeyEvent key(wxEVT_CHAR_HOOK);
                key.m_keyCode = WXK_ESCAPE;
                key.SetEventObject(shown);
                shown->GetEventHandler()->ProcessEvent(key);
                return;
            }
            wxWindow* button = shown->FindWindow(m_Id);
            if (!button) {
                ADD_FAILURE() << "no button " << m_Id;
                shown->EndModal(-100);
                return;
            }
            wxCommandEvent click(wxEVT_BUTTON, m_Id);
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
    wxString m_Title;

private:
    int m_Id;
    std::function<void(wxDialog*)> m_Look;
};

#include "zephra/zephuihooks.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "foundation/wx/pstringwx.h"

namespace {

// Without a running GUI application there is no display to show anything
// on (command-line tools, headless tests).
bool GuiRuns()
{
    return wxTheApp != nullptr && wxTheApp->IsGUI();
}

bool DefaultBeginBusy()
{
    if (!GuiRuns())
        return false;
    wxBeginBusyCursor();
    return true;
}

void DefaultEndBusy()
{
    wxEndBusyCursor();
}

PString DefaultAskPassword(const PString& message, const PString& caption)
{
    if (!GuiRuns())
        return PString();
    return PString(wxGetPasswordFromUser(PStringToWx(message), PStringToWx(caption), wxEmptyString, nullptr,
                                         wxDefaultCoord, wxDefaultCoord, true));
}

void DefaultShowError(const PString& message, const PString& caption)
{
    if (GuiRuns())
        wxMessageBox(PStringToWx(message), PStringToWx(caption), wxOK | wxICON_ERROR);
}

const ZephUiHooks g_Defaults = {DefaultBeginBusy, DefaultEndBusy, DefaultAskPassword, DefaultShowError};
ZephUiHooks g_Hooks = g_Defaults;

}  // namespace

void ZephSetUiHooks(const ZephUiHooks* hooks)
{
    g_Hooks = hooks != nullptr ? *hooks : g_Defaults;
}

const ZephUiHooks& ZephGetUiHooks()
{
    return g_Hooks;
}

ZephBusyScope::ZephBusyScope() : m_End(nullptr)
{
    // The end call is taken with the begin, so a hook set changed meanwhile
    // is not asked to end what it never began.
    if (g_Hooks.beginBusy != nullptr && g_Hooks.beginBusy())
        m_End = g_Hooks.endBusy;
}

ZephBusyScope::~ZephBusyScope()
{
    if (m_End != nullptr)
        m_End();
}

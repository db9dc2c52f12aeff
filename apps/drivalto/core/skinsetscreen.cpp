/*
 * Loads one screen of a skin set from an INI file and a dashboard file, owns the dashboard and the
 * touch objects that result, and passes drawing and value requests on to the dashboard. Load
 * begins by emptying the screen and then fills it step by step. When a step fails, the parts read
 * so far stay in place until the next Clear or Load.
 */
#include "core/skinsetscreen.h"

#include "core/skinset.h"
#include "core/skinsetobject.h"
#include "core/skinsetuservalues.h"
#include "zephra/zephlibrary.h"

namespace {

const PChar kScreenSection[] = u"Screen";

}  // namespace

SkinSetScreen::~SkinSetScreen()
{
    Clear();
}

void SkinSetScreen::Clear()
{
    // The array holds bare pointers, so the objects are deleted here before it is emptied. They go
    // before the INI file because they were loaded with a pointer to it.
    for (uint32_t i = 0; i < m_Objects.GetCount(); ++i)
        delete static_cast<SkinSetObject*>(m_Objects.GetPtr(i));
    m_Objects.RemoveAll();
    m_Ini.Clear();
    ZephDeleteDashboard(m_Dashboard);
    m_Dashboard = nullptr;
    m_IniEntry.Clear();
    m_DashboardEntry.Clear();
    m_ScreenId.Clear();
    m_Disabled = false;
    m_Hidden = false;
    m_PrerenderingDisabled = false;
}

bool SkinSetScreen::Load(SkinSet* skinSet, PFile* iniFile, PFile* dashboardFile, const PString& iniEntry,
                         const PString& dashboardEntry, bool overBackground)
{
    Clear();
    m_SkinSet = skinSet;
    if (!m_Ini.Parse(iniFile, false)) {
        skinSet->AddErrorMessage(u"Error reading .ini file.");
        return false;
    }
    m_Dashboard = ZephLoadDashboard(dashboardFile);
    if (!m_Dashboard) {
        skinSet->AddErrorMessage(u"Error loading dashboard file.");
        return false;
    }
    // Ties the dashboard to the values shared by the skin set, so a value written on one screen
    // can be read on another.
    SkinSetUserValues::BindCallbacks(m_Dashboard, skinSet);
    ZephSetDataSmoothing(m_Dashboard, true, 500, true, 500);
    m_IniEntry = iniEntry;
    m_DashboardEntry = dashboardEntry;
    if (overBackground)
        ZephSetRenderFlags(m_Dashboard, ZEPH_RENDER_TRANSPARENT);
    if (!m_Ini.GetStringIfExists(u"ScreenId", m_ScreenId, kScreenSection)) {
        skinSet->AddErrorMessage(PString::FromFormat(u"%s not specified.", u"ScreenId"));
        return false;
    }
    m_Disabled = m_Ini.GetBool(u"Disabled", kScreenSection);
    m_Hidden = m_Ini.GetBool(u"Hidden", kScreenSection);
    m_PrerenderingDisabled = m_Ini.GetBool(u"DisablePrerendering", kScreenSection);
    // The entries are walked by index because the "Object" key repeats, once per object. Their
    // order in the file becomes the order of the array.
    int count = m_Ini.GetEntryCount(kScreenSection);
    for (int i = 0; i < count; ++i) {
        if (!m_Ini.IsKeyEntry(kScreenSection, i) || m_Ini.GetEntryKey(kScreenSection, i)->CompareNoCase(u"Object") != 0)
            continue;
        PString section = *m_Ini.GetEntryValue(kScreenSection, i);
        SkinSetObject* object = new SkinSetObject;
        // An object that fails to load is not in the array yet, so it is deleted here. Those added
        // earlier stay owned by the screen.
        if (!object->Load(skinSet, &m_Ini, section, this)) {
            delete object;
            return false;
        }
        m_Objects.Add(object);
    }
    return true;
}

void SkinSetScreen::Render(cairo_t* context, int32_t width, int32_t height)
{
    if (!m_Dashboard) {
        // Clear keeps m_SkinSet, so a screen emptied after a Load still reports; one never loaded
        // stays silent.
        if (m_SkinSet)
            m_SkinSet->AddErrorMessage(u"Error loading dashboard file.");
        return;
    }
    ZephRender(m_Dashboard, context, width, height);
}

void SkinSetScreen::RefreshValues()
{
    if (m_Dashboard)
        ZephRefreshValues(m_Dashboard);
}

void SkinSetScreen::ForgetValues()
{
    if (m_Dashboard)
        ZephForgetValues(m_Dashboard);
}

SkinSetObject* SkinSetScreen::GetObject(uint32_t index) const
{
    return index < m_Objects.GetCount() ? static_cast<SkinSetObject*>(m_Objects.GetPtr(index)) : nullptr;
}

SkinSetObject* SkinSetScreen::FindObject(const PString& objectId) const
{
    for (uint32_t i = 0; i < m_Objects.GetCount(); ++i) {
        SkinSetObject* object = GetObject(i);
        if (object->GetObjectId().CompareNoCase(objectId) == 0)
            return object;
    }
    return nullptr;
}

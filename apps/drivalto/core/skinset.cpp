#include "core/skinset.h"

#include <memory>

#include "foundation/parchive.h"
#include "foundation/pfile.h"
#include "foundation/pinifile.h"

void SkinSet::RaiseAction(uint32_t code, const PString& first, const PString& second)
{
    if (m_ActionHandler)
        m_ActionHandler(code, first, second);
}

bool SkinSet::Load(PArchive* archive, const PString& mainIniFile, const PString& mainSection)
{
    Unload();
    if (!archive)
        return false;
    PFile* file = nullptr;
    if (archive->OpenEntry(mainIniFile, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING, &file) != 0 || !file)
        return false;
    std::unique_ptr<PFile> entry(file);
    PIniFile ini;
    if (!ini.Parse(entry.get(), false) || ini.GetEntryCount(mainSection.GetText()) <= 0)
        return false;
    ini.GetStringIfExists(u"MainScreen", m_MainScreen, mainSection.GetText());
    m_Loaded = true;
    return true;
}

void SkinSet::Unload()
{
    m_Loaded = false;
    m_MainScreen.Clear();
    m_NeededValueNames.RemoveAll();
    m_InternalVariables.Reset();
}

void SkinSet::GetNeededValueNames(PArrayString& names) const
{
    names.Append(m_NeededValueNames);
}

// The shown dashboards read their values on their own once screens load.
void SkinSet::RefreshShownDashboards() {}

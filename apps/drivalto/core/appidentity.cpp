#include "core/appidentity.h"

#include "core/appsettings.h"
#include "core/apptranslate.h"
#include "foundation/ppath.h"

// Both texts are authored in data/identity and linked in at build time, so
// their wording can change without touching code.
#include "DrivaltoAgreementText.h"
#include "DrivaltoCopyrightText.h"

PString GetVersionString()
{
    return PString(u"v3.0.1");
}

uint32_t GetBuildNumber()
{
    return 2770;
}

PString GetVersionText()
{
    PString build;
    build.SetUnsigned(GetBuildNumber());
    return PString::FromFormat(u"%s (Build %s)", GetVersionString().GetText(), build.GetText());
}

PString GetProductName()
{
    return PString(u"Drivalto");
}

PString GetProductTitle()
{
    return PString::FromFormat(u"Drivalto%s", u"\u2122");
}

PString GetBuildConfiguration()
{
    return PString(u"Release");
}

PString GetCopyrightText()
{
    // No length is passed, so the linked-in text has to end with a zero byte.
    PString text = Utf8ToWideString(reinterpret_cast<const char*>(DrivaltoCopyrightText));
    // An editor's final line break would make the splash one line taller.
    text.TrimRight(u"\r\n");
    return text;
}

PString GetEndUserAgreementText()
{
    PString text = Utf8ToWideString(reinterpret_cast<const char*>(DrivaltoAgreementText));
    text.TrimRight(u"\r\n");
    return text;
}

PString GetCompanyName()
{
    return PString(u"Drivalto Automotive Software");
}

PString GetSettingsFileName()
{
    return PString(u"drivalto.cfg");
}

PString GetSettingsRootName()
{
    return PString(u"global_config_settings");
}

// Each choice adds one entry to all three lists, so a single index, such as 2 for J2534, picks the
// matching id, name and description. A new choice must add to all three.
void GetInterfaceTypeChoices(PArrayString& ids, PArrayString& names, PArrayString& descriptions)
{
    ids.RemoveAll();
    names.RemoveAll();
    descriptions.RemoveAll();
    ids.Add(u"ELM");
    names.Add(AppTranslate(u"ELM"));
    descriptions.Add(AppTranslate(u"OBDLink, PLX Kiwi, OBDKey, or compatibles."));
    ids.Add(u"Innovate");
    names.Add(AppTranslate(u"Innovate Motorsports"));
    descriptions.Add(AppTranslate(u"OT-1, OT-2"));
    ids.Add(u"J2534");
    names.Add(AppTranslate(u"J2534"));
    descriptions.Add(AppTranslate(u"Please select your J2534 driver in the settings."));
}

PString GetCompatibleHardwareLinkText()
{
    return AppTranslate(u"See compatible hardware online");
}

PString GetCompatibleHardwareUrl(AppSettings& settings)
{
    return settings.GetCompatibleHardwareUrl();
}

PString GetAnalyticsUploadUrl(AppSettings& settings)
{
    return settings.GetAnalyticsUploadUrl();
}

PString GetDefaultSkinSetPath(bool withFolder)
{
    // The file name is appended directly, so the folder has to come with its trailing separator.
    PString path = withFolder ? PPathGetAppDataFolder(true) : PString();
    path += u"drivalto.zphs";
    return path;
}

PString GetDefaultVehicleDatabasePath()
{
    PString path = PPathGetAppDataFolder(true);
    path += u"kvx_fleetdb.vdb";
    return path;
}

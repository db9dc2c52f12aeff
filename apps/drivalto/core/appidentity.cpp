#include "core/appidentity.h"

#include "foundation/ppath.h"

#include "core/apptranslate.h"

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

PString GetSettingsFileName()
{
    return PString(u"drivalto.cfg");
}

PString GetSettingsRootName()
{
    return PString(u"global_config_settings");
}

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

PString GetDefaultSkinSetPath(bool withFolder)
{
    PString name(u"drivalto.zphs");
    return withFolder ? PPathGetAppDataFolder(true) + name : name;
}

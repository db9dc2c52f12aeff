#include "core/appsettings.h"

#include "core/appidentity.h"

namespace {

const PChar* const kSettings = u"Settings";
const PChar* const kObdii = u"OBDII";
const PChar* const kVehicleManager = u"VehicleManager";
const PChar* const kLicense = u"LicenseV2";
const PChar* const kAnalytics = u"Analytics";

uint32_t IntOr(AppSettings& s, const PChar* section, const PChar* key, uint32_t fallback)
{
    uint32_t value;
    return s.TryGetInt(section, key, value) ? value : fallback;
}

bool BoolOr(AppSettings& s, const PChar* section, const PChar* key, bool fallback)
{
    bool value;
    return s.TryGetBool(section, key, value) ? value : fallback;
}

}  // namespace

bool AppSettings::Load()
{
    Load(GetSettingsFileName(), GetSettingsRootName());
    return true;
}

bool AppSettings::Save()
{
    return Save(GetSettingsFileName());
}

uint32_t AppSettings::GetAutoReconnect()
{
    return IntOr(*this, kSettings, u"AutoReconnect", 30000);
}

bool AppSettings::SetAutoReconnect(uint32_t ms)
{
    return SetInt(kSettings, u"AutoReconnect", ms);
}

bool AppSettings::GetFullScreenMode()
{
    return BoolOr(*this, kSettings, u"FullScreenMode", false);
}

bool AppSettings::SetFullScreenMode(bool on)
{
    return SetBool(kSettings, u"FullScreenMode", on);
}

bool AppSettings::GetHideMouseCursor()
{
    return BoolOr(*this, kSettings, u"HideMouseCursor", false);
}

bool AppSettings::SetHideMouseCursor(bool on)
{
    return SetBool(kSettings, u"HideMouseCursor", on);
}

bool AppSettings::GetShowStartupVideo()
{
    return BoolOr(*this, kSettings, u"ShowStartupVideo", true);
}

bool AppSettings::SetShowStartupVideo(bool on)
{
    return SetBool(kSettings, u"ShowStartupVideo", on);
}

bool AppSettings::GetShowStatusBar()
{
    return BoolOr(*this, kSettings, u"ShowStatusBar", true);
}

bool AppSettings::SetShowStatusBar(bool on)
{
    return SetBool(kSettings, u"ShowStatusBar", on);
}

bool AppSettings::HasInterfaceType()
{
    PString value;
    return TryGetString(kObdii, u"InterfaceType", value);
}

PString AppSettings::GetInterfaceType()
{
    PString value;
    return TryGetString(kObdii, u"InterfaceType", value) ? value : PString(u"ELM");
}

bool AppSettings::SetInterfaceType(const PString& type)
{
    return SetString(kObdii, u"InterfaceType", type);
}

bool AppSettings::GetAuxInputOnly()
{
    return BoolOr(*this, kObdii, u"AuxInputOnly", false);
}

bool AppSettings::SetAuxInputOnly(bool on)
{
    return SetBool(kObdii, u"AuxInputOnly", on);
}

bool AppSettings::GetHasPromptedForInterfaceType()
{
    return BoolOr(*this, kObdii, u"HasPromptedForInterfaceType", false);
}

bool AppSettings::SetHasPromptedForInterfaceType(bool prompted)
{
    return SetBool(kObdii, u"HasPromptedForInterfaceType", prompted);
}

int32_t AppSettings::GetLastSelectedVehicleKey()
{
    return static_cast<int32_t>(IntOr(*this, kVehicleManager, u"LastSelectedVehicleKey", 0xFFFFFFFFu));
}

bool AppSettings::SetLastSelectedVehicleKey(int32_t key)
{
    return SetInt(kVehicleManager, u"LastSelectedVehicleKey", static_cast<uint32_t>(key));
}

uint32_t AppSettings::GetLicenseAcceptedBuild()
{
    return IntOr(*this, kLicense, u"AcceptedBuild", 0);
}

bool AppSettings::SetLicenseAcceptedBuild(uint32_t build)
{
    return SetInt(kLicense, u"AcceptedBuild", build);
}

PString AppSettings::GetAnalyticsString()
{
    return GetString(kAnalytics, u"SettingsString");
}

bool AppSettings::SetAnalyticsString(const PString& text)
{
    return SetString(kAnalytics, u"SettingsString", text);
}

PString AppSettings::GetCompatibleHardwareUrl()
{
    return GetString(kSettings, u"CompatibleHardwareUrl");
}

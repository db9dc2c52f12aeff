#include "core/appsettings.h"

#include "core/appidentity.h"
#include "foundation/ppath.h"

namespace {

const PChar* const kSettings = u"Settings";
const PChar* const kObdii = u"OBDII";
const PChar* const kVehicleManager = u"VehicleManager";
const PChar* const kLicense = u"LicenseV2";
const PChar* const kAnalytics = u"Analytics";
const PChar* const kAuxInput = u"AuxInput";
const PChar* const kUnitFormat = u"UnitFormat";

uint32_t IntOr(AppSettings& s, const PChar* section, const PChar* key, uint32_t fallback)
{
    uint32_t value;
    return s.TryGetInt(section, key, value) ? value : fallback;
}

PString TextOr(AppSettings& s, const PChar* section, const PChar* key, const PChar* fallback)
{
    PString value;
    return s.TryGetString(section, key, value) ? value : PString(fallback);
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
    return TextOr(*this, kObdii, u"InterfaceType", u"ELM");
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

bool AppSettings::GetEnableDemoMode()
{
    return BoolOr(*this, kSettings, u"EnableDemoMode", false);
}

bool AppSettings::SetEnableDemoMode(bool on)
{
    return SetBool(kSettings, u"EnableDemoMode", on);
}

PString AppSettings::GetJ2534Driver()
{
    return GetString(kObdii, u"J2534Driver");
}

bool AppSettings::SetJ2534Driver(const PString& path)
{
    return SetString(kObdii, u"J2534Driver", path);
}

PString AppSettings::GetDataPort()
{
    return TextOr(*this, kObdii, u"DataPort", u"AUTO");
}

PString AppSettings::GetAuxInput1Device()
{
    return TextOr(*this, kAuxInput, u"AuxInput1Device", u"None");
}

bool AppSettings::SetAuxInput1Device(const PString& type)
{
    return SetString(kAuxInput, u"AuxInput1Device", type);
}

PString AppSettings::GetAuxInput1Port()
{
    return TextOr(*this, kAuxInput, u"AuxInput1Port", u"None");
}

bool AppSettings::SetAuxInput1Port(const PString& port)
{
    return SetString(kAuxInput, u"AuxInput1Port", port);
}

PString AppSettings::GetAuxInput2Device()
{
    return TextOr(*this, kAuxInput, u"AuxInput2Device", u"None");
}

bool AppSettings::SetAuxInput2Device(const PString& type)
{
    return SetString(kAuxInput, u"AuxInput2Device", type);
}

PString AppSettings::GetAuxInput2Port()
{
    return TextOr(*this, kAuxInput, u"AuxInput2Port", u"None");
}

bool AppSettings::SetAuxInput2Port(const PString& port)
{
    return SetString(kAuxInput, u"AuxInput2Port", port);
}

PString AppSettings::GetDatabasePath()
{
    PString path;
    if (TryGetString(kVehicleManager, u"DatabasePath", path) && !path.IsEmpty())
        return path;
    path = PPathGetAppDataFolder(true);
    path += u"kvx_fleetdb.vdb";
    SetDatabasePath(path);
    return path;
}

bool AppSettings::SetDatabasePath(const PString& path)
{
    return SetString(kVehicleManager, u"DatabasePath", path);
}

PString AppSettings::GetUnitFormatString()
{
    return GetString(kUnitFormat, u"SettingsString");
}

bool AppSettings::SetUnitFormatString(const PString& text)
{
    return SetString(kUnitFormat, u"SettingsString", text);
}

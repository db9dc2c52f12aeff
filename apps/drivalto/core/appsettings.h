#pragma once
// The program's settings file "drivalto.cfg" (root "global_config_settings")
// with one typed getter (applying the key's default when it is missing) and
// one setter per key. Every accessor runs under the settings mutex, so the UI
// thread and the worker both read it; setters change the document in memory
// and Save writes the file.

#include <cstdint>

#include "foundation/pstring.h"
#include "foundation/pxmlsettings.h"

class AppSettings : public PXmlSettings {
public:
    AppSettings() = default;
    ~AppSettings() override = default;

    using PXmlSettings::Load;
    using PXmlSettings::Save;
    // A missing or unusable file leaves every key at its default; always true.
    virtual bool Load();
    virtual bool Save();

    uint32_t GetAutoReconnect();
    bool SetAutoReconnect(uint32_t ms);
    bool GetFullScreenMode();
    bool SetFullScreenMode(bool on);
    bool GetHideMouseCursor();
    bool SetHideMouseCursor(bool on);
    bool GetShowStartupVideo();
    bool SetShowStartupVideo(bool on);
    // Off hides the status bar while it has no status text to show.
    bool GetShowStatusBar();
    bool SetShowStatusBar(bool on);

    // True when OBDII/InterfaceType exists, whatever its text.
    bool HasInterfaceType();
    PString GetInterfaceType();
    bool SetInterfaceType(const PString& type);
    bool GetAuxInputOnly();
    bool SetAuxInputOnly(bool on);
    bool GetHasPromptedForInterfaceType();
    bool SetHasPromptedForInterfaceType(bool prompted);

    // -1 when no vehicle was selected.
    int32_t GetLastSelectedVehicleKey();
    bool SetLastSelectedVehicleKey(int32_t key);

    // The build whose end-user agreement was accepted; 0 for none.
    uint32_t GetLicenseAcceptedBuild();
    bool SetLicenseAcceptedBuild(uint32_t build);

    PString GetAnalyticsString();
    bool SetAnalyticsString(const PString& text);

    // The page the interface chooser links to; empty offers none.
    PString GetCompatibleHardwareUrl();
};

#pragma once
// The program's identity texts and the lists the first-start questions show.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class AppSettings;

PString GetVersionString();
uint32_t GetBuildNumber();
// "v3.0.1 (Build 2770)".
PString GetVersionText();
PString GetProductName();
// The product name with the trade-mark sign.
PString GetProductTitle();
// "Release".
PString GetBuildConfiguration();
// The copyright notice of the splash screen, one line.
PString GetCopyrightText();
// The end-user agreement the first start of each build asks for.
PString GetEndUserAgreementText();
// The maker, also the manufacturer of the carried calculated parameters.
PString GetCompanyName();
PString GetSettingsFileName();
PString GetSettingsRootName();
// The interface types the first start offers: ids (stored as they are),
// translated names and descriptions; the lists are emptied first.
void GetInterfaceTypeChoices(PArrayString& ids, PArrayString& names, PArrayString& descriptions);
PString GetCompatibleHardwareLinkText();
// Addresses kept in the settings (Settings/CompatibleHardwareUrl,
// Analytics/UploadUrl), empty unless set: nothing is offered or sent then.
PString GetCompatibleHardwareUrl(AppSettings& settings);
PString GetAnalyticsUploadUrl(AppSettings& settings);
// "drivalto.zphs"; with the flag, in the user's data folder.
PString GetDefaultSkinSetPath(bool withFolder);
// "kvx_fleetdb.vdb" in the user's data folder.
PString GetDefaultVehicleDatabasePath();

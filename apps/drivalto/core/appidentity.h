#pragma once
// The program's identity texts and the lists the first-start questions show.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

PString GetVersionString();
uint32_t GetBuildNumber();
// "v3.0.1 (Build 2770)".
PString GetVersionText();
PString GetProductName();
// The product name with the trade-mark sign.
PString GetProductTitle();
PString GetSettingsFileName();
PString GetSettingsRootName();
// The interface types the first start offers: ids (stored as they are),
// translated names and descriptions; the lists are emptied first.
void GetInterfaceTypeChoices(PArrayString& ids, PArrayString& names, PArrayString& descriptions);
PString GetCompatibleHardwareLinkText();

// "drivalto.zphs", with withFolder in the user's application-data folder.
PString GetDefaultSkinSetPath(bool withFolder);

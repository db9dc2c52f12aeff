#pragma once
// Finding the SAE J2534 pass-thru devices installed on this machine. Each
// device's installer registers it under the key
// "Software\PassThruSupport.04.04\<device>" of the read-only key store
// (obdii/platform/pkeystore.h) with the values "FunctionLibrary" (the
// absolute path of its shared library), "Name" and "Vendor".

#include "foundation/parray.h"
#include "foundation/pstring.h"

constexpr uint32_t kJ2534ApiVersion0404 = 0x0404;
constexpr uint32_t kJ2534ApiVersion0202 = 0x0202;

// Appends every registered 04.04 device to the three parallel lists: its
// name, its library path and kJ2534ApiVersion0404. A device missing a value,
// or whose library path is not absolute, is logged and left out.
void EnumJ2534Devices0404(PArrayString& names, PArrayString& libraries, PArrayUint32& versions);
// The same over the given base folders of the key store.
void EnumJ2534Devices0404In(const PArrayString& baseFolders, PArrayString& names, PArrayString& libraries,
                            PArrayUint32& versions);

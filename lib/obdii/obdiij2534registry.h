#pragma once
// Finding the SAE J2534 pass-thru devices installed on this machine, in the
// read-only key store (obdii/platform/pkeystore.h). An 04.04 device's
// installer registers it under "Software\PassThruSupport.04.04\<device>"
// with the values "FunctionLibrary" (the absolute path of its shared
// library), "Name" and "Vendor"; an 02.02 device under
// "Software\PassThruSupport\<vendor>\Devices\<device>" with
// "FunctionLibrary" and "Name", its vendor key holding the vendor's "Name".

#include "foundation/parray.h"
#include "foundation/pstring.h"

constexpr uint32_t kJ2534ApiVersion0404 = 0x0404;
constexpr uint32_t kJ2534ApiVersion0202 = 0x0202;

// Appends every registered 04.04 device to the three parallel lists: its
// name, its library path and kJ2534ApiVersion0404. A device missing a value,
// or whose library path is not absolute, is logged and left out; for one
// left out for its relative path, a line that says so is added to leftOut
// when given, for the user: the device is there, it only cannot be used.
void EnumJ2534Devices0404(PArrayString& names, PArrayString& libraries, PArrayUint32& versions,
                          PArrayString* leftOut = nullptr);
// The same for the 02.02 devices: the name followed by " (v02.02)" and
// kJ2534ApiVersion0202. A vendor key without its name or its "Devices" key
// is logged and left out, and so is a broken device.
void EnumJ2534Devices0202(PArrayString& names, PArrayString& libraries, PArrayUint32& versions,
                          PArrayString* leftOut = nullptr);
// The same over the given base folders of the key store.
void EnumJ2534Devices0404In(const PArrayString& baseFolders, PArrayString& names, PArrayString& libraries,
                            PArrayUint32& versions, PArrayString* leftOut = nullptr);
void EnumJ2534Devices0202In(const PArrayString& baseFolders, PArrayString& names, PArrayString& libraries,
                            PArrayUint32& versions, PArrayString* leftOut = nullptr);
// "No J2534 devices found!" (translated), followed by the lines of
// leftOut, one a line.
PString J2534NoDevicesText(const PArrayString& leftOut);

#pragma once
// Bluetooth through BlueZ: address texts, device discovery and the RFCOMM
// channel of a device's serial-port service. Without an adapter (or without
// Bluetooth in the kernel) every query answers its failure code.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

// Six two-digit hexadecimal groups separated by colons, least significant
// byte first (out[0] is the least significant byte); false when malformed.
bool PBluetoothParseAddress(const PString& text, uint8_t out[6]);
PString PBluetoothFormatAddress(const uint8_t address[6]);

// Lists the devices in range: 0 with at least one, 23 with none, 1 when
// discovery cannot start (no adapter, Bluetooth off).
uint32_t PBluetoothDiscover(PArrayString& addresses, PArrayString& names);

// The RFCOMM channel of the device's serial-port service from an SDP query;
// 1 when the query fails or the device lists none.
uint8_t PBluetoothFindSerialChannel(const uint8_t address[6]);

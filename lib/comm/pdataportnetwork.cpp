// The network port kinds (TCP, UDP, Bluetooth RFCOMM) are not part of the
// library yet. Until they are, the factory's network names open nothing, the
// same answer as a connection that fails; their own files replace these
// three functions and this file goes.

#include "comm/pdataport.h"

PDataPort* OpenTcpDataPortByAddress(const PDataPortNetAddress&, uint32_t, uint32_t)
{
    return nullptr;
}

PDataPort* OpenUdpDataPortByAddress(const PDataPortNetAddress&, uint32_t)
{
    return nullptr;
}

PDataPort* OpenBluetoothDataPortByAddress(const PString&, uint32_t, uint32_t)
{
    return nullptr;
}

/*
 * Converts device addresses between text and bytes, lists nearby devices with an inquiry and asks
 * a device over SDP for its serial-port channel. The functions share no state: each query opens
 * its own socket or session and closes it before returning. Parser and formatter use the same byte
 * order, so an address text from discovery parses back to the bytes that the channel query takes.
 */
#include "comm/platform/pbluetooth.h"

#include "foundation/pnumber.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

int HexValue(PChar c)
{
    int value = PDigitValue(c);
    return value < 16 ? value : -1;
}

const uint8_t kSerialChannelFallback = 1;

}  // namespace

bool PBluetoothParseAddress(const PString& text, uint8_t out[6])
{
    // The output is cleared first and filled only after all six groups parsed, so a malformed text
    // leaves zeros and not half an address.
    std::memset(out, 0, 6);
    if (text.GetLength() != 17)
        return false;
    uint8_t bytes[6];
    for (int i = 0; i < 6; ++i) {
        // Group i starts at character i * 3: group 2 takes characters 6 and 7, with its colon at
        // 8. The last group has no colon, which gives the 17 characters tested above.
        int hi = HexValue(text[i * 3]);
        int lo = HexValue(text[i * 3 + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && text[i * 3 + 2] != u':'))
            return false;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    std::memcpy(out, bytes, 6);
    return true;
}

PString PBluetoothFormatAddress(const uint8_t a[6])
{
    return PString::FromFormat(u"%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
}

uint32_t PBluetoothDiscover(PArrayString& addresses, PArrayString& names)
{
    addresses.RemoveAll();
    names.RemoveAll();
    int deviceId = hci_get_route(nullptr);
    if (deviceId < 0)
        return 1;
    int hci = hci_open_dev(deviceId);
    if (hci < 0)
        return 1;
    const int maxResponses = 255;
    inquiry_info* info = nullptr;
    // 8 x 1.28 s, the usual inquiry length.
    int found = hci_inquiry(deviceId, 8, maxResponses, nullptr, &info, IREQ_CACHE_FLUSH);
    if (found < 0) {
        close(hci);
        return 1;
    }
    for (int i = 0; i < found; ++i) {
        const bdaddr_t& bd = info[i].bdaddr;
        addresses.Add(PBluetoothFormatAddress(bd.b));
        char name[248] = {0};
        // A device that does not tell its name still gets an entry, an empty one, so both arrays
        // keep matching by index.
        if (hci_read_remote_name(hci, &info[i].bdaddr, sizeof name, name, 0) < 0)
            name[0] = 0;
        names.Add(Utf8ToWideString(name));
    }
    bt_free(info);
    close(hci);
    return found > 0 ? 0 : 23;
}

uint8_t PBluetoothFindSerialChannel(const uint8_t address[6])
{
    bdaddr_t target;
    std::memcpy(target.b, address, 6);
    bdaddr_t any = {{0, 0, 0, 0, 0, 0}};
    sdp_session_t* session = sdp_connect(&any, &target, SDP_RETRY_IF_BUSY);
    if (!session)
        return kSerialChannelFallback;
    uuid_t serialPort;
    sdp_uuid16_create(&serialPort, SERIAL_PORT_SVCLASS_ID);
    sdp_list_t* search = sdp_list_append(nullptr, &serialPort);
    // The upper 16 bits are the first attribute id and the lower 16 the last, so this asks for all
    // attributes.
    uint32_t range = 0x0000FFFF;
    sdp_list_t* attributes = sdp_list_append(nullptr, &range);
    sdp_list_t* records = nullptr;
    uint8_t channel = kSerialChannelFallback;
    if (sdp_service_search_attr_req(session, search, SDP_ATTR_REQ_RANGE, attributes, &records) == 0) {
        bool found = false;
        for (sdp_list_t* r = records; r && !found; r = r->next) {
            sdp_record_t* record = static_cast<sdp_record_t*>(r->data);
            sdp_list_t* protocols = nullptr;
            if (sdp_get_access_protos(record, &protocols) == 0) {
                int port = sdp_get_proto_port(protocols, RFCOMM_UUID);
                // RFCOMM channels run from 1 to 30. Any other answer means this record has no
                // usable channel, and the search moves on to the next.
                if (port > 0 && port < 31) {
                    channel = static_cast<uint8_t>(port);
                    found = true;
                }
                // Each element is itself a list, so the inner lists are freed before the outer
                // one.
                for (sdp_list_t* p = protocols; p; p = p->next)
                    sdp_list_free(static_cast<sdp_list_t*>(p->data), nullptr);
                sdp_list_free(protocols, nullptr);
            }
        }
        sdp_list_free(records, reinterpret_cast<sdp_free_func_t>(sdp_record_free));
    }
    // These two lists point to local variables, so only the list nodes are freed, without a
    // function for their contents.
    sdp_list_free(search, nullptr);
    sdp_list_free(attributes, nullptr);
    sdp_close(session);
    return channel;
}

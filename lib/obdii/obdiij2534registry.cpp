#include "obdii/obdiij2534registry.h"

#include "obdii/obdiilog.h"
#include "obdii/platform/pkeystore.h"

namespace {

const PChar* const kKey0404 = u"Software\\PassThruSupport.04.04";

// A name or vendor value is read into a 512-byte buffer; a library path
// gets the store's full 520 bytes.
constexpr uint32_t kNameBytes = 512;

uint32_t ReadValue(const PArrayString& bases, const PString& key, const PChar* name, uint32_t bytes, PString& out)
{
    uint32_t rc = PKeyStoreReadStringIn(bases, key, name, out);
    if (rc == PKEYSTORE_OK && (static_cast<uint32_t>(out.GetLength()) + 1) * sizeof(PChar) > bytes) {
        out.Clear();
        rc = PKEYSTORE_MORE_DATA;
    }
    return rc;
}

}  // namespace

void EnumJ2534Devices0404(PArrayString& names, PArrayString& libraries, PArrayUint32& versions)
{
    PArrayString bases;
    PKeyStoreGetBaseFolders(bases);
    EnumJ2534Devices0404In(bases, names, libraries, versions);
}

void EnumJ2534Devices0404In(const PArrayString& baseFolders, PArrayString& names, PArrayString& libraries,
                            PArrayUint32& versions)
{
    ObdiiLogPrint(kObdiiLogDriver, u"EnumJ2534Devices0404()\n");
    PArrayString devices;
    uint32_t rc = PKeyStoreEnumSubkeysIn(baseFolders, kKey0404, devices);
    if (rc != PKEYSTORE_OK) {
        ObdiiLogPrint(kObdiiLogInfo,
                      u"ERROR: Cannot open 'HKEY_LOCAL_MACHINE\\Software\\PassThruSupport.04.04' key. Error code %u.\n",
                      rc);
        return;
    }
    for (uint32_t i = 0; i < devices.GetCount(); ++i) {
        const PString& device = devices.GetAt(i);
        ObdiiLogPrint(kObdiiLogInfo, u"Found SAE-J2534-1 device registry key: %s\n", device.GetText());
        PString key = kKey0404;
        key += u"\\";
        key += device;

        PString library;
        PString name;
        PString vendor;
        const struct {
            const PChar* value;
            uint32_t bytes;
            PString* out;
        } values[] = {
            {u"FunctionLibrary", kPKeyStoreMaxValueBytes, &library},
            {u"Name", kNameBytes, &name},
            {u"Vendor", kNameBytes, &vendor},
        };
        bool complete = true;
        for (const auto& v : values) {
            rc = ReadValue(baseFolders, key, v.value, v.bytes, *v.out);
            if (rc != PKEYSTORE_OK) {
                ObdiiLogTranslated(kObdiiLogError,
                                   u"ERROR: Cannot query HKEY_LOCAL_MACHINE\\Software\\PassThruSupport.04.04\\%s\\%s "
                                   u"key. Error code %u.\n",
                                   device.GetText(), v.value, rc);
                complete = false;
                break;
            }
            if (v.out == &library)
                ObdiiLogPrint(kObdiiLogInfo, u"Function library path: %s\n", library.GetText());
        }
        if (!complete)
            continue;
        // The library is loaded by its path later; a relative one would be
        // looked up in whatever folder the program runs from.
        if (library.IsEmpty() || library.GetText()[0] != u'/') {
            ObdiiLogTranslated(kObdiiLogError,
                               u"ERROR: SAE-J2534 function library path of %s is not absolute: %s\n",
                               device.GetText(), library.GetText());
            continue;
        }
        ObdiiLogTranslated(kObdiiLogError, u"Found SAE-J2534-1 device: %s - %s\n", vendor.GetText(), name.GetText());
        names.Add(name);
        libraries.Add(library);
        versions.Add(kJ2534ApiVersion0404);
    }
}

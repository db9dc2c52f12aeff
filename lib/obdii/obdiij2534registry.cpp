/*
 * Walks the key store for registered pass-thru drivers and turns what it finds into three parallel
 * lists of name, library path and API version. The functions that take no base folders fetch the
 * store's own and pass them to their In counterparts, which do the walking: list the subkeys, read
 * a device's values, check its library path, then append. A device that fails a step is logged and
 * skipped, so one bad entry does not end the search. The lists are appended to and not cleared, so
 * a caller can run both searches over the same lists.
 */
#include "obdii/obdiij2534registry.h"

#include "obdii/obdiilog.h"
#include "obdii/platform/pkeystore.h"

namespace {

// The log messages further down spell these paths out again as literals, so a changed key needs
// the messages changed with it.
const PChar* const kKey0404 = u"Software\\PassThruSupport.04.04";
const PChar* const kKey0202 = u"Software\\PassThruSupport";
const PChar* const kSuffix0202 = u" (v02.02)";

// A name or vendor value is read into a 512-byte buffer; a library path
// gets the store's full 520 bytes.
constexpr uint32_t kNameBytes = 512;

// Reads a string value under a byte limit that includes the terminating null. With a limit of 512
// and two-byte characters, 255 characters need (255 + 1) * 2 = 512 bytes and pass, while 256 need
// 514 and are refused with PKEYSTORE_MORE_DATA.
uint32_t ReadValue(const PArrayString& bases, const PString& key, const PChar* name, uint32_t bytes, PString& out)
{
    uint32_t rc = PKeyStoreReadStringIn(bases, key, name, out);
    if (rc == PKEYSTORE_OK && (static_cast<uint32_t>(out.GetLength()) + 1) * sizeof(PChar) > bytes) {
        // The store has already delivered the text, so it is dropped here: the caller sees an
        // over-long value as an error with an empty string, not as a cut-off name.
        out.Clear();
        rc = PKEYSTORE_MORE_DATA;
    }
    return rc;
}

PString SubKey(const PString& key, const PString& name)
{
    PString path = key;
    path += u"\\";
    path += name;
    return path;
}

// The library is loaded by its path later; a relative one would be looked
// up in whatever folder the program runs from.
bool IsAbsoluteLibraryPath(const PString& device, const PString& name, const PString& library,
                           PArrayString* leftOut)
{
    // The empty test comes first so that the first character is looked at only when there is one.
    // A path such as "lib/driver.so" fails because it does not begin with a slash.
    if (!library.IsEmpty() && library.GetText()[0] == u'/')
        return true;
    // The log line names the device by its key, while the line for the user below carries its
    // display name.
    ObdiiLogTranslated(kObdiiLogError, u"ERROR: SAE-J2534 function library path of %s is not absolute: %s\n",
                       device.GetText(), library.GetText());
    if (leftOut) {
        PString line;
        line.Format(ObdiiTranslate(u"The device \"%s\" is left out: its library path \"%s\" is not absolute.")
                        .GetText(),
                    name.GetText(), library.GetText());
        leftOut->Add(line);
    }
    return false;
}

}  // namespace

void EnumJ2534Devices0404(PArrayString& names, PArrayString& libraries, PArrayUint32& versions,
                          PArrayString* leftOut)
{
    PArrayString bases;
    PKeyStoreGetBaseFolders(bases);
    EnumJ2534Devices0404In(bases, names, libraries, versions, leftOut);
}

void EnumJ2534Devices0202(PArrayString& names, PArrayString& libraries, PArrayUint32& versions,
                          PArrayString* leftOut)
{
    PArrayString bases;
    PKeyStoreGetBaseFolders(bases);
    EnumJ2534Devices0202In(bases, names, libraries, versions, leftOut);
}

// Puts the line break before a left-out line and not after it, so the text does not end in a
// break; with an empty list the headline stands alone.
PString J2534NoDevicesText(const PArrayString& leftOut)
{
    PString text = ObdiiTranslate(u"No J2534 devices found!");
    for (uint32_t i = 0; i < leftOut.GetCount(); ++i) {
        text += u"\n";
        text += leftOut.GetAt(i);
    }
    return text;
}

void EnumJ2534Devices0404In(const PArrayString& baseFolders, PArrayString& names, PArrayString& libraries,
                            PArrayUint32& versions, PArrayString* leftOut)
{
    ObdiiLogPrint(kObdiiLogDriver, u"EnumJ2534Devices0404()\n");
    PArrayString devices;
    uint32_t rc = PKeyStoreEnumSubkeysIn(baseFolders, kKey0404, devices);
    // Without this key there is nothing to list: the caller's lists stay as they came in, and the
    // failure shows in the log alone because the function returns nothing.
    if (rc != PKEYSTORE_OK) {
        ObdiiLogPrint(kObdiiLogInfo,
                      u"ERROR: Cannot open 'HKEY_LOCAL_MACHINE\\Software\\PassThruSupport.04.04' key. Error code %u.\n",
                      rc);
        return;
    }
    for (uint32_t i = 0; i < devices.GetCount(); ++i) {
        const PString& device = devices.GetAt(i);
        ObdiiLogPrint(kObdiiLogInfo, u"Found SAE-J2534-1 device registry key: %s\n", device.GetText());
        const PString key = SubKey(kKey0404, device);

        PString library;
        PString name;
        PString vendor;
        // The order matters: the library is read first, so its path reaches the log even when the
        // name or vendor then cannot be read. The three values are all required, and the first
        // failure ends the loop.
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
        // An incomplete entry stops at the first test, so the path check, which may add a line to
        // leftOut, runs just for devices whose values were all read.
        if (!complete || !IsAbsoluteLibraryPath(device, name, library, leftOut))
            continue;
        // Written at the error level although it reports a find, because that is the level of
        // lines meant for the user.
        ObdiiLogTranslated(kObdiiLogError, u"Found SAE-J2534-1 device: %s - %s\n", vendor.GetText(), name.GetText());
        // The lists grow together, after the last check, so that one index stands for the same
        // device in all three.
        names.Add(name);
        libraries.Add(library);
        versions.Add(kJ2534ApiVersion0404);
    }
}

// Goes one level deeper than the 04.04 search: vendors are listed first, then the devices below a
// vendor. A failure at vendor level skips that vendor with its devices, a failure at device level
// skips that device, and the loops go on.
void EnumJ2534Devices0202In(const PArrayString& baseFolders, PArrayString& names, PArrayString& libraries,
                            PArrayUint32& versions, PArrayString* leftOut)
{
    ObdiiLogPrint(kObdiiLogDriver, u"EnumJ2534Devices0202()\n");
    PArrayString vendors;
    uint32_t rc = PKeyStoreEnumSubkeysIn(baseFolders, kKey0202, vendors);
    if (rc != PKEYSTORE_OK) {
        ObdiiLogPrint(kObdiiLogInfo,
                      u"ERROR: Cannot open 'HKEY_LOCAL_MACHINE\\Software\\PassThruSupport' key. Error code %u.\n", rc);
        return;
    }
    for (uint32_t i = 0; i < vendors.GetCount(); ++i) {
        const PString& vendorKey = vendors.GetAt(i);
        ObdiiLogPrint(kObdiiLogInfo, u"Found SAE-J2534 vendor registry key: %s\n", vendorKey.GetText());
        const PString key = SubKey(kKey0202, vendorKey);
        PString vendor;
        // The vendor name ends up in log lines and not in the lists, yet a vendor whose name
        // cannot be read is skipped before its devices are looked at.
        rc = ReadValue(baseFolders, key, u"Name", kNameBytes, vendor);
        if (rc != PKEYSTORE_OK) {
            ObdiiLogTranslated(kObdiiLogError,
                               u"ERROR: Cannot query HKEY_LOCAL_MACHINE\\Software\\PassThruSupport\\%s\\Name key. "
                               u"Error code %u.\n",
                               vendorKey.GetText(), rc);
            continue;
        }
        ObdiiLogPrint(kObdiiLogInfo, u"Vendor name: %s\n", vendor.GetText());
        // For a vendor key V this gives "Software\PassThruSupport\V\Devices"; a device key is one
        // more step below it.
        const PString devicesKey = SubKey(key, u"Devices");
        PArrayString devices;
        rc = PKeyStoreEnumSubkeysIn(baseFolders, devicesKey, devices);
        if (rc != PKEYSTORE_OK) {
            ObdiiLogTranslated(kObdiiLogError,
                               u"ERROR: Cannot open HKEY_LOCAL_MACHINE\\Software\\PassThruSupport\\%s\\Devices key. "
                               u"Error code %u.\n",
                               vendorKey.GetText(), rc);
            continue;
        }
        for (uint32_t j = 0; j < devices.GetCount(); ++j) {
            const PString& device = devices.GetAt(j);
            const PString deviceKey = SubKey(devicesKey, device);
            PString library;
            rc = ReadValue(baseFolders, deviceKey, u"FunctionLibrary", kPKeyStoreMaxValueBytes, library);
            if (rc != PKEYSTORE_OK) {
                ObdiiLogTranslated(kObdiiLogError,
                                   u"ERROR: Cannot query HKEY_LOCAL_MACHINE\\Software\\PassThruSupport\\%s\\Devices\\%s"
                                   u"\\FunctionLibrary key. Error code %u.\n",
                                   vendorKey.GetText(), device.GetText(), rc);
                continue;
            }
            ObdiiLogPrint(kObdiiLogInfo, u"Function library path: %s\n", library.GetText());
            PString name;
            rc = ReadValue(baseFolders, deviceKey, u"Name", kNameBytes, name);
            if (rc != PKEYSTORE_OK) {
                ObdiiLogTranslated(kObdiiLogError,
                                   u"ERROR: Cannot query HKEY_LOCAL_MACHINE\\Software\\PassThruSupport\\%s\\Devices\\%s"
                                   u"\\Name key. Error code %u.\n",
                                   vendorKey.GetText(), device.GetText(), rc);
                continue;
            }
            // The suffix goes onto a temporary here, so a left-out line shows the name as the list
            // would have shown it, while the log line that follows still has the bare name.
            if (!IsAbsoluteLibraryPath(device, name + kSuffix0202, library, leftOut))
                continue;
            ObdiiLogTranslated(kObdiiLogError, u"Found SAE-J2534 device: %s - %s\n", vendor.GetText(),
                               name.GetText());
            // Keeps a device registered under both API versions apart in a combined list: "X" for
            // 04.04 and "X (v02.02)" for this one.
            name += kSuffix0202;
            names.Add(name);
            libraries.Add(library);
            versions.Add(kJ2534ApiVersion0202);
        }
    }
}

#include "obdii/platform/pkeystore.h"

#include <memory>

#include "foundation/pfile.h"
#include "foundation/pinifile.h"
#include "foundation/ppath.h"

namespace {

// The key's folder below base; false for a part that would leave the store.
bool KeyFolder(const PString& base, const PString& keyPath, PString& folder)
{
    folder = base;
    PString part;
    for (int i = 0; i <= keyPath.GetLength(); ++i) {
        PChar c = i < keyPath.GetLength() ? keyPath.GetText()[i] : 0;
        if (c != 0 && c != u'\\' && c != u'/') {
            part += c;
            continue;
        }
        if (part.IsEmpty() || part == u"." || part == u"..")
            return false;
        folder += u"/";
        folder += part;
        part.Clear();
    }
    return true;
}

}  // namespace

void PKeyStoreGetBaseFolders(PArrayString& folders)
{
    folders.RemoveAll();
    folders.Add(u"/etc/drivalto");
    folders.Add(PPathGetConfigFolder(false));
}

uint32_t PKeyStoreReadString(const PString& keyPath, const PString& valueName, PString& out)
{
    PArrayString folders;
    PKeyStoreGetBaseFolders(folders);
    return PKeyStoreReadStringIn(folders, keyPath, valueName, out);
}

uint32_t PKeyStoreReadStringIn(const PArrayString& baseFolders, const PString& keyPath, const PString& valueName,
                               PString& out)
{
    out.Clear();
    for (uint32_t i = 0; i < baseFolders.GetCount(); ++i) {
        PString folder;
        if (!KeyFolder(baseFolders.GetAt(i), keyPath, folder))
            return PKEYSTORE_NOT_FOUND;
        folder += u"/values.ini";
        std::unique_ptr<PFileStdio> file(PFileOpenByPath(folder, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING));
        if (!file)
            continue;
        PIniFile ini;
        PString value;
        if (!ini.Parse(file.get(), false) || !ini.GetStringIfExists(valueName.GetText(), value, u""))
            continue;
        if ((static_cast<uint32_t>(value.GetLength()) + 1) * sizeof(PChar) > kPKeyStoreMaxValueBytes)
            return PKEYSTORE_MORE_DATA;
        out = value;
        return PKEYSTORE_OK;
    }
    return PKEYSTORE_NOT_FOUND;
}

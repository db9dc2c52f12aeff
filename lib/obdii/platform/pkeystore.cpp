/*
 * Maps key paths to folders below a list of base folders and answers value reads and subkey
 * listings from them. KeyFolder builds and checks the folder path; the functions ending in "In"
 * work on the bases they are given, and their shorter namesakes pass the standard ones. A read
 * stops at the first base that has the value, whereas a listing merges the subfolders of all
 * bases. Nothing is cached, so each call looks at the disk again.
 */
#include "obdii/platform/pkeystore.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pfile.h"
#include "foundation/pinifile.h"
#include "foundation/ppath.h"

namespace {

// The key's folder below base; false for a part that would leave the store.
bool KeyFolder(const PString& base, const PString& keyPath, PString& folder)
{
    folder = base;
    PString part;
    // Runs one step past the end so that the 0 read there closes the last part as a separator
    // would. With base "/etc/drivalto", "A\B" becomes "/etc/drivalto/A/B".
    for (int i = 0; i <= keyPath.GetLength(); ++i) {
        PChar c = i < keyPath.GetLength() ? keyPath.GetText()[i] : 0;
        if (c != 0 && c != u'\\' && c != u'/') {
            part += c;
            continue;
        }
        // The empty part also catches an empty key path and a leading, trailing or doubled
        // separator.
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
        // With two-byte characters, 259 of them and the terminator make exactly 520 bytes and
        // pass; 260 make 522. A value too long ends the search, so later bases are not tried and
        // out stays empty.
        if ((static_cast<uint32_t>(value.GetLength()) + 1) * sizeof(PChar) > kPKeyStoreMaxValueBytes)
            return PKEYSTORE_MORE_DATA;
        out = value;
        return PKEYSTORE_OK;
    }
    return PKEYSTORE_NOT_FOUND;
}

uint32_t PKeyStoreEnumSubkeys(const PString& keyPath, PArrayString& names)
{
    PArrayString folders;
    PKeyStoreGetBaseFolders(folders);
    return PKeyStoreEnumSubkeysIn(folders, keyPath, names);
}

uint32_t PKeyStoreEnumSubkeysIn(const PArrayString& baseFolders, const PString& keyPath, PArrayString& names)
{
    names.RemoveAll();
    bool found = false;
    std::vector<std::string> seen;
    for (uint32_t i = 0; i < baseFolders.GetCount(); ++i) {
        PString folder;
        if (!KeyFolder(baseFolders.GetAt(i), keyPath, folder))
            return PKEYSTORE_NOT_FOUND;
        const std::string path(WideToUtf8String(folder.GetText()).GetText());
        DIR* dir = opendir(path.c_str());
        if (!dir)
            continue;
        found = true;
        std::vector<std::string> here;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // stat follows symbolic links, so a link to a folder counts as a subkey, while a
            // dangling one is skipped.
            struct stat info;
            if (stat((path + "/" + name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                continue;
            // Drops names an earlier base gave: with A and C in the first base and B and C in the
            // second, the result is A, C, B.
            if (std::find(seen.begin(), seen.end(), name) == seen.end())
                here.push_back(name);
        }
        closedir(dir);
        std::sort(here.begin(), here.end());
        for (const std::string& name : here) {
            seen.push_back(name);
            names.Add(Utf8ToWideString(name.c_str()));
        }
    }
    return found ? PKEYSTORE_OK : PKEYSTORE_NOT_FOUND;
}

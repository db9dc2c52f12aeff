#pragma once
// A read-only store of named text values under key paths, kept in files:
// the key "Software\Vendor\Product" is the folder Software/Vendor/Product
// below a base folder, and its values are the "name=value" lines of the INI
// file "values.ini" in that folder (before any section header). Subkeys are
// subfolders. System-wide keys live under /etc/drivalto, the user's under
// $XDG_CONFIG_HOME/drivalto; the first base folder that has the value wins.
// Key paths and value names compare with the file system's case rules for
// folders and without case inside the file.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

// Results, as the system's registry answers them.
enum : uint32_t {
    PKEYSTORE_OK = 0,
    PKEYSTORE_NOT_FOUND = 2,
    PKEYSTORE_MORE_DATA = 234,  // the value does not fit the 520-byte buffer
};

// A value of at most this many bytes as UTF-16 with its terminator is read.
constexpr uint32_t kPKeyStoreMaxValueBytes = 520;

// "/etc/drivalto", then the user's configuration folder.
void PKeyStoreGetBaseFolders(PArrayString& folders);
// The value, or an empty text and PKEYSTORE_NOT_FOUND or PKEYSTORE_MORE_DATA.
// A key path with an empty, "." or ".." part is not found.
uint32_t PKeyStoreReadString(const PString& keyPath, const PString& valueName, PString& out);
// The names of the key's subkeys in the order of the base folders, each
// first in name order, a name found under several bases once. A key no base
// folder has is PKEYSTORE_NOT_FOUND; one without subkeys is PKEYSTORE_OK
// with an empty list.
uint32_t PKeyStoreEnumSubkeys(const PString& keyPath, PArrayString& names);
uint32_t PKeyStoreEnumSubkeysIn(const PArrayString& baseFolders, const PString& keyPath, PArrayString& names);
uint32_t PKeyStoreReadStringIn(const PArrayString& baseFolders, const PString& keyPath, const PString& valueName,
                               PString& out);

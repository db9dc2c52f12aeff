#pragma once
// "PSql_VFS": an SQLite file layer that opens database files through the
// PFile interface. It serves resource paths (PFileIsPlatformResourcePath)
// only; every other name goes to SQLite's default layer unchanged. This
// platform opens no resource path, so an open through it ends with
// SQLITE_CANTOPEN unless a test routes resource paths to files of its own.
//
// Locking is per file object: any lock takes the object's mutex and counts
// as exclusive until the object is unlocked to "none".

#include <cstdint>

#include "foundation/pfile.h"

extern const char PSQL_VFS_NAME[];  // "PSql_VFS"

// Registers the layer (not as the default) unless it is registered already.
// SQLite result code; a failed registration is tried again by the next call.
int PSqlVfsRegister();

// How the layer opens a resource path: PFileOpenByPath unless set otherwise.
// Returns an open file owned by the caller, or null with the code in *result.
typedef PFile* (*PSqlVfsOpenFunction)(const PString& path, uint32_t access, uint32_t disposition, uint32_t* result);
// Null restores PFileOpenByPath. For tests.
void PSqlVfsSetOpenFunction(PSqlVfsOpenFunction open);

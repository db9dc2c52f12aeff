#pragma once
// Archives of named entries. An archive is read from or written to any PFile,
// and its entries come back as PFile objects: entries read are extracted whole
// before the caller sees them, entries written collect their bytes until they
// are closed. Results are the file result codes of pfile.h plus
// PARCHIVE_ERR_LIBRARY for any failure inside the archive library.

#include <cstdint>

#include "foundation/pstring.h"

class PFile;

enum : uint32_t {
    PARCHIVE_ERR_LIBRARY = 80,
};

// Kinds answered by PArchive::GetType.
enum : int {
    PARCHIVE_TYPE_BASE = 0,
    PARCHIVE_TYPE_ZIP = 2,
};

// Entries larger than this (declared or actually extracted) are refused with
// PFILE_ERR_SIZE_TOO_LARGE, so a hostile archive cannot exhaust memory or
// disk. Process-wide; the application may set it from its settings.
constexpr uint64_t kPArchiveDefaultExtractSizeLimit = 64ull * 1024 * 1024;
void PArchiveSetExtractSizeLimit(uint64_t bytes);
uint64_t PArchiveGetExtractSizeLimit();

class PArchive {
public:
    virtual ~PArchive() {}
    virtual int GetType() { return PARCHIVE_TYPE_BASE; }
    // Opens the archive held by an open file; with owns set the archive
    // deletes the file when it closes (also when this open fails after the
    // already-open check).
    virtual uint32_t Open(PFile* file, uint32_t access, bool owns) = 0;
    virtual uint32_t Open(const PString& path, uint32_t access, uint32_t disposition) = 0;
    virtual uint32_t Close() = 0;
    // A new open file for the entry in *file; the caller closes and deletes it.
    virtual uint32_t OpenEntry(const PString& name, uint32_t access, uint32_t disposition, PFile** file) = 0;
    // Starts a search of entry names against a wildcard pattern ("*" any run
    // of characters, "?" one character, letters in either case) and reports
    // the first match.
    virtual bool FindFirst(PString& name, const PString& pattern) = 0;
    // The next match of the last FindFirst.
    virtual bool FindNext(PString& name) = 0;
};

#pragma once
// Reading archive entries back whole, for the archive and resource-packer
// tests.

#include <memory>
#include <string>

#include "filetesthelpers.h"
#include "foundation/parchive.h"
#include "foundation/pfile.h"

namespace ziptest {

inline std::string ReadAll(PFile& f)
{
    std::string out;
    char buf[4096];
    for (;;) {
        uint32_t got = 0;
        uint32_t r = f.Read(buf, sizeof(buf), &got);
        out.append(buf, got);
        if (r || got == 0)
            break;
    }
    return out;
}

// Opens an entry for reading and returns its bytes; the code goes to *code.
inline std::string ReadEntry(PArchive& archive, const std::string& name, uint32_t* code = nullptr, int* type = nullptr)
{
    PFile* file = nullptr;
    uint32_t r = archive.OpenEntry(filetest::P(name), 1, 4, &file);
    if (code)
        *code = r;
    if (r)
        return "";
    std::unique_ptr<PFile> owned(file);
    if (type)
        *type = file->GetType();
    return ReadAll(*file);
}

}  // namespace ziptest

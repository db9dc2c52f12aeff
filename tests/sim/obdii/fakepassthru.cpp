/*
 * Opens one build of the fake library, looks up its control functions by name and forwards the
 * test's calls to them. Construction ends with a reset, so every object starts on a fresh device.
 * A library or symbol that fails to load leaves a null pointer, and the forwarding methods then
 * answer -1, an empty list or 0. SegmentBytes reads the file directly and loads nothing.
 */
#include "sim/obdii/fakepassthru.h"

#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The newest object takes this over. Destroying an older one leaves it alone; destroying the
// newest sets it to null, and Clock then answers 0.
FakePassThru* g_Current = nullptr;

template <class Function>
Function Resolve(void* handle, const char* name)
{
    void* address = handle ? dlsym(handle, name) : nullptr;
    Function function = nullptr;
    // Copies the pointer's bytes because C++ does not guarantee a cast from an object pointer to a
    // function pointer.
    std::memcpy(&function, &address, sizeof function);
    return function;
}

}  // namespace

std::string FakePassThru::LibraryPath(FakePassThruBuild build)
{
    switch (build) {
    case FakePassThruBuild::k0202: return DRIVALTO_FAKE_PASSTHRU_0202;
    case FakePassThruBuild::k0404NoPeriodic: return DRIVALTO_FAKE_PASSTHRU_0404_NO_PERIODIC;
    case FakePassThruBuild::k0404: break;
    }
    return DRIVALTO_FAKE_PASSTHRU_0404;
}

size_t FakePassThru::SegmentBytes(FakePassThruBuild build)
{
    std::ifstream file(LibraryPath(build), std::ios::binary);
    Elf64_Ehdr header;
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) || header.e_ident[EI_CLASS] != ELFCLASS64)
        return 0;
    size_t end = 0;
    for (uint32_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment))
            return 0;
        // Takes the maximum because table order need not follow file order: offset 0x2000 with
        // 0x300 file bytes ends at 0x2300, whichever entry comes last.
        if (segment.p_offset + segment.p_filesz > end)
            end = static_cast<size_t>(segment.p_offset + segment.p_filesz);
    }
    return end;
}

FakePassThru::FakePassThru(FakePassThruBuild build) : m_Path(LibraryPath(build))
{
    // The file the driver will load after resolving links, so that both
    // hold the same loaded library.
    char resolved[PATH_MAX];
    const char* path = realpath(m_Path.c_str(), resolved) ? resolved : m_Path.c_str();
    m_Handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    m_Configure = Resolve<decltype(m_Configure)>(m_Handle, "FakePassThruConfigure");
    m_ReadCallLog = Resolve<decltype(m_ReadCallLog)>(m_Handle, "FakePassThruReadCallLog");
    m_ClearCallLog = Resolve<decltype(m_ClearCallLog)>(m_Handle, "FakePassThruClearCallLog");
    m_GetTimeMs = Resolve<decltype(m_GetTimeMs)>(m_Handle, "FakePassThruGetTimeMs");
    Configure("reset");
    g_Current = this;
}

FakePassThru::~FakePassThru()
{
    if (g_Current == this)
        g_Current = nullptr;
    // Gives up this object's reference only; the library stays loaded while the driver holds its
    // own.
    if (m_Handle)
        dlclose(m_Handle);
}

int FakePassThru::Configure(const std::string& commands)
{
    return m_Configure ? m_Configure(commands.c_str()) : -1;
}

std::vector<std::string> FakePassThru::Calls()
{
    std::vector<std::string> lines;
    if (!m_ReadCallLog)
        return lines;
    // The first call, without a buffer, yields the size to allocate; the second fills it. Cutting
    // at the first zero byte keeps padding out of the last line.
    std::string text(m_ReadCallLog(nullptr, 0), '\0');
    m_ReadCallLog(&text[0], text.size());
    text.resize(std::strlen(text.c_str()));
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> FakePassThru::CallsStartingWith(const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const std::string& line : Calls()) {
        // A line shorter than the prefix does not match, and an empty prefix matches every line.
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    }
    return lines;
}

void FakePassThru::ClearCalls()
{
    if (m_ClearCallLog)
        m_ClearCallLog();
}

uint64_t FakePassThru::TimeMs()
{
    return m_GetTimeMs ? m_GetTimeMs() : 0;
}

uint64_t FakePassThru::Clock()
{
    return g_Current ? g_Current->TimeMs() : 0;
}

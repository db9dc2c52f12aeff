#pragma once
// The fake pass-thru library from the test's side: loads one of its three
// builds (the same file the driver under test loads, so both share its one
// device), resets it and gives access to its configuration, its call log and
// its clock. See sim/passthru/fakepassthrucontrol.h for the commands.

#include <cstdint>
#include <string>
#include <vector>

enum class FakePassThruBuild {
    k0404,            // API 04.04
    k0202,            // API 02.02
    k0404NoPeriodic,  // API 04.04 without PassThruStartPeriodicMsg
};

class FakePassThru {
public:
    // Loads the build and resets its device; the last one made serves
    // Clock.
    explicit FakePassThru(FakePassThruBuild build = FakePassThruBuild::k0404);
    ~FakePassThru();
    FakePassThru(const FakePassThru&) = delete;
    FakePassThru& operator=(const FakePassThru&) = delete;

    static std::string LibraryPath(FakePassThruBuild build);
    // How many bytes from the start of the library file its segments need:
    // the end of the last one's file part. What follows (section headers,
    // debugging data) is never loaded. 0 when the file cannot be read as a
    // 64-bit ELF file.
    static size_t SegmentBytes(FakePassThruBuild build = FakePassThruBuild::k0404);
    const std::string& Path() const { return m_Path; }
    bool IsLoaded() const { return m_Handle != nullptr; }

    // 0, or the number of the first line the library did not understand.
    int Configure(const std::string& commands);
    // The calls since the last reset or ClearCalls, one per element.
    std::vector<std::string> Calls();
    // The calls that begin with prefix.
    std::vector<std::string> CallsStartingWith(const std::string& prefix);
    void ClearCalls();
    uint64_t TimeMs();

    // The device clock of the last FakePassThru made, for the driver's
    // waits: it moves by each read's time-out when nothing arrives.
    static uint64_t Clock();

private:
    std::string m_Path;
    void* m_Handle = nullptr;
    int (*m_Configure)(const char*) = nullptr;
    unsigned long (*m_ReadCallLog)(char*, unsigned long) = nullptr;
    void (*m_ClearCallLog)() = nullptr;
    unsigned long long (*m_GetTimeMs)() = nullptr;
};

#pragma once
// A shared library loaded from a path for the C functions it exports (a
// device vendor's pass-thru library). Loading runs the library's code in
// this process, so only a trusted file is loaded: an absolute path whose
// real file (symbolic links resolved) is a regular file owned by root or by
// this user, and neither that file nor its folder may be writable by others
// or by a group other than root's. Whoever could change such a file could
// run code as this user.
//
// The file is opened once: the checks and the loader see that one open
// file, so a file put in the path's place after the checks is not loaded.
//
// Before it is loaded the file must be an ELF shared library for this
// machine that holds every segment it declares: the loader would fault
// (SIGBUS) on a file cut short instead of failing.
//
// Failures answer an errno value: EPERM for an untrusted file, ENOEXEC for a
// file that is no whole shared library for this machine, the system's
// errno of the failing call otherwise, ENOENT for an entry point the
// library does not export; GetErrorText then says why in words (the
// loader's own text where it gave one).

#include <cstdint>
#include <cstring>

#include "foundation/pstring.h"

class PSharedLibrary {
public:
    PSharedLibrary() = default;
    // Unloads.
    ~PSharedLibrary();
    PSharedLibrary(const PSharedLibrary&) = delete;
    PSharedLibrary& operator=(const PSharedLibrary&) = delete;

    // Unloads what is loaded, then loads the library at path: 0 or an
    // errno value. Check and then LoadChecked.
    uint32_t Load(const PString& path);
    // Unloads what is loaded, opens the file at path and checks it: 0 when
    // it may be loaded, the file then held open for LoadChecked.
    uint32_t Check(const PString& path);
    // Loads the file the last Check passed, whatever the path names by now,
    // and lets it go: 0, EBADF when no checked file is held, or the loader's
    // errno value.
    uint32_t LoadChecked();
    void Unload();
    bool IsLoaded() const { return m_Handle != nullptr; }

    // The exported symbol's address: null with an errno value when the
    // library is not loaded (EBADF) or does not export it (ENOENT).
    void* Resolve(const char* name, uint32_t& error);
    // The exported function as the given function pointer type. The
    // address is copied, not cast: C++ leaves casts between object and
    // function pointers to the compiler, POSIX makes them the same size.
    template <class Function>
    Function ResolveFunction(const char* name, uint32_t& error)
    {
        static_assert(sizeof(Function) == sizeof(void*), "function and object pointers differ in size");
        void* address = Resolve(name, error);
        Function function = nullptr;
        std::memcpy(&function, &address, sizeof function);
        return function;
    }

    // Why the last Load or Resolve failed.
    const PString& GetErrorText() const { return m_ErrorText; }
    // The file the last Load looked at, symbolic links resolved; empty when
    // the path did not lead to one.
    const PString& GetRealPath() const { return m_RealPath; }

private:
    uint32_t CheckFile(const PString& path);
    void CloseChecked();

    void* m_Handle = nullptr;
    int m_CheckedFile = -1;
    PString m_ErrorText;
    PString m_RealPath;
};

// 0 when the file at path is an ELF shared library for this machine whose
// program headers and segments lie within the file, else an errno value
// (ENOEXEC for a file that is not) and the reason in words.
uint32_t PSharedLibraryCheckElf(const PString& path, PString& reason);

#pragma once
// What the program tells about the machine it runs on: the operating system
// and its version (from uname and os-release), the screen, the locale, the
// key store, and the stable installation id. Nothing here keeps state but the
// screen-size source the window library installs; a failed query gives an
// empty text, 0 or the documented fallback.

#include <cstdint>
#include <functional>

#include "foundation/pstring.h"

// GetPlatformKind: 10-13 are the other system families the usage record
// knows; this build answers Linux, or 0 when the system cannot be queried.
enum : uint32_t {
    APP_PLATFORM_UNKNOWN = 0,
    APP_PLATFORM_LINUX = 20,
};

struct OsVersionParts {
    int32_t major = -1;
    int32_t minor = -1;
    int32_t third = -1;  // always -1
    int32_t build = -1;  // the kernel's patch level
    int32_t servicePackMajor = -1;
    int32_t servicePackMinor = -1;
};

uint32_t GetPlatformKind();
// From the kernel release; false when it cannot be read or parsed. Any
// out-argument may be null.
bool GetOsVersionParts(int32_t* major, int32_t* minor, int32_t* third, int32_t* build, int32_t* servicePackMajor,
                       int32_t* servicePackMinor);
// A kernel release such as "6.1.0-18-amd64": major, minor and the patch level
// as build; false without at least "major.minor".
bool ParseKernelRelease(const char* release, OsVersionParts& parts);
// "%d.%d"; empty on failure.
PString GetOsVersionNumber();
// A 32-bit process on a 64-bit system of the other family; never here.
bool IsWow64();
// With the flag a blank and the version number; then " (Build n)" when the
// build is known. Empty on failure.
PString GetOsVersionDetails(bool withVersionNumber);
PString FormatOsVersionDetails(const OsVersionParts& parts, bool withVersionNumber);
// "Linux 6.1 (Build 0)".
PString GetPlatformDescription();
// PRETTY_NAME of os-release (/etc/os-release, else /usr/lib/os-release), else
// its NAME, else "Linux %d.%d" of the kernel.
PString GetOsProductName();
// PRETTY_NAME, else NAME of an os-release text with its shell quoting
// removed; empty when neither is there.
PString ParseOsReleaseName(const PString& text);
// "Linux", or "Unknown".
PString GetPlatformShortName();
// The kernel's name, release and machine as "uname -s -r -m" prints them
// ("Linux 6.1.0-18-amd64 x86_64"), read without starting that program;
// empty on failure.
PString GetKernelDescription();
// Free memory in bytes by the toolkit's rule, without its start-up cost (it
// runs uname and lsb_release ten times to learn the kernel is newer than
// 2.6): the kB of /proc/meminfo's second line "MemFree:", plus the third
// line when it reads "Buffers:" and the fourth when it reads "Cached:";
// -1 when the file cannot be read.
int64_t GetFreeMemoryBytes();
int64_t ParseFreeMemory(const char* meminfo);

// The primary screen in pixels, as the installed source reports it; 0
// without a source or a display.
typedef std::function<bool(uint32_t& width, uint32_t& height)> ScreenSizeSource;
void SetScreenSizeSource(ScreenSizeSource source);
uint32_t GetScreenWidth();
uint32_t GetScreenHeight();
// The physical size is not known here: always empty.
PString GetScreenDiagonalInches();

// The abbreviated country ("US") and language ("en") of the user's default
// locale (LC_ALL, else LC_MESSAGES, else LANG); empty for the C locale.
PString GetCountryCode();
PString GetLanguageCode();
// Splits "en_US.UTF-8@euro"; false (both empty) for "", "C" and "POSIX".
bool ParseLocaleName(const char* name, PString& language, PString& country);

// The key store's value (obdii/platform/pkeystore.h): 0, or an empty text
// and the store's error code.
uint32_t ReadRegistryString(const PString& keyPath, const PString& valueName, PString& out);

// 40 upper-case hexadecimal digits of the SHA-1 of "<machine id>-%08X" of
// the root file system's id, upper-cased; a new GUID text (36 characters)
// when either is missing.
PString MakeInstallationId();
PString MakeInstallationIdFrom(const PString& machineIdPath, const PString& rootFolder);

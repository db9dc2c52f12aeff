/*
 * Answers questions about the machine: system version and name, free memory, screen size, locale
 * and an installation id. Most answers come from a small reader that fetches the raw text, from
 * uname, a file or the environment, and a parser that takes that text as an argument and so works
 * without the system. The screen size comes from a function set through SetScreenSizeSource; until
 * one is set, width and height are 0.
 */
#include "core/systeminfo.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "foundation/pencoder.h"
#include "foundation/pguid.h"
#include "obdii/platform/pkeystore.h"

namespace {

// Guards screenSource, which is both replaced and called under this lock.
std::mutex screenMutex;
ScreenSizeSource screenSource;

bool ReadKernelRelease(OsVersionParts& parts)
{
    struct utsname names;
    return uname(&names) == 0 && ParseKernelRelease(names.release, parts);
}

// A leading decimal number; false without digits.
bool TakeNumber(const char*& p, int32_t& value)
{
    if (!isdigit(static_cast<unsigned char>(*p)))
        return false;
    long n = 0;
    // The bound is tested before each digit is added, so the result has at most nine digits and
    // fits in 32 bits. From "1234567890" it takes 123456789 and leaves the last 0 unread.
    while (isdigit(static_cast<unsigned char>(*p)) && n < 100000000)
        n = n * 10 + (*p++ - '0');
    value = static_cast<int32_t>(n);
    return true;
}

bool ReadWholeFile(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// os-release values are shell words: quotes removed, backslash escapes kept
// as the character they protect.
PString UnquoteShellWord(const PString& word)
{
    PString out;
    PChar quote = 0;
    for (int i = 0; i < word.GetLength(); ++i) {
        PChar c = word.GetText()[i];
        // A quote character of the other kind inside quotes is ordinary text, so "it's" in double
        // quotes keeps its apostrophe.
        if (quote == 0 && (c == u'"' || c == u'\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == u'\\' && quote != u'\'' && i + 1 < word.GetLength()) {
            out += word.GetText()[++i];
        } else {
            out += c;
        }
    }
    return out;
}

const char* LocaleName()
{
    // The first variable that is set and not empty wins, so LC_ALL overrides the other two.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (value && value[0])
            return value;
    }
    return "";
}

// At most 200 characters, as the system's locale query gives.
PString Abbreviated(const std::string& text)
{
    return Utf8ToWideString(text.substr(0, 200).c_str());
}

}  // namespace

uint32_t GetPlatformKind()
{
    struct utsname names;
    return uname(&names) == 0 ? APP_PLATFORM_LINUX : APP_PLATFORM_UNKNOWN;
}

bool ParseKernelRelease(const char* release, OsVersionParts& parts)
{
    // Reset first, so a release that cannot be parsed leaves default values rather than those of
    // an earlier call.
    parts = OsVersionParts();
    const char* p = release ? release : "";
    int32_t major;
    int32_t minor;
    // Major and minor are both required: "6.8.0-45-generic" gives 6 and 8, while "6" alone fails.
    // Text after the numbers is ignored.
    if (!TakeNumber(p, major) || *p++ != '.' || !TakeNumber(p, minor))
        return false;
    parts.major = major;
    parts.minor = minor;
    int32_t patch;
    // The third number is optional, and build keeps its default without it. Up to major version 4
    // only the low 16 bits are kept, so 4.4.70000 gives build 4464.
    if (*p == '.' && (++p, TakeNumber(p, patch)))
        parts.build = major <= 4 ? (patch & 0xFFFF) : patch;
    return true;
}

bool GetOsVersionParts(int32_t* major, int32_t* minor, int32_t* third, int32_t* build, int32_t* servicePackMajor,
                       int32_t* servicePackMinor)
{
    OsVersionParts parts;
    // On failure none of the caller's variables is written. On success a null pointer skips that
    // value.
    if (!ReadKernelRelease(parts))
        return false;
    if (major)
        *major = parts.major;
    if (minor)
        *minor = parts.minor;
    if (third)
        *third = parts.third;
    if (build)
        *build = parts.build;
    if (servicePackMajor)
        *servicePackMajor = parts.servicePackMajor;
    if (servicePackMinor)
        *servicePackMinor = parts.servicePackMinor;
    return true;
}

PString GetOsVersionNumber()
{
    OsVersionParts parts;
    if (!ReadKernelRelease(parts))
        return PString();
    return PString::FromFormat(u"%d.%d", parts.major, parts.minor);
}

bool IsWow64()
{
    return false;
}

PString FormatOsVersionDetails(const OsVersionParts& parts, bool withVersionNumber)
{
    PString text;
    // The leading space lets the result be appended directly to a system name, as
    // GetPlatformDescription does. Version 6.8 with build 12 and no service pack gives " 6.8
    // (Build 12)".
    if (withVersionNumber)
        text += PString::FromFormat(u" %d.%d", parts.major, parts.minor);
    PString inner;
    // A negative build means that it is not known and is left out; 0 is a real build and is shown.
    if (parts.build >= 0)
        inner += PString::FromFormat(u"Build %d", parts.build);
    if (parts.servicePackMajor > 0) {
        if (!inner.IsEmpty())
            inner += u", ";
        inner += PString::FromFormat(u"Service Pack %d", parts.servicePackMajor);
        if (parts.servicePackMinor > 0)
            inner += PString::FromFormat(u".%d", parts.servicePackMinor);
    }
    if (IsWow64()) {
        if (!inner.IsEmpty())
            inner += u", ";
        inner += u"64-bit";
    }
    if (!inner.IsEmpty()) {
        text += u" (";
        text += inner;
        text += u")";
    }
    return text;
}

PString GetOsVersionDetails(bool withVersionNumber)
{
    OsVersionParts parts;
    if (!ReadKernelRelease(parts))
        return PString();
    return FormatOsVersionDetails(parts, withVersionNumber);
}

PString GetPlatformDescription()
{
    PString text(GetPlatformKind() == APP_PLATFORM_LINUX ? u"Linux" : u"Unknown");
    text += GetOsVersionDetails(true);
    return text;
}

PString ParseOsReleaseName(const PString& text)
{
    PString pretty;
    PString name;
    int start = 0;
    // A last line without a line break is read too, because its end is then the end of the text.
    // If a key appears twice, the later line wins.
    while (start <= text.GetLength()) {
        int end = start;
        while (end < text.GetLength() && text.GetText()[end] != u'\n')
            ++end;
        PString line = text.Mid(start, end - start);
        line.Trim(u" \t\r");
        // The numbers 12 and 5 below are the lengths of "PRETTY_NAME=" and "NAME=". The match is
        // at the start of the line, so NAME= does not pick up the end of the longer key.
        if (line.StartsWith(u"PRETTY_NAME="))
            pretty = UnquoteShellWord(line.Mid(12, line.GetLength() - 12));
        else if (line.StartsWith(u"NAME="))
            name = UnquoteShellWord(line.Mid(5, line.GetLength() - 5));
        start = end + 1;
    }
    return pretty.IsEmpty() ? name : pretty;
}

PString GetOsProductName()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string text;
        if (!ReadWholeFile(path, text))
            continue;
        PString name = ParseOsReleaseName(Utf8ToWideString(text.c_str()));
        // A file that can be read but holds no name does not end the search. The kernel version is
        // used only after both paths have failed.
        if (!name.IsEmpty())
            return name;
    }
    OsVersionParts parts;
    if (!ReadKernelRelease(parts))
        return PString(u"Linux");
    return PString::FromFormat(u"Linux %d.%d", parts.major, parts.minor);
}

PString GetPlatformShortName()
{
    return PString(GetPlatformKind() == APP_PLATFORM_LINUX ? u"Linux" : u"Unknown");
}

PString GetKernelDescription()
{
    struct utsname names;
    if (uname(&names) != 0)
        return PString();
    const std::string text = std::string(names.sysname) + " " + names.release + " " + names.machine;
    return Utf8ToWideString(text.c_str());
}

int64_t ParseFreeMemory(const char* meminfo)
{
    // Lines 2 to 4, each read only where the one before it was.
    std::string lines[4];
    const char* p = meminfo ? meminfo : "";
    // Text with fewer than four lines leaves the remaining strings empty, and those simply fail to
    // match below.
    for (std::string& line : lines) {
        const char* end = std::strchr(p, '\n');
        line.assign(p, end ? end : p + std::strlen(p));
        p = end ? end + 1 : p + std::strlen(p);
    }
    unsigned long total = 0, value = 0;
    // MemFree is required; the other two are added only when their line carries the expected
    // label. With 1000, 50 and 200 the total is 1250, and the result 1250 * 1024 = 1280000 bytes.
    if (std::sscanf(lines[1].c_str(), "MemFree: %lu", &total) != 1)
        return -1;
    if (std::sscanf(lines[2].c_str(), "Buffers: %lu", &value) == 1)
        total += value;
    if (std::sscanf(lines[3].c_str(), "Cached: %lu", &value) == 1)
        total = value > ULONG_MAX - total ? ULONG_MAX : total + value;
    return static_cast<int64_t>(total) * 1024;
}

int64_t GetFreeMemoryBytes()
{
    std::string text;
    return ReadWholeFile("/proc/meminfo", text) ? ParseFreeMemory(text.c_str()) : -1;
}

void SetScreenSizeSource(ScreenSizeSource source)
{
    std::lock_guard<std::mutex> lock(screenMutex);
    screenSource = std::move(source);
}

namespace {

void ReadScreenSize(uint32_t& width, uint32_t& height)
{
    // The lock is held while the source runs, so the source must not call SetScreenSizeSource or
    // the screen size functions: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(screenMutex);
    width = 0;
    height = 0;
    // A source that fails may have written one of the values already, so both go back to 0.
    if (!screenSource || !screenSource(width, height))
        width = height = 0;
}

}  // namespace

uint32_t GetScreenWidth()
{
    uint32_t width, height;
    ReadScreenSize(width, height);
    return width;
}

uint32_t GetScreenHeight()
{
    uint32_t width, height;
    ReadScreenSize(width, height);
    return height;
}

PString GetScreenDiagonalInches()
{
    return PString();
}

bool ParseLocaleName(const char* name, PString& language, PString& country)
{
    language.Clear();
    country.Clear();
    std::string text = name ? name : "";
    // The "C" and "POSIX" locales, with or without a character set as in "C.UTF-8", name no
    // language, so both results stay empty.
    if (text.empty() || text == "C" || text == "POSIX" || text.compare(0, 2, "C.") == 0)
        return false;
    // Character set and modifier are cut off first: "pt_BR.UTF-8" becomes "pt_BR", then "pt" and
    // "BR". A name without an underscore, such as "de", gives a language and an empty country.
    size_t end = text.find_first_of(".@");
    std::string base = text.substr(0, end);
    size_t underscore = base.find('_');
    language = Abbreviated(base.substr(0, underscore));
    if (underscore != std::string::npos)
        country = Abbreviated(base.substr(underscore + 1));
    return !language.IsEmpty();
}

PString GetCountryCode()
{
    PString language, country;
    // The return value is not needed, because the parser clears both strings before it can fail.
    ParseLocaleName(LocaleName(), language, country);
    return country;
}

PString GetLanguageCode()
{
    PString language, country;
    ParseLocaleName(LocaleName(), language, country);
    return language;
}

uint32_t ReadRegistryString(const PString& keyPath, const PString& valueName, PString& out)
{
    return PKeyStoreReadString(keyPath, valueName, out);
}

PString MakeInstallationIdFrom(const PString& machineIdPath, const PString& rootFolder)
{
    std::string productId;
    // A file that cannot be read leaves productId empty, which leads to the GUID below.
    ReadWholeFile(WideToUtf8String(machineIdPath.GetText()).GetText(), productId);
    size_t end = productId.find_last_not_of(" \t\r\n");
    // When the text is only white space nothing is found and all of it is erased.
    productId.erase(end == std::string::npos ? 0 : end + 1);
    size_t lineEnd = productId.find('\n');
    if (lineEnd != std::string::npos)
        productId.erase(lineEnd);

    struct statvfs volume;
    uint32_t serial = 0;
    if (statvfs(WideToUtf8String(rootFolder.GetText()).GetText(), &volume) == 0) {
        // The system's id is 64 bits wide; both halves count.
        uint64_t fsid = static_cast<uint64_t>(volume.f_fsid);
        // Folding example: 0x0000000100000002 gives 1 xor 2, so the serial is 3 and the suffix
        // "-00000003".
        serial = static_cast<uint32_t>(fsid ^ (fsid >> 32));
    }
    // Without a machine id or a volume id the result is a new GUID on each call, so a caller that
    // needs a lasting id has to store it.
    if (productId.empty() || serial == 0) {
        PGuid guid;
        guid.Create();
        return guid.ToString(false);
    }
    char suffix[16];
    snprintf(suffix, sizeof(suffix), "-%08X", serial);
    std::string text = productId + suffix;
    // Upper case before hashing makes the id independent of the case in which the machine id is
    // written.
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    uint8_t digest[20];
    ComputeDigest(text.data(), static_cast<uint32_t>(text.size()), digest, PDIGEST_SHA1);
    PString id;
    // Two digits per byte, with a leading zero where needed, so the 20 bytes always give 40
    // characters.
    for (uint8_t byte : digest)
        id += PString::FromFormat(u"%02X", static_cast<unsigned>(byte));
    return id;
}

PString MakeInstallationId()
{
    return MakeInstallationIdFrom(u"/etc/machine-id", u"/");
}

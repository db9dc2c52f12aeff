// Path helpers: separator, environment, the user's folders and file probes.

#include "foundation/ppath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/platform/psystemfolders.h"

namespace {

const PChar kSeparator = u'/';

// The value of a variable without touching PEnvGetVariable's shared buffer,
// so that the helpers below never invalidate a text a caller still holds.
bool LookupVariable(const PChar* name, PString& value)
{
    // An unset variable or an empty name gives false and leaves value alone; a variable set to an
    // empty text still counts as found.
    if (!name || !name[0])
        return false;
    const char* raw = getenv(WideToUtf8String(name).GetText());
    if (!raw)
        return false;
    Utf8ToWide(raw, value);
    return true;
}

bool IsNameUnit(PChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

void AppendSeparatorIfAsked(PString& folder, bool withSeparator)
{
    if (withSeparator && !folder.EndsWithChar(kSeparator))
        folder += kSeparator;
}

}  // namespace

PString PPathSeparator()
{
    return PString::FromChar(kSeparator);
}

const PChar* PEnvGetVariable(const PChar* name)
{
    // The shared buffer is written only after a successful look-up, so asking for an unset
    // variable leaves an earlier result intact.
    static PString s_Value;
    PString value;
    if (!LookupVariable(name, value))
        return nullptr;
    s_Value = value;
    return s_Value.GetText();
}

// Works in one pass from left to right. Inserted values are not scanned again, so a reference
// inside a variable's value stays as text and a variable that names itself cannot loop.
PString PPathExpandEnvironment(const PString& text)
{
    const PChar* t = text.GetText();
    const int n = text.GetLength();
    PString out;
    out.Reserve(n);
    PString value;
    int i = 0;
    while (i < n) {
        PChar c = t[i];
        // A backslash escapes only a following "%" or "$"; before anything else, or at the end, it
        // is copied like any other character.
        if (c == u'\\' && i + 1 < n && (t[i + 1] == u'%' || t[i + 1] == u'$')) {
            out += t[i + 1];
            i += 2;
            continue;
        }
        if (c != u'%' && c != u'$') {
            out += c;
            ++i;
            continue;
        }
        int nameStart = i + 1;
        PChar close = 0;
        if (c == u'%') {
            close = u'%';
        } else if (i + 1 < n && t[i + 1] == u'(') {
            close = u')';
            ++nameStart;
        } else if (i + 1 < n && t[i + 1] == u'{') {
            close = u'}';
            ++nameStart;
        }
        // The name ends at the first unit that is not a letter, digit or underscore. It may be
        // empty: "%%" and a lone "$" find no variable and are copied unchanged.
        int nameEnd = nameStart;
        while (nameEnd < n && IsNameUnit(t[nameEnd]))
            ++nameEnd;
        PString name(t + nameStart, nameEnd - nameStart);
        bool found = LookupVariable(name.GetText(), value);
        if (found)
            out += value;
        else
            out.Append(t + i, nameEnd - i);  // the opening characters and the name
        // The closing character is optional. With A set to "x", "${A-b" gives "x-b"; with A unset
        // the text comes out as it went in, because the closer is put back only when it was really
        // there.
        i = nameEnd;
        if (close && i < n && t[i] == close) {
            if (!found)
                out += close;
            ++i;
        }
    }
    return out;
}

PString PPathGetHomeFolder(bool withSeparator)
{
    PString folder;
    PString value;
    if (LookupVariable(u"HOME", value))
        folder = value;
    // A HOME that is set but empty falls through to the next candidates, like one that is not set.
    if (folder.IsEmpty()) {
        if (LookupVariable(u"HOMEDRIVE", value))
            folder = value;
        if (LookupVariable(u"HOMEPATH", value)) {
            // A home path of only the drive's root names no real home.
            if (value == u"\\")
                folder.Clear();
            else
                folder += value;
        }
    }
    if (folder.IsEmpty() && LookupVariable(u"USERPROFILE", value))
        folder = value;
    if (folder.IsEmpty())
        folder = u".";
    else
        folder = PPathExpandEnvironment(folder);
    AppendSeparatorIfAsked(folder, withSeparator);
    return folder;
}

PString PPathGetSettingsFolder(bool withSeparator)
{
    return PPathGetHomeFolder(withSeparator);
}

namespace {

PString ProgramFolderUnder(PString base, bool withSeparator)
{
    // The folder is created from the path without a trailing separator; that is added afterwards,
    // for the caller only.
    base += u"/drivalto";
    PSystemCreatePrivateFolders(base);
    AppendSeparatorIfAsked(base, withSeparator);
    return base;
}

}  // namespace

PString PPathGetAppDataFolder(bool withSeparator)
{
    return ProgramFolderUnder(PSystemDataHome(), withSeparator);
}

PString PPathGetConfigFolder(bool withSeparator)
{
    return ProgramFolderUnder(PSystemConfigHome(), withSeparator);
}

bool PFileExists(const PString& path)
{
    struct stat st;
    // stat follows symbolic links, so a link whose target is gone counts as missing, while a
    // folder counts as existing.
    if (stat(WideToUtf8String(path.GetText()).GetText(), &st) == 0)
        return true;
    // ENOTDIR is how this platform says that a folder on the way is missing
    // (a file stands where it should be).
    return errno != ENOENT && errno != ENOTDIR;
}

bool PFileCreateEmpty(const PString& path)
{
    int fd = open(WideToUtf8String(path.GetText()).GetText(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool PFileRemove(const PString& path)
{
    // unlink removes a symbolic link itself and not its target; a path that does not exist gives
    // false.
    return unlink(WideToUtf8String(path.GetText()).GetText()) == 0;
}

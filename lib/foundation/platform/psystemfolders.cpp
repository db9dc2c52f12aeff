#include "foundation/platform/psystemfolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/ppath.h"

namespace {

// Drops trailing separators, keeping a lone root.
PString WithoutTrailingSeparator(PString path)
{
    while (path.GetLength() > 1 && path.EndsWithChar(u'/'))
        path.RemoveLast(1);
    return path;
}

bool IsFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The XDG base folder the variable names, else fallback under the home folder.
PString XdgBaseFolder(const char* variable, const PChar* fallback)
{
    const char* xdg = getenv(variable);
    // Relative values are invalid by the XDG rules and are ignored.
    if (xdg && xdg[0] == '/')
        return WithoutTrailingSeparator(Utf8ToWideString(xdg));
    PString home = WithoutTrailingSeparator(PPathGetHomeFolder(false));
    if (home == u"/")
        home.Clear();
    home += fallback;
    return home;
}

}  // namespace

PString PSystemDataHome()
{
    return XdgBaseFolder("XDG_DATA_HOME", u"/.local/share");
}

PString PSystemConfigHome()
{
    return XdgBaseFolder("XDG_CONFIG_HOME", u"/.config");
}

PString PSystemTempFolder()
{
    const char* tmp = getenv("TMPDIR");
    if (tmp && tmp[0])
        return WithoutTrailingSeparator(Utf8ToWideString(tmp));
    return PString(u"/tmp");
}

bool PSystemCreatePrivateFolders(const PString& path)
{
    PByteString native = WideToUtf8String(path.GetText());
    if (native.IsEmpty())
        return false;
    char* text = native.GetBuffer();
    // Each prefix ending before a separator, then the whole path.
    for (int i = 1; i <= native.GetLength(); ++i) {
        if (i < native.GetLength() && text[i] != '/')
            continue;
        if (text[i - 1] == '/')
            continue;
        char saved = text[i];
        text[i] = 0;
        if (mkdir(text, 0700) != 0 && errno != EEXIST) {
            text[i] = saved;
            return false;
        }
        text[i] = saved;
    }
    return IsFolder(text);
}

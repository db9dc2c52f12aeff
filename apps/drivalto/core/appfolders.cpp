/*
 * Finds the program's folder by cutting the path behind Linux's /proc/self/exe at its last slash,
 * and builds the data folder's path on that result.
 */
#include "core/appfolders.h"

#include <climits>
#include <unistd.h>

PString GetProgramFolder()
{
    char path[PATH_MAX];
    // One byte is held back because readlink writes no ending zero.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return PString(u".");
    path[n] = 0;
    PString text;
    Utf8ToWideN(path, text, -1);
    int slash = text.FindLastChar(u'/');
    return slash > 0 ? text.Left(slash) : PString(u"/");
}

PString GetProgramDataFolder()
{
    PString folder = GetProgramFolder();
    folder += u"/../share/drivalto";
    return folder;
}

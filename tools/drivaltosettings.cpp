// drivalto-settings: lists, reads and sets one key of the program's
// encoded settings file (see core/settingsfiletool.h).

#include <cstdio>
#include <string>
#include <vector>

#include "core/settingsfiletool.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out;
    std::string err;
    const int code = RunSettingsFileTool(args, out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return code;
}

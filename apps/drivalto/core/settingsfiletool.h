#pragma once
// Reading and changing one key of a settings file from outside the program,
// for the keys the settings view has no control for (the adapter's data
// port among them). The file is stored encoded, so it cannot be edited by
// hand; this decodes it, changes one key and saves it through the program's
// own atomic save. A value the program would not accept is refused and the
// file is left as it was. Used by tools/drivalto-settings.

#include <string>
#include <vector>

#include "foundation/pstring.h"

class SettingsFileTool {
public:
    // An empty path means the program's own settings file.
    explicit SettingsFileTool(const PString& path);
    ~SettingsFileTool();
    SettingsFileTool(const SettingsFileTool&) = delete;
    SettingsFileTool& operator=(const SettingsFileTool&) = delete;

    const PString& GetPath() const { return m_Path; }
    // False, with the reason, when the file is missing, cannot be decoded or
    // is no settings file. With missingAsEmpty a missing file opens as the
    // program starts without one: every key at its default (IsMissing).
    bool Open(std::string& error, bool missingAsEmpty = false);
    bool IsMissing() const { return m_Missing; }
    // "Section/Key=value" for every key holding a single value, and
    // "Section/Key (list)" for the others, in file order.
    std::vector<std::string> List();
    // A known key the file lacks gives the program's default, with
    // isDefault set. False for an unknown key the file lacks, or one that
    // holds more than a single value.
    bool Get(const std::string& sectionKey, std::string& value, std::string& error, bool* isDefault = nullptr);
    // Checks the value against the key's rule, sets it and saves the file.
    bool Set(const std::string& sectionKey, const std::string& value, std::string& error);

private:
    class File;
    PString m_Path;
    File* m_File = nullptr;
    bool m_Missing = false;
};

// The whole program: arguments after the program's name, the texts for
// standard output and standard error; the exit code.
int RunSettingsFileTool(const std::vector<std::string>& args, std::string& out, std::string& err);

#pragma once
// Reading and changing one key of a settings file from outside the program,
// for the keys the settings view has no control for (the adapter's data
// port among them). The file is stored encoded, so it cannot be edited by
// hand; this decodes it, changes one key and saves it through the program's
// own atomic save. A value the program would not accept is refused and the
// file is left as it was; so is any change while a program runs on the file
// (SettingsFileLock), which would write its own copy back over it. Used by
// tools/drivalto-settings.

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
    // False, with the reason, when the file cannot be decoded, is no
    // settings file or is one the program would discard. A missing file
    // opens as the program starts without one: every key at its default
    // (IsMissing).
    bool Open(std::string& error);
    bool IsMissing() const { return m_Missing; }
    // One line for every key: "Section/Key=value" for a key holding a
    // single value, "Section/Key (list)" for the others, in file order; for
    // a missing file the program's default of every key it knows. A value
    // holding control characters is escaped (Printable), and its key is
    // added to escaped.
    std::vector<std::string> List(std::vector<std::string>& escaped);
    // A known key the file lacks gives the program's default, with
    // isDefault set. False for an unknown key the file lacks, or one that
    // holds more than a single value. The value is as stored, unescaped.
    bool Get(const std::string& sectionKey, std::string& value, std::string& error, bool* isDefault = nullptr);
    // Checks the value against the key's rule, sets it and saves the file:
    // a missing file is made, with the version the program takes. Refused
    // while a program runs on the file.
    bool Set(const std::string& sectionKey, const std::string& value, std::string& error);

private:
    class File;
    PString m_Path;
    File* m_File = nullptr;
    bool m_Missing = false;
};

// The text as a terminal may show it: unchanged when it is valid UTF-8
// without control characters; otherwise with C escapes (\n, \r, \t, \\,
// \xNN for other bytes and invalid UTF-8, \u0085 for the C1 controls), and
// changed set.
std::string SettingsToolPrintable(const std::string& text, bool* changed = nullptr);

// The whole program: arguments after the program's name, the texts for
// standard output and standard error; the exit code.
int RunSettingsFileTool(const std::vector<std::string>& args, std::string& out, std::string& err);

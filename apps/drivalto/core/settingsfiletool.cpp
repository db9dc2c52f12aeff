#include "core/settingsfiletool.h"

#include <cctype>
#include <cstring>

#include "comm/pdataport.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "foundation/ppath.h"
#include "foundation/pxml.h"

namespace {

enum class Rule { Text, YesNo, Unsigned, DataPort, AbsolutePathOrEmpty, HttpUrlOrEmpty };

// What the program uses for a key the file lacks, as the tool prints it:
// read through the program's own getter, so the two cannot differ.
typedef std::string (*DefaultOf)(AppSettings&);

std::string Utf8(const PChar* text)
{
    return WideToUtf8String(text ? text : u"").GetText();
}

std::string Text(const PString& value)
{
    return Utf8(value.GetText());
}

std::string YesNo(bool value)
{
    return value ? "yes" : "no";
}

struct KnownKey {
    const char* section;
    const char* key;
    Rule rule;
    DefaultOf defaultOf;
};

// The keys the program reads as something other than free text, and the
// single-value keys it knows; a key that is neither, and is not in the file
// yet, is refused rather than guessed at.
const KnownKey kKnownKeys[] = {
    {"OBDII", "DataPort", Rule::DataPort, [](AppSettings& s) { return Text(s.GetDataPort()); }},
    {"OBDII", "InterfaceType", Rule::Text, [](AppSettings& s) { return Text(s.GetInterfaceType()); }},
    {"OBDII", "J2534Driver", Rule::AbsolutePathOrEmpty, [](AppSettings& s) { return Text(s.GetJ2534Driver()); }},
    {"OBDII", "AuxInputOnly", Rule::YesNo, [](AppSettings& s) { return YesNo(s.GetAuxInputOnly()); }},
    {"OBDII", "HasPromptedForInterfaceType", Rule::YesNo,
     [](AppSettings& s) { return YesNo(s.GetHasPromptedForInterfaceType()); }},
    {"Settings", "AutoReconnect", Rule::Unsigned, [](AppSettings& s) { return std::to_string(s.GetAutoReconnect()); }},
    {"Settings", "EnableDemoMode", Rule::YesNo, [](AppSettings& s) { return YesNo(s.GetEnableDemoMode()); }},
    {"Settings", "FullScreenMode", Rule::YesNo, [](AppSettings& s) { return YesNo(s.GetFullScreenMode()); }},
    {"Settings", "HideMouseCursor", Rule::YesNo, [](AppSettings& s) { return YesNo(s.GetHideMouseCursor()); }},
    {"Settings", "ShowStartupVideo", Rule::YesNo, [](AppSettings& s) { return YesNo(s.GetShowStartupVideo()); }},
    {"Settings", "ShowStatusBar", Rule::YesNo, [](AppSettings& s) { return YesNo(s.GetShowStatusBar()); }},
    {"Logging", "LoopPlayback", Rule::YesNo, [](AppSettings& s) { return YesNo(s.GetLoopPlayback()); }},
    {"Logging", "EnableMandatoryPids", Rule::YesNo, [](AppSettings& s) { return YesNo(s.GetEnableMandatoryPids()); }},
    {"AuxInput", "AuxInput1Device", Rule::Text, [](AppSettings& s) { return Text(s.GetAuxInput1Device()); }},
    {"AuxInput", "AuxInput1Port", Rule::Text, [](AppSettings& s) { return Text(s.GetAuxInput1Port()); }},
    {"AuxInput", "AuxInput2Device", Rule::Text, [](AppSettings& s) { return Text(s.GetAuxInput2Device()); }},
    {"AuxInput", "AuxInput2Port", Rule::Text, [](AppSettings& s) { return Text(s.GetAuxInput2Port()); }},
    {"RaceTrack", "MapServiceUrl", Rule::HttpUrlOrEmpty,
     [](AppSettings& s) { return Text(s.GetRaceTrackMapServiceUrl()); }},
    {"RaceTrack", "MapApiKey", Rule::Text, [](AppSettings& s) { return Text(s.GetRaceTrackMapApiKey()); }},
};

const KnownKey* FindKnownKey(const std::string& section, const std::string& key)
{
    for (const KnownKey& known : kKnownKeys)
        if (section == known.section && key == known.key)
            return &known;
    return nullptr;
}

PString Wide(const std::string& text)
{
    return Utf8ToWideString(text.c_str());
}

bool SplitKey(const std::string& sectionKey, std::string& section, std::string& key, std::string& error)
{
    const size_t slash = sectionKey.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == sectionKey.size() ||
        sectionKey.find('/', slash + 1) != std::string::npos) {
        error = "a key is written Section/Key: " + sectionKey;
        return false;
    }
    section = sectionKey.substr(0, slash);
    key = sectionKey.substr(slash + 1);
    return true;
}

bool Accepts(Rule rule, const std::string& value)
{
    switch (rule) {
    case Rule::Text:
        return true;
    case Rule::YesNo:
        return value == "yes" || value == "no";
    case Rule::Unsigned: {
        if (value.empty() || value.size() > 10)
            return false;
        for (char c : value)
            if (c < '0' || c > '9')
                return false;
        return std::stoull(value) <= 0xFFFFFFFFull;
    }
    case Rule::DataPort: {
        const PString name = Wide(value);
        return name.CompareNoCase(u"AUTO") == 0 || IsDataPortName(name);
    }
    case Rule::AbsolutePathOrEmpty:
        return value.empty() || (value[0] == '/' && value.find("/../") == std::string::npos);
    case Rule::HttpUrlOrEmpty: {
        // The program speaks plain HTTP only; an address it could not reach
        // is refused here rather than failing silently in the car.
        static const std::string kScheme = "http://";
        if (value.empty())
            return true;
        if (value.size() <= kScheme.size() || value.find_first_of(" \t\r\n") != std::string::npos)
            return false;
        std::string scheme = value.substr(0, kScheme.size());
        for (char& c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return scheme == kScheme && value[kScheme.size()] != '/';
    }
    }
    return false;
}

}  // namespace

// The program's settings class, kept at the given path instead of the
// user's configuration folder.
class SettingsFileTool::File : public AppSettings {
public:
    explicit File(const PString& path) : m_Path(path) {}
    PString MakeFilePath(const PString&) override { return m_Path; }

    // The key's element, or null.
    PXmlElement Find(const std::string& section, const std::string& key)
    {
        PXmlElement element = GetXml()->FindChildElement(GetRootElement(), Wide(section).GetText());
        return element ? GetXml()->FindChildElement(element, Wide(key).GetText()) : nullptr;
    }

private:
    PString m_Path;
};

SettingsFileTool::SettingsFileTool(const PString& path) : m_Path(path)
{
    if (m_Path.IsEmpty()) {
        m_Path = PPathGetConfigFolder(true);
        m_Path += GetSettingsFileName();
    }
}

SettingsFileTool::~SettingsFileTool()
{
    delete m_File;
}

bool SettingsFileTool::Open(std::string& error, bool missingAsEmpty)
{
    delete m_File;
    m_File = nullptr;
    m_Missing = false;
    if (!PFileExists(m_Path)) {
        error = "no settings file at " + Utf8(m_Path.GetText());
        if (!missingAsEmpty)
            return false;
        // The program starts from every key's default without a file.
        m_File = new File(m_Path);
        m_File->Recreate();
        m_Missing = true;
        return true;
    }
    File* file = new File(m_Path);
    // The settings base's own load: unlike the program's start-up it never
    // discards or backs up a file it cannot use.
    if (!file->PXmlSettings::Load(GetSettingsFileName(), GetSettingsRootName()) || !file->GetRootElement()) {
        delete file;
        error = "not a settings file: " + Utf8(m_Path.GetText());
        return false;
    }
    m_File = file;
    return true;
}

std::vector<std::string> SettingsFileTool::List()
{
    std::vector<std::string> lines;
    if (!m_File)
        return lines;
    PXml* xml = m_File->GetXml();
    PXmlElement root = m_File->GetRootElement();
    for (PXmlElement section = xml->FirstChildElement(root); section;
         section = xml->NextSiblingElement(root, section)) {
        const std::string sectionName = Utf8(xml->GetElementName(section));
        for (PXmlElement key = xml->FirstChildElement(section); key; key = xml->NextSiblingElement(section, key)) {
            const std::string name = sectionName + "/" + Utf8(xml->GetElementName(key));
            if (xml->FirstChildElement(key))
                lines.push_back(name + " (list)");
            else
                lines.push_back(name + "=" + Utf8(xml->GetElementText(key)));
        }
    }
    return lines;
}

bool SettingsFileTool::Get(const std::string& sectionKey, std::string& value, std::string& error, bool* isDefault)
{
    std::string section;
    std::string key;
    if (isDefault)
        *isDefault = false;
    if (!m_File || !SplitKey(sectionKey, section, key, error))
        return false;
    PXmlElement element = m_File->Find(section, key);
    if (!element) {
        const KnownKey* known = FindKnownKey(section, key);
        if (!known) {
            error = "no such key: " + sectionKey;
            return false;
        }
        value = known->defaultOf(*m_File);
        if (isDefault)
            *isDefault = true;
        return true;
    }
    if (m_File->GetXml()->FirstChildElement(element)) {
        error = sectionKey + " holds a list, not a single value";
        return false;
    }
    value = Utf8(m_File->GetXml()->GetElementText(element));
    return true;
}

bool SettingsFileTool::Set(const std::string& sectionKey, const std::string& value, std::string& error)
{
    std::string section;
    std::string key;
    if (!m_File || !SplitKey(sectionKey, section, key, error))
        return false;
    const KnownKey* known = FindKnownKey(section, key);
    PXmlElement element = m_File->Find(section, key);
    if (!known && !element) {
        error = "no such key: " + sectionKey;
        return false;
    }
    if (element && m_File->GetXml()->FirstChildElement(element)) {
        error = sectionKey + " holds a list, not a single value";
        return false;
    }
    if (value.find('\0') != std::string::npos || !Accepts(known ? known->rule : Rule::Text, value)) {
        error = "refused: \"" + value + "\" is not a value the program accepts for " + sectionKey;
        if (known && known->rule == Rule::DataPort)
            error += " (AUTO; a serial port in /dev such as ttyUSB0, or a path that leads to a terminal under "
                     "/dev; tcp://HOST:PORT; udp://HOST:PORT; bluetoothsocket://ADDRESS)";
        return false;
    }
    if (!m_File->SetString(Wide(section), Wide(key), Wide(value)) || !m_File->Save()) {
        error = "could not save " + Utf8(m_Path.GetText());
        return false;
    }
    return true;
}

int RunSettingsFileTool(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    static const char kUsage[] =
        "usage: drivalto-settings [--file PATH] list\n"
        "       drivalto-settings [--file PATH] get Section/Key\n"
        "       drivalto-settings [--file PATH] set Section/Key VALUE\n"
        "Without --file the program's own settings file is used. Close the program first: it rewrites the file\n"
        "when it exits.\n";
    std::vector<std::string> rest = args;
    PString path;
    if (rest.size() >= 2 && rest[0] == "--file") {
        path = Wide(rest[1]);
        rest.erase(rest.begin(), rest.begin() + 2);
    }
    const bool list = rest.size() == 1 && rest[0] == "list";
    const bool get = rest.size() == 2 && rest[0] == "get";
    const bool set = rest.size() == 3 && rest[0] == "set";
    if (!list && !get && !set) {
        err = kUsage;
        return 2;
    }
    SettingsFileTool tool(path);
    std::string error;
    if (!tool.Open(error, get)) {
        err = error + "\n";
        return 1;
    }
    if (list) {
        for (const std::string& line : tool.List())
            out += line + "\n";
        return 0;
    }
    if (get) {
        // The value alone goes to standard output, so that a script takes
        // it as it is; the remark that it is the default goes beside it.
        std::string value;
        bool isDefault = false;
        if (!tool.Get(rest[1], value, error, &isDefault)) {
            err = error + "\n";
            return 1;
        }
        out = value + "\n";
        if (tool.IsMissing())
            err = "There is no settings file at " + Utf8(tool.GetPath().GetText()) + " yet: the program uses the "
                  "default of " + rest[1] + ", shown above.\n";
        else if (isDefault)
            err = rest[1] + " is not in the settings file: the program uses its default, shown above.\n";
        return 0;
    }
    if (!tool.Set(rest[1], rest[2], error)) {
        err = error + "\n";
        return 1;
    }
    return 0;
}

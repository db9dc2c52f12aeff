/*
 * Lists, reads and changes single values of a settings file from the command line, working on the
 * file through the program's own AppSettings code. RunSettingsFileTool parses the arguments, takes
 * the file lock for a set, opens the file and then calls List, Get or Set, which all need the
 * document that Open leaves in m_File. A table of known keys ties a key to the rule a new value
 * must meet and to the getter that yields its default. A value given to Set passes the UTF-8,
 * control character and rule checks before it is stored and saved. Values shown to the user go
 * through SettingsToolPrintable, so control characters and broken bytes come out as escapes.
 */
#include "core/settingsfiletool.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "comm/pdataport.h"
#include "comm/psocket.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "foundation/ppath.h"
#include "foundation/pxml.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiiinterface.h"

namespace {

// Picks both the check in Accepts and the wording in Accepted, so a new rule needs a case in both
// switches: without one, Accepts falls through to false and refuses whatever is given.
enum class Rule {
    Text,
    YesNo,
    Unsigned,
    DataPort,
    AbsolutePathOrEmpty,
    HttpUrlOrEmpty,
    InterfaceType,
    AuxDevice,
    AuxPort
};

// What the program uses for a key the file lacks, as the tool prints it:
// read through the program's own getter, so the two cannot differ.
typedef std::string (*DefaultOf)(AppSettings&);

// A null pointer is taken as empty text, so callers may pass on what the XML calls return without
// a test of their own.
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

// The conversion gets a C string, so a zero byte would end the text early. Set refuses control
// characters, zero among them, before it converts a value.
PString Wide(const std::string& text)
{
    return Utf8ToWideString(text.c_str());
}

// Ties a Section/Key name to the rule for new values and to the default shown while the file lacks
// the key. List prints these rows in table order when there is no file at all.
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
    {"OBDII", "InterfaceType", Rule::InterfaceType, [](AppSettings& s) { return Text(s.GetInterfaceType()); }},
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
    {"AuxInput", "AuxInput1Device", Rule::AuxDevice, [](AppSettings& s) { return Text(s.GetAuxInput1Device()); }},
    {"AuxInput", "AuxInput1Port", Rule::AuxPort, [](AppSettings& s) { return Text(s.GetAuxInput1Port()); }},
    {"AuxInput", "AuxInput2Device", Rule::AuxDevice, [](AppSettings& s) { return Text(s.GetAuxInput2Device()); }},
    {"AuxInput", "AuxInput2Port", Rule::AuxPort, [](AppSettings& s) { return Text(s.GetAuxInput2Port()); }},
    {"RaceTrack", "MapServiceUrl", Rule::HttpUrlOrEmpty,
     [](AppSettings& s) { return Text(s.GetRaceTrackMapServiceUrl()); }},
    {"RaceTrack", "MapApiKey", Rule::Text, [](AppSettings& s) { return Text(s.GetRaceTrackMapApiKey()); }},
};

// The comparison is exact, so "obdii/DataPort" does not match the row for "OBDII/DataPort". The
// returned pointer leads into the constant table and stays valid; null means the key has no row,
// not that the file lacks it.
const KnownKey* FindKnownKey(const std::string& section, const std::string& key)
{
    for (const KnownKey& known : kKnownKeys)
        if (section == known.section && key == known.key)
            return &known;
    return nullptr;
}

// Takes exactly one slash with text on both sides: "OBDII/DataPort" splits at index 5, while
// "/DataPort", "OBDII/" and "A/B/C" are refused. On refusal section and key are left untouched and
// error is set.
bool SplitKey(const std::string& sectionKey, std::string& section, std::string& key, std::string& error)
{
    const size_t slash = sectionKey.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == sectionKey.size() ||
        sectionKey.find('/', slash + 1) != std::string::npos) {
        error = "a key is written Section/Key: " + SettingsToolPrintable(sectionKey);
        return false;
    }
    section = sectionKey.substr(0, slash);
    key = sectionKey.substr(slash + 1);
    return true;
}

// The length of the UTF-8 sequence at text[i] (strict: no overlong forms,
// no surrogates, nothing above U+10FFFF), 0 when it is none.
size_t Utf8SequenceAt(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length;
    // These bounds hold for the second byte alone, where the special leads below narrow them;
    // later bytes are checked against the full range 0x80 to 0xBF.
    unsigned char low = 0x80, high = 0xBF;
    // Leads 0xC0 and 0xC1 are left out because two bytes starting with them could only spell
    // characters below 0x80, which take one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would spell U+07FF, which fits in two bytes, so after E0 the second byte starts
        // at A0. ED A0 80 would be U+D800, the first surrogate, so after ED it ends at 9F.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 8F BF BF would spell U+FFFF, which fits in three bytes, so after F0 the second byte
        // starts at 90. F4 90 80 80 would be U+110000, so after F4 it ends at 8F.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below: a sequence cut short by the end of the text counts as
    // invalid instead of being read past the end.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

// U+0080 to U+009F are spelled C2 80 to C2 9F. The length must come from Utf8SequenceAt for the
// same index: a length of 2 guarantees that the second byte exists and is at least 0x80, so
// testing its upper end is enough.
bool IsC1Control(const std::string& text, size_t i, size_t length)
{
    return length == 2 && static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

bool IsC0Control(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// The position (in characters, from 1) of the first control character;
// 0 when there is none.
size_t FirstControlCharacter(const std::string& text)
{
    // Counts characters, not bytes: in "é" followed by a line break the break is character 2,
    // though it is the third byte. A byte that is not UTF-8 counts as one character.
    size_t position = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceAt(text, i);
        ++position;
        if ((length == 1 && IsC0Control(static_cast<unsigned char>(text[i]))) || IsC1Control(text, i, length))
            return position;
        // An invalid byte has length 0; stepping over it by one keeps the loop moving.
        i += length ? length : 1;
    }
    return 0;
}

// Empty text is valid. The first bad sequence ends the scan.
bool IsValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceAt(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string Joined(const PArrayString& names)
{
    std::string joined;
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        if (i)
            joined += ", ";
        joined += Text(names.GetAt(i));
    }
    return joined;
}

// Shared by the DataPort and AuxPort refusals, so both describe the same port forms.
const char kDataPortForms[] =
    "AUTO; a serial port in /dev such as ttyUSB0, or a path that leads to a terminal under /dev; "
    "tcp://HOST:PORT; udp://HOST:PORT (an IPv6 address in brackets); bluetoothsocket://ADDRESS";

// What the key's rule takes, for the refusal; empty where the rule is only
// the one every value meets.
std::string Accepted(Rule rule)
{
    // An empty answer makes Set leave out the parenthesis after the refusal.
    switch (rule) {
    case Rule::Text:
        return "";
    case Rule::YesNo:
        return "yes or no, in lower case: the program reads any other text, \"YES\" among them, as no";
    case Rule::Unsigned:
        return "a whole number from 0 to 4294967295";
    case Rule::DataPort:
        return kDataPortForms;
    case Rule::AbsolutePathOrEmpty:
        return "an absolute path, or nothing";
    case Rule::HttpUrlOrEmpty:
        return "http://HOST[:PORT][/PATH] without blanks, or nothing: the program speaks plain HTTP only";
    case Rule::InterfaceType:
        return "one of the interface types the program knows, in any letter case: " +
               Joined(ObdiiGetInterfaceTypeNames());
    case Rule::AuxDevice:
        return "None, or one of the aux devices the program knows, written as here: " +
               Joined(ObdiiAuxInput::GetTypeNames());
    case Rule::AuxPort:
        return std::string("None; WIFI or OBDII, for the devices that read through the adapter's link; or a data port: ") +
               kDataPortForms;
    }
    return "";
}

// An "http://" address as the program's HTTP client splits it: a host the
// resolver takes (no IPv6 literal: the client splits the port off at the
// first colon), an optional port, an optional path.
bool IsHttpUrl(const std::string& value)
{
    static const std::string kScheme = "http://";
    if (value.size() <= kScheme.size() || value.find_first_of(" \t") != std::string::npos)
        return false;
    std::string scheme = value.substr(0, kScheme.size());
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != kScheme)
        return false;
    const std::string rest = value.substr(kScheme.size());
    const std::string authority = rest.substr(0, rest.find('/'));
    std::string host = authority;
    const size_t colon = authority.find(':');
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        // These tests have to precede stoul, which throws on text without digits and on numbers
        // out of its range. Five digits still allow 99999, which the range test below refuses. A
        // colon with nothing after it is refused too.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long number = std::stoul(port);
        if (number < 1 || number > 65535)
            return false;
        host = authority.substr(0, colon);
    }
    return host.find(':') == std::string::npos && PSocket::IsHostName(Wide(host));
}

bool Accepts(Rule rule, const std::string& value)
{
    switch (rule) {
    case Rule::Text:
        return true;
    case Rule::YesNo:
        return value == "yes" || value == "no";
    case Rule::Unsigned: {
        // 4294967295 has ten digits. The limit keeps stoull from overflowing, since even
        // 9999999999 fits its type and then fails the final comparison. It counts leading zeros as
        // well, so "00000000001" is refused.
        if (value.empty() || value.size() > 10)
            return false;
        for (char c : value)
            if (c < '0' || c > '9')
                return false;
        return std::stoull(value) <= 0xFFFFFFFFull;
    }
    case Rule::DataPort: {
        // "AUTO" is matched in any letter case and is tested separately from the port names that
        // IsDataPortName judges.
        const PString name = Wide(value);
        return name.CompareNoCase(u"AUTO") == 0 || IsDataPortName(name);
    }
    case Rule::AbsolutePathOrEmpty:
        // Empty text is tested first, so value[0] is read only when there is a character.
        // "/opt/driver.so" passes; "driver.so" and "/opt/../driver.so" do not.
        return value.empty() || (value[0] == '/' && value.find("/../") == std::string::npos);
    case Rule::HttpUrlOrEmpty:
        return value.empty() || IsHttpUrl(value);
    case Rule::InterfaceType:
        return ObdiiIsInterfaceTypeName(Wide(value));
    case Rule::AuxDevice: {
        // "None" in any case, as the connection compares it; a device
        // exactly as the aux factory names it.
        const PString name = Wide(value);
        return name.CompareNoCase(u"None") == 0 || ObdiiAuxInput::IsTypeName(name);
    }
    case Rule::AuxPort: {
        const PString name = Wide(value);
        return name.CompareNoCase(u"None") == 0 || ObdiiAuxInput::IsPortName(name);
    }
    }
    return false;
}

// How much of a refused value the refusal repeats.
const size_t kShownLength = 120;

// Finds the folder part of the path: "/etc/app/a.xml" gives "/etc/app", "/a.xml" gives "/" and
// "a.xml" gives ".". Set uses it after a failed save, just to add a reason to the message.
bool FolderExists(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    struct stat status;
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// Works in two passes: the first looks for anything that needs escaping, the second writes the
// escapes. Text that needs none comes back as it is, backslashes included, so a lone \n in the
// result means a line break only when changed is true. Once something is escaped, each backslash
// is doubled as well, which keeps real ones apart from the escapes.
std::string SettingsToolPrintable(const std::string& text, bool* changed)
{
    bool plain = true;
    for (size_t i = 0; i < text.size() && plain;) {
        const size_t length = Utf8SequenceAt(text, i);
        plain = length != 0 && !(length == 1 && IsC0Control(static_cast<unsigned char>(text[i]))) &&
                !IsC1Control(text, i, length);
        i += length ? length : 1;
    }
    if (changed)
        *changed = !plain;
    if (plain)
        return text;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceAt(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes that are not UTF-8 are escaped one at a time, so 0xFF becomes \xFF and the scan
        // resumes at the next byte. Control characters without a short form take the same shape:
        // 0x1B becomes \x1B.
        if (length == 0 || (length == 1 && IsC0Control(c))) {
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else
                out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
            ++i;
            continue;
        }
        if (IsC1Control(text, i, length)) {
            const unsigned char code = static_cast<unsigned char>(text[i + 1]);
            out += std::string("\\u00") + kHex[code >> 4] + kHex[code & 15];
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out.append(text, i, length);
        }
        // Cannot stall: length 0 was dealt with above.
        i += length;
    }
    return out;
}

// The program's settings class, kept at the given path instead of the
// user's configuration folder.
class SettingsFileTool::File : public AppSettings {
public:
    explicit File(const PString& path) : m_Path(path) {}
    // Ignores the file name the base class asks for, so the one path given to the constructor
    // serves for both loading and saving.
    PString MakeFilePath(const PString&) override { return m_Path; }

    // The key's element, or null.
    PXmlElement Find(const std::string& section, const std::string& key)
    {
        // A missing section gives the same null as a missing key; callers do not tell them apart.
        PXmlElement element = GetXml()->FindChildElement(GetRootElement(), Wide(section).GetText());
        return element ? GetXml()->FindChildElement(element, Wide(key).GetText()) : nullptr;
    }

private:
    PString m_Path;
};

// An empty path stands for the program's own settings file, which is how the tool runs without
// --file.
SettingsFileTool::SettingsFileTool(const PString& path) : m_Path(path)
{
    if (m_Path.IsEmpty()) {
        m_Path = PPathGetConfigFolder(true);
        m_Path += GetSettingsFileName();
    }
}

// m_File is owned here through a plain pointer; Open also deletes it before it loads again.
SettingsFileTool::~SettingsFileTool()
{
    delete m_File;
}

// Drops the earlier document first, then sets m_File only when the new one has passed the checks.
// After a failure m_File is therefore null, List returns nothing, and Get and Set return false. A
// file that does not exist is no failure: it succeeds with m_Missing set.
bool SettingsFileTool::Open(std::string& error)
{
    delete m_File;
    m_File = nullptr;
    m_Missing = false;
    const std::string path = Utf8(m_Path.GetText());
    if (!PFileExists(m_Path)) {
        // The program starts from every key's default without a file.
        m_File = new File(m_Path);
        m_File->Recreate();
        m_Missing = true;
        return true;
    }
    // Kept in a local until both checks below pass, so each failing path has to delete it.
    File* file = new File(m_Path);
    // The settings base's own load: unlike the program's start-up it never
    // discards or backs up a file it cannot use.
    if (!file->PXmlSettings::Load(GetSettingsFileName(), GetSettingsRootName()) || !file->GetRootElement()) {
        delete file;
        error = "not a settings file: " + path;
        return false;
    }
    uint32_t major = 0;
    uint32_t minor = 0;
    // A major version of 0 counts as no version; the minor one is read but not judged. Set gives a
    // new file version 1.0 to get past this test.
    if (!file->GetVersion(major, minor) || major == 0) {
        delete file;
        error = "not a settings file the program takes: " + path +
                " has no version (AppSettings/MajorVersion and MinorVersion), so the program would set it aside "
                "at its next start and begin anew";
        return false;
    }
    m_File = file;
    return true;
}

// With a file, prints what the file holds in document order and does not add defaults for absent
// keys. Without one, prints the table's defaults. The names of values that had to be escaped are
// collected in escaped, so that the caller can explain the notation.
std::vector<std::string> SettingsFileTool::List(std::vector<std::string>& escaped)
{
    std::vector<std::string> lines;
    escaped.clear();
    if (!m_File)
        return lines;
    const auto add = [&](const std::string& name, const std::string& value) {
        bool changed = false;
        lines.push_back(name + "=" + SettingsToolPrintable(value, &changed));
        if (changed)
            escaped.push_back(name);
    };
    if (m_Missing) {
        for (const KnownKey& known : kKnownKeys)
            add(std::string(known.section) + "/" + known.key, known.defaultOf(*m_File));
        return lines;
    }
    PXml* xml = m_File->GetXml();
    PXmlElement root = m_File->GetRootElement();
    for (PXmlElement section = xml->FirstChildElement(root); section;
         section = xml->NextSiblingElement(root, section)) {
        const std::string sectionName = Utf8(xml->GetElementName(section));
        for (PXmlElement key = xml->FirstChildElement(section); key; key = xml->NextSiblingElement(section, key)) {
            const std::string name = sectionName + "/" + Utf8(xml->GetElementName(key));
            // Child elements mark a list; it gets a line without a value, and Get and Set refuse
            // such a key.
            if (xml->FirstChildElement(key))
                lines.push_back(name + " (list)");
            else
                add(name, Utf8(xml->GetElementText(key)));
        }
    }
    return lines;
}

// Looks in the file first and falls back to the known key's default. The value is returned raw;
// escaping it is left to the caller.
bool SettingsFileTool::Get(const std::string& sectionKey, std::string& value, std::string& error, bool* isDefault)
{
    std::string section;
    std::string key;
    // Set before the first return, so the flag is defined on failure too.
    if (isDefault)
        *isDefault = false;
    if (!m_File || !SplitKey(sectionKey, section, key, error))
        return false;
    PXmlElement element = m_File->Find(section, key);
    if (!element) {
        const KnownKey* known = FindKnownKey(section, key);
        if (!known) {
            error = "no such key: " + SettingsToolPrintable(sectionKey);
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

// Checks run from the key to the value, and the document is not touched until all have passed. A
// key without a table row is accepted if the file already holds it, and then takes free text.
bool SettingsFileTool::Set(const std::string& sectionKey, const std::string& value, std::string& error)
{
    std::string section;
    std::string key;
    if (!m_File || !SplitKey(sectionKey, section, key, error))
        return false;
    const KnownKey* known = FindKnownKey(section, key);
    PXmlElement element = m_File->Find(section, key);
    if (!known && !element) {
        error = "no such key: " + SettingsToolPrintable(sectionKey);
        return false;
    }
    if (element && m_File->GetXml()->FirstChildElement(element)) {
        error = sectionKey + " holds a list, not a single value";
        return false;
    }
    // A value of a hundred kilobytes would bury the reason.
    std::string shown = SettingsToolPrintable(value);
    // Measures the escaped text, so a short value full of control characters can be cut too, while
    // the byte count reported is that of the raw value. shown[cut] is a valid index because the
    // size exceeds 120.
    if (shown.size() > kShownLength) {
        size_t cut = kShownLength;
        // Steps back off continuation bytes so a character is not split. If a two-byte character
        // fills indexes 119 and 120, cut moves to 119 and the whole character is dropped.
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            --cut;
        shown = shown.substr(0, cut) + "...\" (" + std::to_string(value.size()) + " bytes)";
    } else {
        shown += "\"";
    }
    // Both branches have already added the closing quote, so this adds just the opening one.
    shown = "\"" + shown;
    // Comes before the control character search, which steps over broken bytes without objecting,
    // and before the value is converted to wide text.
    if (!IsValidUtf8(value)) {
        error = "refused: " + shown + " is not UTF-8 text, which the file holds; nothing was stored";
        return false;
    }
    if (const size_t position = FirstControlCharacter(value)) {
        error = "refused: " + shown + " holds a control character (character " + std::to_string(position) +
                "), which no setting takes";
        return false;
    }
    const Rule rule = known ? known->rule : Rule::Text;
    if (!Accepts(rule, value)) {
        error = "refused: " + shown + " is not a value the program accepts for " + sectionKey;
        const std::string accepted = Accepted(rule);
        if (!accepted.empty())
            error += " (" + accepted + ")";
        return false;
    }
    // Open refuses a file whose major version is 0, so a new file is given a version before its
    // first save.
    if (m_Missing)
        m_File->SetVersion(1, 0);
    if (!m_File->SetString(Wide(section), Wide(key), Wide(value)) || !m_File->Save()) {
        const std::string path = Utf8(m_Path.GetText());
        error = "could not save " + path;
        if (!FolderExists(path))
            error += ": its folder does not exist";
        return false;
    }
    // Cleared after a successful save, so a later Set on this object does not write the version
    // again.
    m_Missing = false;
    return true;
}

// Returns 0 on success, 1 when the file, key or value is refused or the save fails, and 2 for
// wrong usage. Results go to out; errors and remarks go to err.
int RunSettingsFileTool(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    static const char kUsage[] =
        "usage: drivalto-settings [--file PATH] list\n"
        "       drivalto-settings [--file PATH] get Section/Key\n"
        "       drivalto-settings [--file PATH] set Section/Key VALUE\n"
        "Without --file the program's own settings file is used. set is refused while the program runs on the\n"
        "file: it writes its own settings back when it exits.\n";
    std::vector<std::string> rest = args;
    PString path;
    // --file counts only as the first argument with a path after it. In any other place, or alone,
    // it stays in rest and ends in the usage text.
    if (rest.size() >= 2 && rest[0] == "--file") {
        path = Wide(rest[1]);
        rest.erase(rest.begin(), rest.begin() + 2);
    }
    // The argument counts are exact, so a value with blanks must arrive as one argument. An empty
    // VALUE still counts as the third and is left to the key's rule.
    const bool list = rest.size() == 1 && rest[0] == "list";
    const bool get = rest.size() == 2 && rest[0] == "get";
    const bool set = rest.size() == 3 && rest[0] == "set";
    if (!list && !get && !set) {
        err = kUsage;
        return 2;
    }
    SettingsFileTool tool(path);
    const std::string where = Utf8(tool.GetPath().GetText());
    // Held from before the file is read until after it is saved, so that a
    // program starting meanwhile reads the changed file.
    SettingsFileLock lock(tool.GetPath());
    // Only set tries for the lock; list and get read while the program runs. Failing to get it is
    // a refusal only if the program is the holder; otherwise the command goes on.
    if (set && !lock.TryTakeExclusive() && lock.IsHeldByProgram()) {
        err = "refused: Drivalto is running on " + where +
              ". It keeps the settings in memory and writes them back when it exits, so a change made now would be "
              "lost. Close the program, then run the command again.\n";
        return 1;
    }
    std::string error;
    if (!tool.Open(error)) {
        err = error + "\n";
        return 1;
    }
    // Taken before Set runs, because a successful Set clears the flag and the closing remark about
    // a newly made file needs the old state.
    const bool missing = tool.IsMissing();
    if (list) {
        std::vector<std::string> escaped;
        for (const std::string& line : tool.List(escaped))
            out += line + "\n";
        if (missing)
            err = "There is no settings file at " + where +
                  " yet: the program starts with the defaults listed above. \"drivalto-settings set\" makes the "
                  "file.\n";
        // Appends to err, since the remark about a missing file may already be there.
        if (!escaped.empty()) {
            err += "Control characters in the values of";
            for (const std::string& name : escaped)
                err += " " + name;
            err += " are shown escaped (\\n a line break, \\xNN another byte, \\\\ a backslash).\n";
        }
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
        bool changed = false;
        out = SettingsToolPrintable(value, &changed) + "\n";
        if (missing)
            err = "There is no settings file at " + where + " yet: the program uses the default of " + rest[1] +
                  ", shown above.\n";
        else if (isDefault)
            err = rest[1] + " is not in the settings file: the program uses its default, shown above.\n";
        // Appended for the same reason: a default can be both absent from the file and in need of
        // escapes.
        if (changed)
            err += rest[1] + " holds control characters, shown escaped (\\n a line break, \\xNN another byte, \\\\ a "
                             "backslash).\n";
        return 0;
    }
    if (!tool.Set(rest[1], rest[2], error)) {
        err = error + "\n";
        return 1;
    }
    if (missing)
        err = "Made the settings file " + where + " with " + rest[1] +
              "; the program takes it at its first start (and still asks for the agreement there).\n";
    return 0;
}

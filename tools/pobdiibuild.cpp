// pobdiibuild: writes the program's OBD-II database from the readable
// sources in data/obdii as a plain SQLite file, which pdbcrypt then
// encrypts into "pobdii.001".
//
//   pobdiibuild --data <data/obdii> --output <plain.db>
//
// Everything the program would trip over later is refused here, naming the
// file, the line and the row: malformed YAML or CSV, unknown keys and
// keywords, duplicate ids, codes, tables or systems, fields outside their
// PID, enumerations that do not parse, scripts that do not compile. The
// output is written beside its final name and renamed over it only when
// complete, so a failed build leaves no database behind. The same sources
// give the same bytes. Exit status: 0 written, 1 refused, 2 wrong usage.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/platform/pfilereplacement.h"
#include "foundation/pstring.h"
#include "obdii/obdiiprotocolcode.h"
#include "obdii/pscriptengine.h"
#include "obdii/pscriptobject.h"
#include "buildermain.h"
#include "yamltree.h"

namespace {

using Failure = YamlError;

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched. Keyword checks and table-name comparisons both rest on it.
std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

bool IsKeyword(const std::string& text, const std::vector<std::string>& keywords)
{
    // Keywords of the database are read without regard to case.
    for (const std::string& keyword : keywords)
        if (Upper(text) == Upper(keyword))
            return true;
    return false;
}

// Puts the separator before each item but the first, so an empty list gives an empty text. Items
// are not escaped: lists meant for a database column must come through TextList, which refuses an
// item holding the separator, or the joined text could not be split back.
std::string Join(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i ? separator : "") + items[i];
    return text;
}

// A number as the database writes them: decimal, or hexadecimal after "$".
bool ParseDatabaseNumber(const std::string& text, uint64_t* value)
{
    // The digit limits keep std::stoull from overflowing: 16 hexadecimal digits fill exactly 64
    // bits, and 19 decimal digits reach at most 9999999999999999999, below the 64-bit maximum of
    // 18446744073709551615. A decimal number of 20 digits is therefore refused even where it would
    // fit. On refusal *value keeps what it held.
    static const std::regex kNumber("^(\\$[0-9A-Fa-f]{1,16}|[0-9]{1,19})$");
    if (!std::regex_match(text, kNumber))
        return false;
    *value = text[0] == '$' ? std::stoull(text.substr(1), nullptr, 16) : std::stoull(text);
    return true;
}

// Converts to wide text and back and asks whether the same bytes return. The conversion takes a C
// string, so a line with a NUL byte in it comes back shorter and is refused as well.
bool IsValidUtf8(const std::string& text)
{
    PString wide = Utf8ToWideString(text.c_str());
    return std::string(WideToUtf8String(wide.GetText()).GetText()) == text;
}

// Table names pass this check before Writer puts them into SQL between double quotes, which is why
// no quoting of the name itself is needed there. An empty text does not match.
bool IsIdentifier(const std::string& text)
{
    static const std::regex kIdentifier("^[A-Za-z_][A-Za-z0-9_]*$");
    return std::regex_match(text, kIdentifier);
}


// Both limits are inclusive. The pattern is tested first, so std::stoul never sees a sign, a blank
// or an empty text, and nine digits (at most 999999999) fit an unsigned of 32 bits. Leading zeros
// are accepted: "007" gives 7. The final conversion relies on Fail not returning.
unsigned ParseUnsigned(const YamlNode& node, const std::string& what, unsigned low, unsigned high)
{
    const std::string& text = node.Text();
    static const std::regex kDigits("^[0-9]{1,9}$");
    if (!std::regex_match(text, kDigits) || std::stoul(text) < low || std::stoul(text) > high)
        node.Fail(what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                  ", not \"" + text + "\"");
    return (unsigned)std::stoul(text);
}

// Accepts exactly these two lower-case words; "True", "yes" or "1" is an error rather than a
// silent false.
bool ParseBoolean(const YamlNode& node, const std::string& what)
{
    if (node.Text() == "true")
        return true;
    if (node.Text() != "false")
        node.Fail(what + " must be true or false");
    return false;
}

// A list of plain values; none may hold the separator the database joins
// them with.
std::vector<std::string> TextList(const YamlNode& node, const std::string& what, const char* separator)
{
    // The result has one entry for each item of the node, in the same order. CheckModes,
    // CheckFilters and tableList depend on that when they use an index into this list to report
    // the matching YAML item.
    std::vector<std::string> items;
    for (const YamlNode& item : node.Items()) {
        if (item.Text().empty() || item.Text().find(separator) != std::string::npos)
            item.Fail(what + ": \"" + item.Text() + "\" is empty or holds \"" + separator + "\"");
        items.push_back(item.Text());
    }
    return items;
}

// English and German text of a "{en: ..., de: ...}" mapping.
struct Names {
    // Both texts are UTF-8. The German one may be empty where the caller of ReadNames does not
    // require it, as for module and system names.
    std::string en, de;
};

// The English text is needed in all cases, the German one only with germanRequired. PIDs and
// parameter rows require both; modules and diagnostic systems may leave the German text empty, and
// the empty text is then written to the database.
Names ReadNames(const YamlNode& node, const std::string& what, bool germanRequired)
{
    node.CheckKeys({"en", "de"}, what);
    Names names{node.Get("en").Text(), node.GetText("de")};
    if (names.en.empty() || (germanRequired && names.de.empty()))
        node.Fail(what + ": the English" + std::string(germanRequired ? " and German names need" : " name needs") +
                  " a text");
    return names;
}

// ---------------------------------------------------------------------------
// The database description (database.yaml)

struct Vehicle {
    // Texts are kept as their columns will hold them, with variants and systems already joined by
    // commas. systemList keeps the separate ids so that each can be checked against the diagnostic
    // systems.
    std::string year, make, model, type, key, vars, variants, systems;
    std::vector<std::string> systemList;
    const YamlNode* node;
};

// Lists from the description are stored here in joined form, by "," except for filters, which use
// "|". They keep the spelling of the source even where the check ignored case.
struct DiagnosticSystem {
    std::string id, comment, manufacturer, target, response, protocol, filters, moduleNames, scanModes, parameters,
        dtcDescriptions, readModes, pendingModes, permanentModes, clearModes, infoModes, ping, session;
    Names name;
    unsigned priority = 0;
    std::vector<std::string> moduleTables, parameterTables, dtcTables;
    const YamlNode* node;
};

struct DtcRow {
    std::string code, description;
};

// The manufacturer belongs to the whole table, but the writer repeats it in each row of the table
// as well as in the master list.
struct DtcTable {
    std::string name, manufacturer, source;
    std::vector<DtcRow> rows;
};

// The range ends stay as the source spells them, hexadecimal without a prefix, and go into the
// database that way. The numbers made from them serve only the order and overlap checks.
struct ModuleName {
    std::string start, end;
    Names name;
};

struct ModuleTable {
    std::string name, source;
    std::vector<ModuleName> rows;
};

// One value inside a PID's reply. startByte counts from 0 for the first byte after the PID,
// startBit is the highest bit of the field with 7 as the top of a byte, and bitLength runs
// downwards from there. Which of enumValues, units and script are filled depends on dataType.
struct ParameterRow {
    std::string uniqueId, dataId, description, category, parameterId, dataType, enumValues, englishUnits,
        metricUnits, script;
    Names name;
    unsigned pidLength = 0, startByte = 0, startBit = 0, bitLength = 0;
    int englishPrecision = 0, metricPrecision = 0, priority = 1;
    std::string where;  // "file:line: PID xx row id" for messages
};

struct ParameterTable {
    std::string name, source, reference, conversions, obdiiType;
    unsigned type = 0;
    std::vector<ParameterRow> rows;
};

// The vectors keep the order of the sources, and WriteContent inserts in that order. Sorting or
// regrouping them would change the bytes of the output.
struct Database {
    unsigned compatibilityLevel = 0, revision = 0;
    std::vector<Vehicle> vehicles;
    std::vector<DiagnosticSystem> systems;
    std::vector<DtcTable> dtcTables;
    std::vector<ModuleTable> moduleTables;
    std::vector<ParameterTable> parameterTables;
};

// Spellings accepted in the read_dtc_modes list. IsKeyword ignores case, and what reaches the
// database is the spelling of the source, not the one given here.
const std::vector<std::string> kReadModes = {"OBDII",      "MODE$13_FORD", "MODE$18_FORD",    "MODE$18_CHRYSLER",
                                             "MODE$A9_GMLAN", "MODE$19_GM", "MODE$19_ISO14229"};
const std::vector<std::string> kPendingModes = {"OBDII", "MODE$18_CHRYSLER", "MODE$A9_GMLAN", "MODE$19_GM",
                                                "MODE$19_ISO14229"};
const std::vector<std::string> kPermanentModes = {"OBDII"};
const std::vector<std::string> kClearModes = {"OBDII", "MODE$04", "MODE$14", "MODE$14_FF00", "MODE$14_FFFFFF"};
const std::vector<std::string> kPingModes = {"OBDII", "01_00", "22_00_00", "SSM_PING", "BMW_IDENT"};
const std::vector<std::string> kFilterTypes = {"PASS", "PASS_MIXEDMODE", "FLOW", "FLOW_EXTENDEDADDR"};

// Drops spaces only; a tab stays and makes the patterns or number checks that follow refuse the
// text.
std::string RemoveBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// "FUNC" (targets only), a number, or EXTENDED(number,number).
void CheckAddress(const YamlNode& node, const std::string& what, bool functionalAllowed, bool emptyAllowed)
{
    // Blanks are not removed here, unlike in filters: EXTENDED($6F1,$12) passes, while
    // EXTENDED($6F1, $12) fails because " $12" is not a database number.
    const std::string& text = node.Text();
    uint64_t value = 0;
    static const std::regex kExtended("^EXTENDED\\(([^,()]+),([^,()]+)\\)$");
    std::smatch match;
    if ((emptyAllowed && text.empty()) || (functionalAllowed && Upper(text) == "FUNC") ||
        ParseDatabaseNumber(text, &value))
        return;
    // Both parts are parsed into the same variable, left to right, so the limit of 0xFF applies to
    // the second part, the byte. The address in front may be any 64-bit number.
    if (std::regex_match(text, match, kExtended) && ParseDatabaseNumber(match[1], &value) &&
        ParseDatabaseNumber(match[2], &value) && value <= 0xFF)
        return;
    node.Fail(what + ": \"" + text + "\" is not " + (functionalAllowed ? "FUNC, " : "") +
              "a number ($ for hexadecimal) or EXTENDED(address,byte)");
}

void CheckModes(const YamlNode& node, const std::string& what, const std::vector<std::string>& keywords,
                std::string* joined)
{
    // Splits and checks the list before anything is written to *joined. An empty list is accepted
    // and gives an empty text, so a system may have no mode of a kind.
    std::vector<std::string> modes = TextList(node, what, ",");
    for (size_t i = 0; i < modes.size(); ++i)
        if (!IsKeyword(modes[i], keywords))
            node.Items()[i].Fail(what + ": unknown keyword \"" + modes[i] + "\" (known: " + Join(keywords, ", ") + ")");
    *joined = Join(modes, ",");
}

// TYPE(first,second) with numbers; blanks are allowed as the reader drops them.
void CheckFilters(const YamlNode& node, const std::string& what, std::string* joined)
{
    // Filters are separated by "|" because each one has a comma between its two numbers.
    std::vector<std::string> filters = TextList(node, what, "|");
    static const std::regex kFilter("^([^(]*)\\(([^,]*),([^)]*)\\)$");
    for (size_t i = 0; i < filters.size(); ++i) {
        std::smatch match;
        // The match object points into the text it was matched against, so the text without blanks
        // must be a named variable that lives as long as match. The joined result still takes the
        // original: "FLOW($7E8, $7E0)" is checked as "FLOW($7E8,$7E0)" but stored with its blank.
        std::string text = RemoveBlanks(filters[i]);
        uint64_t value = 0;
        if (!std::regex_match(text, match, kFilter) || !ParseDatabaseNumber(match[2], &value) ||
            !ParseDatabaseNumber(match[3], &value))
            node.Items()[i].Fail(what + ": \"" + filters[i] + "\" is not TYPE(number,number)");
        // The pattern also lets an empty type through, as in "($7E8,$7E0)"; this comparison is
        // what refuses it.
        if (!IsKeyword(match[1], kFilterTypes))
            node.Items()[i].Fail(what + ": unknown filter type \"" + std::string(match[1]) + "\"");
    }
    *joined = Join(filters, "|");
}

// "(init,keep-alive,interval)", the last two optional, or nothing.
void CheckSession(const YamlNode& node, const std::string& what)
{
    const std::string& text = node.Text();
    // Accepted are "(a)", "(a,b)", "(a,b,500)" and also "(a,,500)", since the keep-alive may be
    // empty. "(a,b,)" is refused because an interval, once its comma is there, needs a digit. The
    // contents of the first two parts are not examined.
    static const std::regex kSession("^\\(([^,()]+)(,([^,()]*)(,([0-9]+))?)?\\)$");
    if (!text.empty() && !std::regex_match(RemoveBlanks(text), kSession))
        node.Fail(what + ": \"" + text + "\" is not (init,keep-alive,interval in ms)");
}

void CheckVehicleVars(const YamlNode& node, const std::string& what)
{
    const std::string& text = node.Text();
    if (text.empty())
        return;
    std::stringstream pieces(text);
    std::string piece;
    while (std::getline(pieces, piece, '|')) {
        // The first "=" divides name and value, so a value may hold further ones. An empty piece,
        // as in "A=1||B=2", has no "=" and is refused here too.
        size_t equals = piece.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == piece.size())
            node.Fail(what + ": \"" + piece + "\" is not NAME=VALUE");
    }
    // std::getline yields no final empty piece after a trailing separator: "A=1|" gives just
    // "A=1". The loop cannot notice that case, so it is tested on the whole text.
    if (text.back() == '|')
        node.Fail(what + ": ends with an empty variable");
}

// Keeps sources below the data folder by plain text comparison. Any ".." is refused, even inside a
// file name such as "a..b". The database holds neither this path nor the source text; they serve
// loading and messages.
std::string Resolve(const std::string& folder, const std::string& source)
{
    if (source.empty() || source[0] == '/' || source.find("..") != std::string::npos)
        throw Failure("source \"" + source + "\" must be a path inside " + folder);
    return folder + "/" + source;
}

// ---------------------------------------------------------------------------
// Trouble codes (CSV with a "code,title" header, RFC 4180 quoting)

std::vector<std::string> SplitCsvLine(const std::string& line, const std::string& where)
{
    // Starts with one empty field, so n commas outside quotes give n + 1 fields, and an empty line
    // gives one empty field, which the caller refuses by its count. For example, P0101,"a ""b"",
    // c" gives the two fields P0101 and a "b", c.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // A doubled quote must be tested before a closing one, as both begin with the same
            // character. The extra ++i skips the second quote, which would otherwise be taken as
            // the end of the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                // Only a comma or the end of the line may follow a closing quote. Without this
                // check "ab"c would quietly become the field abc.
                quoted = false;
                if (i + 1 < line.size() && line[i + 1] != ',')
                    throw Failure(where + "text after a closing quote");
            } else {
                fields.back() += c;
            }
        } else if (c == ',') {
            // Commas inside quotes never reach this branch because the quoted state is handled
            // first.
            fields.emplace_back();
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == '"') {
            throw Failure(where + "a quote inside an unquoted field");
        } else {
            fields.back() += c;
        }
    }
    // The caller hands over single lines, so a title with a line break inside its quotes is cut in
    // the middle and ends up here instead of being joined with the next line.
    if (quoted)
        throw Failure(where + "a quoted field does not end on its line");
    return fields;
}

// Fills table.rows from the file; name, manufacturer and source must already be set by the caller.
// The path opens the file, while display is the shorter name used in messages.
void LoadDtcTable(DtcTable& table, const std::string& path, const std::string& display)
{
    // Binary mode delivers the same bytes on all platforms. A carriage return before the line feed
    // is then removed by hand, so files with either kind of line end load alike.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure(display + ": cannot read the file");
    std::string line;
    std::set<std::string> seen;
    // One system letter, a digit from 0 to 3 and three upper-case hexadecimal digits: P0123 and
    // U3FFF match, P4000 and p0123 do not. Requiring upper case also lets the comparison in seen
    // catch repeated codes without converting them.
    static const std::regex kCode("^[PCBU][0-3][0-9A-F]{3}$");
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string where = display + ":" + std::to_string(number) + ": ";
        if (!IsValidUtf8(line))
            throw Failure(where + "the line is not UTF-8");
        std::vector<std::string> fields = SplitCsvLine(line, where);
        if (number == 1) {
            // The comparison is exact, so a byte order mark before "code" makes the header, and
            // with it the file, be refused.
            if (fields != std::vector<std::string>{"code", "title"})
                throw Failure(where + "the header must be \"code,title\"");
            continue;
        }
        // Blank lines fail here too, as they split into a single empty field. A line feed at the
        // very end of the file does no harm, because std::getline delivers no further line after
        // it.
        if (fields.size() != 2)
            throw Failure(where + "expected a code and a title");
        if (!std::regex_match(fields[0], kCode))
            throw Failure(where + "\"" + fields[0] + "\" is not a trouble code such as P0123");
        if (fields[1].empty() || fields[1].front() == ' ' || fields[1].back() == ' ')
            throw Failure(where + fields[0] + ": the title is empty or has blanks around it");
        if (!seen.insert(fields[0]).second)
            throw Failure(where + fields[0] + " appears twice");
        table.rows.push_back({fields[0], fields[1]});
    }
    // Covers both an empty file, for which the loop never runs and the header is never checked,
    // and one that has nothing but its header.
    if (table.rows.empty())
        throw Failure(display + ": holds no trouble codes");
}

// ---------------------------------------------------------------------------
// Module names

void LoadModuleTable(ModuleTable& table, const std::string& path, const std::string& display)
{
    YamlNode root = YamlLoadFile(path, display);
    // At most eight digits, so the conversions below fit 32 bits and std::stoul cannot throw on
    // malformed text.
    static const std::regex kHex("^[0-9A-Fa-f]{1,8}$");
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const YamlNode& entry : root.Items()) {
        entry.CheckKeys({"range", "name"}, "module name");
        const YamlNode& range = entry.Get("range");
        if (range.Items().size() != 2)
            range.Fail("a range is [first, last]");
        ModuleName row;
        row.start = range.Items()[0].Text();
        row.end = range.Items()[1].Text();
        if (!std::regex_match(row.start, kHex) || !std::regex_match(row.end, kHex))
            range.Fail("range ends are hexadecimal addresses without prefix");
        uint32_t first = (uint32_t)std::stoul(row.start, nullptr, 16);
        uint32_t last = (uint32_t)std::stoul(row.end, nullptr, 16);
        if (first > last)
            range.Fail("the range " + row.start + "-" + row.end + " runs backwards");
        // Both ends belong to a range, so two ranges overlap when each starts no later than the
        // other ends. After 100-1FF, the range 200-2FF is accepted, but 1FF-2FF is refused because
        // both hold 1FF. Without overlaps an address has at most one name, whatever the order of
        // the rows.
        for (const auto& other : ranges)
            if (first <= other.second && other.first <= last)
                range.Fail("the range " + row.start + "-" + row.end + " overlaps an earlier one");
        ranges.emplace_back(first, last);
        row.name = ReadNames(entry.Get("name"), "module " + row.start, false);
        table.rows.push_back(row);
    }
    if (table.rows.empty())
        root.Fail("holds no module names");
}

// ---------------------------------------------------------------------------
// Parameters

struct ReferencePid {
    // What the reference says about one PID. The node points into the YAML tree that LoadReference
    // was given, so entries must not outlive that tree.
    unsigned bytes = 0;
    Names name;
    const YamlNode* node;
};

// Builds the list of PIDs against which the parameter source is checked in both directions. Of the
// allowed keys, formula, unit, range and sources are not evaluated here; only pid, mode, bytes and
// name are.
std::map<std::string, ReferencePid> LoadReference(const YamlNode& root)
{
    std::map<std::string, ReferencePid> pids;
    static const std::regex kPid("^[0-9A-F]{2}$");
    for (const YamlNode& entry : root.Items()) {
        entry.CheckKeys({"pid", "mode", "bytes", "formula", "unit", "range", "name", "sources"}, "reference entry");
        const std::string& pid = entry.Get("pid").Text();
        if (!std::regex_match(pid, kPid))
            entry.Fail("\"" + pid + "\" is not a PID of two upper-case hexadecimal digits");
        if (entry.Get("mode").Text() != "01")
            entry.Fail("PID " + pid + " is not a Mode $01 PID");
        ReferencePid reference;
        // Sixteen bytes is the most that ParseField can address with its letters A to P.
        reference.bytes = ParseUnsigned(entry.Get("bytes"), "PID " + pid + " bytes", 1, 16);
        reference.name = ReadNames(entry.Get("name"), "PID " + pid, true);
        // Kept so that a PID without a parameter entry can later be reported at its own place in
        // the reference.
        reference.node = &entry;
        if (!pids.emplace(pid, reference).second)
            entry.Fail("PID " + pid + " appears twice");
    }
    return pids;
}

// The support bitmaps $00, $20, $40 ...: read for validation, no value.
bool IsSupportBitmap(const std::string& pid)
{
    // The bitmaps sit at multiples of $20: $40 is 64 and leaves no remainder, $41 leaves 1. The
    // PID must already have the form of two hexadecimal digits, since std::stoul throws on other
    // text; both uses take it from the keys of the reference map or after a successful lookup
    // there.
    return std::stoul(pid, nullptr, 16) % 0x20 == 0;
}

// One allowed pairing of units with the expression that turns the metric value into the English
// one. The precisions are defaults, which a single row may override.
struct UnitPair {
    std::string metric, english, toEnglish;
    int metricPrecision = 0, englishPrecision = 0;
};

// The numeric script is a template shared by all metric rows, with placeholders filled in per row.
// The named scripts are used whole, without any replacement.
struct Conversions {
    std::string numeric;
    std::vector<UnitPair> units;
    std::map<std::string, std::string> scripts;
};

Conversions LoadConversions(const YamlNode& root)
{
    root.CheckKeys({"numeric", "units", "scripts"}, "conversions");
    Conversions conversions;
    conversions.numeric = root.Get("numeric").Text();
    // These three must occur in the template, or a row's reading, metric expression or English
    // conversion would be lost without notice. {{id}} and {{pid}} are filled in too but may be
    // left out.
    for (const char* placeholder : {"{{read}}", "{{metric}}", "{{english}}"})
        if (conversions.numeric.find(placeholder) == std::string::npos)
            root.Get("numeric").Fail(std::string("the numeric script lacks ") + placeholder);
    for (const YamlNode& entry : root.Get("units").Items()) {
        entry.CheckKeys({"metric", "english", "to_english", "precision"}, "unit pair");
        UnitPair pair{entry.Get("metric").Text(), entry.Get("english").Text(), entry.Get("to_english").Text()};
        const YamlNode& precision = entry.Get("precision");
        if (pair.metric.empty() || pair.english.empty() || pair.toEnglish.empty() || precision.Items().size() != 2)
            entry.Fail("a unit pair needs both units, to_english and precision [metric, English]");
        pair.metricPrecision = (int)ParseUnsigned(precision.Items()[0], "precision", 0, 9);
        pair.englishPrecision = (int)ParseUnsigned(precision.Items()[1], "precision", 0, 9);
        // Rows look a pair up by its two unit texts, so a second entry with the same texts would
        // leave it open which conversion applies.
        for (const UnitPair& other : conversions.units)
            if (other.metric == pair.metric && other.english == pair.english)
                entry.Fail("the unit pair " + pair.metric + " / " + pair.english + " appears twice");
        conversions.units.push_back(pair);
    }
    // The scripts section is optional; without it, a row that names a script fails at its lookup.
    if (const YamlNode* scripts = root.Find("scripts"))
        for (const auto& entry : scripts->Entries()) {
            if (entry.second.Text().empty())
                entry.second.Fail("the script " + entry.first + " is empty");
            conversions.scripts[entry.first] = entry.second.Text();
        }
    return conversions;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the text just put in, so a replacement that contains the searched
    // text cannot loop forever. The searched text must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "A", "A-B" (whole bytes), "A7" or "A6-0" (bits of one byte); bytes are
// counted from A, the first byte after the PID.
void ParseField(const YamlNode& node, unsigned pidBytes, ParameterRow& row)
{
    // Tried before the bit pattern. "A-B" gives start byte 0, start bit 7 and length 16; "B6-0"
    // falls to the second pattern and gives start byte 1, start bit 6 and length 7. A whole byte
    // "A" and its bits "A7-0" come out the same.
    static const std::regex kBytes("^([A-P])(-([A-P]))?$");
    static const std::regex kBits("^([A-P])([0-7])(-([0-7]))?$");
    const std::string& text = node.Text();
    std::smatch match;
    unsigned lastByte = 0;
    if (std::regex_match(text, match, kBytes)) {
        row.startByte = unsigned(match.str(1)[0] - 'A');
        lastByte = match[3].matched ? unsigned(match.str(3)[0] - 'A') : row.startByte;
        // The order of the two tests matters: the values are unsigned, and the subtraction would
        // wrap for a field such as "C-A". Eight bytes keep the field within 64 bits, which
        // CheckEnumValues counts on when it works out the largest value.
        if (lastByte < row.startByte || lastByte - row.startByte >= 8)
            node.Fail(row.where + ": the field " + text + " must run forwards over at most 8 bytes");
        row.startBit = 7;
        row.bitLength = 8 * (lastByte - row.startByte + 1);
    } else if (std::regex_match(text, match, kBits)) {
        row.startByte = lastByte = unsigned(match.str(1)[0] - 'A');
        row.startBit = unsigned(match.str(2)[0] - '0');
        // A single bit such as A7 is its own lowest bit, which makes the length 7 - 7 + 1 = 1.
        unsigned lowBit = match[4].matched ? unsigned(match.str(4)[0] - '0') : row.startBit;
        if (lowBit > row.startBit)
            node.Fail(row.where + ": the bits of " + text + " run from high to low");
        row.bitLength = row.startBit - lowBit + 1;
    } else {
        node.Fail(row.where + ": the field \"" + text + "\" is not A, A-B, A7 or A6-0");
    }
    // lastByte counts from 0, so a PID of two bytes has A (0) and B (1), and a field ending at C
    // (2) is refused.
    if (lastByte >= pidBytes)
        node.Fail(row.where + ": the field " + text + " lies beyond the PID's " + std::to_string(pidBytes) +
                  " bytes");
}

// ENUM_VALUES as the program reads it: KEY=TEXT entries separated by "|"
// (a backslash escapes the next character); KEY is "*", a number or
// LOW-HIGH, numbers decimal or "$" hexadecimal.
void CheckEnumValues(const YamlNode& node, const ParameterRow& row)
{
    // Works on a copy and cuts one entry off the front per turn. The node's text is left alone, as
    // it is what the row stores.
    std::string rest = node.Text();
    if (rest.empty())
        node.Fail(row.where + ": the enumeration is empty");
    // Shifting a 64-bit value by 64 is undefined in C++, so the full width is handled apart. A
    // field of 7 bits gives 128 - 1 = 127.
    const uint64_t largest = row.bitLength >= 64 ? UINT64_MAX : (uint64_t(1) << row.bitLength) - 1;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    bool haveDefault = false;
    while (!rest.empty()) {
        size_t equals = rest.find('=');
        if (equals == std::string::npos)
            node.Fail(row.where + ": enumeration entry \"" + rest + "\" lacks KEY=");
        std::string key = rest.substr(0, equals);
        rest.erase(0, equals + 1);
        std::string text;
        size_t i = 0;
        // Finds the end of the text at the first "|" that is not escaped. From "1=a\|b|2=c" the
        // first entry gets the text "a|b" and "2=c" remains. A backslash that is the last
        // character has nothing to escape and stands for itself.
        for (; i < rest.size() && rest[i] != '|'; ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size())
                ++i;
            text += rest[i];
        }
        // Removes the text together with its separator; the last entry has none, hence the limit.
        // With nothing left the loop ends, so one "|" after the last entry is accepted.
        rest.erase(0, std::min(rest.size(), i + 1));
        if (text.empty())
            node.Fail(row.where + ": enumeration key " + key + " has no text");
        if (key == "*") {
            if (haveDefault)
                node.Fail(row.where + ": the enumeration has two defaults");
            haveDefault = true;
            // The default takes no part in the overlap check, since it stands for the values that
            // no other key names.
            continue;
        }
        size_t dash = key.find('-');
        // Without a dash both ends come from the whole key: "5" becomes 5 to 5. "$10-$1F" becomes
        // 16 to 31. The ends must also fit 32 bits, even where the field itself is wider.
        uint64_t low = 0, high = 0;
        if (!ParseDatabaseNumber(key.substr(0, dash), &low) ||
            !ParseDatabaseNumber(dash == std::string::npos ? key : key.substr(dash + 1), &high) || low > high ||
            high > UINT32_MAX)
            node.Fail(row.where + ": enumeration key \"" + key + "\" is not a number or LOW-HIGH");
        // Just the lower end must fit, so a range may reach past the field: with 7 bits, 100-255
        // is accepted and 128 is refused, because 128 is above 127.
        if (low > largest)
            node.Fail(row.where + ": enumeration key " + key + " does not fit the field's " +
                      std::to_string(row.bitLength) + " bits");
        for (const auto& other : ranges)
            if (low <= other.second && other.first <= high)
                node.Fail(row.where + ": enumeration key " + key + " overlaps an earlier one");
        ranges.emplace_back(low, high);
    }
}

// Reads the reference, then the conversions, then the parameter source, and joins them into
// complete rows. The three YAML trees stay alive until the end, which the node pointers in the
// reference map need for the last check.
void LoadParameterTable(ParameterTable& table, const std::string& folder)
{
    YamlNode referenceRoot = YamlLoadFile(Resolve(folder, table.reference), table.reference);
    std::map<std::string, ReferencePid> reference = LoadReference(referenceRoot);
    YamlNode conversionsRoot = YamlLoadFile(Resolve(folder, table.conversions), table.conversions);
    Conversions conversions = LoadConversions(conversionsRoot);
    YamlNode root = YamlLoadFile(Resolve(folder, table.source), table.source);

    static const std::regex kUniqueId("^SAE\\.([A-Z0-9_]+)$");
    std::set<std::string> pids;
    for (const YamlNode& entry : root.Items()) {
        entry.CheckKeys({"pid", "category", "priority", "corrects", "rows"}, "parameter entry");
        const std::string& pid = entry.Get("pid").Text();
        auto found = reference.find(pid);
        if (found == reference.end())
            entry.Fail("PID " + pid + " is not in " + table.reference);
        if (IsSupportBitmap(pid))
            entry.Fail("PID " + pid + " is a support bitmap and gives no row");
        // All rows of a PID belong under one entry. The set also feeds the check at the end that
        // no PID of the reference was left out.
        if (!pids.insert(pid).second)
            entry.Fail("PID " + pid + " appears twice");
        const ReferencePid& ref = found->second;
        std::string category = entry.Get("category").Text();
        if (category.empty())
            entry.Fail("PID " + pid + ": the category needs a text");
        int priority = (int)ParseUnsigned(entry.Get("priority"), "PID " + pid + " priority", 1, 3);
        // A correction documents where the rows depart from the reference. Its keys and its reason
        // are checked, but nothing of it goes into the rows or the database.
        if (const YamlNode* corrects = entry.Find("corrects")) {
            corrects->CheckKeys({"formula", "range", "unit", "why"}, "PID " + pid + " corrects");
            if (corrects->GetText("why").empty())
                corrects->Fail("PID " + pid + ": a correction needs its reason (why)");
        }

        // English names must differ within a PID. Since a row without a name takes that of the
        // PID, at most one row per PID can leave its name out.
        std::set<std::string> names;
        const auto& rows = entry.Get("rows").Items();
        if (rows.empty())
            entry.Fail("PID " + pid + " has no rows");
        for (const YamlNode& item : rows) {
            ParameterRow row;
            // Read before the keys are checked so that the messages, the one for an unknown key
            // included, can name the row.
            row.uniqueId = item.Get("id").Text();
            row.where = "PID " + pid + " row " + row.uniqueId;
            item.CheckKeys({"id", "name", "field", "metric", "signed", "units", "precision", "enum", "script"},
                           row.where);
            std::smatch match;
            if (!std::regex_match(row.uniqueId, match, kUniqueId))
                item.Fail(row.where + ": an id is SAE. and upper-case letters, digits or _");
            // The part after "SAE." serves as the data id: SAE.ENGINE_RPM gives ENGINE_RPM.
            row.dataId = match[1];
            row.name = item.Find("name") ? ReadNames(item.Get("name"), row.where, true) : ref.name;
            if (!names.insert(row.name.en).second)
                item.Fail(row.where + ": another row of PID " + pid + " has the name \"" + row.name.en + "\"");
            row.description = "Mode $01 PID $" + pid + ": " + ref.name.en;
            row.category = category;
            row.priority = priority;
            row.parameterId = "$" + pid;
            row.pidLength = ref.bytes;
            ParseField(item.Get("field"), ref.bytes, row);

            // The three keys decide how the value is made, and the branches below test them in
            // turn. Counting them first ensures that no second one is ignored and that the last
            // branch really has a script.
            int kinds = (item.Find("metric") ? 1 : 0) + (item.Find("enum") ? 1 : 0) + (item.Find("script") ? 1 : 0);
            if (kinds != 1)
                item.Fail(row.where + ": give exactly one of metric, enum and script");
            // Enumeration and script rows make no use of these keys, so they are refused instead
            // of being dropped silently.
            if (!item.Find("metric"))
                for (const char* key : {"signed", "units", "precision"})
                    if (item.Find(key))
                        item.Get(key).Fail(row.where + ": " + key + " belongs to a metric row");

            if (const YamlNode* metric = item.Find("metric")) {
                // A row without "signed" is unsigned; the test for the key comes first because the
                // value can be fetched only if it is there.
                bool isSigned = item.Find("signed") && ParseBoolean(item.Get("signed"), row.where + " signed");
                const YamlNode& units = item.Get("units");
                if (units.Items().size() != 2)
                    units.Fail(row.where + ": units are [metric, English]");
                row.metricUnits = units.Items()[0].Text();
                row.englishUnits = units.Items()[1].Text();
                // Points into conversions.units, which does not change after loading. The two
                // units must match a pair exactly, case included.
                const UnitPair* pair = nullptr;
                for (const UnitPair& candidate : conversions.units)
                    if (candidate.metric == row.metricUnits && candidate.english == row.englishUnits)
                        pair = &candidate;
                if (!pair)
                    units.Fail(row.where + ": no unit pair " + row.metricUnits + " / " + row.englishUnits + " in " +
                               table.conversions);
                row.metricPrecision = pair->metricPrecision;
                row.englishPrecision = pair->englishPrecision;
                // Overrides both precisions of the unit pair together; there is no way to give
                // just one of them.
                if (const YamlNode* precision = item.Find("precision")) {
                    if (precision->Items().size() != 2)
                        precision->Fail(row.where + ": precision is [metric, English]");
                    row.metricPrecision = (int)ParseUnsigned(precision->Items()[0], "precision", 0, 9);
                    row.englishPrecision = (int)ParseUnsigned(precision->Items()[1], "precision", 0, 9);
                }
                if (metric->Text().empty())
                    metric->Fail(row.where + ": the metric expression is empty");
                row.dataType = isSigned ? "SNM" : "UNM";
                row.script = conversions.numeric;
                // The order counts, because text already put in is searched again for the
                // placeholders that come later. A {{metric}} inside a to_english expression
                // arrives after that step, stays in place and is refused by the check below.
                row.script = Replace(row.script, "{{id}}", row.uniqueId);
                row.script = Replace(row.script, "{{pid}}", pid);
                row.script = Replace(row.script, "{{read}}", isSigned ? "GetBytesAsFloat64Signed" : "GetBytesAsFloat64");
                row.script = Replace(row.script, "{{metric}}", metric->Text());
                row.script = Replace(row.script, "{{english}}", pair->toEnglish);
                // Any "{{" still present means a placeholder nobody filled in, often a misspelt
                // one. It is caught here with the row's name, before the script engine sees the
                // text.
                if (row.script.find("{{") != std::string::npos)
                    item.Fail(row.where + ": the numeric script of " + table.conversions +
                              " holds an unknown {{placeholder}}");
            } else if (const YamlNode* values = item.Find("enum")) {
                CheckEnumValues(*values, row);
                row.dataType = "ENM";
                // Stored as written, backslashes included, since the reader of the column removes
                // the escapes itself. The script stays empty, and CompileScripts skips such rows.
                row.enumValues = values->Text();
            } else {
                const YamlNode& name = item.Get("script");
                auto script = conversions.scripts.find(name.Text());
                if (script == conversions.scripts.end())
                    name.Fail(row.where + ": no script \"" + name.Text() + "\" in " + table.conversions);
                row.dataType = "OTHER";
                row.script = script->second;
            }
            // Until now failures were reported through a YAML node. The checks that come later,
            // for repeated ids and for scripts that do not compile, have no node any more, so the
            // place is put in front of the text here.
            row.where = item.Where() + row.where;
            table.rows.push_back(row);
        }
    }
    // The other direction of the comparison: the loop above refuses PIDs unknown to the reference,
    // this one refuses PIDs of the reference without an entry. Support bitmaps are left out
    // because the loop does not accept entries for them.
    for (const auto& entry : reference)
        if (!IsSupportBitmap(entry.first) && !pids.count(entry.first))
            entry.second.node->Fail("PID " + entry.first + " of " + table.reference + " has no entry in " +
                                    table.source);
}

// ---------------------------------------------------------------------------

Database LoadDatabase(const std::string& folder)
{
    // The order of loading follows the references: the tables come first, then the diagnostic
    // systems that name them, then the vehicles that name the systems. A section moved ahead of
    // what it refers to would find nothing and refuse correct sources.
    Database db;
    YamlNode root = YamlLoadFile(folder + "/database.yaml", "database.yaml");
    root.CheckKeys({"master", "vehicles", "diagnostic_systems", "dtc_tables", "module_name_tables", "parameter_tables"},
                   "database");

    const YamlNode& master = root.Get("master");
    master.CheckKeys({"compatibility_level", "database_revision"}, "master");
    // Both limits are 1, so any other level is refused until the builder itself is changed.
    db.compatibilityLevel = ParseUnsigned(master.Get("compatibility_level"), "compatibility_level", 1, 1);
    db.revision = ParseUnsigned(master.Get("database_revision"), "database_revision", 1, 1000000);

    // The names of the fixed tables are taken from the start, so no table of the description can
    // collide with one that WriteContent creates.
    std::set<std::string> tableNames = {"_OBDII_MASTER_LIST_", "_VEHICLE_MASTER_LIST_",
                                        "_DIAGNOSTIC_SYSTEM_MASTER_LIST_", "_DTC_MASTER_LIST_"};
    // Checks the name and records it in the same step, so it must be called once per entry; a
    // second call would report the table as repeated. Names are compared in upper case because
    // SQLite does not tell table names apart by ASCII case.
    auto tableName = [&](const YamlNode& entry) {
        const YamlNode& node = entry.Get("table_name");
        if (!IsIdentifier(node.Text()))
            node.Fail("\"" + node.Text() + "\" is not a table name (letters, digits and _)");
        if (!tableNames.insert(Upper(node.Text())).second)
            node.Fail("the table " + node.Text() + " appears twice");
        return node.Text();
    };

    for (const YamlNode& entry : root.Get("dtc_tables").Items()) {
        entry.CheckKeys({"table_name", "manufacturer_name", "source"}, "trouble-code table");
        DtcTable table{tableName(entry), entry.Get("manufacturer_name").Text(), entry.Get("source").Text(), {}};
        LoadDtcTable(table, Resolve(folder, table.source), table.source);
        db.dtcTables.push_back(std::move(table));
    }
    for (const YamlNode& entry : root.Get("module_name_tables").Items()) {
        entry.CheckKeys({"table_name", "source"}, "module-name table");
        ModuleTable table{tableName(entry), entry.Get("source").Text(), {}};
        LoadModuleTable(table, Resolve(folder, table.source), table.source);
        db.moduleTables.push_back(std::move(table));
    }
    // Shared by all parameter tables: an id may occur once in the whole database, not just once in
    // its table.
    std::set<std::string> uniqueIds;
    for (const YamlNode& entry : root.Get("parameter_tables").Items()) {
        entry.CheckKeys({"table_name", "source", "reference", "obdii_type", "type", "conversions"}, "parameter table");
        ParameterTable table;
        table.name = tableName(entry);
        table.source = entry.Get("source").Text();
        table.reference = entry.Get("reference").Text();
        table.conversions = entry.Get("conversions").Text();
        table.obdiiType = entry.Get("obdii_type").Text();
        // Only the Mode $01 style has a reference to follow; the other request
        // styles of the standard parameter need sources of their own.
        if (table.obdiiType != "1")
            entry.Get("obdii_type").Fail("the request style \"" + table.obdiiType +
                                         "\" has no reference format here; only \"1\" (Mode $01)");
        table.type = ParseUnsigned(entry.Get("type"), "type", 100, 200);
        LoadParameterTable(table, folder);
        for (const ParameterRow& row : table.rows)
            if (!uniqueIds.insert(row.uniqueId).second)
                throw Failure(row.where + ": the id " + row.uniqueId + " is used twice");
        db.parameterTables.push_back(std::move(table));
    }

    // Ignores case, as the check for repeated table names does, so a name can fit one table at
    // most.
    auto known = [](const auto& tables, const std::string& name) {
        for (const auto& table : tables)
            if (Upper(table.name) == Upper(name))
                return true;
        return false;
    };
    // Returns the names as the description spells them. An empty list passes and becomes an empty
    // column.
    auto tableList = [&](const YamlNode& node, const std::string& what, const auto& tables) {
        std::vector<std::string> names = TextList(node, what, ",");
        for (size_t i = 0; i < names.size(); ++i)
            if (!known(tables, names[i]))
                node.Items()[i].Fail(what + ": no table " + names[i]);
        return names;
    };

    for (const YamlNode& entry : root.Get("diagnostic_systems").Items()) {
        entry.CheckKeys({"system_id", "comment", "system_name", "manufacturer_name", "system_priority",
                         "target_address", "response_address", "protocol", "filters", "module_names", "scan_modes",
                         "parameters", "dtc_descriptions", "read_dtc_modes", "pending_dtc_modes",
                         "permanent_dtc_modes", "clear_dtc_modes", "ecu_info_modes", "ecu_ping",
                         "diagnostic_session"},
                        "diagnostic system");
        DiagnosticSystem system;
        system.node = &entry;
        system.id = entry.Get("system_id").Text();
        // Vehicles store their systems as one text joined by commas, so a comma inside an id would
        // split it in two.
        if (system.id.empty() || system.id.find(',') != std::string::npos)
            entry.Fail("a system_id needs a text without \",\"");
        for (const DiagnosticSystem& other : db.systems)
            if (other.id == system.id)
                entry.Fail("the diagnostic system " + system.id + " appears twice");
        const std::string what = "system " + system.id;
        system.comment = entry.Get("comment").Text();
        system.name = ReadNames(entry.Get("system_name"), what, false);
        system.manufacturer = entry.Get("manufacturer_name").Text();
        system.priority = ParseUnsigned(entry.Get("system_priority"), what + " system_priority", 0, 0x7FFFFFFF);
        system.target = entry.Get("target_address").Text();
        // The two addresses follow different rules: a target may be FUNC but not empty, a response
        // address may be empty but not FUNC.
        CheckAddress(entry.Get("target_address"), what + " target_address", true, false);
        system.response = entry.Get("response_address").Text();
        CheckAddress(entry.Get("response_address"), what + " response_address", false, true);
        system.protocol = entry.Get("protocol").Text();
        // The code is not used further; the conversion just tells whether the name is known, with
        // 0 as success. The database receives the name.
        ObdiiProtocolCode code = 0;
        if (ObdiiProtocolNameToCode(Utf8ToWideString(system.protocol.c_str()).GetText(), code) != 0)
            entry.Get("protocol").Fail(what + ": unknown protocol \"" + system.protocol + "\"");
        CheckFilters(entry.Get("filters"), what + " filters", &system.filters);

        const YamlNode& moduleNames = entry.Get("module_names");
        std::vector<std::string> modules = TextList(moduleNames, what + " module_names", ",");
        // A single entry beginning with "@" is passed on as it stands. In a longer list each entry
        // must name a module table, one with "@" included. TextList has refused empty items, so
        // the first character exists.
        if (!(modules.size() == 1 && modules[0][0] == '@'))
            tableList(moduleNames, what + " module_names", db.moduleTables);
        system.moduleNames = Join(modules, ",");
        system.scanModes = Join(TextList(entry.Get("scan_modes"), what + " scan_modes", ","), ",");
        system.parameters = Join(tableList(entry.Get("parameters"), what + " parameters", db.parameterTables), ",");
        system.dtcDescriptions =
            Join(tableList(entry.Get("dtc_descriptions"), what + " dtc_descriptions", db.dtcTables), ",");
        CheckModes(entry.Get("read_dtc_modes"), what + " read_dtc_modes", kReadModes, &system.readModes);
        CheckModes(entry.Get("pending_dtc_modes"), what + " pending_dtc_modes", kPendingModes, &system.pendingModes);
        CheckModes(entry.Get("permanent_dtc_modes"), what + " permanent_dtc_modes", kPermanentModes,
                   &system.permanentModes);
        CheckModes(entry.Get("clear_dtc_modes"), what + " clear_dtc_modes", kClearModes, &system.clearModes);
        system.infoModes = Join(TextList(entry.Get("ecu_info_modes"), what + " ecu_info_modes", ","), ",");
        system.ping = entry.Get("ecu_ping").Text();
        // One keyword rather than a list, and an empty text is not among the known ones, so a
        // system has to choose.
        if (!IsKeyword(system.ping, kPingModes))
            entry.Get("ecu_ping").Fail(what + ": unknown ecu_ping \"" + system.ping +
                                       "\" (known: " + Join(kPingModes, ", ") + ")");
        system.session = entry.Get("diagnostic_session").Text();
        CheckSession(entry.Get("diagnostic_session"), what + " diagnostic_session");
        db.systems.push_back(system);
    }

    for (const YamlNode& entry : root.Get("vehicles").Items()) {
        entry.CheckKeys({"year", "make", "model", "type", "obdii_key", "vehicle_vars", "ecu_variant",
                         "diagnostic_systems"},
                        "vehicle");
        Vehicle vehicle;
        vehicle.node = &entry;
        vehicle.year = entry.Get("year").Text();
        vehicle.make = entry.Get("make").Text();
        vehicle.model = entry.Get("model").Text();
        vehicle.type = entry.Get("type").Text();
        vehicle.key = entry.Get("obdii_key").Text();
        const std::string what = "vehicle " + vehicle.key;
        if (vehicle.key.empty())
            entry.Fail("a vehicle needs its obdii_key");
        // The four texts together identify a vehicle and are compared exactly. The obdii_key may
        // be shared by several vehicles.
        for (const Vehicle& other : db.vehicles)
            if (other.year == vehicle.year && other.make == vehicle.make && other.model == vehicle.model &&
                other.type == vehicle.type)
                entry.Fail(what + ": another vehicle has the same year, make, model and type");
        vehicle.vars = entry.Get("vehicle_vars").Text();
        CheckVehicleVars(entry.Get("vehicle_vars"), what + " vehicle_vars");
        vehicle.variants = Join(TextList(entry.Get("ecu_variant"), what + " ecu_variant", ","), ",");
        const YamlNode& systems = entry.Get("diagnostic_systems");
        vehicle.systemList = TextList(systems, what + " diagnostic_systems", ",");
        // System ids are compared exactly, case included, unlike table names.
        for (size_t i = 0; i < vehicle.systemList.size(); ++i) {
            bool found = false;
            for (const DiagnosticSystem& system : db.systems)
                found = found || system.id == vehicle.systemList[i];
            if (!found)
                systems.Items()[i].Fail(what + ": no diagnostic system " + vehicle.systemList[i]);
        }
        vehicle.systems = Join(vehicle.systemList, ",");
        db.vehicles.push_back(vehicle);
    }
    if (db.vehicles.empty())
        root.Fail("the database describes no vehicle");
    return db;
}

// Every script must compile in the engine the program runs them in. The
// engine objects go in reverse order of creation (global, context, runtime)
// when this returns or throws.
void CompileScripts(const Database& db)
{
    PScriptRuntime runtime;
    PScriptContext context;
    PScriptObject global;
    // Each object is created from the one before it, and the || stops at the first failure, so
    // none is built on a parent that did not start.
    if (!runtime.Create(65536) || !context.Create(&runtime, 4096) || !global.Create(&context, true, false))
        throw Failure("cannot start the script engine");
    for (const ParameterTable& table : db.parameterTables)
        for (const ParameterRow& row : table.rows) {
            // Enumeration rows carry no script.
            if (row.script.empty())
                continue;
            PScript script;
            bool compiled = script.Compile(&context, &global, Utf8ToWideString(row.script.c_str()),
                                           Utf8ToWideString(row.uniqueId.c_str()), 1);
            // Destroyed before the result is looked at, so the script is gone from the context on
            // the failing path as well. The error text belongs to the context and is read
            // afterwards.
            script.Destroy(&context);
            if (!compiled)
                throw Failure(row.where + ": the conversion script does not compile: " +
                              WideToUtf8String(context.GetErrorText().GetText()).GetText());
        }
}

// ---------------------------------------------------------------------------
// Writing

class Writer {
public:
    // Borrows the connection and does not close it; Write keeps it open for as long as the Writer
    // is used.
    explicit Writer(sqlite3* db) : m_Db(db) {}

    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_Db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is copied first because SQLite allocated it and it must be given back
            // with sqlite3_free, also when an exception follows. The statement is cut to 60
            // characters to keep the report readable.
            std::string text = error ? error : "unknown error";
            sqlite3_free(error);
            throw Failure("SQLite refused \"" + sql.substr(0, 60) + "\": " + text);
        }
    }

    // One row of texts and whole numbers (a value that reads as a number
    // only when the column says so: numbers are passed as int64).
    struct Value {
        // The constructors are not explicit on purpose of use: a braced list can mix texts and
        // numbers, as WriteContent does. The separate overloads for int, unsigned and int64_t keep
        // such a conversion from being ambiguous.
        bool isNumber;
        int64_t number;
        std::string text;
        Value(const std::string& t) : isNumber(false), number(0), text(t) {}
        Value(const char* t) : isNumber(false), number(0), text(t) {}
        Value(int64_t n) : isNumber(true), number(n) {}
        Value(unsigned n) : isNumber(true), number(n) {}
        Value(int n) : isNumber(true), number(n) {}
    };

    // The values must follow the columns one for one and in the same order; a parameter without a
    // value would be stored as NULL. Values are bound, not written into the SQL, so quotes in
    // titles or scripts need no treatment.
    void Insert(const std::string& table, const std::vector<std::string>& columns, const std::vector<Value>& values)
    {
        std::string sql = "INSERT INTO \"" + table + "\" (" + Join(columns, ", ") + ") VALUES (";
        for (size_t i = 0; i < columns.size(); ++i)
            sql += i ? ", ?" : "?";
        sql += ")";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_Db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw Failure("SQLite refused an insert into " + table + ": " + sqlite3_errmsg(m_Db));
        // SQLite counts parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it take its own
        // copy of a text.
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].isNumber)
                sqlite3_bind_int64(statement, int(i + 1), values[i].number);
            else
                sqlite3_bind_text(statement, int(i + 1), values[i].text.c_str(), (int)values[i].text.size(),
                                  SQLITE_TRANSIENT);
        }
        int rc = sqlite3_step(statement);
        // Finalized before the result is tested so that a refused row leaves no statement open on
        // the connection. The result of the step is kept in rc for that reason.
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw Failure("SQLite refused a row of " + table + ": " + sqlite3_errmsg(m_Db));
    }

    void CreateTable(const std::string& table, const std::vector<std::string>& columns)
    {
        std::vector<std::string> declared;
        for (const std::string& column : columns) {
            // The type follows from the column name alone. A new column for whole numbers has to
            // be added here, as SQLite turns numbers stored in a TEXT column into text.
            bool integer = column == "COMPATIBILITY_LEVEL" || column == "DATABASE_REVISION" ||
                           column == "SYSTEM_PRIORITY" || column == "TYPE" || column == "PID_LENGTH" ||
                           column == "START_BYTE" || column == "START_BIT" || column == "BIT_LENGTH" ||
                           column == "ENGLISH_PRECISION" || column == "METRIC_PRECISION" || column == "PRIORITY";
            declared.push_back(column + (integer ? " INTEGER" : " TEXT"));
        }
        Exec("CREATE TABLE \"" + table + "\" (" + Join(declared, ", ") + ")");
    }

private:
    sqlite3* m_Db;
};

// The order is tied to the value list of the vehicle insert in WriteContent; a column added or
// moved here has to be added or moved there as well.
const std::vector<std::string> kVehicleColumns = {"YEAR",     "MAKE",         "MODEL",       "TYPE",
                                                  "OBDII_KEY", "VEHICLE_VARS", "ECU_VARIANT", "DIAGNOSTIC_SYSTEMS"};
const std::vector<std::string> kSystemColumns = {
    "SYSTEM_ID",       "COMMENT",          "SYSTEM_NAME",         "SYSTEM_NAME_DE",  "MANUFACTURER_NAME",
    "SYSTEM_PRIORITY", "TARGET_ADDRESS",   "RESPONSE_ADDRESS",    "PROTOCOL",        "FILTERS",
    "MODULE_NAMES",    "SCAN_MODES",       "PARAMETERS",          "DTC_DESCRIPTIONS", "READ_DTC_MODES",
    "PENDING_DTC_MODES", "PERMANENT_DTC_MODES", "CLEAR_DTC_MODES", "ECU_INFO_MODES", "ECU_PING",
    "DIAGNOSTIC_SESSION"};
// Same rule as for the other column lists. The texts in the value list of WriteContent look alike,
// so SQLite would not notice two exchanged columns.
const std::vector<std::string> kParameterColumns = {
    "TYPE",           "DATA_ID",           "UNIQUE_ID",          "NAME",          "NAME_DE",
    "DESCRIPTION",    "CATEGORY",          "OBDII_TYPE",         "PARAMETER_ID",  "PID_LENGTH",
    "START_BYTE",     "START_BIT",         "BIT_LENGTH",         "DATA_TYPE",     "ENUM_VALUES",
    "ENGLISH_UNITS",  "METRIC_UNITS",      "ENGLISH_PRECISION",  "METRIC_PRECISION", "PRIORITY",
    "PRESCAN_SCRIPT", "POSTSCAN_SCRIPT",   "PRIMARY_VALIDATE_SCRIPT", "SECONDARY_VALIDATE_SCRIPT",
    "CONVERSION_SCRIPT", "ECU_VARIANT"};

// Creates each table just before its rows. The sequence of tables and rows is fixed by the code
// and the sources, which keeps the output the same from one run to the next.
void WriteContent(Writer& w, const Database& db)
{
    w.CreateTable("_OBDII_MASTER_LIST_", {"COMPATIBILITY_LEVEL", "DATABASE_REVISION"});
    w.Insert("_OBDII_MASTER_LIST_", {"COMPATIBILITY_LEVEL", "DATABASE_REVISION"},
             {db.compatibilityLevel, db.revision});

    w.CreateTable("_VEHICLE_MASTER_LIST_", kVehicleColumns);
    for (const Vehicle& v : db.vehicles)
        w.Insert("_VEHICLE_MASTER_LIST_", kVehicleColumns,
                 {v.year, v.make, v.model, v.type, v.key, v.vars, v.variants, v.systems});

    w.CreateTable("_DIAGNOSTIC_SYSTEM_MASTER_LIST_", kSystemColumns);
    for (const DiagnosticSystem& s : db.systems)
        w.Insert("_DIAGNOSTIC_SYSTEM_MASTER_LIST_", kSystemColumns,
                 {s.id, s.comment, s.name.en, s.name.de, s.manufacturer, s.priority, s.target, s.response,
                  s.protocol, s.filters, s.moduleNames, s.scanModes, s.parameters, s.dtcDescriptions, s.readModes,
                  s.pendingModes, s.permanentModes, s.clearModes, s.infoModes, s.ping, s.session});

    // Each trouble-code table gets a line in this master list, which ties its name to its
    // manufacturer, and a table of its own for the codes.
    w.CreateTable("_DTC_MASTER_LIST_", {"TABLE_NAME", "MANUFACTURER_NAME"});
    for (const DtcTable& table : db.dtcTables) {
        w.Insert("_DTC_MASTER_LIST_", {"TABLE_NAME", "MANUFACTURER_NAME"}, {table.name, table.manufacturer});
        w.CreateTable(table.name, {"DTC", "DESCRIPTION", "MANUFACTURER"});
        for (const DtcRow& row : table.rows)
            w.Insert(table.name, {"DTC", "DESCRIPTION", "MANUFACTURER"},
                     {row.code, row.description, table.manufacturer});
        // Descriptions are looked up one code at a time while codes are read.
        w.Exec("CREATE INDEX \"" + table.name + "_DTC\" ON \"" + table.name + "\" (DTC)");
    }

    for (const ModuleTable& table : db.moduleTables) {
        w.CreateTable(table.name, {"RANGE_START", "RANGE_END", "NAME", "NAME_DE"});
        for (const ModuleName& row : table.rows)
            w.Insert(table.name, {"RANGE_START", "RANGE_END", "NAME", "NAME_DE"},
                     {row.start, row.end, row.name.en, row.name.de});
    }

    // The script columns before CONVERSION_SCRIPT, four of them, and the ECU_VARIANT after it are
    // written as empty texts, not NULL, for each row.
    for (const ParameterTable& table : db.parameterTables) {
        w.CreateTable(table.name, kParameterColumns);
        for (const ParameterRow& r : table.rows)
            w.Insert(table.name, kParameterColumns,
                     {table.type, r.dataId, r.uniqueId, r.name.en, r.name.de, r.description, r.category,
                      table.obdiiType, r.parameterId, r.pidLength, r.startByte, r.startBit, r.bitLength, r.dataType,
                      r.enumValues, r.englishUnits, r.metricUnits, r.englishPrecision, r.metricPrecision,
                      r.priority, "", "", "", "", r.script, ""});
    }
}

void Write(const Database& db, const std::string& output)
{
    PFileReplacement replacement(Utf8ToWideString(output.c_str()));
    if (!replacement.Begin())
        throw Failure("cannot create a file beside " + output);
    // SQLite takes file names as UTF-8, so the wide path is converted back.
    std::string temporary = WideToUtf8String(replacement.GetTemporaryPath().GetText()).GetText();
    sqlite3* handle = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so the temporary file must already exist after Begin.
    // SQLite treats an existing empty file as an empty database.
    int rc = sqlite3_open_v2(temporary.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    // Takes the handle before the result is tested, since SQLite usually hands one out even when
    // opening fails and it must still be closed. Declared after the replacement, it is destroyed
    // first, so on an exception the database is closed before the replacement cleans up.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_(handle, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        throw Failure("cannot write " + output + ": " + sqlite3_errstr(rc));
    Writer w(handle);
    // The file is new and becomes visible only when complete, so it needs
    // no journal; the rename below is the commit.
    w.Exec("PRAGMA journal_mode=OFF");
    // Both settings come before BEGIN because SQLite does not change them inside a transaction.
    // Without a journal there is no dependable ROLLBACK; after a failure the unfinished file is
    // given up instead.
    w.Exec("PRAGMA synchronous=OFF");
    // One transaction around everything; otherwise SQLite would commit after each inserted row.
    w.Exec("BEGIN");
    WriteContent(w, db);
    w.Exec("COMMIT");
    // The pointer gives up the handle first, so it is not closed a second time. Closing must come
    // before Commit, as the file has to be complete and no longer open when it takes its final
    // name.
    rc = sqlite3_close_v2(db_.release());
    if (rc != SQLITE_OK)
        throw Failure("cannot finish " + output + ": " + sqlite3_errstr(rc));
    if (!replacement.Commit())
        throw Failure("cannot write " + output);
}

const char kUsage[] = "usage: pobdiibuild --data <data/obdii folder> --output <plain database>\n";

}  // namespace

int main(int argc, char** argv)
{
    return RunBuilder(argc, argv, "pobdiibuild", kUsage, [](const std::string& data, const std::string& output) {
        // Loading and compiling come before Write, so sources that are refused stop the build
        // before any output file is begun.
        Database db = LoadDatabase(data);
        CompileScripts(db);
        Write(db, output);
    });
}

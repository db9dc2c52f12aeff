// calcpidgen: writes the PID script files (".psf") of the calculated
// parameters the program carries, from the readable sources in
// data/calcpids:
//
//   parameters.yaml     one entry per parameter: its unique id and fields
//   scripts/<id>.js     the script of each parameter
//   lib/<Name>.js       shared helpers, one function each, named by the file
//
//   calcpidgen --data <data/calcpids> --output <folder>
//
// A script gets every helper it names (and those the helpers name) appended
// after its own text: function declarations are hoisted, so the helpers
// work from anywhere in the script, and line numbers in engine messages
// still match the script's own file. The XML reader folds literal runs of
// white space in element text, so line breaks, tabs and the blanks it would
// fold are written as character references: the program reads the script
// exactly as written.
//
// Everything the loader would refuse or the scan engine would trip over is
// refused here with the file and the line: unknown or missing fields, ids
// that are no CALC./CONST. ids of capitals, orders outside 1-8, scripts without
// GetRequiredPids, text that is not UTF-8. Every "*.psf" file the output
// folder held before is removed first, so a removed parameter leaves no
// stale file behind. Exit status: 0 written, 1 refused, 2 wrong usage.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "buildermain.h"
#include "yamltree.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] = "usage: calcpidgen --data <data/calcpids> --output <folder>\n";

struct Parameter {
    std::string id, name, category, englishUnits, metricUnits, script;
    int priority = 0, englishPrecision = 0, metricPrecision = 0, executionOrder = 0;
};

[[noreturn]] void Fail(const std::string& message)
{
    throw YamlError(message);
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(path.string() + ": cannot read the file");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where a byte offset of a text lies, as "file:line: ".
std::string Where(const fs::path& path, const std::string& text, size_t offset)
{
    return path.string() + ":" + std::to_string(1 + std::count(text.begin(), text.begin() + offset, '\n')) + ": ";
}

// Well-formed UTF-8 (no overlong forms, no surrogates) without control
// characters other than line feed and tab, which XML 1.0 could not carry.
void CheckText(const fs::path& path, const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            Fail(Where(path, text, i) + "the text is not UTF-8");
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2)
                Fail(Where(path, text, i) + "the text is not UTF-8");
            code = (code << 6) | (next & 0x3F);
        }
        const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            Fail(Where(path, text, i) + "the text is not UTF-8");
        if (code < 0x20 && code != '\n' && code != '\t')
            Fail(Where(path, text, i) + "control character " + std::to_string(code) + " (line ends are LF only)");
        i += length;
    }
}

// Element text: the markup characters as entities, line feeds and tabs as
// character references, and so is every blank the reader would fold into
// a neighbour (one next to another blank, after a line break or at the
// start): then indentation and blanks inside string literals arrive as
// written.
std::string Escape(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 4);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '\n':
            escaped += "&#10;";
            break;
        case '\t':
            escaped += "&#9;";
            break;
        case ' ': {
            const bool alone = i > 0 && text[i - 1] != ' ' && text[i - 1] != '\n' && text[i - 1] != '\t' &&
                               (i + 1 == text.size() || text[i + 1] != ' ');
            escaped += alone ? " " : "&#32;";
            break;
        }
        default:
            escaped += c;
        }
    }
    return escaped;
}

int ReadInteger(const YamlNode& node, const std::string& what, const std::set<int>& allowed)
{
    static const std::regex kDigits("^[0-9]{1,2}$");
    if (std::regex_match(node.Text(), kDigits) && allowed.count(std::stoi(node.Text())))
        return std::stoi(node.Text());
    std::string choices;
    for (int value : allowed)
        choices += (choices.empty() ? "" : ", ") + std::to_string(value);
    node.Fail(what + " must be one of " + choices + ", not \"" + node.Text() + "\"");
}

std::string ReadField(const YamlNode& entry, const std::string& key, bool mayBeEmpty)
{
    const YamlNode& node = entry.Get(key);
    if (!mayBeEmpty && node.Text().empty())
        node.Fail(key + " needs a text");
    return node.Text();
}

// Helpers by name: lib/<Name>.js, which must declare exactly that function.
std::map<std::string, std::string> LoadHelpers(const fs::path& folder)
{
    std::map<std::string, std::string> helpers;
    if (!fs::is_directory(folder))
        return helpers;
    static const std::regex kName("^[A-Za-z_][A-Za-z0-9_]*$");
    static const std::regex kDeclaration("(^|\\n)function ([A-Za-z_][A-Za-z0-9_]*)\\s*\\(");
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
        if (file.path().extension() != ".js")
            continue;
        const std::string name = file.path().stem().string();
        if (!std::regex_match(name, kName))
            Fail(file.path().string() + ": a helper's file name is the name of its function");
        std::string text = ReadText(file.path());
        CheckText(file.path(), text);
        std::vector<std::string> declared;
        for (std::sregex_iterator it(text.begin(), text.end(), kDeclaration), end; it != end; ++it)
            declared.push_back((*it)[2]);
        if (declared != std::vector<std::string>{name})
            Fail(file.path().string() + ": must declare exactly one top-level function, " + name +
                 " (constants live inside it, so that the helper may stand anywhere in a script)");
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        helpers[name] = text;
    }
    return helpers;
}

bool Names(const std::string& text, const std::string& identifier)
{
    const std::regex word("(^|[^A-Za-z0-9_$.])" + identifier + "([^A-Za-z0-9_$]|$)");
    return std::regex_search(text, word);
}

// The script with every helper it needs, directly or through another helper,
// appended in name order.
std::string Assemble(const std::string& script, const std::map<std::string, std::string>& helpers)
{
    std::set<std::string> used;
    std::vector<const std::string*> pending{&script};
    while (!pending.empty()) {
        const std::string* text = pending.back();
        pending.pop_back();
        for (const auto& helper : helpers)
            if (!used.count(helper.first) && Names(*text, helper.first)) {
                used.insert(helper.first);
                pending.push_back(&helper.second);
            }
    }
    std::string assembled = script;
    while (!assembled.empty() && assembled.back() == '\n')
        assembled.pop_back();
    for (const std::string& name : used)
        assembled += "\n\n" + helpers.at(name);
    return assembled + "\n";
}

std::vector<Parameter> LoadParameters(const fs::path& data)
{
    const fs::path listPath = data / "parameters.yaml";
    const YamlNode list = YamlLoadFile(listPath.string());
    const std::map<std::string, std::string> helpers = LoadHelpers(data / "lib");
    static const std::regex kId("^(CALC|CONST)(\\.[A-Z0-9_]+)+$");

    // Ids are capitals only, so the file's refusal of a repeated key also
    // keeps out ids that differ only in case (the program compares them so).
    std::vector<Parameter> parameters;
    for (const auto& entry : list.Entries()) {
        const YamlNode& node = entry.second;
        Parameter p;
        p.id = entry.first;
        if (!std::regex_match(p.id, kId))
            node.Fail("\"" + p.id + "\" is no CALC. or CONST. id of capitals, digits and underscores");
        node.CheckKeys({"name", "category", "english_units", "metric_units", "priority", "english_precision",
                        "metric_precision", "execution_order"},
                       p.id);
        p.name = ReadField(node, "name", false);
        p.category = ReadField(node, "category", false);
        p.englishUnits = ReadField(node, "english_units", true);
        p.metricUnits = ReadField(node, "metric_units", true);
        p.priority = ReadInteger(node.Get("priority"), "priority", {1, 3});
        p.englishPrecision = ReadInteger(node.Get("english_precision"), "english_precision", {0, 1, 2, 3});
        p.metricPrecision = ReadInteger(node.Get("metric_precision"), "metric_precision", {0, 1, 2, 3});
        p.executionOrder = ReadInteger(node.Get("execution_order"), "execution_order", {1, 2, 3, 4, 5, 6, 7, 8});

        const fs::path scriptPath = data / "scripts" / (p.id + ".js");
        if (!fs::is_regular_file(scriptPath))
            node.Fail(p.id + " has no script " + scriptPath.string());
        std::string script = ReadText(scriptPath);
        CheckText(scriptPath, script);
        if (script.find("GetRequiredPids") == std::string::npos)
            Fail(scriptPath.string() + ": the script must define GetRequiredPids()");
        for (const auto& helper : helpers)
            if (std::regex_search(script, std::regex("(^|\\n)function " + helper.first + "\\s*\\(")))
                Fail(scriptPath.string() + ": declares " + helper.first + ", which is a shared helper");
        p.script = Assemble(script, helpers);
        parameters.push_back(p);
    }

    std::set<std::string> listed;
    for (const Parameter& p : parameters)
        listed.insert(p.id + ".js");
    if (fs::is_directory(data / "scripts"))
        for (const fs::directory_entry& file : fs::directory_iterator(data / "scripts"))
            if (file.path().extension() == ".js" && !listed.count(file.path().filename().string()))
                Fail(file.path().string() + ": the script has no entry in " + listPath.string());
    return parameters;
}

std::string PsfText(const Parameter& p)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<vuvirerozo_pid_script_file>\n"
        << "  <pid_script_file>\n"
        << "    <unique_id>" << Escape(p.id) << "</unique_id>\n"
        << "    <name>" << Escape(p.name) << "</name>\n"
        << "    <category>" << Escape(p.category) << "</category>\n"
        << "    <manufacturer>Drivalto</manufacturer>\n"
        << "    <english_units>" << Escape(p.englishUnits) << "</english_units>\n"
        << "    <metric_units>" << Escape(p.metricUnits) << "</metric_units>\n"
        << "    <priority>" << p.priority << "</priority>\n"
        << "    <english_precision>" << p.englishPrecision << "</english_precision>\n"
        << "    <metric_precision>" << p.metricPrecision << "</metric_precision>\n"
        << "    <execution_order>" << p.executionOrder << "</execution_order>\n"
        << "    <pid_script>" << Escape(p.script) << "</pid_script>\n"
        << "  </pid_script_file>\n"
        << "</vuvirerozo_pid_script_file>\n";
    return xml.str();
}

void Write(const std::vector<Parameter>& parameters, const fs::path& output)
{
    std::error_code error;
    fs::create_directories(output, error);
    if (!fs::is_directory(output))
        Fail(output.string() + ": cannot create the folder");
    for (const fs::directory_entry& file : fs::directory_iterator(output))
        if (file.path().extension() == ".psf")
            fs::remove(file.path());
    for (const Parameter& p : parameters) {
        const fs::path path = output / (p.id + ".psf");
        std::ofstream out(path, std::ios::binary);
        out << PsfText(p);
        out.close();
        if (!out)
            Fail(path.string() + ": cannot write the file");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return RunBuilder(argc, argv, "calcpidgen", kUsage, [](const std::string& data, const std::string& output) {
        const std::vector<Parameter> parameters = LoadParameters(data);
        if (parameters.empty())
            Fail(data + "/parameters.yaml: no parameters");
        Write(parameters, output);
    });
}

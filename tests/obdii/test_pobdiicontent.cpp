// The OBD-II database the build writes (share/drivalto/pobdii.001): it opens
// with the default password, the stock sqlite3 shell reads its decrypted
// copy, and through the program's own reader the default vehicle gets the
// generic system, whose parameter set loads every row. Every conversion
// script computes what the reference's formula says, checked by evaluating
// the formula text here, independently of the scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/filetesthelpers.h"
#include "foundation/psqldatabase.h"
#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiprotocolcode.h"
#include "obdii/obdiirawvalue.h"
#include "obdii/obdiivehicleselection.h"
#include "pidtestkit.h"
#include "yamltree.h"

#ifdef DRIVALTO_POBDII_FILE

namespace {

using filetest::P;
using filetest::ReadRaw;
using filetest::RunCommand;
using filetest::S;
using filetest::ScratchFolder;

// Holds the sources of the database: the password file, the parameter table and the reference data
// that the tests compare against.
const std::string kData = std::string(DRIVALTO_DATA_DIR) + "/obdii";

// Reads the password from the file that the decryption tool is also given. Trailing line ends are
// cut off because they belong to the text file and not to the password.
std::string DefaultPassword()
{
    std::string text = ReadRaw(kData + "/pobdii.password").value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

using Row = std::map<std::string, std::string>;

// The named columns of every row of a query, as texts.
std::vector<Row> Query(PSqlDatabase& db, const std::string& sql, const std::vector<std::string>& columns)
{
    // The texts are copied out row by row, so the returned rows do not depend on the result set. A
    // column that the query returns but the caller does not name is left out.
    std::vector<Row> rows;
    PSqlResultSet result = db.ExecQuery(P(sql));
    while (result.NextRow()) {
        Row row;
        for (const std::string& column : columns)
            row[column] = S(result.GetStringFieldByName(P(column)));
        rows.push_back(row);
    }
    return rows;
}

// Does not catch what Open throws, so a file that cannot be opened fails the calling test. The
// encryption is detected from the file.
void OpenBuilt(PSqlDatabase& db)
{
    db.Open(P(DRIVALTO_POBDII_FILE), 1 /* read-only */, PSQL_ENCRYPTION_AUTO, P(DefaultPassword()));
}

// The table a master-list column names (one table each in this database).
std::string TableOf(PSqlDatabase& db, const std::string& column)
{
    auto rows = Query(db, "SELECT " + column + " FROM _DIAGNOSTIC_SYSTEM_MASTER_LIST_", {column});
    // With no row or several the name would be ambiguous, so the result is empty and the query
    // built from it fails.
    return rows.size() == 1 ? rows[0][column] : std::string();
}

// Returns what the shell printed and drops its exit status. The statement is placed in double
// quotes on the command line, so its own string literals have to use single quotes.
std::string Shell(const std::string& path, const std::string& sql)
{
    return RunCommand("sqlite3 -batch '" + path + "' \"" + sql + "\"").output;
}

// ---------------------------------------------------------------------------
// The file, its schema and its fixed content

TEST(PobdiiContent, OpensWithTheDefaultPasswordOnly)
{
    // Pins the content of the password file, so that a change to it is noticed here and not first
    // by programs that use the default.
    EXPECT_EQ(DefaultPassword(), "Kx3mQ");
    PSqlDatabase db;
    ASSERT_NO_THROW(OpenBuilt(db));
    auto master = Query(db, "SELECT * FROM _OBDII_MASTER_LIST_", {"COMPATIBILITY_LEVEL", "DATABASE_REVISION"});
    ASSERT_EQ(master.size(), 1u);
    EXPECT_EQ(master[0]["COMPATIBILITY_LEVEL"], "1");
    EXPECT_GE(std::atoi(master[0]["DATABASE_REVISION"].c_str()), 1);

    PSqlDatabase wrong;
    // The wrong password differs from the right one just in the case of a letter. The query stands
    // inside the try block too, so a refusal counts whether it comes while opening or at the first
    // read.
    bool refused = false;
    try {
        wrong.Open(P(DRIVALTO_POBDII_FILE), 1, PSQL_ENCRYPTION_AUTO, u"Kx3mq");
        wrong.ExecQuery(u"SELECT * FROM _OBDII_MASTER_LIST_");
    } catch (const PSqlException&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
}

TEST(PobdiiContent, DecryptedCopyIsTheBuiltContentForTheStockShell)
{
    // Skips where the shell is missing, because the rest of the test works through it.
    if (RunCommand("sqlite3 -version").status != 0)
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    ScratchFolder dir;
    std::string plain = dir.Path("plain.db");
    // The tool reads the password from its file, so it sees the trailing line end as well and has
    // to cope with it.
    auto decrypt = RunCommand(std::string("'") + DRIVALTO_PDBCRYPT + "' decrypt '" + DRIVALTO_POBDII_FILE + "' '" +
                              plain + "' --password-file '" + kData + "/pobdii.password'");
    ASSERT_EQ(decrypt.status, 0) << decrypt.output;
    // Checks the structure of the decrypted file first, so that a damaged copy is reported as such
    // and not as a difference in content.
    EXPECT_EQ(Shell(plain, "PRAGMA integrity_check"), "ok\n");
    // Same sources, same content: the shipped file decrypts to the builder's
    // plain output.
    EXPECT_EQ(Shell(plain, ".dump"), Shell(DRIVALTO_POBDII_PLAIN, ".dump"));

    // Every column the reader asks for exists in its table.
    const std::map<std::string, std::vector<std::string>> schema = {
        {"_OBDII_MASTER_LIST_", {"COMPATIBILITY_LEVEL", "DATABASE_REVISION"}},
        {"_VEHICLE_MASTER_LIST_",
         {"YEAR", "MAKE", "MODEL", "TYPE", "OBDII_KEY", "VEHICLE_VARS", "ECU_VARIANT", "DIAGNOSTIC_SYSTEMS"}},
        {"_DIAGNOSTIC_SYSTEM_MASTER_LIST_",
         {"SYSTEM_ID", "COMMENT", "SYSTEM_NAME", "MANUFACTURER_NAME", "SYSTEM_PRIORITY", "TARGET_ADDRESS",
          "RESPONSE_ADDRESS", "PROTOCOL", "FILTERS", "MODULE_NAMES", "SCAN_MODES", "PARAMETERS", "DTC_DESCRIPTIONS",
          "READ_DTC_MODES", "PENDING_DTC_MODES", "PERMANENT_DTC_MODES", "CLEAR_DTC_MODES", "ECU_INFO_MODES",
          "ECU_PING", "DIAGNOSTIC_SESSION"}},
        {"_DTC_MASTER_LIST_", {"TABLE_NAME", "MANUFACTURER_NAME"}},
        {"OBDII_DTC_DESCRIPTIONS", {"DTC", "DESCRIPTION", "MANUFACTURER"}},
        {"OBDII_MODULE_NAMES", {"RANGE_START", "RANGE_END", "NAME"}},
        {"OBDII_MODE01_PARAMETERS",
         {"TYPE", "DATA_ID", "UNIQUE_ID", "NAME", "DESCRIPTION", "CATEGORY", "OBDII_TYPE", "PARAMETER_ID",
          "PID_LENGTH", "START_BYTE", "START_BIT", "BIT_LENGTH", "DATA_TYPE", "ENUM_VALUES", "ENGLISH_UNITS",
          "METRIC_UNITS", "ENGLISH_PRECISION", "METRIC_PRECISION", "PRIORITY", "PRESCAN_SCRIPT", "POSTSCAN_SCRIPT",
          "PRIMARY_VALIDATE_SCRIPT", "SECONDARY_VALIDATE_SCRIPT", "CONVERSION_SCRIPT", "ECU_VARIANT"}},
    };
    for (const auto& table : schema) {
        std::string columns = Shell(plain, "SELECT name FROM pragma_table_info('" + table.first + "')");
        for (const std::string& column : table.second)
            EXPECT_NE(columns.find(column + "\n"), std::string::npos) << table.first << "." << column;
    }
    // Codes are looked up one at a time: the lookup must use the index.
    EXPECT_NE(Shell(plain, "EXPLAIN QUERY PLAN SELECT * FROM OBDII_DTC_DESCRIPTIONS WHERE DTC = 'P0133'")
                  .find("USING INDEX"),
              std::string::npos);
}

TEST(PobdiiContent, EveryReferenceCodeHasItsTitle)
{
    PSqlDatabase db;
    OpenBuilt(db);
    // The table name comes from the master list, as it does for the program, and is not fixed
    // here.
    std::string table = TableOf(db, "DTC_DESCRIPTIONS");
    std::string csv = ReadRaw(kData + "/obdex/dtc-generic.csv").value_or("");
    size_t lines = 0;
    // Each code takes one line and the first line is the header, so a file with 10 line ends holds
    // 9 codes. The count relies on the last line being terminated too.
    for (char c : csv)
        lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(db.ExecScalar(P("SELECT count(*) FROM " + table)), int(lines - 1));
    // The same number for distinct codes shows that no code is stored twice.
    EXPECT_EQ(db.ExecScalar(P("SELECT count(DISTINCT DTC) FROM " + table)), int(lines - 1));

    // Chosen for characters that are easily damaged on the way: commas and quotes inside CSV
    // fields, and a dash outside ASCII.
    const std::map<std::string, std::string> samples = {
        {"P0133", "O2 Sensor Slow Response (Bank 1, Sensor 1)"},
        {"B0127", "DC/AC Converter A High Voltage Power Outlet \"A\" Circuit/Open"},
        {"P0201", "Injector Circuit Malfunction \u2014 Cylinder 1"},
        {"U0100", "Lost Communication with ECM/PCM \"A\""},
    };
    for (const auto& sample : samples) {
        auto rows = Query(db, "SELECT * FROM " + table + " WHERE DTC = '" + sample.first + "'",
                          {"DESCRIPTION", "MANUFACTURER"});
        ASSERT_EQ(rows.size(), 1u) << sample.first;
        EXPECT_EQ(rows[0]["DESCRIPTION"], sample.second);
        EXPECT_FALSE(rows[0]["MANUFACTURER"].empty());
    }
}

// ---------------------------------------------------------------------------
// The reference's formulas, evaluated from their text

// Arithmetic over the data bytes A, B, ... with + - * / and parentheses,
// plus signed(value, bits) for two's complement fields.
class Formula {
public:
    // Copies the text and the bytes, so the caller may pass temporaries.
    Formula(const std::string& text, const std::vector<uint8_t>& bytes) : m_Text(text), m_Bytes(bytes) {}

    // False with a message when the text is not such an expression.
    bool Evaluate(double* value, std::string* error)
    {
        // Starts over on each call. Sum calls Product, Product calls Unary and Unary calls
        // Primary, each reading from m_Pos, so the depth of the call gives the precedence. For
        // ((A*256)+B)/4 with the bytes 1A F8 this computes (26*256+248)/4 = 1726.
        m_Pos = 0;
        m_Error.clear();
        *value = Sum();
        // Skips trailing spaces before the end check. Text left after a complete expression is an
        // error: \"A B\" yields A and then complains about \"B\".
        Skip();
        if (m_Error.empty() && m_Pos != m_Text.size())
            m_Error = "unexpected \"" + m_Text.substr(m_Pos) + "\"";
        *error = m_Error;
        return m_Error.empty();
    }

private:
    void Skip()
    {
        while (m_Pos < m_Text.size() && m_Text[m_Pos] == ' ')
            ++m_Pos;
    }
    // Consumes the character just when it is next. A miss still moves past spaces, which is
    // harmless because they carry no meaning between tokens.
    bool Take(char c)
    {
        Skip();
        if (m_Pos < m_Text.size() && m_Text[m_Pos] == c) {
            ++m_Pos;
            return true;
        }
        return false;
    }
    double Sum()
    {
        // Reads a whole product before it looks for a sign, so * and / bind tighter. The loop
        // makes the operators group from the left: 10-3-2 is 7-2 = 5.
        double value = Product();
        for (;;) {
            if (Take('+'))
                value += Product();
            else if (Take('-'))
                value -= Product();
            else
                return value;
        }
    }
    double Product()
    {
        // Also groups from the left, so A*100/255 multiplies first and then divides. The
        // arithmetic is in doubles and nothing is cut off.
        double value = Unary();
        for (;;) {
            if (Take('*'))
                value *= Unary();
            else if (Take('/'))
                value /= Unary();
            else
                return value;
        }
    }
    // Calls itself, so repeated signs work, and the sign applies to a single operand before any
    // multiplication.
    double Unary() { return Take('-') ? -Unary() : Primary(); }
    double Primary()
    {
        Skip();
        if (Take('(')) {
            double value = Sum();
            if (!Take(')'))
                m_Error = "missing )";
            return value;
        }
        // At the end of the text the comparison sees an empty string and simply fails, so a
        // missing operand falls through to the number branch and is reported there.
        if (m_Text.compare(m_Pos, 6, "signed") == 0) {
            m_Pos += 6;
            if (!Take('('))
                m_Error = "signed needs (";
            double value = Sum();
            if (!Take(','))
                m_Error = "signed needs two arguments";
            double bits = Sum();
            if (!Take(')'))
                m_Error = "missing )";
            // Half the range of the field, where the negative values begin. With 16 bits it is
            // 32768: bytes 7F FF stay 32767, while 80 00 reach the limit and become 32768 - 65536
            // = -32768.
            double top = std::ldexp(1.0, int(bits) - 1);
            return value >= top ? value - 2 * top : value;
        }
        if (m_Pos < m_Text.size() && m_Text[m_Pos] >= 'A' && m_Text[m_Pos] <= 'I') {
            size_t index = size_t(m_Text[m_Pos++] - 'A');
            if (index >= m_Bytes.size())
                m_Error = "byte " + std::string(1, char('A' + index)) + " is beyond the PID";
            // Uses 0 for a byte that does not exist, so that parsing can go on. The error set
            // above still makes Evaluate return false.
            return index < m_Bytes.size() ? m_Bytes[index] : 0;
        }
        // Stays 0 when no number can be read, so the position does not move and the error names
        // the text that was not understood.
        size_t used = 0;
        double number = 0;
        try {
            number = std::stod(m_Text.substr(m_Pos), &used);
        } catch (...) {
            m_Error = "unexpected \"" + m_Text.substr(m_Pos) + "\"";
        }
        m_Pos += used;
        return number;
    }

    std::string m_Text;
    std::vector<uint8_t> m_Bytes;
    // Index of the next character to read, shared by the parsing methods.
    size_t m_Pos = 0;
    // Empty as long as the expression is valid. Evaluate decides success by it alone.
    std::string m_Error;
};

// The reference PID with its formula parts (labels such as "(voltage)"
// dropped), units and range, corrections applied.
struct Reference {
    // The parts match the numeric rows of the PID by position. Units are either one per part or a
    // single text for the whole PID. No parts at all means that the reference gives no formula.
    std::vector<std::string> parts, units;
    // Without a range the two limits below mean nothing and the range check is passed over.
    bool hasRange = false;
    double low = 0, high = 0;
};

// Cuts a text at its semicolons into one part per value. A text without a semicolon gives one
// part, even if it is empty.
std::vector<std::string> Split(const std::string& text)
{
    // Matches a parenthesised group at the end that contains a lower-case letter. \"A/200
    // (voltage)\" becomes \"A/200\", while (A+B) and the arguments in signed(A*256+B, 16) have
    // none and stay.
    static const std::regex kLabel("\\s*\\([^()]*[a-z][^()]*\\)\\s*$");
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(';', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        part = std::regex_replace(part, kLabel, "");
        // For a blank part nothing but spaces is found, and the erase then clears the whole text.
        part.erase(0, part.find_first_not_of(' '));
        parts.push_back(part);
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Works in two passes: the first takes over the published reference, the second lays the
// corrections from the parameter table on top. The order matters, as the first pass replaces whole
// entries. The result is keyed by the PID number.
std::map<unsigned, Reference> LoadReference()
{
    std::map<unsigned, Reference> references;
    YamlNode reference = YamlLoadFile(kData + "/obdex/mode01.yaml");
    for (const YamlNode& entry : reference.Items()) {
        Reference r;
        // Parts stay empty when there is no formula, which the tests take as the sign for an
        // encoded value.
        if (const YamlNode* formula = entry.Find("formula"))
            r.parts = Split(formula->Text());
        r.units = Split(entry.Get("unit").Text());
        if (const YamlNode* range = entry.Find("range")) {
            r.hasRange = true;
            r.low = std::stod(range->Items()[0].Text());
            r.high = std::stod(range->Items()[1].Text());
        }
        // The PID is written in hexadecimal without a prefix, so the base is given: \"1C\" is 28.
        references[(unsigned)std::stoul(entry.Get("pid").Text(), nullptr, 16)] = r;
    }
    YamlNode parameters = YamlLoadFile(kData + "/mode01-parameters.yaml");
    for (const YamlNode& entry : parameters.Items()) {
        // Most of the work here is optional: an entry without corrections changes nothing, and one
        // with them replaces just the pieces it names.
        const YamlNode* corrects = entry.Find("corrects");
        if (!corrects)
            continue;
        Reference& r = references[(unsigned)std::stoul(entry.Get("pid").Text(), nullptr, 16)];
        if (const YamlNode* formula = corrects->Find("formula"))
            r.parts = Split(formula->Text());
        if (const YamlNode* unit = corrects->Find("unit"))
            r.units = Split(unit->Text());
        if (const YamlNode* range = corrects->Find("range")) {
            r.low = std::stod(range->Items()[0].Text());
            r.high = std::stod(range->Items()[1].Text());
        }
    }
    return references;
}

// English from metric, with factors of our own (not the database's).
double ToEnglish(const std::string& metric, const std::string& english, double value, bool* known)
{
    *known = true;
    // Covers units that both systems share, such as rpm and %, so they need no row in the table.
    if (metric == english)
        return value;
    struct Pair {
        const char* metric;
        const char* english;
        double factor;
        double offset;
    };
    // The lookup needs both names, because kPa is shown as inHg for some parameters and as psi for
    // others. The factor is applied before the offset: 100 °C is 100*1.8+32 = 212 °F.
    static const Pair kPairs[] = {
        {"°C", "°F", 1.8, 32},          {"km/h", "mph", 0.62137119224, 0}, {"km", "mi", 0.62137119224, 0},
        {"kPa", "inHg", 0.29529983, 0}, {"kPa", "psi", 0.14503773773, 0},  {"Pa", "inH2O", 0.0040146308, 0},
        {"g/s", "lb/min", 0.13227735731, 0}, {"kg/h", "lb/min", 0.036743710, 0},
        {"L/h", "gal/h", 0.26417205236, 0},  {"Nm", "lb-ft", 0.73756214928, 0},
    };
    for (const Pair& pair : kPairs)
        if (metric == pair.metric && english == pair.english)
            return value * pair.factor + pair.offset;
    *known = false;
    // Meaningless as a result. Callers have to look at the flag, since 0 is also a valid
    // conversion.
    return 0;
}

// The tolerance grows with the expected value but never falls below that for 1. With 1e-6 an
// expected 2000 allows 0.002 and an expected 0 still allows 0.000001, where a purely relative test
// would demand equality.
bool Near(double actual, double expected, double relative)
{
    return std::fabs(actual - expected) <= relative * std::max(1.0, std::fabs(expected));
}

// ---------------------------------------------------------------------------
// The scripts, run by parameters in the instance's parameter-script engine

struct Outcome {
    // A copy of what one run produced, so that it stays valid when the same parameter is run again
    // with other bytes.
    ObdiiStatusCode status = 0;
    bool numbers = false;  // the value is numeric
    double english = 0, metric = 0;
    std::string englishText, metricText;
};

// The built file as the program reads it: opened with the default
// password, the default vehicle selected (flag bit 0 brings in the generic
// rows), its systems and variables loaded and the first system's parameter
// set in the instance's list, every script compiled.
class PobdiiReader : public pidtest::ScriptedInstance {
protected:
    void SetUp() override
    {
        // The base class comes first, because the database below is created on its instance.
        pidtest::ScriptedInstance::SetUp();
        // Has to exist before the loading starts, as it collects the messages that the loader
        // writes for rows it cannot use.
        pidtest::LogCapture log;
        m_Database = std::make_unique<ObdiiDatabase>(&instance);
        ASSERT_TRUE(m_Database->Open(P(DRIVALTO_POBDII_FILE), P(DefaultPassword())));
        ObdiiVehicleSelection* selection = instance.GetVehicleSelection();
        // Comes before the loading calls. They are given no vehicle and work from the one selected
        // in the instance.
        selection->Select(u"NO_YEAR", u"NO_MAKE", u"NO_MODEL", u"NO_TYPE", u"NO_OBDII_KEY",
                          kObdiiVehicleFlagIncludeGeneric);
        ASSERT_TRUE(m_Database->LoadDiagnosticSystems());
        ASSERT_TRUE(m_Database->LoadVehicleInformation());
        // The tests look at the first system alone, so a second one would go unchecked.
        ASSERT_EQ(selection->GetDiagnosticSystemCount(), 1u);
        m_System = selection->GetDiagnosticSystem(0);
        ASSERT_TRUE(m_Database->LoadParameterSet(m_System));
        // Kept for the test that searches the messages for rows that failed to load.
        m_LoadLog = log.TakeTexts();
        for (uint32_t i = 0; i < instance.GetPidList()->GetCount(); ++i) {
            ObdiiPid* pid = instance.GetPidList()->GetAt(i);
            ASSERT_EQ(pid->CompileScripts(), kObdiiStatusSuccess) << S(pid->GetUniqueId());
            // Borrowed from the instance's list, in load order. The pointers are valid until
            // TearDown clears that list.
            m_Parameters.push_back(pid);
        }
        // The tests loop over the parameters, and over an empty list those loops would pass
        // without checking anything.
        ASSERT_FALSE(m_Parameters.empty());
    }

    void TearDown() override
    {
        // The parameters and systems go before the database they came from.
        instance.GetPidList()->Clear();
        // Deletes the systems, which hold a pointer to the database, while the database is still
        // there.
        instance.GetVehicleSelection()->Clear();
        m_Database.reset();
    }

    // Gives null for an unknown id, so the tests check the pointer where a missing row is
    // possible.
    ObdiiPid* Find(const char* id) const { return instance.GetPidList()->FindById(P(id)); }
    static std::string Id(const ObdiiPid* pid) { return S(pid->GetUniqueId()); }
    // Unsigned and signed numbers count as numeric. The remaining types, such as enumerations and
    // texts, are compared by their strings.
    static bool IsNumeric(const ObdiiPid* pid)
    {
        return pid->GetDataType() == kObdiiDataTypeUnm || pid->GetDataType() == kObdiiDataTypeSnm;
    }

    // The raw value the program cuts out of a Mode $01 reply carrying these
    // data bytes, with the parameter's geometry.
    static ObdiiRawValue Cut(const ObdiiPid* pid, const std::vector<uint8_t>& bytes)
    {
        // Builds the message as it comes from the vehicle: $41, which is the mode plus $40, then
        // the PID, then the data. For engine speed that is 41 0C 1A F8.
        ObdiiMessage reply;
        reply.AppendDataByte(0x41);
        reply.AppendDataByte(uint8_t(pid->GetParameterId()));
        for (uint8_t byte : bytes)
            reply.AppendDataByte(byte);
        // The parameter counts its start byte from the first data byte. The mode and the PID stand
        // in front of the data, hence the 2: start byte 0 is byte 2 of the message.
        return reply.ExtractRawValue(pid->GetStartByte() + 2, pid->GetStartBit(), pid->GetBitLength(), 0);
    }

    // Scales the raw value as the scan engine does: a cleared value, then
    // the conversion script or, without one, the default scaling.
    static Outcome Run(ObdiiPid* pid, const ObdiiRawValue& raw)
    {
        pid->SetRawValue(raw);
        // The same parameter is run many times, and without this a script that sets nothing would
        // appear to return the previous result.
        pid->GetScaledValue() = PidValueRecord();
        Outcome outcome;
        outcome.status = pid->RunScaleValue();
        const PidValueRecord& value = pid->GetScaledValue();
        // Value type 1 marks a number. For other types the tests use the two strings and ignore
        // the numeric fields.
        outcome.numbers = value.PidValueType == 1;
        outcome.english = value.EnglishValue;
        outcome.metric = value.MetricValue;
        outcome.englishText = S(value.EnglishValueString);
        outcome.metricText = S(value.MetricValueString);
        return outcome;
    }

    // The data bytes of a PID tried against every formula: all zeros, all
    // ones, the middle, just below the middle (the ends of signed fields),
    // and distinct bytes that show up any byte-order mistake.
    static std::vector<std::vector<uint8_t>> Patterns(unsigned length)
    {
        // One row per pattern, each as long as the PID's data. For two bytes the rows are 00 00,
        // FF FF, 80 00, 7F FF and 12 34.
        std::vector<std::vector<uint8_t>> patterns(5, std::vector<uint8_t>(length));
        const uint8_t mixed[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x21};
        for (unsigned i = 0; i < length; ++i) {
            patterns[0][i] = 0x00;
            // As a signed 16-bit field, 80 00 is -32768 and the next pattern, 7F FF, is 32767. The
            // ends of a signed range are therefore reached as well as those of an unsigned one.
            patterns[1][i] = 0xFF;
            patterns[2][i] = i == 0 ? 0x80 : 0x00;
            patterns[3][i] = i == 0 ? 0x7F : 0xFF;
            // Read the wrong way round, 12 34 becomes 34 12 and gives another value. The patterns
            // of equal bytes could not show that.
            patterns[4][i] = mixed[i % sizeof(mixed)];
        }
        return patterns;
    }

    std::unique_ptr<ObdiiDatabase> m_Database;
    // Owned by the vehicle selection, and gone once the selection is cleared.
    ObdiiDiagnosticSystem* m_System = nullptr;
    std::vector<ObdiiPid*> m_Parameters;
    std::vector<std::string> m_LoadLog;
};

// Checks that the loaded system has what a scan of an unknown vehicle depends on: protocols,
// modes, trouble code texts and module names.
TEST_F(PobdiiReader, DefaultVehicleGetsTheGenericSystem)
{
    ObdiiDiagnosticSystem& s = *m_System;
    EXPECT_EQ(S(s.GetName()), "OBDII_GENERIC");
    EXPECT_TRUE(s.IsFunctional());
    EXPECT_EQ(s.GetProtocolCode(), 1u);  // ALL_OBDII
    EXPECT_EQ(s.GetProtocolList().GetCount(), 11u);
    EXPECT_EQ(s.GetFilters().GetCount(), 0u);  // a filter would break one family of buses
    // The four lists of modes have the same single entry, so one loop checks them all.
    for (const PArrayString* modes : {&s.GetReadDtcModes(), &s.GetPendingDtcModes(), &s.GetPermanentDtcModes(),
                                      &s.GetClearDtcModes()}) {
        ASSERT_EQ(modes->GetCount(), 1u);
        EXPECT_EQ(S(modes->GetAt(0)), "OBDII");
    }
    EXPECT_EQ(S(s.GetEcuPingMode()), "OBDII");  // an empty ping fails every connect

    PString description, manufacturer;
    ASSERT_TRUE(s.GetTroubleCodeDescription(u"P0133", description, manufacturer));
    EXPECT_EQ(S(description), "O2 Sensor Slow Response (Bank 1, Sensor 1)");
    EXPECT_EQ(S(manufacturer), "Generic");
    // A code without a row is reported as not found.
    EXPECT_FALSE(s.GetTroubleCodeDescription(u"P3FFF", description, manufacturer));

    // The same module has an entry for its 11-bit response address and one for a short address,
    // such as 7E8 and 10. An address outside the ranges returns false but still fills in a name
    // that can be shown.
    const std::pair<uint32_t, const char*> modules[] = {
        {0x7E8, "Engine Control Module"}, {0x7E9, "Transmission Control Module"}, {0x7EF, "OBD-II Module 8"},
        {0x10, "Engine Control Module"},  {0x18, "Transmission Control Module"},  {0x7E0, "Unknown Module"},
    };
    for (const auto& module : modules) {
        PString name;
        EXPECT_EQ(s.GetModuleName(module.first, name), module.first != 0x7E0);
        EXPECT_EQ(S(name), module.second) << std::hex << module.first;
    }
}

TEST_F(PobdiiReader, EveryRowLoadsWithTheTwelveDemoIds)
{
    PSqlDatabase db;
    OpenBuilt(db);
    // Counted directly in the file, past the loader, so that a row the loader drops shows up as a
    // difference.
    int rows = db.ExecScalar(P("SELECT count(*) FROM " + TableOf(db, "PARAMETERS")));
    EXPECT_EQ(int(m_Parameters.size()), rows);
    // The count says that a row is missing, and this says which one, as the message is printed
    // with the failure.
    for (const std::string& line : m_LoadLog)
        EXPECT_EQ(line.find("Failed to load parameter"), std::string::npos) << line;
    for (const ObdiiPid* pid : m_Parameters) {
        EXPECT_EQ(pid->GetPidType(), 100) << Id(pid);
        EXPECT_EQ(pid->GetObdiiType(), 1u) << Id(pid);
        EXPECT_TRUE(pid->IsFunctional()) << Id(pid);
        EXPECT_EQ(S(pid->GetManufacturer()), "SAE") << Id(pid);
    }

    struct Expected {
        const char* id;
        uint32_t pid;
        const char* metric;
        const char* english;
    };
    // The ids are looked up by name elsewhere, so they are fixed here together with their PID and
    // both units.
    const Expected expected[] = {
        {"SAE.RPM", 0x0C, "rpm", "rpm"},   {"SAE.VSS", 0x0D, "km/h", "mph"},     {"SAE.ECT", 0x05, "°C", "°F"},
        {"SAE.IAT", 0x0F, "°C", "°F"},     {"SAE.MAP", 0x0B, "kPa", "inHg"},     {"SAE.MAF", 0x10, "g/s", "lb/min"},
        {"SAE.SPARKADV", 0x0E, "° before TDC", "° before TDC"},                 {"SAE.FLI", 0x2F, "%", "%"},
        {"SAE.FRP", 0x23, "kPa", "psi"},   {"SAE.TP", 0x11, "%", "%"},           {"SAE.TP_R", 0x45, "%", "%"},
        {"SAE.APP_R", 0x5A, "%", "%"},
    };
    for (const Expected& e : expected) {
        const ObdiiPid* pid = Find(e.id);
        ASSERT_NE(pid, nullptr) << e.id;
        EXPECT_EQ(pid->GetParameterId(), e.pid) << e.id;
        EXPECT_EQ(S(pid->GetMetricUnits()), e.metric) << e.id;
        EXPECT_EQ(S(pid->GetEnglishUnits()), e.english) << e.id;
    }
    // The demo's engine speed: 1A F8 is 1726 rpm in both systems.
    Outcome rpm = Run(Find("SAE.RPM"), Cut(Find("SAE.RPM"), {0x1A, 0xF8}));
    EXPECT_EQ(rpm.status, kObdiiStatusSuccess);
    // The bytes 1A F8 are 6904, and a quarter of that is 1726. The result is a whole number, so it
    // can be compared exactly.
    EXPECT_EQ(rpm.metric, 1726);
    EXPECT_EQ(rpm.english, 1726);
}

// Runs each numeric row with a formula against the byte patterns and compares it with the
// formula's own result. Along the way it notes the lowest and highest values, to see whether the
// published range is really covered.
TEST_F(PobdiiReader, NumericRowsFollowTheReferenceFormulasAndReachItsRangeEnds)
{
    std::map<unsigned, Reference> references = LoadReference();
    // Keeps the rows of a PID in the order they were loaded, since that order pairs them with the
    // parts of the formula.
    std::map<unsigned, std::vector<ObdiiPid*>> numericRows;  // in load (row) order
    for (ObdiiPid* pid : m_Parameters)
        if (IsNumeric(pid))
            numericRows[pid->GetParameterId()].push_back(pid);

    size_t checked = 0;
    for (const auto& pidRows : numericRows) {
        // A PID that the reference does not know gets an empty entry here and is passed over by
        // the next check.
        const Reference& ref = references[pidRows.first];
        if (ref.parts.empty())
            continue;  // encoded in the reference: see EncodedValuesDecode
        SCOPED_TRACE("PID " + std::to_string(pidRows.first));
        // Stops the test if the numbers differ, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(pidRows.second.size(), ref.parts.size()) << "one numeric row per formula part";
        // Starts as true when there is no range to reach, so the final check passes for such a
        // PID.
        bool rangeReached = !ref.hasRange;
        for (size_t part = 0; part < ref.parts.size(); ++part) {
            ObdiiPid* pid = pidRows.second[part];
            const std::string metricUnits = S(pid->GetMetricUnits()), englishUnits = S(pid->GetEnglishUnits());
            SCOPED_TRACE(Id(pid) + " = " + ref.parts[part]);
            // A single unit given for several parts cannot be assigned to one of them and is not
            // compared.
            if (ref.units.size() == ref.parts.size()) {
                EXPECT_EQ(metricUnits, ref.units[part]);
            }
            // Start at the opposite ends, so that the first value replaces both.
            double lowest = INFINITY, highest = -INFINITY;
            for (const auto& bytes : Patterns(pid->GetPidLength())) {
                double expected = 0;
                std::string error;
                ASSERT_TRUE(Formula(ref.parts[part], bytes).Evaluate(&expected, &error)) << error;
                bool known = false;
                double expectedEnglish = ToEnglish(metricUnits, englishUnits, expected, &known);
                // A unit pair that the table above lacks stops the test here, so adding such a
                // parameter also means adding its factor.
                ASSERT_TRUE(known) << metricUnits << " to " << englishUnits;
                auto outcome = Run(pid, Cut(pid, bytes));
                EXPECT_EQ(outcome.status, 0);
                ASSERT_TRUE(outcome.numbers);
                // Metric values follow directly from the formula and must agree to about nine
                // digits. The English check is looser, because its factors are rounded
                // independently of the database.
                EXPECT_TRUE(Near(outcome.metric, expected, 1e-9))
                    << "bytes " << int(bytes[0]) << ": " << outcome.metric << " != " << expected;
                EXPECT_TRUE(Near(outcome.english, expectedEnglish, 1e-6))
                    << "bytes " << int(bytes[0]) << ": " << outcome.english << " != " << expectedEnglish;
                lowest = std::min(lowest, outcome.metric);
                highest = std::max(highest, outcome.metric);
            }
            // A thousandth of the span, so a range of 0 to 100 may be missed by 0.1. Published
            // limits are often rounded.
            double tolerance = 1e-3 * (ref.high - ref.low);
            // It is enough that one part reaches both ends, because the reference gives one range
            // for the whole PID while its parts can differ in scale. Different parts cannot share
            // the job, as lowest and highest start afresh for each.
            rangeReached = rangeReached || (std::fabs(lowest - ref.low) <= tolerance &&
                                            std::fabs(highest - ref.high) <= tolerance);
            ++checked;
        }
        EXPECT_TRUE(rangeReached) << "no value of the PID spans its range " << ref.low << " to " << ref.high;
    }
    // Guards against a test that passes because it skipped nearly everything, for example when the
    // reference could not be matched to the rows.
    EXPECT_GE(checked, 100u);
}

// Covers the rows that have no formula to compare with: bit fields, texts, enumerations and PIDs
// that pack several values. The expected results are written out by hand.
TEST_F(PobdiiReader, EncodedValuesDecode)
{
    struct Case {
        const char* id;
        std::vector<uint8_t> bytes;  // the PID's data bytes A, B, ...
        double metric;                // for numeric rows
        const char* text;             // for text rows (null for numeric)
    };
    // The results can be followed by hand. In 83 the top bit is the lamp and the other seven give
    // 3 codes. C1 00 starts with the bits 11, which stand for U, and gives U0100. 33 has bits 0,
    // 1, 4 and 5 set and names four sensors. 28 is 40, less the offset of 40 gives 0 °C, and 01 90
    // is 400, where 400/10-40 is 0 as well. 1E is 30, in steps of 10 kPa 300.
    const Case cases[] = {
        {"SAE.DTC_CNT", {0x83, 0x07, 0x65, 0x04}, 3, nullptr},
        {"SAE.MON_STAT", {0x83, 0x07, 0x65, 0x04}, 0,
         "Misfire complete, Fuel system complete, Components complete, Catalyst complete, "
         "Evaporative system incomplete, Oxygen sensor complete, Oxygen sensor heater complete"},
        {"SAE.MON_STAT", {0x00, 0x0C, 0x81, 0x80}, 0, "Components complete, NMHC catalyst complete, EGR/VVT system incomplete"},
        {"SAE.MON_STAT", {0x00, 0x00, 0x00, 0x00}, 0, "No monitors"},
        {"SAE.MON_CYCLE", {0x00, 0x11, 0x00, 0x00}, 0, "Misfire incomplete"},
        {"SAE.FRZ_DTC", {0x01, 0x33}, 0, "P0133"},
        {"SAE.FRZ_DTC", {0xC1, 0x00}, 0, "U0100"},
        {"SAE.FRZ_DTC", {0x00, 0x00}, 0, "None"},
        {"SAE.O2SLOC", {0x33}, 0, "B1S1, B1S2, B2S1, B2S2"},
        {"SAE.O2SLOC4", {0x45}, 0, "B1S1, B2S1, B4S1"},
        {"SAE.AUX_IO", {0x05, 0x01}, 0, "PTO: active, Manual transmission: neutral"},
        {"SAE.NOX_NTE", {0x09}, 0, "Inside control area, Deficiency active"},
        {"SAE.PM_NTE", {0x00}, 0, "None"},
        {"SAE.EQ_RAT_MAX", {0x02, 0x05, 0x0A, 0x1E}, 2, nullptr},
        {"SAE.O2S_V_MAX", {0x02, 0x05, 0x0A, 0x1E}, 5, nullptr},
        {"SAE.O2S_I_MAX", {0x02, 0x05, 0x0A, 0x1E}, 10, nullptr},
        {"SAE.MAP_MAX", {0x02, 0x05, 0x0A, 0x1E}, 300, nullptr},
        {"SAE.IAT11", {0x3F, 0x28, 0x32, 0x3C, 0x46, 0x50, 0x5A}, 0, nullptr},
        {"SAE.IAT12", {0x3F, 0x28, 0x32, 0x3C, 0x46, 0x50, 0x5A}, 10, nullptr},
        {"SAE.IAT13", {0x3F, 0x28, 0x32, 0x3C, 0x46, 0x50, 0x5A}, 20, nullptr},
        {"SAE.IAT21", {0x3F, 0x28, 0x32, 0x3C, 0x46, 0x50, 0x5A}, 30, nullptr},
        {"SAE.IAT22", {0x3F, 0x28, 0x32, 0x3C, 0x46, 0x50, 0x5A}, 40, nullptr},
        {"SAE.IAT23", {0x3F, 0x28, 0x32, 0x3C, 0x46, 0x50, 0x5A}, 50, nullptr},
        {"SAE.DPF_IN1", {0x0F, 0x01, 0x90, 0x07, 0xD0, 0x0F, 0xA0, 0x17, 0x70}, 0, nullptr},
        {"SAE.DPF_OUT1", {0x0F, 0x01, 0x90, 0x07, 0xD0, 0x0F, 0xA0, 0x17, 0x70}, 160, nullptr},
        {"SAE.DPF_IN2", {0x0F, 0x01, 0x90, 0x07, 0xD0, 0x0F, 0xA0, 0x17, 0x70}, 360, nullptr},
        {"SAE.DPF_OUT2", {0x0F, 0x01, 0x90, 0x07, 0xD0, 0x0F, 0xA0, 0x17, 0x70}, 560, nullptr},
        {"SAE.NOX11", {0x03, 0x01, 0x2C, 0x00, 0x64}, 300, nullptr},
        {"SAE.NOX21", {0x03, 0x01, 0x2C, 0x00, 0x64}, 100, nullptr},
        // Enumerations: no script, the default scaling looks the value up.
        {"SAE.MIL", {0x83, 0x07, 0x65, 0x04}, 0, "On"},
        {"SAE.FUELSYS1", {0x02, 0x00}, 0, "Closed loop"},
        {"SAE.FUELSYS2", {0x02, 0x00}, 0, "Engine off"},
        {"SAE.AIR_STAT", {0x04}, 0, "From outside or off"},
        {"SAE.OBDSUP", {0x06}, 0, "EOBD"},
        {"SAE.PTO_STAT", {0xFE}, 0, "Off"},
        {"SAE.FUEL_TYP", {0x04}, 0, "Diesel"},
        {"SAE.EMIS_SUP", {0x0E}, 0, "Heavy duty vehicles (Euro IV) B1"},
        {"SAE.EMIS_SUP", {0x99}, 0, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ObdiiPid* pid = Find(c.id);
        ASSERT_NE(pid, nullptr);
        // The bytes stand for the complete data of the PID, so a case of another length would test
        // a reply that does not occur.
        ASSERT_EQ(c.bytes.size(), pid->GetPidLength());
        auto outcome = Run(pid, Cut(pid, c.bytes));
        EXPECT_EQ(outcome.status, 0);
        // A text has no units, so both systems must show the same one. A number is given in
        // metric, and its English value is worked out from the units of the row.
        if (c.text) {
            EXPECT_EQ(outcome.metricText, c.text);
            EXPECT_EQ(outcome.englishText, c.text);
        } else {
            bool known = false;
            EXPECT_DOUBLE_EQ(outcome.metric, c.metric);
            double english = ToEnglish(S(pid->GetMetricUnits()), S(pid->GetEnglishUnits()), c.metric, &known);
            EXPECT_TRUE(Near(outcome.english, english, 1e-6))
                << outcome.english;
        }
    }

    // Every row that the reference gives no formula for is decoded above.
    std::map<unsigned, Reference> references = LoadReference();
    // Collects the ids with a case above. A row added to the database later then fails until it
    // has a formula in the reference or a case here.
    std::set<std::string> covered;
    for (const Case& c : cases)
        covered.insert(c.id);
    for (const ObdiiPid* pid : m_Parameters) {
        // Both conditions are needed: a text row is not compared by the formula test even if its
        // PID has a formula, so it needs a case of its own.
        bool formula = !references[pid->GetParameterId()].parts.empty() && IsNumeric(pid);
        if (!formula && !covered.count(Id(pid)))
            ADD_FAILURE() << Id(pid) << " is checked nowhere";
    }
}

TEST_F(PobdiiReader, AReplyTooShortForTheFieldGivesNoValue)
{
    // Every script row: an empty raw value (the field lay beyond the reply)
    // must not become a reading of 0.
    for (ObdiiPid* pid : m_Parameters) {
        // Rows without a conversion script use the default scaling, which this test does not
        // cover.
        if (pid->GetScript(kObdiiPidScriptConversion).IsEmpty())
            continue;
        SCOPED_TRACE(Id(pid));
        // A default raw value stands for a field that could not be cut out of the reply.
        auto outcome = Run(pid, ObdiiRawValue());
        // The script has to end without setting a value. Since Run clears the record first, the
        // two checks below would also catch a script that stored a number or a text on its way.
        EXPECT_EQ(outcome.status, kObdiiScriptStatusUnset);
        EXPECT_FALSE(outcome.numbers);
        EXPECT_EQ(outcome.metricText, "");
    }
}

}  // namespace

#endif  // DRIVALTO_POBDII_FILE

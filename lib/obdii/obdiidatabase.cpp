/*
 * Reads a vehicle database through SQLite and turns its rows into objects for the rest of the
 * program. Open comes first: it opens the file read-only, checks the master list and loads the
 * trouble code table names. The vehicle loaders take the key from the instance's vehicle selection
 * and add variables, ECU variants and diagnostic systems to that selection. LoadParameterSet then
 * walks the tables a diagnostic system names and adds parameters to the instance's list, so the
 * ECU variants must be loaded before it, because they decide which rows apply. Wrapper exceptions
 * are mostly caught close to the query, logged and turned into a status or an empty value.
 */
#include "obdii/obdiidatabase.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>

#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidobdii.h"
#include "obdii/obdiivehicleselection.h"

namespace {

// Key of the rows QueryVehicleRows adds to a vehicle's own when its flags ask for generic data.
const PChar kGenericVehicleKey[] = u"OBDII_GENERIC";

// Parameter types the standard parameter stands for.
const int32_t kFirstDatabasePidType = 100;
// Both bounds are inclusive: LoadParameterFromCurrentRow accepts 100 and 200 and refuses 99 and
// 201.
const int32_t kLastDatabasePidType = 200;

// The digits after a leading "$" in radix 16, else the text in radix 10.
const PChar* DigitsOf(const PString& text, int& radix)
{
    // "$1F" gives radix 16 and a pointer to "1F"; "31" gives radix 10 and the text unchanged. The
    // pointer leads into the caller's string, so it must not outlive that string or a change to
    // it.
    if (text.StartsWithChar(u'$')) {
        radix = 16;
        return text.GetText() + 1;
    }
    radix = 10;
    return text.GetText();
}

// SQL made by SQLite's formatter from UTF-8 forms of the arguments, so that
// "%w" and "%q" quote them. SQLite out of memory: an empty text, which
// fails as a query.
PString FormatSql(const char* format, const PString& a)
{
    // The formatted text belongs to this buffer, so it is converted to a PString before the buffer
    // goes out of scope. The UTF-8 temporary lives until the end of the Format statement, which is
    // long enough for the formatter to read it.
    PSqlBuffer sql;
    const char* text = sql.Format(format, WideToUtf8String(a.GetText()).GetText());
    return text ? Utf8ToWideString(text) : PString();
}

// The arguments fill the placeholders in order. The format decides the quoting: "%w" belongs
// between double quotes for a table name, "%q" between single quotes for a value.
PString FormatSql(const char* format, const PString& a, const PString& b)
{
    PSqlBuffer sql;
    const char* text =
        sql.Format(format, WideToUtf8String(a.GetText()).GetText(), WideToUtf8String(b.GetText()).GetText());
    return text ? Utf8ToWideString(text) : PString();
}

// Pairs a symbolic OBDII_TYPE text with the number it stands for.
struct ObdiiTypeName {
    const PChar* name;
    uint32_t code;
};

// Each of these names begins with "$", so ObdiiParseDatabaseNumber would take it for a hexadecimal
// number. ParseObdiiType therefore looks here first and parses as a number only what has no match.
const ObdiiTypeName kObdiiTypeNames[] = {
    {u"$22_xx_01", 0x22000001},
    {u"$2A_01_xx_pad_ff", 0x2A0100FF},
    {u"$A8_SSM", 0xA8000001},
    {u"$AA_GMLAN", 0xAA000001},
};

// The position in this array is the value: ParseDataType adds the index to kObdiiDataTypeUnm. The
// order must match the kObdiiDataType constants, and a new name inserted in the middle shifts
// every type after it.
const PChar* const kDataTypeNames[] = {u"UNM", u"SNM", u"BCD", u"BLN", u"ASCII", u"ENM", u"OTHER"};

}  // namespace

// Numbers in the tables come in either radix: "$10C" and "268" both give 268.
uint32_t ObdiiParseDatabaseNumber(const PString& text)
{
    int radix = 10;
    const PChar* digits = DigitsOf(text, radix);
    return PString(digits).ToUnsigned(radix);
}

// 64-bit counterpart of ObdiiParseDatabaseNumber. It goes through strtoull, which needs narrow
// text, stops at the first character that is no digit of the radix, gives 0 when there are no
// digits and clamps to the largest value on overflow.
uint64_t ObdiiParseDatabaseNumber64(const PString& text)
{
    int radix = 10;
    const PChar* digits = DigitsOf(text, radix);
    const PByteString utf8 = WideToUtf8String(digits);
    // strtoull sets errno to ERANGE on overflow but does not clear it on success, so a value left
    // from an earlier call would look like an overflow of this one.
    errno = 0;
    return std::strtoull(utf8.GetText(), nullptr, radix);
}

// A null owner is tolerated only by the text lookups, where ReadTranslatedColumn checks it and
// falls back to English. The vehicle, diagnostic system and parameter loaders dereference the
// instance without a check.
ObdiiDatabase::ObdiiDatabase(ObdiiInstance* owner) : m_Instance(owner) {}

ObdiiDatabase::~ObdiiDatabase() = default;

//------------------------------------------------------------------------------
// Opening

bool ObdiiDatabase::Open(const PString& path, const PString& password)
{
    // True only when three steps succeed in order: the file opens, the master list is acceptable
    // and the trouble code tables can be listed. Each failure has its own log line, so the log
    // tells which step stopped it.
    ObdiiLogPrint(kObdiiLogInfo, u"Opening database file: %s\n", path.GetText());
    try {
        m_Database.Open(path, SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AUTO, password);
    } catch (const PSqlException& e) {
        // The wrapper's text names the failure, never the key or password.
        ObdiiLogPrint(kObdiiLogInfo, u"Failed to open database file! %s\n", e.GetText().GetText());
        return false;
    }
    if (!IsValidDatabase()) {
        ObdiiLogPrint(kObdiiLogInfo, u"This is an invalid or incompatible OBD-II database!\n");
        return false;
    }
    if (!OnDatabaseOpened()) {
        ObdiiLogPrint(kObdiiLogInfo, u"Failed to initialize trouble code info!\n");
        return false;
    }
    ObdiiLogPrint(kObdiiLogInfo, u"Successfully opened database!\n");
    return true;
}

// The order matters: the table is looked up first, so the two reads run only when there is
// something to query. Both reads give 0 on failure, which fails either test, so a missing column
// or an empty master list also makes the file invalid. The compatibility level must be exactly 1,
// while any revision other than 0 will do.
bool ObdiiDatabase::IsValidDatabase()
{
    return TableExists(u"_OBDII_MASTER_LIST_") && GetCompatibilityLevel() == 1 && GetDatabaseRevision() != 0;
}

int32_t ObdiiDatabase::GetCompatibilityLevel()
{
    return ReadMasterListInteger(u"SELECT COMPATIBILITY_LEVEL FROM _OBDII_MASTER_LIST_;");
}

int32_t ObdiiDatabase::GetDatabaseRevision()
{
    return ReadMasterListInteger(u"SELECT DATABASE_REVISION FROM _OBDII_MASTER_LIST_;");
}

// Gives the first column of the first row. A failed query, an empty table and a null field all
// come out as 0, so callers must treat 0 as "no value".
int32_t ObdiiDatabase::ReadMasterListInteger(const PChar* sql)
{
    try {
        PSqlResultSet result;
        if (!ExecuteQuery(sql, result) || !result.NextRow())
            return 0;
        return result.GetIntField(0, 0);
    } catch (const PSqlException&) {
        return 0;
    }
}

// Loads the names of the trouble code tables and their manufacturers into two lists that share an
// index. Both are emptied first, so opening a second database does not append to the first one's
// names. The master list table is optional, and a database without it still opens with empty
// lists. Only a query that fails outright makes this return false; an error while stepping through
// rows keeps those already read.
bool ObdiiDatabase::OnDatabaseOpened()
{
    m_DtcTableNames.RemoveAll();
    m_DtcManufacturerNames.RemoveAll();
    if (!TableExists(u"_DTC_MASTER_LIST_"))
        return true;
    PSqlResultSet result;
    if (!ExecuteQuery(u"SELECT * FROM _DTC_MASTER_LIST_", result))
        return false;
    try {
        while (result.NextRow()) {
            // Both read before either is kept, so the lists stay parallel.
            const PString table = result.GetStringFieldByName(u"TABLE_NAME");
            const PString manufacturer = result.GetStringFieldByName(u"MANUFACTURER_NAME");
            m_DtcTableNames.Add(table);
            m_DtcManufacturerNames.Add(manufacturer);
        }
    } catch (const PSqlException& e) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabaseDtc::OnDatabaseOpened(): Unhandled SQL Exception: %s\n",
                      e.GetText().GetText());
    }
    ObdiiLogPrint(kObdiiLogInfo, u"Loaded information about %u trouble code tables.\n", m_DtcTableNames.GetCount());
    return true;
}

//------------------------------------------------------------------------------
// Query helpers

PSqlResultSet ObdiiDatabase::ExecuteQueryOrThrow(const PString& sql)
{
    // Logs the query and its outcome, then passes the same exception on. Callers with their own
    // try block use this form; ExecuteQuery wraps it for those that only want to know whether it
    // worked.
    ObdiiScriptPrint(u"Executing query: %s\n", sql.GetText());
    try {
        PSqlResultSet result = m_Database.ExecQuery(sql);
        ObdiiScriptPrint(u"Successfully executed query!\n");
        return result;
    } catch (const PSqlException& e) {
        ObdiiScriptPrint(u"Failed to execute query! %s\n", e.GetText().GetText());
        throw;
    }
}

// On failure result keeps what it held before, since the assignment is not reached. Success covers
// only starting the query: stepping and reading fields can still throw, so callers guard those
// separately or use NextRow.
bool ObdiiDatabase::ExecuteQuery(const PString& sql, PSqlResultSet& result)
{
    try {
        result = ExecuteQueryOrThrow(sql);
        return true;
    } catch (const PSqlException&) {
        return false;
    }
}

bool ObdiiDatabase::TableExists(const PString& name)
{
    ObdiiScriptPrint(u"Checking if table '%s' exists...\n", name.GetText());
    const bool exists = m_Database.TableExists(name);
    if (exists)
        ObdiiScriptPrint(u"Table '%s' does exist.\n", name.GetText());
    else
        ObdiiScriptPrint(u"Table '%s' does not exist.\n", name.GetText());
    return exists;
}

// False means either the end of the rows or an error, which is logged. A while loop over it
// therefore ends quietly on a read error and keeps what it has already processed.
bool ObdiiDatabase::NextRow(PSqlResultSet& result)
{
    try {
        return result.NextRow();
    } catch (const PSqlException& e) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::NextRow(): Unhandled SQL Exception: %s\n", e.GetText().GetText());
        return false;
    }
}

// Doubles single quotes, so "O'Neil" becomes "O''Neil". The result is fit only for use between
// single quotes in a statement; table names go through FormatSql with "%w" instead.
PString ObdiiDatabase::EscapeSqlText(const PString& text)
{
    // What SQLite's "%q" makes of the text.
    PString escaped(text);
    escaped.ReplaceAll(u"'", u"''");
    return escaped;
}

// Splits a column's text at each separator. "A,,B" gives "A", "" and "B", while "A," gives just
// "A", because nothing is left after the last separator; an empty column gives an empty list.
// Spaces are kept as part of the entries. The separator must not be empty, since the loop relies
// on its length to move forward. Exceptions from reading the column reach the caller.
PArrayString ObdiiDatabase::GetColumnStringList(PSqlResultSet& result, const PString& column, const PChar* separator)
{
    PArrayString list;
    PString rest = result.GetStringFieldByName(column);
    const int separatorLength = PStrLen(separator);
    while (!rest.IsEmpty()) {
        const int at = rest.Find(separator);
        if (at < 0) {
            list.Add(rest);
            break;
        }
        list.Add(rest.Left(at));
        // Keeps what follows the separator: for "AB,CD" at is 2 and the length 5, so 2 characters
        // from index 3 remain.
        rest = rest.Mid(at + separatorLength, rest.GetLength() - at - separatorLength);
    }
    return list;
}

// For a language such as "FR" the column "NAME" is first looked up as "NAME_FR". A missing column
// or an empty translation falls back to the plain column, so a partly translated table still shows
// text.
PString ObdiiDatabase::ReadTranslatedColumn(PSqlResultSet& result, const PString& column)
{
    PString language(u"EN");
    if (m_Instance)
        m_Instance->GetLanguage(language);
    // The plain column serves as the English text, so English needs no suffixed lookup.
    if (language.CompareNoCase(u"EN") != 0) {
        try {
            const PString translated = result.GetStringFieldByName(column + u"_" + language);
            if (!translated.IsEmpty())
                return translated;
        } catch (const PSqlException&) {
            // No column for this language: the plain one serves.
        }
    }
    // Outside the try block on purpose: when even the plain column cannot be read, the exception
    // goes to the caller, which decides whether the row is lost.
    return result.GetStringFieldByName(column);
}

// Form of ReadTranslatedColumn that does not let the wrapper's exception out, for callers that can
// go on with an empty text.
PString ObdiiDatabase::GetTableTranslatedColumnString(PSqlResultSet& result, const PString& column)
{
    try {
        return ReadTranslatedColumn(result, column);
    } catch (const PSqlException& e) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::GetTableTranslatedColumnString(): Unhandled SQL Exception: %s\n",
                      e.GetText().GetText());
        return PString();
    }
}

//------------------------------------------------------------------------------
// Vehicles

ObdiiStatusCode ObdiiDatabase::FindVehicleKey(const PString& year, const PString& make, const PString& model,
                                              const PString& type, PString& key)
{
    // Looks up the key of the one vehicle that matches all four fields. A failed query, no match
    // and a read error all give kObdiiStatusNotFound. key should be used only on success, because
    // it is written before the check for further rows.
    PString sql;
    sql.Format(u"SELECT OBDII_KEY FROM _VEHICLE_MASTER_LIST_ WHERE (YEAR = '%s') AND (MAKE = '%s') AND "
               u"(MODEL = '%s') AND (TYPE = '%s');",
               EscapeSqlText(year).GetText(), EscapeSqlText(make).GetText(), EscapeSqlText(model).GetText(),
               EscapeSqlText(type).GetText());
    try {
        PSqlResultSet result;
        if (!ExecuteQuery(sql, result) || !result.NextRow())
            return kObdiiStatusNotFound;
        key = result.GetStringFieldByName(u"OBDII_KEY");
        // The key is read before this call because NextRow moves on to the next row. A second
        // match is logged as an error in the data, but the first row's key stands and the lookup
        // still succeeds.
        if (result.NextRow())
            ObdiiLogPrint(kObdiiLogError,
                          u"ERROR: Multiple vehicles matching that year/make/model/type! PLEASE CONTACT TECH SUPPORT!\n");
        return kObdiiStatusSuccess;
    } catch (const PSqlException& e) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::GetYearList(): Unhandled SQL Exception: %s\n",
                      e.GetText().GetText());
        return kObdiiStatusNotFound;
    }
}

// Selects the master list rows for the selected vehicle, shared by LoadVehicleInformation and
// LoadDiagnosticSystems. The argument what only appears in the log. The statement has no ORDER BY,
// so callers must not rely on the vehicle's own row coming before the generic one.
bool ObdiiDatabase::QueryVehicleRows(const PChar* what, PSqlResultSet& result)
{
    ObdiiVehicleSelection* vehicle = m_Instance->GetVehicleSelection();
    ObdiiLogPrint(kObdiiLogInfo,
                  u"Loading %s for Year: %s Make: %s Model: %s Type: %s Obdii_Key: %s VehicleFlags: 0x%08x", what,
                  vehicle->GetYear().GetText(), vehicle->GetMake().GetText(), vehicle->GetModel().GetText(),
                  vehicle->GetType().GetText(), vehicle->GetObdiiKey().GetText(), vehicle->GetVehicleFlags());
    PString keys;
    keys.Format(u"OBDII_KEY = '%s'", EscapeSqlText(vehicle->GetObdiiKey()).GetText());
    // With the flag set the condition becomes (OBDII_KEY = 'X' OR OBDII_KEY = 'OBDII_GENERIC'), so
    // the result can hold rows of both keys and callers must loop over all of them.
    if (vehicle->GetVehicleFlags() & kObdiiVehicleFlagIncludeGeneric) {
        PString generic;
        generic.Format(u" OR OBDII_KEY = '%s'", EscapeSqlText(kGenericVehicleKey).GetText());
        keys.Append(generic);
    }
    return ExecuteQuery(PString::FromFormat(u"SELECT * FROM _VEHICLE_MASTER_LIST_ WHERE (%s);", keys.GetText()),
                        result);
}

// Adds the variables and ECU variants of every matching row to the vehicle selection. A missing
// table or failed query counts as success with nothing loaded; a malformed variable string or a
// read error gives false. Whatever was added before a failure stays in the selection.
bool ObdiiDatabase::LoadVehicleInformation()
{
    if (!TableExists(u"_VEHICLE_MASTER_LIST_"))
        return true;
    PSqlResultSet result;
    if (!QueryVehicleRows(u"vehicle information", result))
        return true;
    ObdiiVehicleSelection* vehicle = m_Instance->GetVehicleSelection();
    try {
        while (result.NextRow()) {
            const PString variables = result.GetStringFieldByName(u"VEHICLE_VARS");
            ObdiiLogPrint(kObdiiLogInfo, u"Vehicle variables are: %s", variables.GetText());
            if (!ParseVehicleVars(variables))
                return false;
            // A try block of its own keeps a database without the ECU_VARIANT column usable: the
            // exception ends only this part, and the outer loop goes on to the next row.
            try {
                ObdiiLogPrint(kObdiiLogInfo, u"Vehicle ECU variants are: %s",
                              result.GetStringFieldByName(u"ECU_VARIANT").GetText());
                const PArrayString variants = GetColumnStringList(result, u"ECU_VARIANT", u",");
                for (uint32_t i = 0; i < variants.GetCount(); ++i) {
                    // Doubled commas leave empty entries in the list; they name no variant.
                    if (!variants.GetAt(i).IsEmpty())
                        vehicle->AddEcuVariant(variants.GetAt(i));
                }
            } catch (const PSqlException& e) {
                ObdiiLogPrint(kObdiiLogInfo,
                              u"ObdiiDatabase::LoadVehicleInformation(): Unhandled SQL Exception (while trying to load "
                              u"ECU variant list): %s\n",
                              e.GetText().GetText());
                ObdiiLogPrint(kObdiiLogInfo,
                              u"This database doesn't seem to have an ECU_VARIANT column. Selecting vehicle anyways "
                              u"with no ECU variants!\n");
            }
        }
        return true;
    } catch (const PSqlException& e) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::LoadVehicleInformation(): Unhandled SQL Exception: %s\n",
                      e.GetText().GetText());
        return false;
    }
}

// Reads text of the form "A=1|B=2" and adds each pair to the vehicle selection. An empty text is
// valid and adds nothing. A pair without "=", without a name or without a value is reported and
// stops the parse; pairs before it have already been added.
bool ObdiiDatabase::ParseVehicleVars(const PString& text)
{
    if (text.IsEmpty())
        return true;
    ObdiiVehicleSelection* vehicle = m_Instance->GetVehicleSelection();
    PArrayString pairs;
    ObdiiSplitText(text, u'|', pairs);
    for (uint32_t i = 0; i < pairs.GetCount(); ++i) {
        const PString& pair = pairs.GetAt(i);
        // Only the first "=" divides the pair, so a value may contain more of them: "K=a=b" gives
        // the name "K" and the value "a=b".
        const int equals = pair.FindChar(u'=');
        const PString name = equals < 0 ? pair : pair.Left(equals);
        const PString value = equals < 0 ? PString() : pair.Mid(equals + 1, pair.GetLength() - equals - 1);
        if (name.IsEmpty() || value.IsEmpty()) {
            ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::ParseVehicleVars(): Invalid vehicle variable string: %s\n",
                          text.GetText());
            ObdiiLogPrint(kObdiiLogError, u"%s",
                          ObdiiTranslate(u"ERROR: Invalid vehicle variable string for selected vehicle!\n").GetText());
            ObdiiLogPrint(kObdiiLogError, u"%s",
                          ObdiiTranslate(u"ERROR: SOME FUNCTIONALITY MAY NOT WORK CORRECTLY, PLEASE NOTIFY TECHNICAL "
                                         u"SUPPORT!\n")
                              .GetText());
            return false;
        }
        vehicle->AddVehicleVariable(name, value);
    }
    return true;
}

//------------------------------------------------------------------------------
// Diagnostic systems

bool ObdiiDatabase::LoadDiagnosticSystems()
{
    // Both tables are optional, and without either there are no systems to load, which is not an
    // error. Otherwise each matching vehicle row lists system ids separated by commas, and the
    // first one that fails to load ends the whole run with false.
    if (!TableExists(u"_VEHICLE_MASTER_LIST_") || !TableExists(u"_DIAGNOSTIC_SYSTEM_MASTER_LIST_"))
        return true;
    PSqlResultSet result;
    if (!QueryVehicleRows(u"diagnostic systems", result))
        return true;
    try {
        while (result.NextRow()) {
            const PArrayString systems = GetColumnStringList(result, u"DIAGNOSTIC_SYSTEMS", u",");
            for (uint32_t i = 0; i < systems.GetCount(); ++i) {
                if (!LoadDiagnosticSystem(systems.GetAt(i)))
                    return false;
            }
        }
        return true;
    } catch (const PSqlException& e) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::LoadDiagnosticSystems(): Unhandled SQL Exception: %s\n",
                      e.GetText().GetText());
        return false;
    }
}

// Builds one diagnostic system from the row with this id and hands it to the vehicle selection. An
// id with no row is skipped and counts as success; a failed query, an unreadable column or a
// duplicate id gives false.
bool ObdiiDatabase::LoadDiagnosticSystem(const PString& systemId)
{
    PString sql;
    sql.Format(u"SELECT * FROM _DIAGNOSTIC_SYSTEM_MASTER_LIST_ WHERE SYSTEM_ID = '%s';",
               EscapeSqlText(systemId).GetText());
    PSqlResultSet result;
    if (!ExecuteQuery(sql, result))
        return false;
    // Declared outside the try block so that the handler can delete a system whose columns could
    // not all be read.
    ObdiiDiagnosticSystem* system = nullptr;
    try {
        if (!result.NextRow())
            return true;
        system = new ObdiiDiagnosticSystem(this);
        system->SetName(result.GetStringFieldByName(u"SYSTEM_ID"));
        system->SetComment(result.GetStringFieldByName(u"COMMENT"));
        system->SetDisplayName(ReadTranslatedColumn(result, u"SYSTEM_NAME"));
        system->SetManufacturerName(result.GetStringFieldByName(u"MANUFACTURER_NAME"));
        system->SetPriority(static_cast<uint32_t>(result.GetIntFieldByName(u"SYSTEM_PRIORITY", 0)));
        system->SetTargetAddressText(result.GetStringFieldByName(u"TARGET_ADDRESS"));
        system->SetResponseAddressText(result.GetStringFieldByName(u"RESPONSE_ADDRESS"));
        system->SetProtocolName(result.GetStringFieldByName(u"PROTOCOL"));
        // The filters are separated by "|", unlike the other lists of this row, which use commas.
        system->SetFilters(GetColumnStringList(result, u"FILTERS", u"|"));
        system->SetModuleNameTables(GetColumnStringList(result, u"MODULE_NAMES", u","));
        system->SetScanModes(GetColumnStringList(result, u"SCAN_MODES", u","));
        system->SetParameterTables(GetColumnStringList(result, u"PARAMETERS", u","));
        system->SetTroubleCodeTables(GetColumnStringList(result, u"DTC_DESCRIPTIONS", u","));
        system->SetReadDtcModes(GetColumnStringList(result, u"READ_DTC_MODES", u","));
        system->SetPendingDtcModes(GetColumnStringList(result, u"PENDING_DTC_MODES", u","));
        system->SetPermanentDtcModes(GetColumnStringList(result, u"PERMANENT_DTC_MODES", u","));
        system->SetClearDtcModes(GetColumnStringList(result, u"CLEAR_DTC_MODES", u","));
        system->SetEcuInfoModes(GetColumnStringList(result, u"ECU_INFO_MODES", u","));
        system->SetEcuPingMode(result.GetStringFieldByName(u"ECU_PING"));
        system->SetDiagnosticSession(result.GetStringFieldByName(u"DIAGNOSTIC_SESSION"));
        system->LogDescription();
        m_Instance->GetVehicleSelection()->AddDiagnosticSystem(system);
        // The system has been handed over, and the NextRow below can still throw. Without this
        // reset the handler would delete an object the vehicle selection refers to.
        system = nullptr;

        // Ids must be unique. The first row's system has already been added at this point and
        // stays, but the caller is told to stop.
        if (result.NextRow()) {
            ObdiiLogPrint(kObdiiLogError, u"ERROR: DIAGNOSTIC SYSTEM '%s' IS NOT UNIQUE! PLEASE NOTIFY TECH SUPPORT!",
                          systemId.GetText());
            return false;
        }
        return true;
    } catch (const PSqlException& e) {
        delete system;
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::LoadDiagnosticSystem(): Unhandled SQL Exception: %s\n",
                      e.GetText().GetText());
        return false;
    }
}

//------------------------------------------------------------------------------
// Trouble-code texts and module names

bool ObdiiDatabase::GetTroubleCodeDescription(const PString& code, const PString& table, PString& description,
                                              PString& manufacturer)
{
    // Finds the text for a trouble code in one table. The table name is quoted as an identifier
    // and the code as a value. True means that description is not empty; on false neither output
    // has been touched.
    PSqlResultSet result;
    if (!ExecuteQuery(FormatSql("SELECT * FROM \"%w\" WHERE DTC = '%q'", table, code), result))
        return false;
    while (NextRow(result)) {
        PString text;
        try {
            text = ReadTranslatedColumn(result, u"DESCRIPTION");
        } catch (const PSqlException& e) {
            ObdiiLogPrint(kObdiiLogInfo,
                          u"ObdiiDatabaseDtc::GetTroubleCodeDescriptionFromCurrentRow(): Unhandled SQL Exception: %s\n",
                          e.GetText().GetText());
        }
        // A row with no readable text is passed over, so another row for the same code can still
        // supply one.
        if (text.IsEmpty())
            continue;
        description = text;
        try {
            manufacturer = result.GetStringFieldByName(u"MANUFACTURER");
        } catch (const PSqlException& e) {
            ObdiiLogPrint(kObdiiLogInfo,
                          u"ObdiiDatabaseDtc::GetTroubleCodeManufacturerFromCurrentRow(): Unhandled SQL Exception: "
                          u"%s\n",
                          e.GetText().GetText());
            // The manufacturer is extra information: when it cannot be read, the description is
            // still returned, and clearing the output removes any value the caller had in it.
            manufacturer.Clear();
        }
        return true;
    }
    return false;
}

// The tables are searched in list order and the first hit wins, so the order of a system's
// MODULE_NAMES column sets the precedence. A table that cannot be read counts as one without a
// match.
bool ObdiiDatabase::SearchModuleNameTables(uint32_t address, PString& name, const PArrayString& tables)
{
    for (uint32_t i = 0; i < tables.GetCount(); ++i) {
        if (SearchModuleNameTable(tables.GetAt(i), address, name))
            return true;
    }
    return false;
}

// Gives the name of the first row whose address range holds the address. Rows are compared here
// rather than in SQL because the bounds are stored as hexadecimal text.
bool ObdiiDatabase::SearchModuleNameTable(const PString& table, uint32_t address, PString& name)
{
    try {
        PSqlResultSet result = ExecuteQueryOrThrow(FormatSql("SELECT * FROM \"%w\";", table));
        while (result.NextRow()) {
            const uint32_t start = result.GetStringFieldByName(u"RANGE_START").ToUnsigned(16);
            const uint32_t end = result.GetStringFieldByName(u"RANGE_END").ToUnsigned(16);
            // Both ends belong to the range: with "7E0" and "7E7", the addresses 0x7E0 and 0x7E7
            // match and 0x7E8 does not.
            if (start <= address && address <= end) {
                name = GetTableTranslatedColumnString(result, u"NAME");
                return true;
            }
        }
    } catch (const PSqlException& e) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::SearchModuleNameTable(): Unhandled SQL Exception: %s\n",
                      e.GetText().GetText());
    }
    return false;
}

//------------------------------------------------------------------------------
// Parameter definitions

bool ObdiiDatabase::LoadParameterSet(ObdiiDiagnosticSystem* system)
{
    // Loads every parameter table the system names. The result is true even if no parameter could
    // be loaded; the count goes only to the log.
    ObdiiLogPrint(kObdiiLogInfo, u"Loading parameter set for diagnostic system: %s (%s)", system->GetName().GetText(),
                  system->GetDisplayName().GetText());
    uint32_t loaded = 0;
    const PArrayString& tables = system->GetParameterTables();
    for (uint32_t i = 0; i < tables.GetCount(); ++i)
        loaded += LoadParametersFromTable(system, tables.GetAt(i));
    ObdiiLogPrint(kObdiiLogInfo, u"Loaded %u OBD-II parameters.", loaded);
    return true;
}

// Returns how many rows of the table became parameters. Rows meant for other ECU variants are
// skipped silently, while rows that fail are logged and do not stop the rest. A table that cannot
// be queried gives 0.
uint32_t ObdiiDatabase::LoadParametersFromTable(ObdiiDiagnosticSystem* system, const PString& table)
{
    ObdiiLogPrint(kObdiiLogInfo, u"Loading parameters from table: %s", table.GetText());
    // Taken once for the whole table, as the same variants are checked against every row.
    const PArrayString variants(m_Instance->GetVehicleSelection()->GetEcuVariants());
    PSqlResultSet result;
    if (!ExecuteQuery(FormatSql("SELECT * FROM \"%w\";", table), result))
        return 0;
    uint32_t loaded = 0;
    while (NextRow(result)) {
        if (!IsRowForVehicle(system, result, variants))
            continue;
        if (LoadParameterFromCurrentRow(system, result)) {
            ++loaded;
            continue;
        }
        // The failed load has already deleted its parameter, so the id for the log is read from
        // the row again. That read can fail for the same reason as the load, in which case the
        // line is logged with an empty id.
        PString uniqueId;
        try {
            uniqueId = result.GetStringFieldByName(u"UNIQUE_ID");
        } catch (const PSqlException&) {
            // The failure line names what it can.
        }
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::LoadParametersFromTable(): Failed to load parameter: %s\n",
                      uniqueId.GetText());
    }
    return loaded;
}

// Compares the row's ECU_VARIANT list with the variants of the vehicle, ignoring case. An empty
// list applies to every vehicle. An entry starting with "-" excludes a variant: for "A,-B" a
// vehicle with A gets the row, one with both A and B does not. A vehicle without variants gets
// only rows with an empty list.
bool ObdiiDatabase::IsRowForVehicle(ObdiiDiagnosticSystem* /*system*/, PSqlResultSet& row,
                                    const PArrayString& vehicleVariants)
{
    PArrayString entries;
    try {
        entries = GetColumnStringList(row, u"ECU_VARIANT", u",");
    } catch (const PSqlException&) {
        // The column is optional: without it every row applies.
    }
    if (entries.IsEmpty())
        return true;
    bool applies = false;
    for (uint32_t v = 0; v < vehicleVariants.GetCount(); ++v) {
        const PString& variant = vehicleVariants.GetAt(v);
        for (uint32_t e = 0; e < entries.GetCount(); ++e) {
            const PString& entry = entries.GetAt(e);
            const bool negative = entry.StartsWithChar(u'-');
            const PString name = negative ? entry.Mid(1, entry.GetLength() - 1) : entry;
            if (name.CompareNoCase(variant) != 0)
                continue;
            // An exclusion outweighs any match, whatever the order, so it returns at once, while a
            // match only sets applies and lets the search go on.
            if (negative)
                return false;
            applies = true;
        }
    }
    return applies;
}

// Builds a parameter from the current row and adds it to the instance's list. Addresses, protocols
// and manufacturer come from the diagnostic system, everything else from the row. Apart from
// DATA_ID, a column that throws loses the whole parameter, not just the field.
bool ObdiiDatabase::LoadParameterFromCurrentRow(ObdiiDiagnosticSystem* system, PSqlResultSet& row)
{
    ObdiiPid* pid = nullptr;
    try {
        const int32_t type = row.GetIntFieldByName(u"TYPE", 0);
        // Checked before anything is allocated, so this return has nothing to clean up.
        if (type < kFirstDatabasePidType || type > kLastDatabasePidType) {
            ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::LoadParameterFromCurrentRow(): Unknown parameter type: %d\n",
                          type);
            return false;
        }
        pid = new ObdiiPidObdii(m_Instance);
        try {
            pid->m_DataId = row.GetStringFieldByName(u"DATA_ID");
        } catch (const PSqlException&) {
            // Older tables have no data ids.
            pid->m_DataId.Clear();
        }
        pid->m_UniqueId = row.GetStringFieldByName(u"UNIQUE_ID");
        pid->m_Name = ReadTranslatedColumn(row, u"NAME");
        pid->m_Description = row.GetStringFieldByName(u"DESCRIPTION");
        pid->m_Category = row.GetStringFieldByName(u"CATEGORY");
        pid->m_Manufacturer = system->GetManufacturerName();
        pid->m_PidType = type;
        pid->m_ObdiiType = ParseObdiiType(row);
        pid->m_ParameterId = ParseParameterId(row);
        pid->m_Functional = system->IsFunctional();
        pid->m_TargetAddress = system->GetTargetAddress();
        pid->m_ExtendedAddress = system->GetExtendedAddress();
        pid->m_PidLength = static_cast<uint32_t>(row.GetIntFieldByName(u"PID_LENGTH", 0));
        pid->m_StartByte = static_cast<uint32_t>(row.GetIntFieldByName(u"START_BYTE", 0));
        pid->m_StartBit = static_cast<uint32_t>(row.GetIntFieldByName(u"START_BIT", 0));
        pid->m_BitLength = static_cast<uint32_t>(row.GetIntFieldByName(u"BIT_LENGTH", 0));
        pid->m_DataType = ParseDataType(row);
        pid->m_ValidProtocols = system->GetProtocolList();
        pid->m_EnglishUnits = row.GetStringFieldByName(u"ENGLISH_UNITS");
        pid->m_MetricUnits = row.GetStringFieldByName(u"METRIC_UNITS");
        pid->m_StoredEnglishPrecision = row.GetIntFieldByName(u"ENGLISH_PRECISION", 0);
        pid->m_StoredMetricPrecision = row.GetIntFieldByName(u"METRIC_PRECISION", 0);
        pid->m_StoredPriority = row.GetIntFieldByName(u"PRIORITY", 0);
        pid->m_Scripts[kObdiiPidScriptPreScan] = row.GetStringFieldByName(u"PRESCAN_SCRIPT");
        pid->m_Scripts[kObdiiPidScriptPostScan] = row.GetStringFieldByName(u"POSTSCAN_SCRIPT");
        pid->m_Scripts[kObdiiPidScriptPrimaryValidate] = row.GetStringFieldByName(u"PRIMARY_VALIDATE_SCRIPT");
        pid->m_Scripts[kObdiiPidScriptSecondaryValidate] = row.GetStringFieldByName(u"SECONDARY_VALIDATE_SCRIPT");
        pid->m_Scripts[kObdiiPidScriptConversion] = row.GetStringFieldByName(u"CONVERSION_SCRIPT");
        // Only this type uses the value texts, so ENUM_VALUES is not read for the others.
        if (pid->m_DataType == kObdiiDataTypeEnm)
            ParseEnumValues(row, pid);
        pid->ResetState();
        // The last step: until here the parameter belongs to this method and the handler deletes
        // it, so a row that throws leaves no half-filled entry in the list.
        m_Instance->GetPidList()->Add(pid);
        return true;
    } catch (const PSqlException& e) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiDatabase::LoadParameterFromCurrentRow(): Unhandled SQL Exception: %s\n",
                      e.GetText().GetText());
        delete pid;
        return false;
    }
}

// "$22_xx_01" gives 0x22000001 from the name table; a text not listed there, such as "$22", is
// parsed as a number and gives 0x22.
uint32_t ObdiiDatabase::ParseObdiiType(PSqlResultSet& row)
{
    const PString text = row.GetStringFieldByName(u"OBDII_TYPE");
    for (const ObdiiTypeName& named : kObdiiTypeNames) {
        if (text.CompareNoCase(named.name) == 0)
            return named.code;
    }
    return ObdiiParseDatabaseNumber(text);
}

uint32_t ObdiiDatabase::ParseParameterId(PSqlResultSet& row)
{
    return ObdiiParseDatabaseNumber(row.GetStringFieldByName(u"PARAMETER_ID"));
}

// "BCD" stands at index 2 and gives kObdiiDataTypeUnm + 2. Case is ignored, and a text that
// matches no name gives kObdiiDataTypeUnknown rather than an error.
uint32_t ObdiiDatabase::ParseDataType(PSqlResultSet& row)
{
    const PString text = row.GetStringFieldByName(u"DATA_TYPE");
    for (uint32_t i = 0; i < sizeof kDataTypeNames / sizeof kDataTypeNames[0]; ++i) {
        if (text.CompareNoCase(kDataTypeNames[i]) == 0)
            return kObdiiDataTypeUnm + i;
    }
    return kObdiiDataTypeUnknown;
}

// Reads the value texts of a parameter from text such as "0=Off|1=On|2-5=Fault|*=Other". That adds
// the ranges 0 to 0, 1 to 1 and 2 to 5 with their texts and makes "Other" the default. Low values,
// high values and texts share an index, so each entry must add to all three arrays.
void ObdiiDatabase::ParseEnumValues(PSqlResultSet& row, ObdiiPid* pid)
{
    PString rest = row.GetStringFieldByName(u"ENUM_VALUES");
    while (!rest.IsEmpty()) {
        const int equals = rest.FindChar(u'=');
        if (equals < 0)
            ObdiiLogPrint(kObdiiLogError, u"Error in ENM values for PID: %s!!!!!", pid->m_UniqueId.GetText());
        const PString key = equals < 0 ? rest : rest.Left(equals);
        // Cuts off the key and its "=", so that rest starts with the text ReadEnumText is to
        // consume. Every pass shortens rest, which is what ends the loop.
        rest = equals < 0 ? PString() : rest.Mid(equals + 1, rest.GetLength() - equals - 1);
        const PString text = ReadEnumText(rest);

        // Tested before the key is parsed, because "*" is no number. The default is kept apart
        // from the ranges and adds nothing to the three arrays; if there are several, the last one
        // stands.
        if (key == u"*") {
            pid->m_HasEnumDefault = true;
            pid->m_EnumDefaultText = text;
            continue;
        }
        // Each side of the dash carries its own radix mark: "$10-$1F" gives 16 to 31, whereas
        // "$10-20" gives 16 to 20. A single value is stored as a range with equal ends.
        const int dash = key.FindChar(u'-');
        const uint32_t low = ObdiiParseDatabaseNumber(dash < 0 ? key : key.Left(dash));
        const uint32_t high =
            dash < 0 ? low : ObdiiParseDatabaseNumber(key.Mid(dash + 1, key.GetLength() - dash - 1));
        pid->m_EnumLowValues.Add(low);
        pid->m_EnumHighValues.Add(high);
        pid->m_EnumTexts.Add(text);
    }
}

// Takes one text from the front of rest, up to the next unescaped "|" or the end, and removes it
// together with that "|". From "On\|Off|1=X" it returns "On|Off" and leaves "1=X". An "=" inside
// the text needs no escape, since the caller has already cut off the key.
PString ObdiiDatabase::ReadEnumText(PString& rest)
{
    PString text;
    const int length = rest.GetLength();
    int i = 0;
    while (i < length) {
        const PChar c = rest[i++];
        if (c == u'|')
            break;
        if (c != u'\\') {
            text.Append(c);
            continue;
        }
        // A backslash at the very end escapes nothing and ends the text.
        if (i >= length)
            break;
        const PChar escaped = rest[i++];
        switch (escaped) {
        case u'n':
            text.Append(u'\n');
            break;
        case u'r':
            text.Append(u'\r');
            break;
        case u't':
            text.Append(u'\t');
            break;
        // Any other escaped character stands for itself, which is how "|" and the backslash get
        // into a text.
        default:
            text.Append(escaped);
            break;
        }
    }
    // i is already past the closing "|", so the next key starts at the front of rest; when the
    // text ran to the end, rest becomes empty and the caller's loop stops.
    rest.Remove(0, i);
    return text;
}

#pragma once
// One OBD-II database file: an SQLite database, page-encrypted, opened
// read-only. It describes the vehicles the system knows, each vehicle's
// diagnostic systems with their addressing, protocols and trouble-code
// modes, the parameter definitions of each system, the trouble-code texts
// and the module-name tables. The facade opens one or more; each loads the
// selected vehicle's systems, variables and variants into the vehicle
// selection, a system's parameters into the parameter list, and answers the
// systems' questions for code texts and module names.
//
// The file is outside input: nothing here throws to the caller. Every SQL
// failure is caught and logged with the wrapper's text, and the operation
// answers false, 53, 0 or an empty text. Table names the file itself names
// are quoted as identifiers in the SQL made from them, texts as literals.
//
// Worker thread only, under the facade's lock; no lock of its own.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/psqldatabase.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiDiagnosticSystem;
class ObdiiInstance;
class ObdiiPid;

// A number of the database's configuration texts: hexadecimal after a
// leading "$", else decimal, read as the C runtime's unsigned conversion
// reads (leading digits count, the rest is ignored, no digits give 0). The
// 32-bit form saturates like a 32-bit conversion.
uint32_t ObdiiParseDatabaseNumber(const PString& text);
uint64_t ObdiiParseDatabaseNumber64(const PString& text);

class ObdiiDatabase {
public:
    // The owner is not owned; the database reaches the vehicle selection,
    // the language and the parameter list through it.
    explicit ObdiiDatabase(ObdiiInstance* owner);
    virtual ~ObdiiDatabase();
    ObdiiDatabase(const ObdiiDatabase&) = delete;
    ObdiiDatabase& operator=(const ObdiiDatabase&) = delete;

    ObdiiInstance* GetInstance() const { return m_Instance; }

    // Read-only, AES-128 or RC4 by the password; then checks the file is a
    // compatible OBD-II database and reads its trouble-code tables.
    bool Open(const PString& path, const PString& password);

    // A master list of compatibility 1 and a revision other than 0.
    bool IsValidDatabase();
    // 0 when unreadable.
    int32_t GetCompatibilityLevel();
    int32_t GetDatabaseRevision();

    // Queries, traced on the script-output channel.
    bool ExecuteQuery(const PString& sql, PSqlResultSet& result);
    bool TableExists(const PString& name);
    // False at the end or on an error.
    bool NextRow(PSqlResultSet& result);
    // Single quotes doubled, for a text between single quotes in SQL.
    PString EscapeSqlText(const PString& text);
    // The column's text cut at the separator: empty pieces between two
    // separators are kept, a trailing separator adds nothing. Throws what
    // the cursor throws.
    PArrayString GetColumnStringList(PSqlResultSet& result, const PString& column, const PChar* separator);
    // COLUMN_<language> when the instance's language is not "EN" and that
    // column holds a text, else COLUMN; empty when neither reads.
    PString GetTableTranslatedColumnString(PSqlResultSet& result, const PString& column);

    // 0 with the key of the first matching vehicle, else 53.
    ObdiiStatusCode FindVehicleKey(const PString& year, const PString& make, const PString& model, const PString& type,
                                   PString& key);

    // The selected vehicle's rows (and the generic vehicle's under flag bit
    // 0) give its variables and ECU variants, in row order.
    bool LoadVehicleInformation();
    // "NAME=VALUE" pairs between "|"; false at the first bad pair (the
    // pairs before it stay).
    bool ParseVehicleVars(const PString& text);
    // The systems the selected vehicle's rows list, into the selection.
    bool LoadDiagnosticSystems();
    // True also when the id has no row; false when it has two (the first
    // stays added).
    bool LoadDiagnosticSystem(const PString& systemId);
    // Reads the trouble-code table list.
    bool OnDatabaseOpened();

    const PArrayString& GetTroubleCodeTableNames() const { return m_DtcTableNames; }
    // At the same index as the table names.
    const PArrayString& GetTroubleCodeTableManufacturers() const { return m_DtcManufacturerNames; }
    // The first row of the code in the table that has a description.
    bool GetTroubleCodeDescription(const PString& code, const PString& table, PString& description,
                                   PString& manufacturer);

    // The first table of the list (in list order) with a range holding the
    // address names it; the name is written only on a hit.
    bool SearchModuleNameTables(uint32_t address, PString& name, const PArrayString& tables);
    bool SearchModuleNameTable(const PString& table, uint32_t address, PString& name);

    // The system's parameter tables, each row that applies to the vehicle's
    // ECU variants a standard parameter in the instance's list. Always true.
    bool LoadParameterSet(ObdiiDiagnosticSystem* system);
    // The number of parameters added.
    uint32_t LoadParametersFromTable(ObdiiDiagnosticSystem* system, const PString& table);
    // Whether the row's ECU_VARIANT list admits a vehicle of these variants.
    bool IsRowForVehicle(ObdiiDiagnosticSystem* system, PSqlResultSet& row, const PArrayString& vehicleVariants);
    bool LoadParameterFromCurrentRow(ObdiiDiagnosticSystem* system, PSqlResultSet& row);
    // The request style of OBDII_TYPE.
    uint32_t ParseObdiiType(PSqlResultSet& row);
    uint32_t ParseParameterId(PSqlResultSet& row);
    uint32_t ParseDataType(PSqlResultSet& row);
    // The enumeration table of ENUM_VALUES into the parameter.
    void ParseEnumValues(PSqlResultSet& row, ObdiiPid* pid);
    // The next entry's text with its escapes resolved, taken off the front
    // of rest up to and including the "|" that ends it.
    PString ReadEnumText(PString& rest);

private:
    // The first column of the query's first row; 0 for NULL, no row or a
    // failure.
    int32_t ReadMasterListInteger(const PChar* sql);
    // ExecuteQuery that hands the failure on after tracing it.
    PSqlResultSet ExecuteQueryOrThrow(const PString& sql);
    // The translated read; throws when the plain column does not read.
    PString ReadTranslatedColumn(PSqlResultSet& result, const PString& column);
    // Traces what is loaded for the selected vehicle and selects its rows
    // (and the generic vehicle's under flag bit 0).
    bool QueryVehicleRows(const PChar* what, PSqlResultSet& result);

    ObdiiInstance* m_Instance;
    PSqlDatabase m_Database;
    PArrayString m_DtcTableNames;
    PArrayString m_DtcManufacturerNames;
};

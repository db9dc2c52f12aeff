#pragma once
// The vehicle database: one page-encrypted SQLite file holding the user's
// vehicles, their settings and the data logs recorded for them. FleetDb
// opens it, creates the tables of a new file and upgrades older files in
// place to compatibility level 2, revision 6.
//
// The worker thread and the UI thread share one FleetDb; every operation
// takes the object's recursive mutex for its whole duration, and operations
// call one another while holding it. SQL errors never leave an operation:
// each is reported to the log callback as one line and becomes a result
// code.
//
// Password: every vehicle database is encrypted with one process-wide
// password (default "mqz_hordvex", changeable with SetPassword before
// opening). It is never logged or shown. Since the program carries it, the
// encryption keeps casual tools out of the file; it does not protect the
// data from anyone who holds the program.

#include "foundation/parray.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"

#include <cstdint>

class PFile;
class PSqlDatabase;

enum FleetDbResult : uint32_t {
    FLEETDB_OK = 0,
    FLEETDB_ERROR_MISSING_FILE = 100, // missing, and creating it was not allowed
    FLEETDB_ERROR_OPEN = 101, // the SQL layer refused the file (e.g. wrong password)
    FLEETDB_ERROR_CREATE = 102, // connection or new tables could not be created
    FLEETDB_ERROR_OLD_REVISION = 103, // older than revision 6 and upgrading not allowed
    FLEETDB_ERROR_MASTER_ROW = 104, // master row missing, or level or revision 0
    FLEETDB_ERROR_QUERY = 105, // a query failed or found no row
    FLEETDB_ERROR_CHANGE = 106, // a change failed (rolled back)
    FLEETDB_ERROR_NOT_OPEN = 107,
    FLEETDB_ERROR_NEWER_LEVEL = 108, // compatibility level above 2
    FLEETDB_ERROR_NEEDS_REVISION = 109,
    FLEETDB_ERROR_FLAGS = 110, // read-only together with create or upgrade
    FLEETDB_ERROR_READ_ONLY = 111, // writing asked for, but the file can only be read
};

// FleetDb::Open flags.
enum : uint32_t {
    FLEETDB_OPEN_CREATE = 1,
    FLEETDB_OPEN_UPGRADE = 2,
    FLEETDB_OPEN_READ_ONLY = 4,
};

enum : uint32_t {
    FLEETDB_COMPATIBILITY_LEVEL = 2,
    FLEETDB_DATABASE_REVISION = 6,
};

// Setting types of VEHICLE_SETTINGS.
enum : uint32_t {
    FLEETDB_SETTING_MEASUREMENT = 0,
    FLEETDB_SETTING_DESCRIPTION = 1,
    FLEETDB_SETTING_OWNER = 2,
};

// Receives each logged line; set process-wide with FleetDb::SetLogCallback.
typedef void (*FleetDbLogCallback)(const PChar* text);

class FleetDb {
public:
    FleetDb();
    ~FleetDb();
    FleetDb(const FleetDb&) = delete;
    FleetDb& operator=(const FleetDb&) = delete;

    // Flags FLEETDB_OPEN_*. Any failure leaves the database closed. A file
    // in a folder this process may not write is refused for writing (111):
    // SQLite could not create the journal of any change there.
    FleetDbResult Open(const PString& path, uint32_t flags);
    // The SQLite result code behind the last failed Open (0 when the
    // failure was none of SQLite's), so that a caller can tell the user why
    // (SQLITE_NOTADB: not a database or a wrong password; SQLITE_CORRUPT:
    // damaged; SQLITE_CANTOPEN: the file or its folder cannot be opened).
    int GetOpenSqlError();
    FleetDbResult Close();
    // True when the open file's revision is newer than this program knows.
    bool HasNewerRevision();

    static void SetLogCallback(FleetDbLogCallback callback);
    // The SQLite result code behind this thread's last failed operation (a
    // full disk is SQLITE_FULL, a refused write SQLITE_IOERR); 0 before any
    // failure.
    static int GetLastSqlError();
    static void SetPassword(const PString& password);
    static PString GetPassword();
    // The text with every single quote doubled, for use between quotes.
    static PString QuoteText(const PString& text);

    // Getters empty their outputs first; keys handed out (key outputs) are
    // written only on success.

    // Vehicles. A new vehicle takes the master row's next key, which is
    // never handed out again.
    FleetDbResult AddVehicle(uint32_t& key, const PString& obdiiKey, uint32_t diagnosticType, const PString& year,
        const PString& make, const PString& model, const PString& type);
    // The row and the settings, with the flag the stored logs too: all or
    // nothing.
    FleetDbResult DeleteVehicle(uint32_t key, bool deleteLogFiles);
    FleetDbResult VehicleExists(uint32_t key);
    // The VIN is compared upper-cased. Answers 105 without logging when no
    // vehicle has it.
    FleetDbResult FindVehicleByVin(const PString& vin, uint32_t& key);
    // Keys of all vehicles ordered by year, make, model and type, letter case
    // ignored.
    FleetDbResult GetVehicleKeys(PArrayUint32& keys);

    FleetDbResult GetObdiiKey(uint32_t key, PString& value);
    FleetDbResult GetDiagnosticType(uint32_t key, uint32_t& value);
    FleetDbResult GetVehicleYear(uint32_t key, PString& value);
    FleetDbResult GetVehicleMake(uint32_t key, PString& value);
    FleetDbResult GetVehicleModel(uint32_t key, PString& value);
    FleetDbResult GetVehicleType(uint32_t key, PString& value);
    FleetDbResult GetVehicleVin(uint32_t key, PString& value);
    // Stores the VIN upper-cased.
    FleetDbResult SetVehicleVin(uint32_t key, const PString& vin);
    FleetDbResult GetIsoKwpKeepAliveInterval(uint32_t key, uint32_t& value);
    FleetDbResult GetObdiiResponseTimeout(uint32_t key, uint32_t& value);
    FleetDbResult GetDisableMode09Support(uint32_t key, bool& disabled); // revision 3 on
    FleetDbResult GetMinimumBusIdleTime(uint32_t key, uint32_t& value); // revision 6 on
    // The vehicle's PID state document text (PidStateDocument).
    FleetDbResult GetVehiclePidInfo(uint32_t key, PString& value);
    FleetDbResult SetVehiclePidInfo(uint32_t key, const PString& value);
    // The OBD-II session's own PID state data text (revision 4 on).
    FleetDbResult GetPidStateData(uint32_t key, PString& value);
    FleetDbResult SetPidStateData(uint32_t key, const PString& value);

    // Column access to VEHICLE_LIST. Only the table's own column names are
    // taken; NULL reads as an empty text or 0. Updating a key that has no
    // row changes nothing and succeeds.
    FleetDbResult GetVehicleText(uint32_t key, const PChar* column, PString& value);
    FleetDbResult GetVehicleInt(uint32_t key, const PChar* column, uint32_t& value);
    FleetDbResult SetVehicleText(uint32_t key, const PChar* column, const PString& value);
    FleetDbResult SetVehicleInt(uint32_t key, const PChar* column, uint32_t value);

    // Description and owner fields: VEHICLE_LIST columns up to revision 4,
    // settings from revision 5 on.
    FleetDbResult GetRegistration(uint32_t key, PString& value);
    FleetDbResult SetRegistration(uint32_t key, const PString& value);
    FleetDbResult GetEngineDescription(uint32_t key, PString& value);
    FleetDbResult SetEngineDescription(uint32_t key, const PString& value);
    FleetDbResult GetTransmissionDescription(uint32_t key, PString& value);
    FleetDbResult SetTransmissionDescription(uint32_t key, const PString& value);
    FleetDbResult GetVehicleNotes(uint32_t key, PString& value);
    FleetDbResult SetVehicleNotes(uint32_t key, const PString& value);
    FleetDbResult GetOwnerName(uint32_t key, PString& value);
    FleetDbResult SetOwnerName(uint32_t key, const PString& value);
    FleetDbResult GetOwnerAddress(uint32_t key, PString& value);
    FleetDbResult SetOwnerAddress(uint32_t key, const PString& value);
    FleetDbResult GetOwnerPhone(uint32_t key, PString& value);
    FleetDbResult SetOwnerPhone(uint32_t key, const PString& value);
    FleetDbResult GetOwnerFax(uint32_t key, PString& value);
    FleetDbResult SetOwnerFax(uint32_t key, const PString& value);
    FleetDbResult GetOwnerEmail(uint32_t key, PString& value);
    FleetDbResult SetOwnerEmail(uint32_t key, const PString& value);
    FleetDbResult GetOwnerNotes(uint32_t key, PString& value);
    FleetDbResult SetOwnerNotes(uint32_t key, const PString& value);
    // Whole pounds. From revision 5 on the setting "Curb weight" in "lb", or
    // failing that in "kg" converted to pounds.
    FleetDbResult GetCurbWeight(uint32_t key, uint32_t& pounds);
    FleetDbResult SetCurbWeight(uint32_t key, uint32_t pounds);

    // Vehicle settings (revision 5 on). Names and units compare without
    // regard to case.
    FleetDbResult GetSetting(
        uint32_t key, const PString& name, const PString& unit, PString& value, uint32_t* type = nullptr);
    // The first stored row of the name, whatever its unit.
    FleetDbResult GetSettingAnyUnit(
        uint32_t key, const PString& name, PString& value, PString* unit = nullptr, uint32_t* type = nullptr);
    FleetDbResult DeleteSetting(uint32_t key, const PString& name, const PString& unit);
    FleetDbResult DeleteSettingAllUnits(uint32_t key, const PString& name);
    // Replaces the setting of that unit, or of every unit with the flag.
    // A failure keeps the setting as it was.
    FleetDbResult SetSetting(uint32_t key, const PString& name, const PString& unit, const PString& value,
        uint32_t type, bool replaceAllUnits);

    FleetDbResult GetSettingNames(uint32_t key, PArrayString& names);
    FleetDbResult GetSettingNamesOfType(uint32_t key, uint32_t type, PArrayString& names);
    // The units stored for the name, in the database's row order.
    FleetDbResult GetSettingUnits(uint32_t key, const PString& name, PArrayString& units);
    FleetDbResult DeleteVehicleSettings(uint32_t key);

    // Stored log files (revision 2 on): one info row and one row holding the
    // log file's bytes. Times are milliseconds since 1970; sizes bytes.
    FleetDbResult GetLogFileKeys(PArrayUint32& keys);
    FleetDbResult GetVehicleLogFileKeys(uint32_t vehicleKey, PArrayUint32& keys);
    FleetDbResult GetLogFileInfo(
        uint32_t logFileKey, uint32_t& vehicleKey, PString& name, uint64_t& time, PString& comment, uint64_t& size);
    // A new PFileMemoryBuffer holding the stored bytes, positioned at 0; the
    // caller deletes it. Null on failure.
    FleetDbResult GetLogFileData(uint32_t logFileKey, PFile*& file);
    FleetDbResult RenameLogFile(uint32_t logFileKey, const PString& name);
    // Stores size bytes of data as a new log file under the next log-file
    // key. A size beyond what SQLite takes in one value is refused (106).
    FleetDbResult AddLogFile(uint32_t& logFileKey, uint32_t vehicleKey, const PString& name, uint64_t time,
        const PString& comment, uint64_t size, const void* data);
    // Replaces a stored log file's info and bytes; 106 when it is not stored.
    FleetDbResult UpdateLogFile(uint32_t logFileKey, uint32_t vehicleKey, const PString& name, uint64_t time,
        const PString& comment, uint64_t size, const void* data);
    FleetDbResult DeleteLogFile(uint32_t logFileKey);
    // Without the flag the deletes join the caller's transaction.
    FleetDbResult DeleteVehicleLogFiles(uint32_t vehicleKey, bool ownTransaction);

private:
    // The tests put an open database back to an older revision: the state
    // the upgrade works in, which no open file is otherwise left in.
    friend class FleetDbTestAccess;

    FleetDbResult OpenFile(const PString& path, uint32_t flags);
    FleetDbResult PrepareSchema();
    FleetDbResult CreateSchema();
    bool LoadMasterRow();
    FleetDbResult Upgrade();
    void UpgradeStep(uint32_t fromRevision);
    void MoveFieldsToSettings();
    void CloseConnection();
    // 107 while closed, 109 below the revision, else 0.
    FleetDbResult CheckUsable(uint32_t minRevision) const;
    FleetDbResult GetTextField(uint32_t key, int field, PString& value);
    FleetDbResult SetTextField(uint32_t key, int field, const PString& value);

    PMutexHolder m_Mutex;
    PSqlDatabase* m_Db;
    uint32_t m_CompatibilityLevel;
    uint32_t m_DatabaseRevision;
    int m_OpenSqlError = 0;
};

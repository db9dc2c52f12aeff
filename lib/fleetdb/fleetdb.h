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

    // Flags FLEETDB_OPEN_*. Any failure leaves the database closed.
    FleetDbResult Open(const PString& path, uint32_t flags);
    FleetDbResult Close();
    // True when the open file's revision is newer than this program knows.
    bool HasNewerRevision();

    static void SetLogCallback(FleetDbLogCallback callback);
    static void SetPassword(const PString& password);
    static PString GetPassword();
    // The text with every single quote doubled, for use between quotes.
    static PString QuoteText(const PString& text);

    // Keys of all vehicles ordered by year, make, model and type, letter case
    // ignored.
    FleetDbResult GetVehicleKeys(PArrayUint32& keys);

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
    void RollbackQuietly();
    // 107 while closed, 109 below the revision, else 0.
    FleetDbResult CheckUsable(uint32_t minRevision) const;
    FleetDbResult GetTextField(uint32_t key, int field, PString& value);
    FleetDbResult SetTextField(uint32_t key, int field, const PString& value);

    PMutexHolder m_Mutex;
    PSqlDatabase* m_Db;
    uint32_t m_CompatibilityLevel;
    uint32_t m_DatabaseRevision;
};

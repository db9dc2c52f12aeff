#include "fleetdb/fleetdb.h"

#include "foundation/pfilememorybuffer.h"
#include "foundation/ppath.h"
#include "foundation/psqldatabase.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

const PChar kMasterTable[] = u"_FLEET_MASTER_LIST_";
const PChar kCountMasterTables[]
    = u"SELECT count(*) FROM sqlite_master WHERE type='table' AND name='_FLEET_MASTER_LIST_' COLLATE NOCASE;";

// The tables of revision 6, also created by the upgrade steps that add them.
const PChar kCreateMasterList[]
    = u"CREATE TABLE _FLEET_MASTER_LIST_ (COMPATIBILITY_LEVEL INTEGER, DATABASE_REVISION INTEGER, "
      u"NEXT_VEHICLE_KEY INTEGER, NEXT_LOGFILE_KEY INTEGER);";
const PChar kCreateVehicleList[]
    = u"CREATE TABLE VEHICLE_LIST (VEHICLE_KEY INTEGER, OBDII_KEY INTEGER, DIAGNOSTIC_TYPE INTEGER, "
      u"YEAR TEXT, MAKE TEXT, MODEL TEXT, TYPE TEXT, VIN TEXT, LAST_DIAGNOSTIC_TIME INTEGER, "
      u"ISO_KWP_KEEPALIVE_INTERVAL INTEGER DEFAULT 3000, OBDII_RESPONSE_TIMEOUT INTEGER DEFAULT 200, "
      u"DISABLE_MODE_09_SUPPORT INTEGER DEFAULT 0, MINIMUM_BUS_IDLE_TIME INTEGER DEFAULT 0, "
      u"PRIMARY_ECU_ADDRESS INTEGER, PID_INFO TEXT, MODULE_INFO TEXT, DEFAULT_DIAGNOSTIC_SYSTEM TEXT, "
      u"PID_STATE_DATA TEXT);";
const PChar kCreateLogFileInfo[]
    = u"CREATE TABLE LOG_FILE_INFO (LOGFILE_KEY INTEGER, VEHICLE_KEY INTEGER, LOGFILE_NAME TEXT, "
      u"LOGFILE_TIME INTEGER, LOGFILE_COMMENT TEXT, LOGFILE_DATA_SIZE INTEGER);";
const PChar kCreateLogFileData[] = u"CREATE TABLE LOG_FILE_DATA (LOGFILE_KEY INTEGER, LOGFILE_DATA BLOB);";
const PChar kCreateVehicleSettings[]
    = u"CREATE TABLE VEHICLE_SETTINGS (VEHICLE_KEY INTEGER, SETTING_NAME TEXT COLLATE NOCASE, "
      u"SETTING_UNIT TEXT COLLATE NOCASE, SETTING_VALUE TEXT, SETTING_TYPE INTEGER, SETTING_DATA BLOB, "
      u"SETTING_DATA_SIZE INTEGER, UNIQUE (VEHICLE_KEY, SETTING_NAME, SETTING_UNIT));";

// Every column VEHICLE_LIST has had in any revision; the column access
// takes no other name, so nothing from outside becomes an identifier.
const char* const kVehicleColumns[] = {
    "VEHICLE_KEY",
    "OBDII_KEY",
    "DIAGNOSTIC_TYPE",
    "YEAR",
    "MAKE",
    "MODEL",
    "TYPE",
    "VIN",
    "LAST_DIAGNOSTIC_TIME",
    "ISO_KWP_KEEPALIVE_INTERVAL",
    "OBDII_RESPONSE_TIMEOUT",
    "DISABLE_MODE_09_SUPPORT",
    "MINIMUM_BUS_IDLE_TIME",
    "PRIMARY_ECU_ADDRESS",
    "PID_INFO",
    "MODULE_INFO",
    "DEFAULT_DIAGNOSTIC_SYSTEM",
    "PID_STATE_DATA",
    "REGISTRATION",
    "ENGINE",
    "TRANSMISSION",
    "VEHICLE_NOTES",
    "OWNER_NAME",
    "OWNER_ADDRESS",
    "OWNER_PHONE",
    "OWNER_FAX",
    "OWNER_EMAIL",
    "OWNER_NOTES",
    "WEIGHT_POUNDS",
};

// The text fields that moved from VEHICLE_LIST columns into settings with
// revision 5, in the order the move writes them (the curb weight, which is
// a number, goes between transmission and vehicle notes).
struct TextField {
    const PChar* column;
    const PChar* setting;
    uint32_t type;
};
enum {
    kRegistration,
    kEngine,
    kTransmission,
    kVehicleNotes,
    kOwnerName,
    kOwnerAddress,
    kOwnerPhone,
    kOwnerFax,
    kOwnerEmail,
    kOwnerNotes,
    kTextFieldCount
};
const TextField kTextFields[kTextFieldCount] = {
    { u"REGISTRATION", u"Registration", FLEETDB_SETTING_DESCRIPTION },
    { u"ENGINE", u"Engine description", FLEETDB_SETTING_DESCRIPTION },
    { u"TRANSMISSION", u"Transmission description", FLEETDB_SETTING_DESCRIPTION },
    { u"VEHICLE_NOTES", u"Vehicle notes", FLEETDB_SETTING_DESCRIPTION },
    { u"OWNER_NAME", u"Owner name", FLEETDB_SETTING_OWNER },
    { u"OWNER_ADDRESS", u"Owner address", FLEETDB_SETTING_OWNER },
    { u"OWNER_PHONE", u"Owner phone", FLEETDB_SETTING_OWNER },
    { u"OWNER_FAX", u"Owner fax", FLEETDB_SETTING_OWNER },
    { u"OWNER_EMAIL", u"Owner email", FLEETDB_SETTING_OWNER },
    { u"OWNER_NOTES", u"Owner notes", FLEETDB_SETTING_OWNER },
};
const PChar kCurbWeightColumn[] = u"WEIGHT_POUNDS";
const PChar kCurbWeightSetting[] = u"Curb weight";
const double kPoundsPerKilogram = 2.2046;

std::atomic<FleetDbLogCallback> g_LogCallback { nullptr };

std::mutex& PasswordLock()
{
    static std::mutex lock;
    return lock;
}

PString& PasswordValue()
{
    static PString password(u"mqz_hordvex");
    return password;
}

PByteString U8(const PString& text)
{
    return WideToUtf8String(text.GetText());
}

// A statement made by SQLite's formatter: "%q" for values between single
// quotes, "%w" for identifiers between double quotes; text arguments UTF-8.
PString Sql(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PSqlBuffer buffer;
    const char* text = buffer.FormatV(format, args);
    va_end(args);
    if (!text)
        throw PSqlException(SQLITE_NOMEM, "Out of memory formatting a statement.");
    return Utf8ToWideString(text);
}

PSqlException NoValues()
{
    return PSqlException(-1, "No values returned.");
}

// The query's first row, or the database's "no values" error.
PSqlResultSet FirstRow(PSqlDatabase& db, const PString& sql)
{
    PSqlResultSet row = db.ExecQuery(sql);
    if (!row.NextRow())
        throw NoValues();
    return row;
}

// The SQL layer's code of this thread's last failure: callers tell a full
// disk from other failures by it.
thread_local int t_LastSqlError = 0;

void LogSqlError(const PSqlException& error, int line)
{
    t_LastSqlError = error.GetCode();
    FleetDbLogCallback callback = g_LogCallback.load();
    if (!callback)
        return;
    PString text = PString::FromFormat(
        u"PSqlException: %d: %s (File: %S Line: %d)", error.GetCode(), error.GetText().GetText(), __FILE__, line);
    callback(text.GetText());
}

// Runs the SQL part of an operation: an error is logged with the
// operation's line and becomes the operation's failure code.
template <class Body> FleetDbResult Guarded(FleetDbResult failure, int line, Body&& body)
{
    try {
        body();
        return FLEETDB_OK;
    } catch (const PSqlException& e) {
        LogSqlError(e, line);
        return failure;
    }
}

// The folder part of a path, "." without one.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void RollbackQuietly(PSqlDatabase& db)
{
    try {
        db.RollbackTransaction();
    } catch (const PSqlException&) {
        // SQLite may have ended the transaction itself with the error.
    }
}

// Runs the SQL part of a change in one immediate transaction, rolled back
// whole on any error.
template <class Body> FleetDbResult InTransaction(PSqlDatabase& db, int line, Body&& body)
{
    FleetDbResult result = Guarded(FLEETDB_ERROR_CHANGE, line, [&] {
        db.BeginTransaction(PSQL_TRANSACTION_IMMEDIATE);
        body();
        db.CommitTransaction();
    });
    if (result != FLEETDB_OK)
        RollbackQuietly(db);
    return result;
}

// Adds each distinct value of the column (compared without case) in row
// order.
void AddDistinct(PSqlDatabase& db, const PString& sql, const PChar* column, PArrayString& out)
{
    PSqlResultSet rows = db.ExecQuery(sql);
    while (rows.NextRow()) {
        PString value = rows.GetStringFieldByName(column);
        if (!out.Find(value, nullptr, false))
            out.Add(value);
    }
}

// Stored log bytes go into one SQLite value, whose length is an int and at
// most SQLite's length limit: a larger size is refused, never cut.
void CheckLogFileData(uint64_t size, const void* data)
{
    if (size > (uint64_t)INT32_MAX)
        throw PSqlException(SQLITE_TOOBIG, "string or blob too big");
    if (!data && size)
        throw PSqlException(SQLITE_MISUSE, "bad parameter or other API misuse");
}

// The 64-bit counts travel as SQLite integers bit for bit.
int64_t ToStored(uint64_t value)
{
    return (int64_t)value;
}

// The info row's values as parameters 1 to 5 (vehicle key, name, time,
// comment, size), the way both the insert and the update list them.
void BindLogFileInfo(PSqlStatement& statement, uint32_t vehicleKey, const PString& name, uint64_t time,
    const PString& comment, uint64_t size)
{
    statement.BindInt64(1, vehicleKey);
    statement.BindText(2, name);
    statement.BindInt64(3, ToStored(time));
    statement.BindText(4, comment);
    statement.BindInt64(5, ToStored(size));
}

const char* VehicleColumn(const PChar* column)
{
    if (column) {
        PByteString name = WideToUtf8String(column);
        for (const char* known : kVehicleColumns) {
            if (strcasecmp(known, name.GetText()) == 0)
                return known;
        }
    }
    throw PSqlException(-1, "Unknown vehicle column.");
}

// The stored number as the unsigned 32-bit value the fields carry.
uint32_t ToUInt32(int64_t value)
{
    return (uint32_t)(uint64_t)value;
}

uint32_t KilogramsToPounds(double kilograms)
{
    double pounds = std::trunc(kilograms * kPoundsPerKilogram);
    if (!(pounds > 0))
        return 0; // negative or not a number
    if (pounds >= 4294967295.0)
        return 0xFFFFFFFFu;
    return (uint32_t)pounds;
}

} // namespace

FleetDb::FleetDb()
    : m_Db(nullptr)
    , m_CompatibilityLevel(0)
    , m_DatabaseRevision(0)
{
}

FleetDb::~FleetDb()
{
    Close();
}

void FleetDb::SetLogCallback(FleetDbLogCallback callback)
{
    g_LogCallback.store(callback);
}

int FleetDb::GetLastSqlError()
{
    return t_LastSqlError;
}

void FleetDb::SetPassword(const PString& password)
{
    std::lock_guard<std::mutex> lock(PasswordLock());
    PasswordValue() = password;
}

PString FleetDb::GetPassword()
{
    std::lock_guard<std::mutex> lock(PasswordLock());
    return PasswordValue();
}

PString FleetDb::QuoteText(const PString& text)
{
    PSqlBuffer buffer;
    const char* quoted = buffer.Format("%q", U8(text).GetText());
    if (!quoted)
        throw std::bad_alloc();
    return Utf8ToWideString(quoted);
}

FleetDbResult FleetDb::CheckUsable(uint32_t minRevision) const
{
    if (!m_Db)
        return FLEETDB_ERROR_NOT_OPEN;
    if (m_DatabaseRevision < minRevision)
        return FLEETDB_ERROR_NEEDS_REVISION;
    return FLEETDB_OK;
}

// ------------------------------------------------------------------ opening

FleetDbResult FleetDb::Open(const PString& path, uint32_t flags)
{
    PMutexLocker lock(m_Mutex);
    CloseConnection();
    t_LastSqlError = 0;
    FleetDbResult result = OpenFile(path, flags);
    m_OpenSqlError = result == FLEETDB_OK ? 0 : t_LastSqlError;
    if (result != FLEETDB_OK)
        CloseConnection();
    return result;
}

int FleetDb::GetOpenSqlError()
{
    PMutexLocker lock(m_Mutex);
    return m_OpenSqlError;
}

FleetDbResult FleetDb::OpenFile(const PString& path, uint32_t flags)
{
    bool readOnly = (flags & FLEETDB_OPEN_READ_ONLY) != 0;
    if (readOnly && (flags & (FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE)))
        return FLEETDB_ERROR_FLAGS;
    // SQLite turns an empty name into a private temporary database, which
    // would vanish with everything stored in it.
    if (path.IsEmpty())
        return FLEETDB_ERROR_OPEN;
    if (!(flags & FLEETDB_OPEN_CREATE) && !PFileExists(path))
        return FLEETDB_ERROR_MISSING_FILE;
    // Every change writes a journal beside the file: in a folder that
    // refuses it each one would fail, after the program had relied on the
    // database. A missing file there fails its creation below.
    if (!readOnly && PFileExists(path) &&
        access(FolderOf(WideToUtf8String(path.GetText()).GetText()).c_str(), W_OK | X_OK) != 0)
        return FLEETDB_ERROR_READ_ONLY;

    m_Db = new (std::nothrow) PSqlDatabase;
    if (!m_Db)
        return FLEETDB_ERROR_CREATE;
    // SQLite refuses read-only combined with create as a misuse.
    int sqlFlags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    FleetDbResult result = Guarded(
        FLEETDB_ERROR_OPEN, __LINE__, [&] { m_Db->Open(path, sqlFlags, PSQL_ENCRYPTION_AUTO, GetPassword()); });
    if (result == FLEETDB_OK)
        result = PrepareSchema();
    if (result != FLEETDB_OK)
        return result;
    if (!readOnly && m_Db->IsTableReadOnly(kMasterTable))
        return FLEETDB_ERROR_READ_ONLY;

    if (!LoadMasterRow())
        return FLEETDB_ERROR_MASTER_ROW;
    if (m_CompatibilityLevel > FLEETDB_COMPATIBILITY_LEVEL)
        return FLEETDB_ERROR_NEWER_LEVEL;
    if (m_DatabaseRevision >= FLEETDB_DATABASE_REVISION)
        return FLEETDB_OK;
    if (!(flags & FLEETDB_OPEN_UPGRADE))
        return FLEETDB_ERROR_OLD_REVISION;
    result = Upgrade();
    if (result == FLEETDB_OK && !LoadMasterRow())
        result = FLEETDB_ERROR_MASTER_ROW;
    return result;
}

FleetDbResult FleetDb::Close()
{
    PMutexLocker lock(m_Mutex);
    CloseConnection();
    return FLEETDB_OK;
}

bool FleetDb::HasNewerRevision()
{
    PMutexLocker lock(m_Mutex);
    return m_Db && m_DatabaseRevision > FLEETDB_DATABASE_REVISION;
}

void FleetDb::CloseConnection()
{
    delete m_Db;
    m_Db = nullptr;
    m_CompatibilityLevel = 0;
    m_DatabaseRevision = 0;
}

// The schema goes only into a file that holds nothing yet. A file that has
// tables of its own but no master table is someone else's database: it is
// left exactly as it is.
FleetDbResult FleetDb::PrepareSchema()
{
    bool ours = false, empty = false;
    FleetDbResult result = Guarded(FLEETDB_ERROR_CREATE, __LINE__, [&] {
        ours = m_Db->ExecScalar(kCountMasterTables) > 0;
        empty = m_Db->ExecScalar(u"SELECT count(*) FROM sqlite_master;") == 0;
    });
    if (result != FLEETDB_OK || ours)
        return result;
    return empty ? CreateSchema() : FLEETDB_ERROR_MASTER_ROW;
}

FleetDbResult FleetDb::CreateSchema()
{
    bool filled = false, ours = false;
    FleetDbResult result = Guarded(FLEETDB_ERROR_CREATE, __LINE__, [&] {
        m_Db->BeginTransaction(PSQL_TRANSACTION_IMMEDIATE);
        // Another connection may have filled the file since the first look.
        filled = m_Db->ExecScalar(u"SELECT count(*) FROM sqlite_master;") > 0;
        if (filled) {
            ours = m_Db->ExecScalar(kCountMasterTables) > 0;
            m_Db->RollbackTransaction();
            return;
        }
        m_Db->ExecDml(kCreateMasterList);
        m_Db->ExecDml(Sql("INSERT INTO _FLEET_MASTER_LIST_ (COMPATIBILITY_LEVEL, DATABASE_REVISION, "
                          "NEXT_VEHICLE_KEY, NEXT_LOGFILE_KEY) VALUES(%u, %u, 0, 0);",
            (unsigned)FLEETDB_COMPATIBILITY_LEVEL, (unsigned)FLEETDB_DATABASE_REVISION));
        m_Db->ExecDml(kCreateVehicleList);
        m_Db->ExecDml(kCreateLogFileInfo);
        m_Db->ExecDml(kCreateLogFileData);
        m_Db->ExecDml(kCreateVehicleSettings);
        m_Db->CommitTransaction();
    });
    if (result != FLEETDB_OK)
        RollbackQuietly(*m_Db);
    else if (filled && !ours)
        result = FLEETDB_ERROR_MASTER_ROW;
    return result;
}

// Level and revision into the members; false (both 0) when the row cannot
// be read or holds a 0.
bool FleetDb::LoadMasterRow()
{
    m_CompatibilityLevel = 0;
    m_DatabaseRevision = 0;
    uint32_t level = 0, revision = 0;
    Guarded(FLEETDB_ERROR_MASTER_ROW, __LINE__, [&] {
        PSqlResultSet row = FirstRow(*m_Db, u"SELECT COMPATIBILITY_LEVEL, DATABASE_REVISION FROM _FLEET_MASTER_LIST_;");
        level = ToUInt32(row.GetInt64Field(0));
        revision = ToUInt32(row.GetInt64Field(1));
    });
    if (level == 0 || revision == 0)
        return false;
    m_CompatibilityLevel = level;
    m_DatabaseRevision = revision;
    return true;
}

// All steps share one transaction: a file is either upgraded completely or
// left as it was, and a later open simply tries again.
FleetDbResult FleetDb::Upgrade()
{
    return InTransaction(*m_Db, __LINE__, [&] {
        for (uint32_t from = m_DatabaseRevision; from < FLEETDB_DATABASE_REVISION; ++from)
            UpgradeStep(from);
    });
}

void FleetDb::UpgradeStep(uint32_t fromRevision)
{
    switch (fromRevision) {
    case 1:
        m_Db->ExecDml(kCreateLogFileInfo);
        m_Db->ExecDml(kCreateLogFileData);
        m_Db->ExecDml(u"ALTER TABLE _FLEET_MASTER_LIST_ ADD COLUMN NEXT_LOGFILE_KEY INTEGER;");
        break;
    case 2:
        m_Db->ExecDml(u"ALTER TABLE VEHICLE_LIST ADD COLUMN DISABLE_MODE_09_SUPPORT INTEGER DEFAULT 0;");
        break;
    case 3:
        m_Db->ExecDml(u"ALTER TABLE VEHICLE_LIST ADD COLUMN PID_STATE_DATA TEXT;");
        break;
    case 4:
        MoveFieldsToSettings();
        break;
    case 5:
        m_Db->ExecDml(u"ALTER TABLE VEHICLE_LIST ADD COLUMN MINIMUM_BUS_IDLE_TIME INTEGER DEFAULT 0;");
        break;
    default:
        return;
    }
    m_Db->ExecDml(Sql("UPDATE _FLEET_MASTER_LIST_ SET DATABASE_REVISION = %u;", fromRevision + 1));
    if (fromRevision == 4)
        m_Db->ExecDml(
            Sql("UPDATE _FLEET_MASTER_LIST_ SET COMPATIBILITY_LEVEL = %u;", (unsigned)FLEETDB_COMPATIBILITY_LEVEL));
}

// Reads every vehicle's description and owner fields from their columns and
// writes them as settings, through the field operations themselves: the
// revision member tells those which storage to use.
void FleetDb::MoveFieldsToSettings()
{
    m_Db->ExecDml(kCreateVehicleSettings);
    PArrayUint32 keys;
    if (GetVehicleKeys(keys) != FLEETDB_OK)
        throw PSqlException(-1, "Failed to get vehicle key list.");

    struct RevisionRestore {
        uint32_t& member;
        uint32_t saved;
        ~RevisionRestore() { member = saved; }
    } restore { m_DatabaseRevision, m_DatabaseRevision };

    PString texts[kTextFieldCount];
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        uint32_t key = keys.GetValue(i);
        uint32_t pounds = 0;
        m_DatabaseRevision = 2;
        for (int f = 0; f < kTextFieldCount; ++f) {
            if (GetTextField(key, f, texts[f]) != FLEETDB_OK)
                throw PSqlException(-1, "Failed to get vehicle settings.");
        }
        if (GetCurbWeight(key, pounds) != FLEETDB_OK)
            throw PSqlException(-1, "Failed to get vehicle settings.");

        m_DatabaseRevision = 5;
        for (int f = 0; f < kTextFieldCount; ++f) {
            if (SetTextField(key, f, texts[f]) != FLEETDB_OK)
                throw PSqlException(-1, "Failed to set vehicle settings.");
            if (f == kTransmission && SetCurbWeight(key, pounds) != FLEETDB_OK)
                throw PSqlException(-1, "Failed to set vehicle settings.");
        }
    }
}

// ------------------------------------------------------------------ vehicles

FleetDbResult FleetDb::GetVehicleKeys(PArrayUint32& keys)
{
    PMutexLocker lock(m_Mutex);
    keys.RemoveAll();
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        PSqlResultSet rows = m_Db->ExecQuery(
            u"SELECT VEHICLE_KEY FROM VEHICLE_LIST ORDER BY YEAR COLLATE NOCASE, MAKE COLLATE NOCASE, "
            u"MODEL COLLATE NOCASE, TYPE COLLATE NOCASE ASC;");
        while (rows.NextRow())
            keys.Add(ToUInt32(rows.GetInt64Field(0)));
    });
}

FleetDbResult FleetDb::GetVehicleText(uint32_t key, const PChar* column, PString& value)
{
    PMutexLocker lock(m_Mutex);
    value.Clear();
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        value = FirstRow(
            *m_Db, Sql("SELECT \"%w\" FROM VEHICLE_LIST WHERE VEHICLE_KEY = %u;", VehicleColumn(column), key))
                    .GetStringField(0);
    });
}

FleetDbResult FleetDb::GetVehicleInt(uint32_t key, const PChar* column, uint32_t& value)
{
    PMutexLocker lock(m_Mutex);
    value = 0;
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        value = ToUInt32(
            FirstRow(*m_Db, Sql("SELECT \"%w\" FROM VEHICLE_LIST WHERE VEHICLE_KEY = %u;", VehicleColumn(column), key))
                .GetInt64Field(0));
    });
}

FleetDbResult FleetDb::SetVehicleText(uint32_t key, const PChar* column, const PString& value)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    return Guarded(FLEETDB_ERROR_CHANGE, __LINE__, [&] {
        m_Db->ExecDml(Sql("UPDATE VEHICLE_LIST SET \"%w\" = '%q' WHERE VEHICLE_KEY = %u;", VehicleColumn(column),
            U8(value).GetText(), key));
    });
}

FleetDbResult FleetDb::SetVehicleInt(uint32_t key, const PChar* column, uint32_t value)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    return Guarded(FLEETDB_ERROR_CHANGE, __LINE__, [&] {
        m_Db->ExecDml(
            Sql("UPDATE VEHICLE_LIST SET \"%w\" = %u WHERE VEHICLE_KEY = %u;", VehicleColumn(column), value, key));
    });
}

// ------------------------------------------------------- description fields

FleetDbResult FleetDb::GetTextField(uint32_t key, int field, PString& value)
{
    PMutexLocker lock(m_Mutex);
    value.Clear();
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    const TextField& f = kTextFields[field];
    if (m_DatabaseRevision >= 5)
        return GetSettingAnyUnit(key, f.setting, value);
    return GetVehicleText(key, f.column, value);
}

FleetDbResult FleetDb::SetTextField(uint32_t key, int field, const PString& value)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    const TextField& f = kTextFields[field];
    if (m_DatabaseRevision >= 5)
        return SetSetting(key, f.setting, PString(), value, f.type, true);
    return SetVehicleText(key, f.column, value);
}

FleetDbResult FleetDb::GetRegistration(uint32_t key, PString& value)
{
    return GetTextField(key, kRegistration, value);
}

FleetDbResult FleetDb::SetRegistration(uint32_t key, const PString& value)
{
    return SetTextField(key, kRegistration, value);
}

FleetDbResult FleetDb::GetEngineDescription(uint32_t key, PString& value)
{
    return GetTextField(key, kEngine, value);
}

FleetDbResult FleetDb::SetEngineDescription(uint32_t key, const PString& value)
{
    return SetTextField(key, kEngine, value);
}

FleetDbResult FleetDb::GetTransmissionDescription(uint32_t key, PString& value)
{
    return GetTextField(key, kTransmission, value);
}

FleetDbResult FleetDb::SetTransmissionDescription(uint32_t key, const PString& value)
{
    return SetTextField(key, kTransmission, value);
}

FleetDbResult FleetDb::GetVehicleNotes(uint32_t key, PString& value)
{
    return GetTextField(key, kVehicleNotes, value);
}

FleetDbResult FleetDb::SetVehicleNotes(uint32_t key, const PString& value)
{
    return SetTextField(key, kVehicleNotes, value);
}

FleetDbResult FleetDb::GetOwnerName(uint32_t key, PString& value)
{
    return GetTextField(key, kOwnerName, value);
}

FleetDbResult FleetDb::SetOwnerName(uint32_t key, const PString& value)
{
    return SetTextField(key, kOwnerName, value);
}

FleetDbResult FleetDb::GetOwnerAddress(uint32_t key, PString& value)
{
    return GetTextField(key, kOwnerAddress, value);
}

FleetDbResult FleetDb::SetOwnerAddress(uint32_t key, const PString& value)
{
    return SetTextField(key, kOwnerAddress, value);
}

FleetDbResult FleetDb::GetOwnerPhone(uint32_t key, PString& value)
{
    return GetTextField(key, kOwnerPhone, value);
}

FleetDbResult FleetDb::SetOwnerPhone(uint32_t key, const PString& value)
{
    return SetTextField(key, kOwnerPhone, value);
}

FleetDbResult FleetDb::GetOwnerFax(uint32_t key, PString& value)
{
    return GetTextField(key, kOwnerFax, value);
}

FleetDbResult FleetDb::SetOwnerFax(uint32_t key, const PString& value)
{
    return SetTextField(key, kOwnerFax, value);
}

FleetDbResult FleetDb::GetOwnerEmail(uint32_t key, PString& value)
{
    return GetTextField(key, kOwnerEmail, value);
}

FleetDbResult FleetDb::SetOwnerEmail(uint32_t key, const PString& value)
{
    return SetTextField(key, kOwnerEmail, value);
}

FleetDbResult FleetDb::GetOwnerNotes(uint32_t key, PString& value)
{
    return GetTextField(key, kOwnerNotes, value);
}

FleetDbResult FleetDb::SetOwnerNotes(uint32_t key, const PString& value)
{
    return SetTextField(key, kOwnerNotes, value);
}

FleetDbResult FleetDb::GetCurbWeight(uint32_t key, uint32_t& pounds)
{
    PMutexLocker lock(m_Mutex);
    pounds = 0;
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    if (m_DatabaseRevision < 5)
        return GetVehicleInt(key, kCurbWeightColumn, pounds);
    PString value;
    FleetDbResult result = GetSetting(key, kCurbWeightSetting, u"lb", value);
    if (result == FLEETDB_OK) {
        pounds = value.ToUnsigned(10);
        return FLEETDB_OK;
    }
    result = GetSetting(key, kCurbWeightSetting, u"kg", value);
    if (result == FLEETDB_OK)
        pounds = KilogramsToPounds(value.ToDouble());
    return result;
}

FleetDbResult FleetDb::SetCurbWeight(uint32_t key, uint32_t pounds)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    if (m_DatabaseRevision < 5)
        return SetVehicleInt(key, kCurbWeightColumn, pounds);
    PString value;
    value.SetUnsigned(pounds);
    return SetSetting(key, kCurbWeightSetting, u"lb", value, FLEETDB_SETTING_MEASUREMENT, true);
}

// ------------------------------------------------------------------ settings

FleetDbResult FleetDb::GetSetting(
    uint32_t key, const PString& name, const PString& unit, PString& value, uint32_t* type)
{
    PMutexLocker lock(m_Mutex);
    value.Clear();
    if (type)
        *type = 0;
    if (FleetDbResult usable = CheckUsable(5))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        PSqlResultSet row = FirstRow(*m_Db,
            Sql("SELECT * FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = %u AND SETTING_NAME = '%q' AND "
                "SETTING_UNIT = '%q';",
                key, U8(name).GetText(), U8(unit).GetText()));
        uint32_t storedType = ToUInt32(row.GetInt64FieldByName(u"SETTING_TYPE"));
        value = row.GetStringFieldByName(u"SETTING_VALUE");
        if (type)
            *type = storedType;
    });
}

FleetDbResult FleetDb::GetSettingAnyUnit(
    uint32_t key, const PString& name, PString& value, PString* unit, uint32_t* type)
{
    PMutexLocker lock(m_Mutex);
    value.Clear();
    if (unit)
        unit->Clear();
    if (type)
        *type = 0;
    if (FleetDbResult usable = CheckUsable(5))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        PSqlResultSet row = FirstRow(*m_Db,
            Sql("SELECT * FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = %u AND "
                "SETTING_NAME = '%q';",
                key, U8(name).GetText()));
        uint32_t storedType = ToUInt32(row.GetInt64FieldByName(u"SETTING_TYPE"));
        PString storedUnit = row.GetStringFieldByName(u"SETTING_UNIT");
        value = row.GetStringFieldByName(u"SETTING_VALUE");
        if (unit)
            *unit = storedUnit;
        if (type)
            *type = storedType;
    });
}

FleetDbResult FleetDb::DeleteSetting(uint32_t key, const PString& name, const PString& unit)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(5))
        return usable;
    return Guarded(FLEETDB_ERROR_CHANGE, __LINE__, [&] {
        m_Db->ExecDml(
            Sql("DELETE FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = %u AND SETTING_NAME = '%q' AND SETTING_UNIT = '%q';",
                key, U8(name).GetText(), U8(unit).GetText()));
    });
}

FleetDbResult FleetDb::DeleteSettingAllUnits(uint32_t key, const PString& name)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(5))
        return usable;
    return Guarded(FLEETDB_ERROR_CHANGE, __LINE__, [&] {
        m_Db->ExecDml(Sql(
            "DELETE FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = %u AND SETTING_NAME = '%q';", key, U8(name).GetText()));
    });
}

// The delete and the insert share a savepoint, so a failed insert brings the
// old setting back. A savepoint nests inside a caller's transaction (the
// upgrade runs this for every vehicle inside its own).
FleetDbResult FleetDb::SetSetting(
    uint32_t key, const PString& name, const PString& unit, const PString& value, uint32_t type, bool replaceAllUnits)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(5))
        return usable;
    FleetDbResult result
        = Guarded(FLEETDB_ERROR_CHANGE, __LINE__, [&] { m_Db->ExecDml(u"SAVEPOINT fleetdb_set_setting;"); });
    if (result != FLEETDB_OK)
        return result;

    result = replaceAllUnits ? DeleteSettingAllUnits(key, name) : DeleteSetting(key, name, unit);
    if (result == FLEETDB_OK)
        result = Guarded(FLEETDB_ERROR_CHANGE, __LINE__, [&] {
            m_Db->ExecDml(Sql("INSERT INTO VEHICLE_SETTINGS (VEHICLE_KEY, SETTING_NAME, SETTING_UNIT, "
                              "SETTING_VALUE, SETTING_TYPE) VALUES (%u, '%q', '%q', '%q', %u);",
                key, U8(name).GetText(), U8(unit).GetText(), U8(value).GetText(), type));
            m_Db->ExecDml(u"RELEASE fleetdb_set_setting;");
        });
    if (result != FLEETDB_OK) {
        try {
            m_Db->ExecDml(u"ROLLBACK TO fleetdb_set_setting; RELEASE fleetdb_set_setting;");
        } catch (const PSqlException&) {
            // Gone already when SQLite ended the whole transaction with the error.
        }
    }
    return result;
}

FleetDbResult FleetDb::GetSettingNames(uint32_t key, PArrayString& names)
{
    PMutexLocker lock(m_Mutex);
    names.RemoveAll();
    if (FleetDbResult usable = CheckUsable(5))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        AddDistinct(*m_Db, Sql("SELECT * FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = %u;", key), u"SETTING_NAME", names);
    });
}

FleetDbResult FleetDb::GetSettingNamesOfType(uint32_t key, uint32_t type, PArrayString& names)
{
    PMutexLocker lock(m_Mutex);
    names.RemoveAll();
    if (FleetDbResult usable = CheckUsable(5))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        AddDistinct(*m_Db,
            Sql("SELECT * FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = %u AND SETTING_TYPE = %u;", key, type),
            u"SETTING_NAME", names);
    });
}

FleetDbResult FleetDb::GetSettingUnits(uint32_t key, const PString& name, PArrayString& units)
{
    PMutexLocker lock(m_Mutex);
    units.RemoveAll();
    if (FleetDbResult usable = CheckUsable(5))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        AddDistinct(*m_Db,
            Sql("SELECT * FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = %u AND SETTING_NAME = '%q';", key,
                U8(name).GetText()),
            u"SETTING_UNIT", units);
    });
}

FleetDbResult FleetDb::DeleteVehicleSettings(uint32_t key)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(5))
        return usable;
    return Guarded(FLEETDB_ERROR_CHANGE, __LINE__,
        [&] { m_Db->ExecDml(Sql("DELETE FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = %u;", key)); });
}

// ------------------------------------------------------------------ records

FleetDbResult FleetDb::AddVehicle(uint32_t& key, const PString& obdiiKey, uint32_t diagnosticType, const PString& year,
    const PString& make, const PString& model, const PString& type)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    uint32_t newKey = 0;
    FleetDbResult result = InTransaction(*m_Db, __LINE__, [&] {
        newKey = ToUInt32(FirstRow(*m_Db, u"SELECT NEXT_VEHICLE_KEY FROM _FLEET_MASTER_LIST_;").GetInt64Field(0));
        // The last key would wrap the counter, and callers use it as "none".
        if (newKey == 0xFFFFFFFFu)
            throw PSqlException(-1, "No vehicle key left.");
        // The texts are what the user typed: they reach SQL only as bound values.
        PSqlStatement insert = m_Db->CompileStatement(
            Sql("INSERT INTO VEHICLE_LIST (VEHICLE_KEY, OBDII_KEY, DIAGNOSTIC_TYPE, YEAR, MAKE, MODEL, TYPE) "
                "VALUES (%u, ?1, %u, ?2, ?3, ?4, ?5);",
                newKey, diagnosticType));
        insert.BindText(1, obdiiKey);
        insert.BindText(2, year);
        insert.BindText(3, make);
        insert.BindText(4, model);
        insert.BindText(5, type);
        insert.ExecuteDml();
        m_Db->ExecDml(Sql("UPDATE _FLEET_MASTER_LIST_ SET NEXT_VEHICLE_KEY = %u;", newKey + 1));
    });
    if (result == FLEETDB_OK)
        key = newKey;
    return result;
}

FleetDbResult FleetDb::DeleteVehicle(uint32_t key, bool deleteLogFiles)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    return InTransaction(*m_Db, __LINE__, [&] {
        if (deleteLogFiles && m_DatabaseRevision >= 2 && DeleteVehicleLogFiles(key, false) != FLEETDB_OK)
            throw PSqlException(-1, "Failed to remove vehicle log files.");
        if (m_DatabaseRevision >= 5 && DeleteVehicleSettings(key) != FLEETDB_OK)
            throw PSqlException(-1, "Failed to remove vehicle settings.");
        m_Db->ExecDml(Sql("DELETE FROM VEHICLE_LIST WHERE VEHICLE_KEY = %u;", key));
    });
}

FleetDbResult FleetDb::VehicleExists(uint32_t key)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__,
        [&] { FirstRow(*m_Db, Sql("SELECT VEHICLE_KEY FROM VEHICLE_LIST WHERE VEHICLE_KEY = %u;", key)); });
}

// A VIN comes from outside (read from the vehicle, typed by the user): it is
// bound, never part of the statement.
FleetDbResult FleetDb::FindVehicleByVin(const PString& vin, uint32_t& key)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(0))
        return usable;
    PString upper(vin);
    upper.MakeUpper();
    try {
        PSqlStatement find = m_Db->CompileStatement(u"SELECT VEHICLE_KEY,VIN FROM VEHICLE_LIST WHERE VIN = ?1;");
        find.BindText(1, upper);
        PSqlResultSet row = find.ExecQuery();
        if (!row.NextRow())
            return FLEETDB_ERROR_QUERY;
        key = ToUInt32(row.GetInt64Field(0));
        return FLEETDB_OK;
    } catch (const PSqlException&) {
        return FLEETDB_ERROR_QUERY; // this lookup alone stays silent
    }
}

FleetDbResult FleetDb::GetObdiiKey(uint32_t key, PString& value)
{
    return GetVehicleText(key, u"OBDII_KEY", value);
}

FleetDbResult FleetDb::GetDiagnosticType(uint32_t key, uint32_t& value)
{
    return GetVehicleInt(key, u"DIAGNOSTIC_TYPE", value);
}

FleetDbResult FleetDb::GetVehicleYear(uint32_t key, PString& value)
{
    return GetVehicleText(key, u"YEAR", value);
}

FleetDbResult FleetDb::GetVehicleMake(uint32_t key, PString& value)
{
    return GetVehicleText(key, u"MAKE", value);
}

FleetDbResult FleetDb::GetVehicleModel(uint32_t key, PString& value)
{
    return GetVehicleText(key, u"MODEL", value);
}

FleetDbResult FleetDb::GetVehicleType(uint32_t key, PString& value)
{
    return GetVehicleText(key, u"TYPE", value);
}

FleetDbResult FleetDb::GetVehicleVin(uint32_t key, PString& value)
{
    return GetVehicleText(key, u"VIN", value);
}

FleetDbResult FleetDb::SetVehicleVin(uint32_t key, const PString& vin)
{
    PString upper(vin);
    upper.MakeUpper();
    return SetVehicleText(key, u"VIN", upper);
}

FleetDbResult FleetDb::GetIsoKwpKeepAliveInterval(uint32_t key, uint32_t& value)
{
    return GetVehicleInt(key, u"ISO_KWP_KEEPALIVE_INTERVAL", value);
}

FleetDbResult FleetDb::GetObdiiResponseTimeout(uint32_t key, uint32_t& value)
{
    return GetVehicleInt(key, u"OBDII_RESPONSE_TIMEOUT", value);
}

FleetDbResult FleetDb::GetDisableMode09Support(uint32_t key, bool& disabled)
{
    PMutexLocker lock(m_Mutex);
    disabled = false;
    if (FleetDbResult usable = CheckUsable(3))
        return usable;
    uint32_t value = 0;
    FleetDbResult result = GetVehicleInt(key, u"DISABLE_MODE_09_SUPPORT", value);
    disabled = value != 0;
    return result;
}

FleetDbResult FleetDb::GetMinimumBusIdleTime(uint32_t key, uint32_t& value)
{
    PMutexLocker lock(m_Mutex);
    value = 0;
    if (FleetDbResult usable = CheckUsable(6))
        return usable;
    return GetVehicleInt(key, u"MINIMUM_BUS_IDLE_TIME", value);
}

FleetDbResult FleetDb::GetVehiclePidInfo(uint32_t key, PString& value)
{
    return GetVehicleText(key, u"PID_INFO", value);
}

FleetDbResult FleetDb::SetVehiclePidInfo(uint32_t key, const PString& value)
{
    return SetVehicleText(key, u"PID_INFO", value);
}

FleetDbResult FleetDb::GetPidStateData(uint32_t key, PString& value)
{
    PMutexLocker lock(m_Mutex);
    value.Clear();
    if (FleetDbResult usable = CheckUsable(4))
        return usable;
    return GetVehicleText(key, u"PID_STATE_DATA", value);
}

FleetDbResult FleetDb::SetPidStateData(uint32_t key, const PString& value)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(4))
        return usable;
    return SetVehicleText(key, u"PID_STATE_DATA", value);
}

// --------------------------------------------------------- stored log files

FleetDbResult FleetDb::GetLogFileKeys(PArrayUint32& keys)
{
    PMutexLocker lock(m_Mutex);
    keys.RemoveAll();
    if (FleetDbResult usable = CheckUsable(2))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        PSqlResultSet rows = m_Db->ExecQuery(u"SELECT LOGFILE_KEY FROM LOG_FILE_INFO;");
        while (rows.NextRow())
            keys.Add(ToUInt32(rows.GetInt64Field(0)));
    });
}

FleetDbResult FleetDb::GetVehicleLogFileKeys(uint32_t vehicleKey, PArrayUint32& keys)
{
    PMutexLocker lock(m_Mutex);
    keys.RemoveAll();
    if (FleetDbResult usable = CheckUsable(2))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        PSqlResultSet rows = m_Db->ExecQuery(
            Sql("SELECT LOGFILE_KEY,VEHICLE_KEY FROM LOG_FILE_INFO WHERE VEHICLE_KEY = %u;", vehicleKey));
        while (rows.NextRow())
            keys.Add(ToUInt32(rows.GetInt64Field(0)));
    });
}

FleetDbResult FleetDb::GetLogFileInfo(
    uint32_t logFileKey, uint32_t& vehicleKey, PString& name, uint64_t& time, PString& comment, uint64_t& size)
{
    PMutexLocker lock(m_Mutex);
    vehicleKey = 0;
    name.Clear();
    time = 0;
    comment.Clear();
    size = 0;
    if (FleetDbResult usable = CheckUsable(2))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        PSqlResultSet row = FirstRow(*m_Db, Sql("SELECT * FROM LOG_FILE_INFO WHERE LOGFILE_KEY = %u;", logFileKey));
        uint32_t storedVehicle = ToUInt32(row.GetInt64FieldByName(u"VEHICLE_KEY"));
        uint64_t storedTime = (uint64_t)row.GetInt64FieldByName(u"LOGFILE_TIME");
        uint64_t storedSize = (uint64_t)row.GetInt64FieldByName(u"LOGFILE_DATA_SIZE");
        PString storedName = row.GetStringFieldByName(u"LOGFILE_NAME");
        comment = row.GetStringFieldByName(u"LOGFILE_COMMENT");
        name = storedName;
        vehicleKey = storedVehicle;
        time = storedTime;
        size = storedSize;
    });
}

FleetDbResult FleetDb::GetLogFileData(uint32_t logFileKey, PFile*& file)
{
    PMutexLocker lock(m_Mutex);
    file = nullptr;
    if (FleetDbResult usable = CheckUsable(2))
        return usable;
    return Guarded(FLEETDB_ERROR_QUERY, __LINE__, [&] {
        PSqlResultSet row = FirstRow(*m_Db, Sql("SELECT * FROM LOG_FILE_DATA WHERE LOGFILE_KEY = %u;", logFileKey));
        int length = 0;
        const unsigned char* bytes = row.GetBlobFieldByName(u"LOGFILE_DATA", length);
        if (!bytes || length <= 0)
            throw PSqlException(-1, "NULL blob data value pointer returned.");
        std::unique_ptr<PFileMemoryBuffer> memory(new (std::nothrow) PFileMemoryBuffer);
        if (!memory || memory->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) != PFILE_OK)
            throw PSqlException(-1, "Failed to create blob data file object.");
        uint32_t written = 0;
        if (memory->Write(bytes, (uint32_t)length, &written) != PFILE_OK || written != (uint32_t)length)
            throw PSqlException(-1, "Failed to write blob data to file object.");
        if (memory->Seek(0, PFILE_SEEK_SET) != PFILE_OK)
            throw PSqlException(-1, "Failed to seek blob data file object.");
        file = memory.release();
    });
}

FleetDbResult FleetDb::RenameLogFile(uint32_t logFileKey, const PString& name)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(2))
        return usable;
    return Guarded(FLEETDB_ERROR_CHANGE, __LINE__, [&] {
        PSqlStatement rename = m_Db->CompileStatement(
            Sql("UPDATE LOG_FILE_INFO SET LOGFILE_NAME = ?1 WHERE LOGFILE_KEY = %u;", logFileKey));
        rename.BindText(1, name);
        rename.ExecuteDml();
    });
}

FleetDbResult FleetDb::AddLogFile(uint32_t& logFileKey, uint32_t vehicleKey, const PString& name, uint64_t time,
    const PString& comment, uint64_t size, const void* data)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(2))
        return usable;
    uint32_t newKey = 0;
    FleetDbResult result = InTransaction(*m_Db, __LINE__, [&] {
        CheckLogFileData(size, data);
        newKey = ToUInt32(FirstRow(*m_Db, u"SELECT NEXT_LOGFILE_KEY FROM _FLEET_MASTER_LIST_;").GetInt64Field(0));
        if (newKey == 0xFFFFFFFFu)
            throw PSqlException(-1, "No log file key left.");
        PSqlStatement info = m_Db->CompileStatement(
            Sql("INSERT INTO LOG_FILE_INFO (LOGFILE_KEY, VEHICLE_KEY, LOGFILE_NAME, LOGFILE_TIME, LOGFILE_COMMENT, "
                "LOGFILE_DATA_SIZE) VALUES (%u, ?1, ?2, ?3, ?4, ?5);",
                newKey));
        BindLogFileInfo(info, vehicleKey, name, time, comment, size);
        info.ExecuteDml();
        PSqlStatement blob = m_Db->CompileStatement(
            Sql("INSERT INTO LOG_FILE_DATA (LOGFILE_KEY, LOGFILE_DATA) VALUES (%u, ?123);", newKey));
        blob.BindBlob(123, data, (int)size);
        blob.ExecuteDml();
        m_Db->ExecDml(Sql("UPDATE _FLEET_MASTER_LIST_ SET NEXT_LOGFILE_KEY = %u;", newKey + 1));
    });
    if (result == FLEETDB_OK)
        logFileKey = newKey;
    return result;
}

// Replacing the bytes of a log that is no longer stored would drop them
// without a word: both rows must be there.
FleetDbResult FleetDb::UpdateLogFile(uint32_t logFileKey, uint32_t vehicleKey, const PString& name, uint64_t time,
    const PString& comment, uint64_t size, const void* data)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(2))
        return usable;
    return InTransaction(*m_Db, __LINE__, [&] {
        CheckLogFileData(size, data);
        PSqlStatement info = m_Db->CompileStatement(Sql(
            "UPDATE LOG_FILE_INFO SET VEHICLE_KEY = ?1, LOGFILE_NAME = ?2, LOGFILE_TIME = ?3, LOGFILE_COMMENT = ?4, "
            "LOGFILE_DATA_SIZE = ?5 WHERE LOGFILE_KEY = %u;",
            logFileKey));
        BindLogFileInfo(info, vehicleKey, name, time, comment, size);
        if (info.ExecuteDml() == 0)
            throw NoValues();
        PSqlStatement blob = m_Db->CompileStatement(
            Sql("UPDATE LOG_FILE_DATA SET LOGFILE_DATA = ?123 WHERE LOGFILE_KEY = %u;", logFileKey));
        blob.BindBlob(123, data, (int)size);
        if (blob.ExecuteDml() == 0)
            throw NoValues();
    });
}

FleetDbResult FleetDb::DeleteLogFile(uint32_t logFileKey)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(2))
        return usable;
    return InTransaction(*m_Db, __LINE__, [&] {
        m_Db->ExecDml(Sql("DELETE FROM LOG_FILE_INFO WHERE LOGFILE_KEY = %u;", logFileKey));
        m_Db->ExecDml(Sql("DELETE FROM LOG_FILE_DATA WHERE LOGFILE_KEY = %u;", logFileKey));
    });
}

FleetDbResult FleetDb::DeleteVehicleLogFiles(uint32_t vehicleKey, bool ownTransaction)
{
    PMutexLocker lock(m_Mutex);
    if (FleetDbResult usable = CheckUsable(2))
        return usable;
    PArrayUint32 keys;
    FleetDbResult result = GetVehicleLogFileKeys(vehicleKey, keys);
    if (result != FLEETDB_OK)
        return result;
    auto deleteAll = [&] {
        for (uint32_t i = 0; i < keys.GetCount(); ++i) {
            m_Db->ExecDml(Sql("DELETE FROM LOG_FILE_INFO WHERE LOGFILE_KEY = %u;", keys.GetValue(i)));
            m_Db->ExecDml(Sql("DELETE FROM LOG_FILE_DATA WHERE LOGFILE_KEY = %u;", keys.GetValue(i)));
        }
    };
    if (ownTransaction)
        return InTransaction(*m_Db, __LINE__, deleteAll);
    return Guarded(FLEETDB_ERROR_CHANGE, __LINE__, deleteAll);
}

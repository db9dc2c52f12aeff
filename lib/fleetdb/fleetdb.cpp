#include "fleetdb/fleetdb.h"

#include "foundation/ppath.h"
#include "foundation/psqldatabase.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <strings.h>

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

void LogSqlError(const PSqlException& error, int line)
{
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
    FleetDbResult result = OpenFile(path, flags);
    if (result != FLEETDB_OK)
        CloseConnection();
    return result;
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

void FleetDb::RollbackQuietly()
{
    try {
        m_Db->RollbackTransaction();
    } catch (const PSqlException&) {
        // SQLite may have ended the transaction itself with the error.
    }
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
        RollbackQuietly();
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
    FleetDbResult result = Guarded(FLEETDB_ERROR_CHANGE, __LINE__, [&] {
        m_Db->BeginTransaction(PSQL_TRANSACTION_IMMEDIATE);
        for (uint32_t from = m_DatabaseRevision; from < FLEETDB_DATABASE_REVISION; ++from)
            UpgradeStep(from);
        m_Db->CommitTransaction();
    });
    if (result != FLEETDB_OK)
        RollbackQuietly();
    return result;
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

#pragma once
// Vehicle databases of every revision, written by test code through the
// encrypted wrapper from the column lists of each revision, so that opening
// and upgrading can be tried on files an older program would have left.
// Shared by the tests and the open-time benchmark.

#include "fleetdb/fleetdb.h"
#include "foundation/filetesthelpers.h"
#include "foundation/psqldatabase.h"

#include <algorithm>
#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace fleettest {

using filetest::P;
using filetest::S;

// One vehicle with the description and owner fields older revisions keep in
// VEHICLE_LIST and newer ones as settings.
struct OldVehicle {
    uint32_t key;
    std::string year, make, model, type, vin;
    std::string registration, engine, transmission, notes;
    std::string ownerName, ownerAddress, ownerPhone, ownerFax, ownerEmail, ownerNotes;
    uint32_t weightPounds;
};

inline std::vector<OldVehicle> SampleVehicles()
{
    return {
        { 0, "2004", "Škoda", "Octavia", "Combi", "TMBZZZ1Z94", "B-ÖK 42", "1.9 TDI \"PD\"", "5-speed, O'Neil gearbox",
            "Oil change -- due; see ‘notes’", "Zoë O'Brien", "Hauptstraße 5; 10115 Berlin", "+49 30 1234", "",
            "zoe@example.org", "Pays cash 💶", 1350 },
        { 1, "1999", "Ford", "F-150", "XLT", "1FTRX18W0XK", "", "", "", "", "", "", "", "", "", "", 4500 },
        { 5, "2011", "Citroën", "C4", "", "", "'; DROP TABLE VEHICLE_LIST; --", "", "", "", "", "", "", "", "", "", 0 },
    };
}

// The columns VEHICLE_LIST has in a file of the revision (a new file of
// that revision, or one upgraded to it: the upgrades only add columns).
inline std::string VehicleListColumns(uint32_t revision)
{
    std::string columns
        = "VEHICLE_KEY INTEGER, OBDII_KEY INTEGER, DIAGNOSTIC_TYPE INTEGER, YEAR TEXT, MAKE TEXT, MODEL TEXT, "
          "TYPE TEXT, VIN TEXT, LAST_DIAGNOSTIC_TIME INTEGER, ISO_KWP_KEEPALIVE_INTERVAL INTEGER DEFAULT 3000, "
          "OBDII_RESPONSE_TIMEOUT INTEGER DEFAULT 200";
    if (revision <= 4)
        columns += ", REGISTRATION TEXT, ENGINE TEXT, TRANSMISSION TEXT, VEHICLE_NOTES TEXT, OWNER_NAME TEXT, "
                   "OWNER_ADDRESS TEXT, OWNER_PHONE TEXT, OWNER_FAX TEXT, OWNER_EMAIL TEXT, OWNER_NOTES TEXT, "
                   "WEIGHT_POUNDS INTEGER";
    columns += ", PRIMARY_ECU_ADDRESS INTEGER, PID_INFO TEXT, MODULE_INFO TEXT, DEFAULT_DIAGNOSTIC_SYSTEM TEXT";
    if (revision >= 3)
        columns += ", DISABLE_MODE_09_SUPPORT INTEGER DEFAULT 0";
    if (revision >= 4)
        columns += ", PID_STATE_DATA TEXT";
    if (revision >= 6)
        columns += ", MINIMUM_BUS_IDLE_TIME INTEGER DEFAULT 0";
    return columns;
}

inline std::string Quoted(const std::string& text)
{
    char* q = sqlite3_mprintf("'%q'", text.c_str());
    std::string out(q);
    sqlite3_free(q);
    return out;
}

inline void Exec(PSqlDatabase& db, const std::string& sql)
{
    db.ExecDml(P(sql));
}

// The eleven moved fields in the order the upgrade writes them:
// name, unit, type, value.
struct SettingRow {
    std::string name, unit;
    uint32_t type;
    std::string value;
};

inline std::vector<SettingRow> MovedSettings(const OldVehicle& v)
{
    return {
        { "Registration", "", 1, v.registration },
        { "Engine description", "", 1, v.engine },
        { "Transmission description", "", 1, v.transmission },
        { "Curb weight", "lb", 0, std::to_string(v.weightPounds) },
        { "Vehicle notes", "", 1, v.notes },
        { "Owner name", "", 2, v.ownerName },
        { "Owner address", "", 2, v.ownerAddress },
        { "Owner phone", "", 2, v.ownerPhone },
        { "Owner fax", "", 2, v.ownerFax },
        { "Owner email", "", 2, v.ownerEmail },
        { "Owner notes", "", 2, v.ownerNotes },
    };
}

// Writes a vehicle database of the revision holding the vehicles, with the
// compatibility level a program of that revision wrote (1 before revision
// 5, then 2) unless one is given. Extra statements run last.
inline void BuildRevisionFile(const std::string& path, uint32_t revision, const std::vector<OldVehicle>& vehicles,
    int level = -1, const std::vector<std::string>& extra = {})
{
    if (level < 0)
        level = revision < 5 ? 1 : 2;
    PSqlDatabase db;
    db.Open(P(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, PSQL_ENCRYPTION_AES128, FleetDb::GetPassword());
    db.BeginTransaction(0);
    uint32_t nextKey = 0;
    for (const OldVehicle& v : vehicles)
        nextKey = std::max(nextKey, v.key + 1);
    if (revision == 1) {
        Exec(db,
            "CREATE TABLE _FLEET_MASTER_LIST_ (COMPATIBILITY_LEVEL INTEGER, DATABASE_REVISION INTEGER, "
            "NEXT_VEHICLE_KEY INTEGER);");
        Exec(db,
            "INSERT INTO _FLEET_MASTER_LIST_ VALUES (" + std::to_string(level) + ", 1, " + std::to_string(nextKey)
                + ");");
    } else {
        Exec(db,
            "CREATE TABLE _FLEET_MASTER_LIST_ (COMPATIBILITY_LEVEL INTEGER, DATABASE_REVISION INTEGER, "
            "NEXT_VEHICLE_KEY INTEGER, NEXT_LOGFILE_KEY INTEGER);");
        Exec(db,
            "INSERT INTO _FLEET_MASTER_LIST_ VALUES (" + std::to_string(level) + ", " + std::to_string(revision) + ", "
                + std::to_string(nextKey) + ", 0);");
    }
    Exec(db, "CREATE TABLE VEHICLE_LIST (" + VehicleListColumns(revision) + ");");
    if (revision >= 2) {
        Exec(db,
            "CREATE TABLE LOG_FILE_INFO (LOGFILE_KEY INTEGER, VEHICLE_KEY INTEGER, LOGFILE_NAME TEXT, "
            "LOGFILE_TIME INTEGER, LOGFILE_COMMENT TEXT, LOGFILE_DATA_SIZE INTEGER);");
        Exec(db, "CREATE TABLE LOG_FILE_DATA (LOGFILE_KEY INTEGER, LOGFILE_DATA BLOB);");
    }
    if (revision >= 5)
        Exec(db,
            "CREATE TABLE VEHICLE_SETTINGS (VEHICLE_KEY INTEGER, SETTING_NAME TEXT COLLATE NOCASE, "
            "SETTING_UNIT TEXT COLLATE NOCASE, SETTING_VALUE TEXT, SETTING_TYPE INTEGER, SETTING_DATA BLOB, "
            "SETTING_DATA_SIZE INTEGER, UNIQUE (VEHICLE_KEY, SETTING_NAME, SETTING_UNIT));");
    for (const OldVehicle& v : vehicles) {
        std::string k = std::to_string(v.key);
        std::string sql = "INSERT INTO VEHICLE_LIST (VEHICLE_KEY, OBDII_KEY, DIAGNOSTIC_TYPE, YEAR, MAKE, MODEL, "
                          "TYPE, VIN";
        std::string values = " VALUES (" + k + ", '100', 1, " + Quoted(v.year) + ", " + Quoted(v.make) + ", "
            + Quoted(v.model) + ", " + Quoted(v.type) + ", " + Quoted(v.vin);
        if (revision <= 4) {
            sql += ", REGISTRATION, ENGINE, TRANSMISSION, VEHICLE_NOTES, OWNER_NAME, OWNER_ADDRESS, OWNER_PHONE, "
                   "OWNER_FAX, OWNER_EMAIL, OWNER_NOTES, WEIGHT_POUNDS";
            values += ", " + Quoted(v.registration) + ", " + Quoted(v.engine) + ", " + Quoted(v.transmission) + ", "
                + Quoted(v.notes) + ", " + Quoted(v.ownerName) + ", " + Quoted(v.ownerAddress) + ", "
                + Quoted(v.ownerPhone) + ", " + Quoted(v.ownerFax) + ", " + Quoted(v.ownerEmail) + ", "
                + Quoted(v.ownerNotes) + ", " + std::to_string(v.weightPounds);
        }
        Exec(db, sql + ")" + values + ");");
        if (revision >= 5) {
            for (const SettingRow& s : MovedSettings(v))
                Exec(db,
                    "INSERT INTO VEHICLE_SETTINGS (VEHICLE_KEY, SETTING_NAME, SETTING_UNIT, SETTING_VALUE, "
                    "SETTING_TYPE) VALUES ("
                        + k + ", " + Quoted(s.name) + ", " + Quoted(s.unit) + ", " + Quoted(s.value) + ", "
                        + std::to_string(s.type) + ");");
        }
    }
    for (const std::string& sql : extra)
        Exec(db, sql);
    db.CommitTransaction();
}

// A connection to a vehicle database with the program's password, for
// looking at what FleetDb wrote.
inline void OpenRaw(PSqlDatabase& db, const std::string& path)
{
    db.Open(P(path), SQLITE_OPEN_READWRITE, PSQL_ENCRYPTION_AUTO, FleetDb::GetPassword());
}

// Rows as "a|b|c" lines; NULL reads "NULL".
inline std::string Rows(PSqlDatabase& db, const std::string& sql)
{
    PSqlResultSet rs = db.ExecQuery(P(sql));
    std::string out;
    while (rs.NextRow()) {
        for (int i = 0; i < rs.GetFieldCount(); ++i) {
            if (i)
                out += "|";
            out += rs.GetFieldDataType(i) == SQLITE_NULL ? std::string("NULL") : S(rs.GetFieldValue(i));
        }
        out += "\n";
    }
    return out;
}

inline std::string Rows(const std::string& path, const std::string& sql)
{
    PSqlDatabase db;
    OpenRaw(db, path);
    return Rows(db, sql);
}

} // namespace fleettest

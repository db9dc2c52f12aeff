#pragma once
// OBD-II database files for tests, made from the checked-in SQL under
// tests/fixtures/obdii by the stock sqlite3 shell, and encrypted the way the
// program reads them by the project's pdbcrypt tool:
//
//       ObdiiFixtureDatabase fixtures;
//       std::string plain = fixtures.Build("vehicles.db", {"testvehicles.sql"},
//                                          "UPDATE _OBDII_MASTER_LIST_ SET DATABASE_REVISION = 0;");
//       std::string sealed = fixtures.Encrypt(plain, "sealed.db", "secret", "aes128");
//
// "testvehicles.sql" holds the generic OBD-II vehicle (key OBDII_GENERIC,
// system OBDII_GENERIC: functional, ALL_OBDII, ping "OBDII", parameters
// SAE.RPM, SAE.VSS, SAE.FUELSYS1, SAE.MIL), the 2007 O'Hare Motors Falcon
// 2.4L (key OHARE_FALCON_2007, variants TURBO and AWD, systems OHARE_ECM at
// $7E0 with a session and OHARE_TCM on extended addresses), a vehicle
// listed twice (2009 Brightwater Heron 1.6L), trouble-code texts (P0133,
// P0300, P1234) and module-name tables. Files are written into a folder of
// the object's own, removed with it.
//
// Both helpers need programs outside the test: tests skip when
// HasSqliteShell or HasPdbCrypt is false.

#include <initializer_list>
#include <string>

class ObdiiFixtureDatabase {
public:
    ObdiiFixtureDatabase();
    ~ObdiiFixtureDatabase();
    ObdiiFixtureDatabase(const ObdiiFixtureDatabase&) = delete;
    ObdiiFixtureDatabase& operator=(const ObdiiFixtureDatabase&) = delete;

    // Runs the fixture files in order, then extraSql, through the shell into
    // a new file of that name in the folder, all in one transaction (so the
    // SQL holds no BEGIN or COMMIT of its own): its path, or an empty text
    // when the shell refused something (its complaint goes to standard
    // error).
    std::string Build(const std::string& name, std::initializer_list<const char*> sqlFiles,
                      const std::string& extraSql = std::string());
    // The plain database encrypted with the password into a new file of
    // that name; kind is "rc4", "aes128" or "aes256". Empty on failure. The
    // password goes to the tool on its standard input, not its command line.
    std::string Encrypt(const std::string& plainPath, const std::string& name, const std::string& password,
                        const char* kind);

    // A path in the folder (the file need not exist).
    std::string PathOf(const std::string& name) const;
    static std::string FixtureSqlPath(const char* name);
    static bool HasSqliteShell();
    static bool HasPdbCrypt();

private:
    std::string m_Folder;
};

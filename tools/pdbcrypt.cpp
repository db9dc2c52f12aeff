// pdbcrypt: turns a plain SQLite database into a page-encrypted one of the
// kind the program opens, and back, so that databases can be built with
// ordinary SQLite tools and inspected with the stock sqlite3 shell.
//
//   pdbcrypt encrypt <in.db> <out.db> --password P --kind rc4|aes128|aes256
//   pdbcrypt decrypt <in.db> <out.db> --password P [--kind rc4|aes128|aes256]
//
// --password-file F reads the password from a file ("-": standard input)
// instead, keeping it off the command line. Without --kind, decrypt tries
// AES-128 and then RC4, as the program does. The output is written beside
// its final name, checked with PRAGMA integrity_check and then renamed over
// it, so a failure never leaves a half-written database behind. The input is
// never changed: a database whose interrupted change still waits in its
// journal is refused with a word on what to do. Exit status: 0 done, 1
// failed, 2 wrong usage.

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/psqlcodec.h"
#include "foundation/psqlcodecvfs.h"
#include "foundation/psqldatabase.h"

namespace {

const char kUsage[] =
    "usage: pdbcrypt encrypt <in.db> <out.db> (--password P | --password-file F) --kind rc4|aes128|aes256\n"
    "       pdbcrypt decrypt <in.db> <out.db> (--password P | --password-file F) [--kind rc4|aes128|aes256]\n";

struct Failure {
    std::string message;
};

struct Options {
    bool encrypt = false;
    std::string in, out, password;
    std::vector<uint32_t> kinds;  // key types to try
};

bool ParseKind(const std::string& name, uint32_t* type)
{
    if (name == "rc4")
        *type = PSQL_ENCRYPTION_RC4;
    else if (name == "aes128")
        *type = PSQL_ENCRYPTION_AES128;
    else if (name == "aes256")
        *type = PSQL_ENCRYPTION_AES256;
    else
        return false;
    return true;
}

std::string ReadPasswordFile(const std::string& path)
{
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw Failure{"cannot read the password file " + path};
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

// False with a message for wrong usage.
bool ParseArguments(int argc, char** argv, Options* options, std::string* error)
{
    std::vector<std::string> positional;
    bool havePassword = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--password" || arg == "--password-file" || arg == "--kind") {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            std::string value = argv[++i];
            if (arg == "--kind") {
                uint32_t type = 0;
                if (!ParseKind(value, &type)) {
                    *error = "unknown kind \"" + value + "\" (rc4, aes128 or aes256)";
                    return false;
                }
                options->kinds.assign(1, type);
            } else {
                if (havePassword) {
                    *error = "give the password once";
                    return false;
                }
                havePassword = true;
                options->password = arg == "--password" ? value : ReadPasswordFile(value);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3 || (positional[0] != "encrypt" && positional[0] != "decrypt")) {
        *error = "expected encrypt or decrypt with an input and an output database";
        return false;
    }
    options->encrypt = positional[0] == "encrypt";
    options->in = positional[1];
    options->out = positional[2];
    if (!havePassword || options->password.empty()) {
        *error = "a non-empty password is needed";
        return false;
    }
    if (options->kinds.empty()) {
        if (options->encrypt) {
            *error = "encrypt needs --kind";
            return false;
        }
        options->kinds = {PSQL_ENCRYPTION_AES128, PSQL_ENCRYPTION_RC4};
    }
    return true;
}

class Connection {
public:
    Connection(const std::string& path, int flags, const char* vfs)
    {
        int rc = sqlite3_open_v2(path.c_str(), &m_Db, flags, vfs);
        if (rc != SQLITE_OK)
            throw Failure{"cannot open " + path + ": " + Error(rc)};
    }
    ~Connection() { sqlite3_close_v2(m_Db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* Get() const { return m_Db; }
    std::string Error(int rc) const { return m_Db ? sqlite3_errmsg(m_Db) : sqlite3_errstr(rc); }

    void Key(uint32_t type, const std::string& password)
    {
        PByteString key = PSqlDatabase::FormKeyText(type, Utf8ToWideString(password.c_str()));
        int rc = PSqlCodecKey(m_Db, key.GetText(), key.GetLength());
        explicit_bzero(key.GetBuffer(), (size_t)key.GetLength());
        if (rc != SQLITE_OK)
            throw Failure{std::string("cannot set the key: ") + sqlite3_errstr(rc)};
    }

    // The first column of the first row, or the error text (and the
    // extended error code in m_LastError).
    bool Query(const char* sql, std::string* result)
    {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(m_Db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(st);
        bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
        m_LastError = ok ? SQLITE_OK : sqlite3_extended_errcode(m_Db);
        if (rc == SQLITE_ROW && sqlite3_column_text(st, 0))
            *result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        else
            *result = ok ? "" : sqlite3_errmsg(m_Db);
        sqlite3_finalize(st);
        return ok;
    }
    int LastError() const { return m_LastError; }

    bool IsReadable(std::string* error) { return Query("SELECT count(*) FROM sqlite_master", error); }

private:
    sqlite3* m_Db = nullptr;
    int m_LastError = SQLITE_OK;
};

// A new empty file beside path, removed again unless kept.
class StagingFile {
public:
    explicit StagingFile(const std::string& path)
    {
        std::string pattern = path + ".pdbcrypt-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        int fd = mkstemp(name.data());
        if (fd < 0)
            throw Failure{"cannot create a file beside " + path + ": " + strerror(errno)};
        close(fd);
        m_Path = name.data();
    }
    ~StagingFile()
    {
        if (!m_Path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(m_Path, ignored);
            std::filesystem::remove(m_Path + "-journal", ignored);
        }
    }
    const std::string& Path() const { return m_Path; }
    void MoveTo(const std::string& path)
    {
        if (rename(m_Path.c_str(), path.c_str()) != 0)
            throw Failure{"cannot write " + path + ": " + strerror(errno)};
        m_Path.clear();
    }

private:
    std::string m_Path;
};

void Copy(const Connection& from, const Connection& to, const std::string& what)
{
    sqlite3_backup* backup = sqlite3_backup_init(to.Get(), "main", from.Get(), "main");
    if (!backup)
        throw Failure{what + ": " + sqlite3_errmsg(to.Get())};
    int rc = sqlite3_backup_step(backup, -1);
    int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE || finished != SQLITE_OK)
        throw Failure{what + ": " + sqlite3_errmsg(to.Get())};
}

void CheckIntegrity(Connection& db, const std::string& path)
{
    std::string result;
    if (!db.Query("PRAGMA integrity_check", &result) || result != "ok")
        throw Failure{"the written database " + path + " fails its integrity check: " + result};
}

void Encrypt(const Options& o, const char* codecVfs)
{
    uint32_t type = o.kinds[0];
    PByteString probe = PSqlDatabase::FormKeyText(type, Utf8ToWideString(o.password.c_str()));
    PSqlCodecKeyInfo info;
    PSqlCodecParseKey(probe.GetText(), probe.GetLength(), &info);
    explicit_bzero(probe.GetBuffer(), (size_t)probe.GetLength());

    Connection source(o.in, SQLITE_OPEN_READONLY, nullptr);
    std::string error;
    if (!source.IsReadable(&error))
        throw Failure{o.in + " is not a plain SQLite database: " + error};

    // Every page needs room for its nonce: a plain copy with the reserved
    // bytes the kind asks for first, then that copy page by page into the
    // encrypted file.
    StagingFile plain(o.out);
    int reserve = (int)info.reserveBytes;
    sqlite3_file_control(source.Get(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    char* vacuum = sqlite3_mprintf("VACUUM INTO '%q'", plain.Path().c_str());
    int rc = sqlite3_exec(source.Get(), vacuum, nullptr, nullptr, nullptr);
    sqlite3_free(vacuum);
    if (rc != SQLITE_OK)
        throw Failure{"cannot copy " + o.in + ": " + source.Error(rc)};

    StagingFile encrypted(o.out);
    {
        Connection from(plain.Path(), SQLITE_OPEN_READONLY, nullptr);
        Connection to(encrypted.Path(), SQLITE_OPEN_READWRITE, codecVfs);
        to.Key(type, o.password);
        Copy(from, to, "cannot encrypt " + o.in);
    }
    {
        Connection check(encrypted.Path(), SQLITE_OPEN_READONLY, codecVfs);
        check.Key(type, o.password);
        CheckIntegrity(check, o.out);
    }
    encrypted.MoveTo(o.out);
}

void Decrypt(const Options& o, const char* codecVfs)
{
    for (size_t i = 0; i < o.kinds.size(); ++i) {
        Connection source(o.in, SQLITE_OPEN_READONLY, codecVfs);
        source.Key(o.kinds[i], o.password);
        std::string error;
        if (!source.IsReadable(&error)) {
            // The input is only ever read, and a read-only connection may not
            // play an interrupted change's journal back: no key helps then.
            if (source.LastError() == SQLITE_READONLY_ROLLBACK)
                throw Failure{"cannot read " + o.in + ": the journal " + o.in +
                              "-journal of an interrupted change is pending, and the database is not "
                              "consistent without it. Keep both files together (do not delete the journal), "
                              "open the database once with the program that uses it, which rolls the change "
                              "back, and run pdbcrypt again"};
            if (i + 1 < o.kinds.size())
                continue;
            throw Failure{"cannot read " + o.in + " (" + error + "): wrong password or kind, or not an encrypted database"};
        }
        StagingFile plain(o.out);
        {
            Connection to(plain.Path(), SQLITE_OPEN_READWRITE, nullptr);
            Copy(source, to, "cannot decrypt " + o.in);
            CheckIntegrity(to, o.out);
        }
        plain.MoveTo(o.out);
        return;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    try {
        if (!ParseArguments(argc, argv, &options, &error)) {
            std::cerr << "pdbcrypt: " << error << "\n" << kUsage;
            return 2;
        }
        std::error_code ec;
        if (std::filesystem::equivalent(options.in, options.out, ec))
            throw Failure{"the output must not be the input"};
        if (!std::filesystem::is_regular_file(options.in))
            throw Failure{"no database file " + options.in};
        const char* codecVfs = PSqlCodecVfsRegister(nullptr);
        if (!codecVfs)
            throw Failure{"cannot register the encryption layer with SQLite"};
        if (options.encrypt)
            Encrypt(options, codecVfs);
        else
            Decrypt(options, codecVfs);
    } catch (const Failure& f) {
        std::cerr << "pdbcrypt: " << f.message << "\n";
        return 1;
    } catch (const PSqlException& e) {
        std::cerr << "pdbcrypt: " << WideToUtf8String(e.GetText().GetText()).GetText() << "\n";
        return 1;
    }
    return 0;
}

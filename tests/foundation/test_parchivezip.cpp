/*
 * Checks PArchiveZip in both directions: archives packed by the stock zip command are read through
 * it, and archives it writes are tested with unzip and read back. The helpers prepare bytes and
 * files in a scratch folder or in memory, and AddEntry and ReadEntry carry them through an
 * archive. Writing follows a fixed order: open the archive, open an entry, write, close the entry,
 * then close the archive, since an entry still open at that point is lost. Results are compared as
 * plain numeric codes, with 0 for success. Other tests damage archive bytes, lower the
 * process-wide extraction limit or make the target file refuse writes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filetesthelpers.h"
#include "ziptesthelpers.h"
#include "foundation/parchivezip.h"
#include "foundation/pfilememorybuffer.h"

using filetest::P;
using filetest::ReadRaw;
using filetest::S;
using filetest::ScratchFolder;
using filetest::WriteRaw;
using ziptest::ReadAll;
using ziptest::ReadEntry;

namespace {

// The stock zip tools work in the scratch folder; output is kept for messages.
int Shell(const ScratchFolder& dir, const std::string& command, std::string* output = nullptr)
{
    std::string log = dir.Path("shell.log");
    // The parentheses put the whole command in a subshell, so the redirection covers each part of
    // a line such as "zip ... && zip ...". The log has an absolute path because the command may
    // change the folder itself.
    std::string line = "cd '" + dir.Root() + "' && (" + command + ") > '" + log + "' 2>&1";
    int status = std::system(line.c_str());
    if (output)
        *output = ReadRaw(log).value_or("");
    // A command killed by a signal gives -1, so it cannot pass for the exit status 0 that the
    // callers expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t WriteAll(PFile& f, const std::string& bytes)
{
    uint32_t written = 0;
    uint32_t r = f.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    // A write that reports success but took fewer bytes than given is turned into an error too, so
    // callers need only compare with 0.
    return r ? r : (written == bytes.size() ? 0 : 7);
}

uint32_t AddEntry(PArchive& archive, const std::string& name, const std::string& bytes, uint32_t disposition = 2)
{
    PFile* file = nullptr;
    uint32_t r = archive.OpenEntry(P(name), 2, disposition, &file);
    if (r)
        return r;
    // The opened entry belongs to the caller, who must delete it. The pointer is wrapped only
    // after OpenEntry has succeeded.
    std::unique_ptr<PFile> owned(file);
    r = WriteAll(*file, bytes);
    // Closing comes even after a failed write, and the write's error is the one returned. An error
    // that shows only on closing is returned when the write went well.
    uint32_t closed = file->Close();
    return r ? r : closed;
}

std::string RandomBytes(size_t n, unsigned seed)
{
    // The fixed seed gives the same bytes on each run. They hardly compress, so their packed size
    // stays close to n.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

std::string Compressible(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "RPM,SPEED,MAF,ECT,IAT;";
    // The loop overshoots to a whole number of 22-byte pieces and the tail is cut off. For 5000
    // bytes, 228 pieces make 5016, and 16 are dropped.
    s.resize(n);
    return s;
}

// Restores the process-wide extraction limit at the end of a test.
struct ExtractLimit {
    explicit ExtractLimit(uint64_t bytes) { PArchiveSetExtractSizeLimit(bytes); }
    // Runs also when a failed ASSERT leaves the test early, so a low limit does not reach the
    // tests after it. It sets the default again, not the value found before, so two of these must
    // not be nested.
    ~ExtractLimit() { PArchiveSetExtractSizeLimit(kPArchiveDefaultExtractSizeLimit); }
};

// A memory file that tells when it is deleted, and can refuse writes past
// a byte budget.
class WatchedFile : public PFileMemoryBuffer {
public:
    explicit WatchedFile(bool* deleted, int64_t writeBudget = -1) : m_Deleted(deleted), m_Budget(writeBudget)
    {
        // Opened at once, so a new object can be handed straight to an archive.
        Open(PString(), 3, 2);
    }
    ~WatchedFile() override
    {
        // The flag is written during destruction, so the bool must outlive the file.
        if (m_Deleted)
            *m_Deleted = true;
    }
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override
    {
        if (m_Budget >= 0) {
            // A write that does not fit is refused whole and leaves the budget as it was: with 100
            // bytes, a write of 60 leaves 40, one of 50 then fails, and one of 40 would still
            // succeed.
            if (m_Budget < count) {
                *written = 0;
                return 7;
            }
            m_Budget -= count;
        }
        return PFileMemoryBuffer::Write(data, count, written);
    }

private:
    bool* m_Deleted;
    // Negative means no limit. The type is signed and 64 bits wide to hold that as well as any
    // 32-bit count.
    int64_t m_Budget;
};

// Offsets of the first local and central headers in a zip's bytes.
size_t FindSignature(const std::string& zip, const char* sig)
{
    return zip.find(std::string(sig, 4));
}

void Put32(std::string& bytes, size_t at, uint32_t v)
{
    // Zip headers store numbers with the lowest byte first, so 10 becomes the bytes 0A 00 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The content of the folder tree the stock tool packs.
struct TreeFile {
    const char* name;
    std::string bytes;
};

std::vector<TreeFile> MakeTree(const ScratchFolder& dir)
{
    std::vector<TreeFile> files = {
        {"Gauges.PSF", "<pid_script_file/>\n"},
        {"readme.txt", "skin set\r\nline two\n"},
        {"Screens/Main/Screen1.INI", "[Screen]\nName=Main\n"},
        {"Screens/Main/big.log", Compressible(300000)},
        {"Screens/noise.bin", RandomBytes(20000, 7)},
        {"empty.txt", ""},
    };
    for (const auto& f : files) {
        std::string path = dir.Path("tree/" + std::string(f.name));
        // Opening a file for writing does not create its folders, so they have to be there first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteRaw(path, f.bytes);
    }
    return files;
}

TEST(PArchiveZip, ReadsArchivesOfTheStockTool)
{
    ScratchFolder dir;
    auto files = MakeTree(dir);
    struct {
        const char* name;
        const char* options;
        uint16_t method;  // of the compressible entry
    } kinds[] = {{"stored.zip", "-0", 0}, {"deflated.zip", "", 8}, {"bzip2.zip", "-Z bzip2", 12}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::string out;
        // Packed from inside the tree, so entry names are relative to it, as in the list from
        // MakeTree. The -r option also records the folders, which are looked up further down.
        ASSERT_EQ(Shell(dir, std::string("cd tree && zip -r -X ") + kind.options + " ../" + kind.name + " .", &out), 0)
            << out;
        // The entry really uses the method the case is about.
        std::string raw = ReadRaw(dir.Path(kind.name)).value();
        // The central directory follows all the entries, so the last occurrence of the name is the
        // one in it. Its header is the nearest signature before the name, with the method in bytes
        // 10 and 11, low byte first.
        size_t central = raw.rfind("Screens/Main/big.log");
        ASSERT_NE(central, std::string::npos);
        size_t header = raw.rfind(std::string("PK\1\2", 4), central);
        EXPECT_EQ(static_cast<uint8_t>(raw[header + 10]) | (static_cast<uint8_t>(raw[header + 11]) << 8), kind.method);

        for (int extractType : {3, 4}) {
            SCOPED_TRACE(extractType);
            PArchiveZip archive;
            archive.SetExtractFileType(extractType);
            ASSERT_EQ(archive.Open(P(dir.Path(kind.name)), 1, 4), 0u);
            EXPECT_EQ(archive.GetType(), 2);
            for (const auto& f : files) {
                // 99 is none of the expected codes, so a result that was never set cannot be
                // mistaken for success.
                uint32_t code = 99;
                int type = 0;
                EXPECT_EQ(ReadEntry(archive, f.name, &code, &type), f.bytes) << f.name;
                EXPECT_EQ(code, 0u);
                EXPECT_EQ(type, extractType);
            }
            // Folders are entries of their own; names compare without regard to case.
            uint32_t code = 99;
            EXPECT_EQ(ReadEntry(archive, "screens/main/", &code), "");
            EXPECT_EQ(code, 0u);
            EXPECT_EQ(ReadEntry(archive, "SCREENS/MAIN/screen1.ini", &code), "[Screen]\nName=Main\n");
            EXPECT_EQ(ReadEntry(archive, "gauges.psf", &code), "<pid_script_file/>\n");
            ReadEntry(archive, "Screens/Missing.ini", &code);
            EXPECT_EQ(code, 14u);

            // An extracted entry outlives its archive.
            PFile* kept = nullptr;
            ASSERT_EQ(archive.OpenEntry(u"readme.TXT", 1, 4, &kept), 0u);
            std::unique_ptr<PFile> owned(kept);
            EXPECT_EQ(archive.Close(), 0u);
            // Read after the archive was closed, so the entry must hold its content itself and not
            // fetch it from the archive on demand.
            EXPECT_EQ(ReadAll(*kept), "skin set\r\nline two\n");
        }
    }
}

TEST(PArchiveZip, FindsEntriesByWildcard)
{
    ScratchFolder dir;
    WriteRaw(dir.Path("A.PSF"), "a");
    WriteRaw(dir.Path("b.txt"), "b");
    std::filesystem::create_directories(dir.Path("sub"));
    WriteRaw(dir.Path("sub/c.psf"), "c");
    WriteRaw(dir.Path("sub/d1.txt"), "d");
    // The folder is named on the command line to get an entry of its own. The order of the
    // arguments is the order in which the searches below expect the names.
    ASSERT_EQ(Shell(dir, "zip -X a.zip A.PSF b.txt sub/ sub/c.psf sub/d1.txt"), 0);

    PArchiveZip archive;
    PString name;
    EXPECT_FALSE(archive.FindFirst(name, u"*"));  // not open
    EXPECT_FALSE(archive.FindNext(name));
    ASSERT_EQ(archive.Open(P(dir.Path("a.zip")), 1, 4), 0u);
    EXPECT_FALSE(archive.FindNext(name));  // no search yet

    // A pattern must cover the whole name, without regard to case. The star also matches slashes
    // and nothing at all, which is why "b.txt*" finds "b.txt"; the question mark takes exactly one
    // character. In "*d?.*" the parts match "sub/", "d", "1", "." and "txt".
    struct {
        const char16_t* pattern;
        std::vector<std::string> found;
    } cases[] = {
        {u"*.psf", {"A.PSF", "sub/c.psf"}},
        {u"*.PSF", {"A.PSF", "sub/c.psf"}},
        {u"?.txt", {"b.txt"}},
        {u"sub/*", {"sub/", "sub/c.psf", "sub/d1.txt"}},
        {u"*d?.*", {"sub/d1.txt"}},
        {u"*", {"A.PSF", "b.txt", "sub/", "sub/c.psf", "sub/d1.txt"}},
        {u"*.ini", {}},
        {u"b.txt*", {"b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(PString(c.pattern)));
        std::vector<std::string> found;
        for (bool more = archive.FindFirst(name, c.pattern); more; more = archive.FindNext(name))
            found.push_back(S(name));
        EXPECT_EQ(found, c.found);
        // A finished search stays finished and does not start over from the first entry.
        EXPECT_FALSE(archive.FindNext(name));
    }
    archive.Close();
    EXPECT_FALSE(archive.FindNext(name));
}

TEST(PArchiveZip, WritesArchivesTheStockToolAccepts)
{
    ScratchFolder dir;
    const std::string big = Compressible(500000);
    const std::string noise = RandomBytes(70000, 3);
    {
        PArchiveZip archive;
        ASSERT_EQ(archive.Open(P(dir.Path("out.zip")), 2, 2), 0u);
        EXPECT_EQ(AddEntry(archive, "scripts/One.psf", "<pid_script_file>one</pid_script_file>"), 0u);
        EXPECT_EQ(AddEntry(archive, "scripts/big.log", big, 1), 0u);
        EXPECT_EQ(AddEntry(archive, "noise.bin", noise), 0u);
        EXPECT_EQ(AddEntry(archive, "Grüße.txt", "umlaut"), 0u);
        // An entry closed without bytes is still added.
        PFile* empty = nullptr;
        ASSERT_EQ(archive.OpenEntry(u"empty.txt", 2, 2, &empty), 0u);
        EXPECT_EQ(empty->GetType(), 5);
        // Deleted without a call to Close: the destructor has to finish the entry. This must
        // happen before the archive closes, or the entry would be missing from it.
        delete empty;
        EXPECT_EQ(archive.Close(), 0u);
    }
    std::string out;
    EXPECT_EQ(Shell(dir, "unzip -t out.zip", &out), 0) << out;
    EXPECT_EQ(Shell(dir, "unzip -l out.zip", &out), 0) << out;
    for (const char* name : {"scripts/One.psf", "scripts/big.log", "noise.bin", "empty.txt"})
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    EXPECT_EQ(Shell(dir, "unzip -p out.zip scripts/One.psf", &out), 0);
    EXPECT_EQ(out, "<pid_script_file>one</pid_script_file>");
    // Stored as they are, the two large entries alone would take 570000 bytes. The bound of 70000
    // + 50000 allows for noise that does not shrink but requires the repetitive text to fall below
    // a tenth or so.
    EXPECT_LT(ReadRaw(dir.Path("out.zip"))->size(), noise.size() + big.size() / 10);  // compressed

    PArchiveZip archive;
    ASSERT_EQ(archive.Open(P(dir.Path("out.zip")), 1, 4), 0u);
    EXPECT_EQ(ReadEntry(archive, "SCRIPTS/BIG.LOG"), big);
    EXPECT_EQ(ReadEntry(archive, "noise.bin"), noise);
    // The case of letters outside ASCII is ignored too, as long as the name survived being stored.
    EXPECT_EQ(ReadEntry(archive, "grüße.TXT"), "umlaut");
    uint32_t code = 99;
    EXPECT_EQ(ReadEntry(archive, "empty.txt", &code), "");
    EXPECT_EQ(code, 0u);
}

TEST(PArchiveZip, WritesIntoAnyFileAndReadsBackFromIt)
{
    // A longer file is cut to the new archive; an empty archive is still a
    // valid one.
    for (size_t entries : {0, 2}) {
        SCOPED_TRACE(entries);
        PFileMemoryBuffer file;
        ASSERT_EQ(file.Open(PString(), 3, 2), 0u);
        // The old content leaves the position at byte 300000. The archive must still begin at the
        // start of the file and drop what lies beyond its own end, which the size check below
        // would reveal.
        ASSERT_EQ(WriteAll(file, std::string(300000, 'x')), 0u);
        {
            PArchiveZip archive;
            ASSERT_EQ(archive.Open(&file, 2, false), 0u);
            for (size_t i = 0; i < entries; ++i)
                EXPECT_EQ(AddEntry(archive, "e" + std::to_string(i), "entry " + std::to_string(i)), 0u);
            EXPECT_EQ(archive.Close(), 0u);
        }
        ASSERT_TRUE(file.IsOpen());  // not owned: left open
        int64_t size = 0;
        file.GetSize(&size);
        EXPECT_LT(size, 1000);
        ASSERT_EQ(file.Seek(0, 0), 0u);

        PArchiveZip archive;
        archive.SetExtractFileType(3);
        ASSERT_EQ(archive.Open(&file, 1, false), 0u);
        PString name;
        // An archive without entries opens normally, and only the search comes back empty.
        EXPECT_EQ(archive.FindFirst(name, u"*"), entries > 0);
        for (size_t i = 0; i < entries; ++i)
            EXPECT_EQ(ReadEntry(archive, "E" + std::to_string(i)), "entry " + std::to_string(i));
    }
}

TEST(PArchiveZip, AccessAndDispositionCodes)
{
    ScratchFolder dir;
    WriteRaw(dir.Path("a.txt"), "a");
    ASSERT_EQ(Shell(dir, "zip -X a.zip a.txt"), 0);

    PArchiveZip reader;
    PFile* file = nullptr;
    EXPECT_EQ(reader.OpenEntry(u"a.txt", 1, 4, &file), 10u);
    EXPECT_EQ(reader.Open(P(dir.Path("missing.zip")), 1, 4), 14u);  // the stdio file's code
    ASSERT_EQ(reader.Open(P(dir.Path("a.zip")), 1, 4), 0u);
    // Already open: the path is not even opened, so nothing is truncated.
    EXPECT_EQ(reader.Open(P(dir.Path("a.txt")), 2, 2), 11u);
    EXPECT_EQ(ReadRaw(dir.Path("a.txt")), "a");
    // An archive open for reading takes only access 1 with disposition 4. A wrong disposition
    // gives 13 and a wrong access 12, and the output pointer stays null.
    EXPECT_EQ(reader.OpenEntry(u"a.txt", 1, 2, &file), 13u);
    EXPECT_EQ(reader.OpenEntry(u"a.txt", 2, 2, &file), 12u);
    EXPECT_EQ(reader.OpenEntry(u"a.txt", 3, 4, &file), 12u);
    EXPECT_EQ(file, nullptr);

    PArchiveZip writer;
    ASSERT_EQ(writer.Open(P(dir.Path("w.zip")), 2, 2), 0u);
    EXPECT_EQ(writer.OpenEntry(u"a.txt", 1, 4, &file), 12u);
    EXPECT_EQ(writer.OpenEntry(u"new.txt", 2, 4, &file), 13u);
    EXPECT_EQ(AddEntry(writer, "Data.TXT", "1"), 0u);
    // A name can be added once, whatever its case. Neither disposition replaces the entry that is
    // there.
    EXPECT_EQ(AddEntry(writer, "Data.TXT", "2", 1), 15u);
    EXPECT_EQ(AddEntry(writer, "data.txt", "2", 2), 15u);
    // A name already being written is taken too.
    PFile* pending = nullptr;
    ASSERT_EQ(writer.OpenEntry(u"pending.txt", 2, 1, &pending), 0u);
    EXPECT_EQ(writer.OpenEntry(u"PENDING.txt", 2, 1, &file), 15u);
    // The pending entry has to be closed before its archive, as the archive leaves out entries
    // that are still open.
    EXPECT_EQ(pending->Close(), 0u);
    delete pending;
    EXPECT_EQ(writer.Close(), 0u);
}

TEST(PArchiveZip, BadAccessOrDamageReleasesAnOwnedFile)
{
    ScratchFolder dir;
    WriteRaw(dir.Path("a.txt"), "a");
    ASSERT_EQ(Shell(dir, "zip -X a.zip a.txt"), 0);
    const std::string zip = ReadRaw(dir.Path("a.zip")).value();

    struct {
        const char* what;
        uint32_t access;
        std::string bytes;
        uint32_t expected;
    } cases[] = {
        {"read and write", 3, zip, 12},
        {"no access", 0, zip, 12},
        {"append", 4, zip, 12},
        {"text read", 9, zip, 12},
        {"not a zip", 1, "just some text, no archive at all", 80},
        {"cut before its central directory", 1, zip.substr(0, zip.size() - 40), 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool deleted = false;
        // No delete follows: passing true to Open hands the file over even when Open fails, and
        // freeing it here as well would be a double delete.
        WatchedFile* file = new WatchedFile(&deleted);
        ASSERT_EQ(WriteAll(*file, c.bytes), 0u);
        file->Seek(0, 0);
        PArchiveZip archive;
        EXPECT_EQ(archive.Open(file, c.access, true), c.expected);
        // Checked while the archive object still exists, so the failed Open itself has released
        // the file, not the archive's destructor.
        EXPECT_TRUE(deleted);
        PString name;
        EXPECT_FALSE(archive.FindFirst(name, u"*"));
        // The object is closed again and can be used.
        EXPECT_EQ(archive.Open(P(dir.Path("a.zip")), 1, 4), 0u);
    }
    // Not owned: the caller's file stays.
    bool deleted = false;
    {
        // This file lives on the stack, so an archive that deleted it would corrupt memory. With
        // false, a failed Open must leave it alone.
        WatchedFile file(&deleted);
        PArchiveZip archive;
        EXPECT_EQ(archive.Open(&file, 3, false), 12u);
        EXPECT_FALSE(deleted);
    }
}

TEST(PArchiveZip, DamagedEntriesAreRefused)
{
    ScratchFolder dir;
    // The random part keeps the deflated data well over 100 bytes long, so the byte damaged below
    // lies inside it.
    const std::string text = Compressible(20000) + RandomBytes(3000, 5);
    WriteRaw(dir.Path("a.log"), text);
    ASSERT_EQ(Shell(dir, "zip -X deflated.zip a.log && zip -X -0 stored.zip a.log"), 0);
    // A local header has 30 fixed bytes followed by the name, so the data starts at byte 35 and
    // the damage hits byte 135. The mask is not zero, so the exclusive or changes the byte
    // whatever it was.
    const size_t data = 30 + 5;  // the only local header, "a.log", no extra field with -X

    struct {
        const char* what;
        const char* archive;
        uint32_t expected;
        void (*damage)(std::string& zip, size_t data);
    } cases[] = {
        {"deflated data", "deflated.zip", 80, [](std::string& z, size_t d) { z[d + 100] ^= 0x5A; }},
        {"stored data", "stored.zip", 80, [](std::string& z, size_t d) { z[d + 100] ^= 0x5A; }},
        {"unknown method", "deflated.zip", 4,
         [](std::string& z, size_t) {
             z[8] = 98;  // PPMd, which libzip does not decompress
             // The method stands in both headers, at byte 8 of the local and byte 10 of the
             // central one. Both are changed so that they agree and the method itself is what gets
             // refused.
             z[FindSignature(z, "PK\1\2") + 10] = 98;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string zip = ReadRaw(dir.Path(c.archive)).value();
        ASSERT_EQ(FindSignature(zip, "PK\3\4"), 0u);
        c.damage(zip, data);
        WriteRaw(dir.Path("bad.zip"), zip);
        for (int extractType : {3, 4}) {
            PArchiveZip archive;
            archive.SetExtractFileType(extractType);
            // Opening the archive still succeeds. The damage comes to light in OpenEntry, which
            // must therefore unpack and check the entry before it hands out a file.
            ASSERT_EQ(archive.Open(P(dir.Path("bad.zip")), 1, 4), 0u);
            PFile* file = nullptr;
            EXPECT_EQ(archive.OpenEntry(u"a.log", 1, 4, &file), c.expected);
            EXPECT_EQ(file, nullptr);
        }
    }
}

TEST(PArchiveZip, OversizedEntriesAreRefused)
{
    ScratchFolder dir;
    const std::string text = Compressible(5000);
    WriteRaw(dir.Path("a.log"), text);
    WriteRaw(dir.Path("small.txt"), "small");
    ASSERT_EQ(Shell(dir, "zip -X a.zip a.log small.txt"), 0);
    std::string zip = ReadRaw(dir.Path("a.zip")).value();

    // Read before the limit is lowered, so this relies on earlier tests having put the default
    // back.
    EXPECT_EQ(PArchiveGetExtractSizeLimit(), 64u * 1024 * 1024);
    ExtractLimit limit(1000);
    PArchiveZip archive;
    ASSERT_EQ(archive.Open(P(dir.Path("a.zip")), 1, 4), 0u);
    uint32_t code = 99;
    ReadEntry(archive, "a.log", &code);
    EXPECT_EQ(code, 20u);  // declared size
    EXPECT_EQ(ReadEntry(archive, "small.txt", &code), "small");
    archive.Close();

    // Headers that understate the size: the bytes actually produced count.
    Put32(zip, FindSignature(zip, "PK\3\4") + 22, 10);
    // The unpacked size is at byte 22 of the local header and byte 24 of the central one. The
    // first signatures belong to a.log, as it was packed first. The false size of 10 passes the
    // limit of 1000, so only counting the 5000 bytes while unpacking can stop it.
    Put32(zip, FindSignature(zip, "PK\1\2") + 24, 10);
    WriteRaw(dir.Path("lying.zip"), zip);
    for (int extractType : {3, 4}) {
        PArchiveZip lying;
        lying.SetExtractFileType(extractType);
        ASSERT_EQ(lying.Open(P(dir.Path("lying.zip")), 1, 4), 0u);
        ReadEntry(lying, "a.log", &code);
        EXPECT_EQ(code, 20u);
    }
}

TEST(PArchiveZip, FailedWritesAreReported)
{
    // The file refuses bytes: closing the archive says so.
    bool deleted = false;
    PArchiveZip archive;
    ASSERT_EQ(archive.Open(new WatchedFile(&deleted, 100), 2, true), 0u);
    // Adding succeeds although the file takes only 100 bytes: the failure does not surface until
    // the archive is closed, so the result of that Close must not be ignored.
    EXPECT_EQ(AddEntry(archive, "noise.bin", RandomBytes(5000, 1)), 0u);
    EXPECT_EQ(archive.Close(), 80u);
    EXPECT_TRUE(deleted);

    // An entry still open when its archive closes is not in the archive, and
    // its own close reports that.
    PFileMemoryBuffer file;
    ASSERT_EQ(file.Open(PString(), 3, 2), 0u);
    // The same archive object is used again, which shows that a failed Close leaves it closed and
    // not stuck half open.
    ASSERT_EQ(archive.Open(&file, 2, false), 0u);
    EXPECT_EQ(AddEntry(archive, "kept.txt", "kept"), 0u);
    PFile* late = nullptr;
    ASSERT_EQ(archive.OpenEntry(u"late.txt", 2, 2, &late), 0u);
    std::unique_ptr<PFile> owned(late);
    EXPECT_EQ(WriteAll(*late, "late"), 0u);
    // Leaving out an unfinished entry is no error for the archive. The loss is reported by the
    // entry alone, once, and its second Close returns 0.
    EXPECT_EQ(archive.Close(), 0u);
    EXPECT_FALSE(late->IsOpen());
    EXPECT_EQ(late->Close(), 10u);
    EXPECT_EQ(late->Close(), 0u);

    file.Seek(0, 0);
    ASSERT_EQ(archive.Open(&file, 1, false), 0u);
    EXPECT_EQ(ReadEntry(archive, "kept.txt"), "kept");
    uint32_t code = 99;
    ReadEntry(archive, "late.txt", &code);
    EXPECT_EQ(code, 14u);
}

TEST(PArchiveZipFile, WritingStateAndClosedState)
{
    PFileMemoryBuffer file;
    ASSERT_EQ(file.Open(PString(), 3, 2), 0u);
    PArchiveZip archive;
    ASSERT_EQ(archive.Open(&file, 2, false), 0u);
    PFile* raw = nullptr;
    ASSERT_EQ(archive.OpenEntry(u"a.txt", 2, 1, &raw), 0u);
    std::unique_ptr<PFile> entry(raw);

    char c;
    uint32_t n = 0;
    EXPECT_TRUE(entry->IsOpen());
    EXPECT_EQ(entry->Open(u"x", 3, 2), 3u);
    EXPECT_EQ(entry->Read(&c, 1, &n), 12u);
    EXPECT_EQ(WriteAll(*entry, "hello world"), 0u);
    int64_t v = 0;
    // The position can move back within what was written: "WORLD" replaces bytes 6 to 10 of "hello
    // world" and leaves the position at 11. Cutting to 5 bytes then keeps just "hello".
    EXPECT_EQ(entry->Seek(6, 0), 0u);
    EXPECT_EQ(WriteAll(*entry, "WORLD"), 0u);
    EXPECT_EQ(entry->Tell(&v), 0u);
    EXPECT_EQ(v, 11);
    EXPECT_EQ(entry->SetSize(5), 0u);
    EXPECT_EQ(entry->GetSize(&v), 0u);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(entry->Flush(), 0u);
    EXPECT_EQ(entry->Close(), 0u);

    EXPECT_FALSE(entry->IsOpen());
    EXPECT_TRUE(entry->IsEof());
    // An entry cannot be opened again by path, and the code is 3 whether it is open or closed. The
    // other operations on a closed entry give 10, apart from a repeated Close, which is harmless
    // and returns 0.
    EXPECT_EQ(entry->Open(u"x", 3, 2), 3u);
    EXPECT_EQ(entry->Read(&c, 1, &n), 10u);
    EXPECT_EQ(entry->Write("x", 1, &n), 10u);
    EXPECT_EQ(entry->Seek(0, 0), 10u);
    EXPECT_EQ(entry->Tell(&v), 10u);
    EXPECT_EQ(entry->GetSize(&v), 10u);
    EXPECT_EQ(entry->SetSize(0), 10u);
    EXPECT_EQ(entry->Flush(), 10u);
    EXPECT_EQ(entry->Close(), 0u);

    ASSERT_EQ(archive.Close(), 0u);
    file.Seek(0, 0);
    ASSERT_EQ(archive.Open(&file, 1, false), 0u);
    // What is stored is the entry as it stood when closed, after overwriting and cutting, not the
    // sequence of writes.
    EXPECT_EQ(ReadEntry(archive, "a.txt"), "hello");
}

}  // namespace

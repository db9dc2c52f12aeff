// The build-time resource packer and embedder behind all built-in content.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filetesthelpers.h"
#include "foundation/parchivezip.h"
#include "foundation/pfilememorybuffer.h"
#include "ziptesthelpers.h"

#ifdef DRIVALTO_RESOURCEPACK
#include "TestPackedResources.h"

namespace {

namespace fs = std::filesystem;
using filetest::CommandResult;
using filetest::ReadRaw;
using filetest::RunCommand;
using filetest::ScratchFolder;
using filetest::WriteRaw;
using ziptest::ReadEntry;

const std::string kFixture = std::string(DRIVALTO_FIXTURES_DIR) + "/resources";

// The arguments go through a shell as one text, so callers put single quotes around each path
// themselves.
CommandResult Pack(const std::string& args)
{
    return RunCommand(std::string("'") + DRIVALTO_RESOURCEPACK + "' " + args);
}

CommandResult Embed(const std::string& args)
{
    return RunCommand(std::string("'") + DRIVALTO_RESOURCEEMBED + "' " + args);
}

// Zip numbers are stored low byte first: the bytes 50 4b give 0x4b50. The casts to uint8_t matter
// because a plain char may be signed, and a byte of 0x80 or more would then set the high bits.
uint16_t U16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// The upper half is widened before the shift so that it is done in unsigned 32 bits. The bytes 50
// 4b 05 06 give 0x06054b50.
uint32_t U32(const std::string& b, size_t at)
{
    return U16(b, at) | uint32_t(U16(b, at + 2)) << 16;
}

// One entry of the central directory, read straight from the archive bytes.
struct CentralEntry {
    std::string name;
    uint8_t madeBy;  // host system of the attributes
    uint16_t method, time, date, extraLength;
    uint32_t externalAttributes;
};

// Finds the end record, then follows the directory it points to. Data too short for an end record
// gives an empty list, which callers notice by the entry count.
std::vector<CentralEntry> CentralDirectory(const std::string& zip)
{
    std::vector<CentralEntry> entries;
    if (zip.size() < 22)
        return entries;
    // The end record is 22 bytes long when no comment follows, so it starts at a fixed distance
    // from the end. An archive with a comment would fail the signature check below.
    size_t end = zip.size() - 22;  // no archive comment
    EXPECT_EQ(U32(zip, end), 0x06054b50u);
    // In the end record, offset 16 holds where the directory starts and offset 10 the number of
    // entries.
    size_t at = U32(zip, end + 16);
    for (uint16_t i = 0; i < U16(zip, end + 10); i++) {
        EXPECT_EQ(U32(zip, at), 0x02014b50u);
        CentralEntry e;
        // The two-byte "made by" field starts at offset 4; its high byte names the host system.
        e.madeBy = uint8_t(zip[at + 5]);
        e.method = U16(zip, at + 10);
        e.time = U16(zip, at + 12);
        e.date = U16(zip, at + 14);
        uint16_t nameLength = U16(zip, at + 28);
        e.extraLength = U16(zip, at + 30);
        uint16_t commentLength = U16(zip, at + 32);
        e.externalAttributes = U32(zip, at + 38);
        e.name = zip.substr(at + 46, nameLength);
        entries.push_back(e);
        // A record is 46 fixed bytes followed by the name, extra field and comment. For
        // readme.txt, with neither of the last two, the step is 56 bytes.
        at += 46 + nameLength + e.extraLength + commentLength;
    }
    return entries;
}

class ResourcePack : public ::testing::Test {
protected:
    // A copy of the fixture folder whose file times and modes can be changed.
    std::string CopyOfFixture(const std::string& name)
    {
        std::string folder = m_Dir.Path(name);
        fs::copy(kFixture, folder, fs::copy_options::recursive);
        return folder;
    }
    // GoogleTest builds a new fixture object for each test, so tests never see each other's files.
    ScratchFolder m_Dir;
};

TEST_F(ResourcePack, SortedEntriesWithFixedTimesInBothModes)
{
    // An empty option stands for the default, which must give method 8 (deflate) just like
    // --deflated; 0 means stored.
    struct {
        const char* option;
        uint16_t method;
    } modes[] = {{"--deflated", 8}, {"", 8}, {"--stored", 0}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.option);
        std::string zip = m_Dir.Path("out.zip");
        CommandResult r = Pack(std::string(mode.option) + " '" + kFixture + "' '" + zip + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        std::string bytes = ReadRaw(zip).value_or("");
        std::vector<CentralEntry> entries = CentralDirectory(bytes);
        ASSERT_EQ(entries.size(), 3u);
        // Capitals sort before small letters by byte value: U is 0x55, i is 0x69 and r is 0x72.
        const char* names[] = {"Upper.txt", "images/dot.bin", "readme.txt"};  // by byte value
        for (size_t i = 0; i < entries.size(); i++) {
            EXPECT_EQ(entries[i].name, names[i]);
            EXPECT_EQ(entries[i].method, mode.method);
            EXPECT_EQ(entries[i].time, 0);        // 00:00:00
            // The date packs years since 1980, month and day as 0 << 9 | 1 << 5 | 1, which is
            // 0x21. Zero would not be a valid date, since months and days start at 1.
            EXPECT_EQ(entries[i].date, 0x21);     // 1980-01-01
            EXPECT_EQ(entries[i].extraLength, 0);  // no file-system times
            EXPECT_EQ(entries[i].madeBy, 3);       // Unix attributes ...
            // The upper 16 bits carry the Unix mode: a regular file with rw-r--r--.
            EXPECT_EQ(entries[i].externalAttributes, 0100644u << 16);  // ... the same for every entry
        }

        PArchiveZip archive;
        ASSERT_EQ(archive.Open(filetest::P(zip), 1, 4), 0u);
        for (const char* name : names)
            EXPECT_EQ(ReadEntry(archive, name), ReadRaw(kFixture + "/" + name).value()) << name;
        // The archive is closed first because the next line packs over the same path.
        archive.Close();
        EXPECT_EQ(Pack("'" + kFixture + "' '" + zip + "'").status, 0);  // an existing archive is replaced
    }
}

TEST_F(ResourcePack, SameFilesGiveTheSameBytes)
{
    std::string first = CopyOfFixture("first"), second = CopyOfFixture("second");
    // The second copy differs in time and mode but not in content. Either one leaking into the
    // archive would make the bytes differ. Read permission stays, as the packer must still open
    // the file.
    fs::last_write_time(second + "/readme.txt", fs::file_time_type::clock::now() - std::chrono::hours(1000));
    fs::permissions(second + "/Upper.txt", fs::perms::owner_read);
    for (const char* option : {"--deflated", "--stored"}) {
        SCOPED_TRACE(option);
        ASSERT_EQ(Pack(std::string(option) + " '" + first + "' '" + m_Dir.Path("1.zip") + "'").status, 0);
        ASSERT_EQ(Pack(std::string(option) + " '" + second + "' '" + m_Dir.Path("2.zip") + "'").status, 0);
        EXPECT_EQ(ReadRaw(m_Dir.Path("1.zip")).value(), ReadRaw(m_Dir.Path("2.zip")).value());
    }
}

TEST_F(ResourcePack, EmptyFolderAndFailures)
{
    fs::create_directory(m_Dir.Path("empty"));
    ASSERT_EQ(Pack("'" + m_Dir.Path("empty") + "' '" + m_Dir.Path("empty.zip") + "'").status, 0);
    // An empty folder still gives an archive that opens; it just has no entry to find.
    PArchiveZip archive;
    ASSERT_EQ(archive.Open(filetest::P(m_Dir.Path("empty.zip")), 1, 4), 0u);
    PString name;
    EXPECT_FALSE(archive.FindFirst(name, u"*"));
    archive.Close();

    // Status 2 means the command line was wrong, here too few arguments or an unknown option.
    // Status 1 means the work itself failed, from a missing source folder or a target folder that
    // does not exist.
    struct {
        std::string args;
        int status;
    } failures[] = {
        {"", 2},
        {"'" + kFixture + "'", 2},
        {"--level=3 '" + kFixture + "' '" + m_Dir.Path("x.zip") + "'", 2},
        {"'" + m_Dir.Path("missing") + "' '" + m_Dir.Path("x.zip") + "'", 1},
        {"'" + kFixture + "' '" + m_Dir.Path("no/such/folder/x.zip") + "'", 1},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.args);
        CommandResult r = Pack(f.args);
        EXPECT_EQ(r.status, f.status);
        EXPECT_FALSE(r.output.empty());
    }
    // The failed runs that named x.zip must leave neither the archive nor its partial file.
    EXPECT_FALSE(fs::exists(m_Dir.Path("x.zip")));
    EXPECT_FALSE(fs::exists(m_Dir.Path("x.zip.partial")));
}

TEST(ResourceEmbed, BuiltInArchiveIsTheBuiltFileAndReadable)
{
    std::string packed = ReadRaw(DRIVALTO_PACKED_FIXTURE).value_or("");
    // The sizes are compared first, with an ASSERT, so that memcmp below never reads past either
    // array.
    ASSERT_EQ(TestPackedResourcesSize, packed.size());
    EXPECT_EQ(std::memcmp(TestPackedResources, packed.data(), packed.size()), 0);
    EXPECT_EQ(TestPackedResources[TestPackedResourcesSize], 0);  // one zero byte after the data

    // The program reads its carried archives straight from the bytes.
    PFileMemoryBuffer* file = new PFileMemoryBuffer();
    ASSERT_EQ(file->OpenExternal(TestPackedResources, TestPackedResourcesSize), 0u);
    PArchiveZip archive;
    ASSERT_EQ(archive.Open(file, 1, true), 0u);
    EXPECT_EQ(ReadEntry(archive, "images/dot.bin"), ReadRaw(kFixture + "/images/dot.bin").value());
}

TEST(ResourceEmbed, ToolWritesArrayAndSize)
{
    ScratchFolder dir;
    // The explicit length keeps the leading zero byte from ending the string. The literal is split
    // because \xffA would be read as one hex escape.
    WriteRaw(dir.Path("in.bin"), std::string("\0\xff" "A", 3));
    std::string args = "'" + dir.Path("in.bin") + "' '" + dir.Path("Sym.cpp") + "' '" + dir.Path("Sym.h") + "' ";
    CommandResult r = Embed(args + "MyData_1");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string header = ReadRaw(dir.Path("Sym.h")).value_or("");
    std::string source = ReadRaw(dir.Path("Sym.cpp")).value_or("");
    EXPECT_NE(header.find("extern const uint8_t MyData_1[];"), std::string::npos);
    EXPECT_NE(header.find("extern const uint32_t MyData_1Size;"), std::string::npos);
    EXPECT_NE(source.find("#include \"Sym.h\""), std::string::npos);
    // The fourth value is the added zero byte; the size below stays 3 and does not count it.
    EXPECT_NE(source.find("0x00,0xff,0x41,0x00,\n};"), std::string::npos);
    EXPECT_NE(source.find("MyData_1Size = 3u;"), std::string::npos);

    // The symbol becomes a C++ name, so a leading digit, a blank or no symbol at all counts as a
    // wrong command line. A missing input with a valid symbol gives 1 instead.
    EXPECT_EQ(Embed(args + "1abc").status, 2);
    EXPECT_EQ(Embed(args + "'a b'").status, 2);
    EXPECT_EQ(Embed(args).status, 2);
    EXPECT_EQ(Embed("'" + dir.Path("missing") + "' '" + dir.Path("S.cpp") + "' '" + dir.Path("S.h") + "' S").status,
              1);
}

}  // namespace

#endif  // DRIVALTO_RESOURCEPACK

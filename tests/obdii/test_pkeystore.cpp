/*
 * Checks the key store reader, which looks a named value up in a list of base folders and returns
 * it from the first folder that holds it. The fixture turns key paths into nested scratch folders,
 * each with a values.ini file. One test passes its own list of bases, the other lets the reader
 * find the default ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/filetesthelpers.h"
#include "obdii/platform/pkeystore.h"

namespace {

using filetest::EnvOverride;
using filetest::P;
using filetest::S;
using filetest::ScratchFolder;
using filetest::WriteRaw;

// Two stores, system-wide first, with one key each and a key in both.
class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ProductId is in both stores with different values, so the answer tells which store was
        // read.
        Put("system", "Software/Vendor/Product", "ProductId=SYS-1\nShared=from system\n");
        Put("user", "Software/Vendor/Product", "ProductId=USER-1\nUserOnly=mine\n");
        Put("user", "Software/Other", "[Section]\nName=in a section\n");
        // These two lengths sit on either side of the limit: 259 characters are returned, 260 give
        // PKEYSTORE_MORE_DATA and no text.
        Put("system", "Software/Long", "Value=" + std::string(259, 'x') + "\nTooLong=" + std::string(260, 'y') +
                                           "\n");
        m_Bases.Add(P(m_Folder.Path("system")));
        m_Bases.Add(P(m_Folder.Path("user")));
    }
    // Creates the missing parent folders first, since writing the file does not.
    void Put(const std::string& base, const std::string& key, const std::string& values)
    {
        std::string folder = m_Folder.Path(base + "/" + key);
        std::filesystem::create_directories(folder);
        WriteRaw(folder + "/values.ini", values);
    }

    ScratchFolder m_Folder;
    PArrayString m_Bases;
};

TEST_F(KeyStoreTest, ReadsTheFirstStoreHoldingTheValue)
{
    // Both separators work and value names ignore case. A key that is just a parent folder, a
    // value below a section header, a path with \"..\" and an empty path part all count as not
    // found.
    struct {
        const char* key;
        const char* name;
        uint32_t result;
        std::string value;
    } cases[] = {
        {"Software\\Vendor\\Product", "ProductId", PKEYSTORE_OK, "SYS-1"},
        {"Software/Vendor/Product", "productid", PKEYSTORE_OK, "SYS-1"},
        {"Software\\Vendor\\Product", "UserOnly", PKEYSTORE_OK, "mine"},
        {"Software\\Vendor\\Product", "Missing", PKEYSTORE_NOT_FOUND, ""},
        {"Software\\Vendor", "ProductId", PKEYSTORE_NOT_FOUND, ""},
        {"Software\\Other", "Name", PKEYSTORE_NOT_FOUND, ""},
        {"Software\\Long", "Value", PKEYSTORE_OK, std::string(259, 'x')},
        {"Software\\Long", "TooLong", PKEYSTORE_MORE_DATA, ""},
        {"Software\\..\\Software\\Vendor\\Product", "ProductId", PKEYSTORE_NOT_FOUND, ""},
        {"Software\\\\Vendor\\Product", "ProductId", PKEYSTORE_NOT_FOUND, ""},
        {"", "ProductId", PKEYSTORE_NOT_FOUND, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.name);
        // Starts with old text, so the cases that expect an empty value show that a failure clears
        // the output.
        PString out(u"stale");
        EXPECT_EQ(PKeyStoreReadStringIn(m_Bases, P(c.key), P(c.name), out), c.result);
        EXPECT_EQ(S(out), c.value);
    }
}

TEST_F(KeyStoreTest, BaseFoldersAreTheSystemsThenTheUsers)
{
    // Has to be set before the base folders are asked for, because the user's folder is derived
    // from it.
    EnvOverride config("XDG_CONFIG_HOME", m_Folder.Path("config").c_str());
    PArrayString folders;
    PKeyStoreGetBaseFolders(folders);
    ASSERT_EQ(folders.GetCount(), 2u);
    EXPECT_EQ(S(folders.GetAt(0)), "/etc/drivalto");
    EXPECT_EQ(S(folders.GetAt(1)), m_Folder.Path("config/drivalto"));
    // Writes below the second folder just checked, so the read without a list of bases has to
    // reach the user's store.
    Put("config/drivalto", "Software/Mine", "Key=value\n");
    PString out;
    EXPECT_EQ(PKeyStoreReadString(u"Software\\Mine", u"Key", out), PKEYSTORE_OK);
    EXPECT_EQ(S(out), "value");
}

}  // namespace

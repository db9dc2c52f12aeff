/*
 * Checks how J2534 devices are found in key stores that are kept as folders, with a key's values
 * in a values.ini file. The fixture points at a system and a user store in a scratch folder; a
 * test writes keys with the helpers, calls Enumerate and compares the result. The enumeration
 * appends to three parallel lists (name, library, version) and puts a sentence in leftOut for a
 * device it found but cannot use. Log lines are captured too, because their text is part of what
 * is checked. The second fixture reuses the first for the older layout, where devices sit below a
 * vendor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/filetesthelpers.h"
#include "obdii/obdiij2534registry.h"
#include "obdii/obdiilog.h"
#include "obdii/platform/pkeystore.h"

namespace {

using filetest::P;
using filetest::S;
using filetest::ScratchFolder;
using filetest::WriteRaw;

// Global because the log callback is a plain function without a context argument; SetUp empties it
// for each test.
std::vector<std::string> g_Log;

// Stores the level, a space and the text with its line end, for example "7
// EnumJ2534Devices0404()\n".
void Capture(uint32_t level, const PChar* text)
{
    g_Log.push_back(std::to_string(level) + " " + S(PString(text)));
}

// Two key stores, system-wide first, as the program reads them.
class EnumJ2534Devices0404 : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Log.clear();
        ObdiiSetLogCallback(Capture);
        // The expected lines go up to level 7, so the debug level is set as high.
        ObdiiSetDebugLevel(7);
        // Only the paths are added here; a store's folder comes into being when a test writes to
        // it. The order matters, since the first store wins when both have the same device key.
        m_Bases.Add(P(m_Folder.Path("system")));
        m_Bases.Add(P(m_Folder.Path("user")));
    }
    void TearDown() override
    {
        // The callback and the debug level outlive the fixture, so they are reset for the tests
        // that follow.
        ObdiiSetLogCallback(nullptr);
        ObdiiSetDebugLevel(0);
    }
    // Empty values make a key without a values.ini, which differs from having no key.
    void Device(const std::string& base, const std::string& device, const std::string& values)
    {
        const std::string folder = m_Folder.Path(base + "/Software/PassThruSupport.04.04/" + device);
        std::filesystem::create_directories(folder);
        if (!values.empty())
            WriteRaw(folder + "/values.ini", values);
    }
    void Enumerate()
    {
        // Nothing is cleared first, so a second call in the same test adds to the results of the
        // first.
        EnumJ2534Devices0404In(m_Bases, names, libraries, versions, &leftOut);
    }
    // Joins the three lists by index, so an entry missing from one of them would show as a
    // mismatch. The version is printed in decimal: 0x0404 gives 1028 and 0x0202 gives 514.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < names.GetCount(); ++i)
            out.push_back(S(names.GetAt(i)) + "|" + S(libraries.GetAt(i)) + "|" + std::to_string(versions[i]));
        return out;
    }

    ScratchFolder m_Folder;
    PArrayString m_Bases;
    PArrayString names;
    PArrayString libraries;
    PArrayUint32 versions;
    PArrayString leftOut;
};

TEST_F(EnumJ2534Devices0404, NoKeyLogsAndAddsNothing)
{
    names.Add(u"kept");  // the lists are appended to, not emptied
    libraries.Add(u"/kept.so");
    versions.Add(0x0202);
    Enumerate();
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept|/kept.so|514"}));
    // Neither store has the key, yet the error is logged once and not once per store.
    EXPECT_EQ(g_Log, (std::vector<std::string>{
                         "7 EnumJ2534Devices0404()\n",
                         "3 ERROR: Cannot open 'HKEY_LOCAL_MACHINE\\Software\\PassThruSupport.04.04' key. Error code "
                         "2.\n"}));

    // The key present but empty.
    std::filesystem::create_directories(m_Folder.Path("user/Software/PassThruSupport.04.04"));
    g_Log.clear();
    Enumerate();
    EXPECT_EQ(names.GetCount(), 1u);
    // The key in one of the two stores is enough to keep the error away, even with no device below
    // it.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"7 EnumJ2534Devices0404()\n"}));
}

TEST_F(EnumJ2534Devices0404, OneDevice)
{
    // The system store does not exist here; that neither stops the search nor logs an error.
    Device("user", "Acme VCI", "FunctionLibrary=/usr/lib/acme/libvci.so\nName=Acme VCI\nVendor=Acme Tools\n");
    Enumerate();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Acme VCI|/usr/lib/acme/libvci.so|1028"}));
    EXPECT_EQ(g_Log, (std::vector<std::string>{
                         "7 EnumJ2534Devices0404()\n",
                         "3 Found SAE-J2534-1 device registry key: Acme VCI\n",
                         "3 Function library path: /usr/lib/acme/libvci.so\n",
                         "1 Found SAE-J2534-1 device: Acme Tools - Acme VCI\n",
                     }));
}

TEST_F(EnumJ2534Devices0404, BrokenDevicesAreSkippedWithTheirLine)
{
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\PassThruSupport.04.04\\";
    struct Case {
        const char* device;
        // A std::string because the Garbage entry is built with length 8, which takes in the
        // literal's closing zero byte; a char pointer would lose it.
        std::string values;
        std::string line;  // the last line logged for it
    };
    // The three values are required one by one, and a name of 256 characters fails as a query
    // although it is present. The relative path is the one case where all values can be read and
    // the device is still refused.
    const Case cases[] = {
        {"NoLibrary", "Name=n\nVendor=v\n",
         "1 ERROR: Cannot query " + key + "NoLibrary\\FunctionLibrary key. Error code 2.\n"},
        {"NoName", "FunctionLibrary=/lib/x.so\nVendor=v\n",
         "1 ERROR: Cannot query " + key + "NoName\\Name key. Error code 2.\n"},
        {"NoVendor", "FunctionLibrary=/lib/x.so\nName=n\n",
         "1 ERROR: Cannot query " + key + "NoVendor\\Vendor key. Error code 2.\n"},
        {"NoFile", "", "1 ERROR: Cannot query " + key + "NoFile\\FunctionLibrary key. Error code 2.\n"},
        {"Relative", "FunctionLibrary=libvci.so\nName=n\nVendor=v\n",
         "1 ERROR: SAE-J2534 function library path of Relative is not absolute: libvci.so\n"},
        {"LongName", "FunctionLibrary=/lib/x.so\nName=" + std::string(256, 'n') + "\nVendor=v\n",
         "1 ERROR: Cannot query " + key + "LongName\\Name key. Error code 234.\n"},
        {"Garbage", std::string("\x01\x02=\xff\xfe\n[", 8), "1 ERROR: Cannot query " + key +
                                                                "Garbage\\FunctionLibrary key. Error code 2.\n"},
    };
    for (const Case& c : cases) {
        // One broken device at a time: it is removed at the end of the round, so the last log line
        // belongs to this case.
        Device("system", c.device, c.values);
        g_Log.clear();
        // Enumerate appends, so the sentence from the Relative case would otherwise show up in the
        // rounds after it.
        leftOut.RemoveAll();
        Enumerate();
        EXPECT_EQ(names.GetCount(), 0u) << c.device;
        ASSERT_FALSE(g_Log.empty());
        EXPECT_EQ(g_Log.back(), c.line) << c.device;
        // Only a device that is there but cannot be used is named to the
        // user; the others are not devices at all.
        EXPECT_EQ(S(J2534NoDevicesText(leftOut)),
                  std::string(c.device) == "Relative"
                      ? "No J2534 devices found!\nThe device \"n\" is left out: its library path \"libvci.so\" is "
                        "not absolute."
                      : "No J2534 devices found!")
            << c.device;
        std::filesystem::remove_all(m_Folder.Path("system/Software/PassThruSupport.04.04/") + c.device);
    }
    // A broken device beside good ones: the good ones stay, in name order,
    // and the user's store adds its own.
    Device("system", "B", "FunctionLibrary=/opt/b.so\nName=B dev\nVendor=VB\n");
    // Has no library, so it is skipped without ending the search.
    Device("system", "C", "Name=C dev\n");
    Device("system", "A", "FunctionLibrary=/opt/a.so\nName=A dev\nVendor=VA\n");
    // The same key as the system store's A. The system store is read first, so this one adds no
    // second entry and its values never appear.
    Device("user", "A", "FunctionLibrary=/home/a.so\nName=ignored\nVendor=ignored\n");
    Device("user", "D", "FunctionLibrary=/home/d.so\nName=D dev\nVendor=VD\n");
    Enumerate();
    // Written as B, C, A but listed as A, B: the order within a store comes from the key names. D
    // follows because the user store is read second.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A dev|/opt/a.so|1028", "B dev|/opt/b.so|1028",
                                                 "D dev|/home/d.so|1028"}));
}

}  // namespace

namespace {

// Device and Enumerate hide the base versions, so tests on this fixture get the vendor layout,
// while the setup, the lists and Names are shared. Keys go to the user store alone.
class EnumJ2534Devices0202 : public EnumJ2534Devices0404 {
protected:
    // Writes the vendor's own values; empty ones leave a vendor key without a Name.
    void Vendor(const std::string& vendor, const std::string& values)
    {
        const std::string folder = m_Folder.Path("user/Software/PassThruSupport/" + vendor);
        std::filesystem::create_directories(folder);
        if (!values.empty())
            WriteRaw(folder + "/values.ini", values);
    }
    // Creates the vendor's folder as well when it is missing, but not its Name, so a usable device
    // needs a Vendor call too.
    void Device(const std::string& vendor, const std::string& device, const std::string& values)
    {
        const std::string folder = m_Folder.Path("user/Software/PassThruSupport/" + vendor + "/Devices/" + device);
        std::filesystem::create_directories(folder);
        if (!values.empty())
            WriteRaw(folder + "/values.ini", values);
    }
    // Fills the same lists as the base, through the function for the older layout.
    void Enumerate() { EnumJ2534Devices0202In(m_Bases, names, libraries, versions, &leftOut); }
};

TEST_F(EnumJ2534Devices0202, NoKey)
{
    Enumerate();
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(g_Log, (std::vector<std::string>{
                         "7 EnumJ2534Devices0202()\n",
                         "3 ERROR: Cannot open 'HKEY_LOCAL_MACHINE\\Software\\PassThruSupport' key. Error code 2.\n"}));
}

TEST_F(EnumJ2534Devices0202, DevicesOfEachVendorWithTheVersionInTheName)
{
    Vendor("Acme", "Name=Acme Tools\n");
    Device("Acme", "VCI", "FunctionLibrary=/opt/acme/libvci.so\nName=Acme VCI\n");
    Device("Acme", "VCI2", "FunctionLibrary=/opt/acme/libvci2.so\nName=Acme VCI II\n");
    Enumerate();
    // The suffix is added by the enumeration; the Name values written above do not have it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Acme VCI (v02.02)|/opt/acme/libvci.so|514",
                                                 "Acme VCI II (v02.02)|/opt/acme/libvci2.so|514"}));
    // Compares the first six lines, up to the start of the second device. The vendor is logged
    // once, not again for each of its devices.
    EXPECT_EQ(std::vector<std::string>(g_Log.begin(), g_Log.begin() + 6),
              (std::vector<std::string>{"7 EnumJ2534Devices0202()\n", "3 Found SAE-J2534 vendor registry key: Acme\n",
                                        "3 Vendor name: Acme Tools\n", "3 Function library path: /opt/acme/libvci.so\n",
                                        "1 Found SAE-J2534 device: Acme Tools - Acme VCI\n",
                                        "3 Function library path: /opt/acme/libvci2.so\n"}));
}

TEST_F(EnumJ2534Devices0202, BrokenEntriesAreSkippedWithTheirLine)
{
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\PassThruSupport\\";
    Vendor("NoName", "");
    // Complete in itself, but its vendor has no Name, so the whole vendor is skipped and this
    // device is not listed.
    Device("NoName", "D", "FunctionLibrary=/opt/d.so\nName=D\n");
    // The reverse case: a named vendor without a Devices key.
    Vendor("NoDevices", "Name=Empty\n");
    Vendor("Mixed", "Name=Mixed Tools\n");
    // The one usable device, beside three broken ones of the same vendor, which must not take it
    // down with them.
    Device("Mixed", "Good", "FunctionLibrary=/opt/good.so\nName=Good\n");
    Device("Mixed", "NoLibrary", "Name=x\n");
    Device("Mixed", "NoName", "FunctionLibrary=/opt/x.so\n");
    Device("Mixed", "Relative", "FunctionLibrary=x.so\nName=x\n");
    Enumerate();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Good (v02.02)|/opt/good.so|514"}));
    // Looks anywhere in the log, so the order in which the vendors are visited does not matter
    // here.
    auto logged = [](const std::string& line) { return std::find(g_Log.begin(), g_Log.end(), line) != g_Log.end(); };
    EXPECT_TRUE(logged("1 ERROR: Cannot query " + key + "NoName\\Name key. Error code 2.\n"));
    EXPECT_TRUE(logged("1 ERROR: Cannot open " + key + "NoDevices\\Devices key. Error code 2.\n"));
    EXPECT_TRUE(logged("1 ERROR: Cannot query " + key + "Mixed\\Devices\\NoLibrary\\FunctionLibrary key. Error code 2.\n"));
    EXPECT_TRUE(logged("1 ERROR: Cannot query " + key + "Mixed\\Devices\\NoName\\Name key. Error code 2.\n"));
    EXPECT_TRUE(logged("1 ERROR: SAE-J2534 function library path of Relative is not absolute: x.so\n"));
    // Devices with a missing value are logged but not named to the user; the relative path alone
    // gets a sentence.
    ASSERT_EQ(leftOut.GetCount(), 1u);
    // The sentence uses the listed name, with the version suffix, and not the key name "Relative".
    EXPECT_EQ(S(leftOut.GetAt(0)), "The device \"x (v02.02)\" is left out: its library path \"x.so\" is not absolute.");
}

}  // namespace

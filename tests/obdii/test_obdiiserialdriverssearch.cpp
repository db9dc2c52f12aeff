// The port search of the drivers whose adapters sit on a serial line only
// (AVT, Ozen, Autotap), each made by the factory (its type name in any
// case) without a port: a cold
// search passes a line nobody answers on, a port whose device is gone and a
// device at a rate the driver never tries, and finds the adapter on the
// last port; with nothing answering it ends "not found" and keeps no port.

#include "obdii/obdiiinterface.h"
#include "sim/autotapsimulator.h"
#include "sim/avtsimulator.h"
#include "sim/ozensimulator.h"

#include <functional>
#include <memory>

#include "comm/pdataport.h"
#include "serialdrivertestkit.h"

namespace {

struct SearchCase {
    const char* name;
    const char16_t* typeName;
    const char* adapterName;
    uint32_t typeId;
    const char* shortName;  // GetName
    // The adapter at a rate its driver tries, or (wrongRate) at one it
    // never tries.
    std::function<SerialAdapterSimulator*(bool wrongRate)> makeAdapter;
    // The host's line rate once connected.
    uint32_t connectedRate;
};

const SearchCase kCases[] = {
    {"Avt", u"AVT841", "AVT-841", kObdiiInterfaceTypeAvt, "AVT",
     [](bool wrongRate) -> SerialAdapterSimulator* { return new AvtSimulator(841, wrongRate ? 9600 : 38400); }, 38400},
    {"Ozen", u"OZEN", "Ozen", kObdiiInterfaceTypeOzen, "Ozen",
     [](bool wrongRate) -> SerialAdapterSimulator* { return new OzenSimulator(wrongRate ? 19200 : 9600); }, 9600},
    {"Autotap", u"autotap", "Autotap", kObdiiInterfaceTypeAutotap, "Autotap",
     [](bool wrongRate) -> SerialAdapterSimulator* {
         AutotapSimulator* sim = new AutotapSimulator(wrongRate ? 4800 : 38400);
         sim->SetAutodetectPolls(0);
         return sim;
     },
     115200},
};

class SerialSearchTest : public SerialDriverTest, public ::testing::WithParamInterface<SearchCase> {
protected:
    std::unique_ptr<ObdiiInterface> MakeDriver()
    {
        std::unique_ptr<ObdiiInterface> driver(
            CreateObdiiInterfaceForSearch(GetParam().typeName, Utf8ToWideString(GetParam().adapterName), &instance));
        if (driver)
            Adopt(*driver);
        return driver;
    }
};

TEST_P(SerialSearchTest, AColdSearchPassesDeadLinesAndOneAtAWrongRate)
{
    AddPort("ttyS0");
    folders.AddDanglingPort("ttyS1");
    PtyPair& wrong = AddPort("ttyS2");
    PtyPair& right = AddPort("ttyS3");
    std::unique_ptr<SerialAdapterSimulator> elsewhere(GetParam().makeAdapter(true));
    std::unique_ptr<SerialAdapterSimulator> adapter(GetParam().makeAdapter(false));
    ASSERT_TRUE(elsewhere->ServePty(&wrong));
    ASSERT_TRUE(adapter->ServePty(&right));
    std::unique_ptr<ObdiiInterface> driver = MakeDriver();
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(PString(driver->GetDataPort()->GetName()), u"ttyS3");
    EXPECT_EQ(SerialUserLines(), SearchLines(GetParam().adapterName, {"ttyS0", "ttyS1", "ttyS2", "ttyS3"}, true));
    // The device at the wrong rate heard the host, but not as words.
    EXPECT_GT(elsewhere->GetMisheardByteCount(), 0u);
    EXPECT_TRUE(elsewhere->GetTranscript().empty());
    EXPECT_EQ(LineRate(right), GetParam().connectedRate);
    EXPECT_EQ(SerialStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    driver.reset();
}

TEST_P(SerialSearchTest, NothingAnsweringEndsNotFoundWithoutAPort)
{
    folders.AddDanglingPort("ttyS0");
    std::unique_ptr<ObdiiInterface> driver = MakeDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->GetInterfaceType(), GetParam().typeId);
    PString name;
    EXPECT_EQ(WideToUtf8String(driver->GetName(name).GetText()), GetParam().shortName);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceNotFound);
    EXPECT_EQ(driver->GetDataPort(), nullptr);
    EXPECT_EQ(SerialUserLines(), SearchLines(GetParam().adapterName, {"ttyS0"}, false));
    EXPECT_TRUE(SerialStatusEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(Drivers, SerialSearchTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

}  // namespace

/*
 * Checks a store of modules keyed by address, each with a name, a protocol and a list of typed
 * data items. The tests fill it through SetModule and AddModuleData, then read it back by index,
 * by address and as the XML text it saves. Data is accepted only for an address that was set
 * before, so a test that expects items calls SetModule first. Each test builds its own store, so
 * nothing carries over between them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/pstring.h"
#include "obdii/pvehiclemoduleinfo.h"

namespace {

std::u16string Text(const PString& text)
{
    return std::u16string(text.GetText());
}

// A failed save is recorded with EXPECT_TRUE and the test goes on, because gtest's ASSERT macros
// return void and cannot be used in a function with a result.
std::u16string Document(PVehicleModuleInfo& store)
{
    PString text;
    EXPECT_TRUE(store.SaveToString(text));
    return Text(text);
}

TEST(ModuleStoreTest, AFreshStoreHasNothing)
{
    PVehicleModuleInfo store;
    EXPECT_EQ(store.GetModuleCount(), 0u);
    EXPECT_EQ(store.GetModuleAddress(0), 0u);
    EXPECT_FALSE(store.HasModule(0x7E8));
    EXPECT_EQ(store.GetModuleDataCount(0x7E8), 0u);
    // 99 is a marker: it must still be there after the failed lookup, which shows that the output
    // is left alone.
    uint32_t type = 99;
    PString name, value;
    EXPECT_FALSE(store.GetModuleData(0x7E8, 0, type, name, value));
    EXPECT_EQ(type, 99u);
    // Filing into a module that was never set leaves the store as it was.
    store.AddModuleData(0x7E8, 1, u"VIN", u"1G1JC5444R7252367");
    EXPECT_EQ(store.GetModuleCount(), 0u);
    EXPECT_EQ(Document(store), u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<root_element />\n");
}

TEST(ModuleStoreTest, ModulesAreKeptOncePerAddressInTheOrderAdded)
{
    PVehicleModuleInfo store;
    store.SetModule(0x7E8, u"Engine", 0x14);
    store.SetModule(0x10, u"PCM", 0x10);
    // Address 0x7E8 comes a second time, so the count stays at 2 and the module keeps index 0.
    store.SetModule(0x7E8, u"Engine Control Module", 0x15);
    EXPECT_EQ(store.GetModuleCount(), 2u);
    EXPECT_EQ(store.GetModuleAddress(0), 0x7E8u);
    EXPECT_EQ(store.GetModuleAddress(1), 0x10u);
    // Index 2 is one past the last module and gives address 0.
    EXPECT_EQ(store.GetModuleAddress(2), 0u);
    EXPECT_TRUE(store.HasModule(0x10));
    EXPECT_FALSE(store.HasModule(0x7E9));

    // Lower-case hexadecimal without prefix; a second SetModule renames and
    // keeps the protocol the module first answered on.
    const std::u16string document = Document(store);
    // The match is on exact text, attribute order and spacing included. The element closes itself
    // here, where the module has no data items.
    EXPECT_NE(document.find(u"<ecu module_address=\"7e8\" module_name=\"Engine Control Module\" protocol=\"14\" />"),
              std::u16string::npos)
        << std::string(document.begin(), document.end());
    EXPECT_NE(document.find(u"<ecu module_address=\"10\" module_name=\"PCM\" protocol=\"10\" />"),
              std::u16string::npos);
    EXPECT_NE(document.find(u"<root_element>\n    <vehicle_module_info_v1>\n        <ecu_list>"),
              std::u16string::npos);
}

TEST(ModuleStoreTest, DataItemsAreUniqueByTypeNameAndValue)
{
    PVehicleModuleInfo store;
    store.SetModule(0x7E8, u"Engine", 0x14);
    store.AddModuleData(0x7E8, 1, u"VIN", u"1G1JC5444R7252367");
    // An exact repeat is dropped, so the count below is 1, not 2.
    store.AddModuleData(0x7E8, 1, u"VIN", u"1G1JC5444R7252367");
    EXPECT_EQ(store.GetModuleDataCount(0x7E8), 1u);
    struct {
        uint32_t type;
        const PChar* name;
        const PChar* value;
    } added[] = {
        {1, u"VIN", u"1G1JC5444R7252368"},  // another value
        {2, u"VIN", u"1G1JC5444R7252367"},  // another type
        {1, u"vin", u"1G1JC5444R7252367"},  // names compare with case
    };
    // Each entry differs from the first item in just one field, so all three are stored: 1 + 3 =
    // 4.
    for (const auto& item : added)
        store.AddModuleData(0x7E8, item.type, item.name, item.value);
    EXPECT_EQ(store.GetModuleDataCount(0x7E8), 4u);
    EXPECT_TRUE(store.HasModuleData(0x7E8, 2, u"VIN", u"1G1JC5444R7252367"));
    EXPECT_FALSE(store.HasModuleData(0x7E8, 1, u"VIN", u"1g1jc5444r7252367"));
    EXPECT_FALSE(store.HasModuleData(0x7E9, 1, u"VIN", u"1G1JC5444R7252367"));

    uint32_t type = 0;
    PString name, value;
    // Items keep the order they were added in: index 0 is the first VIN, index 1 the one ending in
    // 8. Index 4 equals the count and is refused.
    ASSERT_TRUE(store.GetModuleData(0x7E8, 1, type, name, value));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(Text(name), u"VIN");
    EXPECT_EQ(Text(value), u"1G1JC5444R7252368");
    EXPECT_FALSE(store.GetModuleData(0x7E8, 4, type, name, value));
    EXPECT_NE(Document(store).find(u"<ecu_data_info data_name=\"VIN\" data_type=\"2\" data_value=\"1G1JC5444R7252367\" />"),
              std::u16string::npos);

    store.Clear();
    EXPECT_EQ(store.GetModuleCount(), 0u);
    EXPECT_EQ(store.GetModuleDataCount(0x7E8), 0u);
    EXPECT_FALSE(store.HasModuleData(0x7E8, 1, u"VIN", u"1G1JC5444R7252367"));
}

TEST(ModuleStoreTest, OneStoreIsFilledAndReadFromSeveralThreads)
{
    PVehicleModuleInfo store;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (uint32_t i = 0; i < 50; ++i) {
                // Each thread has five addresses of its own, for example 0x720 to 0x724 for t = 2,
                // so the threads share the store but no module. That makes 4 * 5 = 20 modules.
                const uint32_t address = 0x700 + t * 0x10 + i % 5;
                store.SetModule(address, u"Module", 0x14);
                // The value is i itself, so no two items of a module are equal. Offset 2 gets 2,
                // 7, 12 up to 47, which is 50 / 5 = 10 items.
                store.AddModuleData(address, 1, u"VIN", PString::FromFormat(u"%u", i));
                // The results are dropped; these calls are here to read while other threads write.
                store.GetModuleCount();
                store.GetModuleDataCount(address);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(store.GetModuleCount(), 20u);
    // The order of the modules depends on how the threads interleave, so addresses are taken from
    // the store instead of being assumed.
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(store.GetModuleDataCount(store.GetModuleAddress(i)), 10u);
}

}  // namespace

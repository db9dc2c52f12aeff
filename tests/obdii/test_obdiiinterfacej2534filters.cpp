// The J2534 driver's message filters and CAN mixed format against the fake
// pass-thru library, checked on the filters the library was asked for.

#include "j2534testkit.h"
#include "obdii/obdiij2534registry.h"

namespace j2534test {
namespace {

using ::testing::ElementsAre;

// Zips two parallel arrays in which equal indexes belong together. The count comes from the first,
// so the second must be at least as long.
std::vector<std::pair<uint32_t, uint32_t>> Pairs(const PArrayUint32& firsts, const PArrayUint32& seconds)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t i = 0; i < firsts.GetCount(); ++i)
        pairs.emplace_back(firsts[i], seconds[i]);
    return pairs;
}

// The driver keeps its own record of the filters it has set, and the fake records the calls made
// for them. The tests compare both, since the driver answers repeated and contradicting requests
// from its record and sets the filters again from it.
class J2534FilterTest : public J2534Test {
protected:
    // The reply side comes first and the flow-control side second: identifiers on 11-bit CAN, ECU
    // and tester address on 29-bit CAN.
    std::vector<std::pair<uint32_t, uint32_t>> FlowPairs()
    {
        return Pairs(driver->GetFlowFilterFirstValues(), driver->GetFlowFilterSecondValues());
    }
    // Pairs of identifier and mask, as given to AddMixedModePassFilter.
    std::vector<std::pair<uint32_t, uint32_t>> RawPassFilters()
    {
        return Pairs(driver->GetRawPassFilterIds(), driver->GetRawPassFilterMasks());
    }
};

TEST_F(J2534FilterTest, TheEcuTableGivesFlowControlFiltersAndTheirRecords)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8\necu can11 7E9"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    EXPECT_THAT(FlowPairs(), ElementsAre(std::make_pair(0x7E8u, 0x7E0u), std::make_pair(0x7E9u, 0x7E1u)));

    ASSERT_NO_FATAL_FAILURE(Configure("reset\necu can29 10"));
    NewDriver();
    ASSERT_EQ(Open(OBDII_ISO15765_29BIT_500), kObdiiStatusSuccess);
    // Just the two address bytes are recorded. The filter below is built from them by placing 10
    // and F1 into 18 DA F1 10 for replies and 18 DA 10 F1 for flow control.
    EXPECT_THAT(FlowPairs(), ElementsAre(std::make_pair(0x10u, 0xF1u)));
    EXPECT_THAT(fake->CallsStartingWith("PassThruStartMsgFilter(101"),
                ElementsAre("PassThruStartMsgFilter(101, FLOW_CONTROL) 6 0x140 mask=FF FF FF FF pattern=18 DA F1 10 "
                            "flow=18 DA 10 F1"));
}

TEST_F(J2534FilterTest, AnEmptyTableSetsNoFilterOn0404AndTheWidePassFilterOn0202)
{
    // A manufacturer's 11-bit CAN code: connects without an OBD-II ECU.
    const ObdiiProtocolCode code = 0x41000014;
    ASSERT_EQ(Open(code), kObdiiStatusSuccess);
    EXPECT_EQ(CountCalls("PassThruStartMsgFilter(101"), 0);
    // Having no filter to set counts as success, otherwise such a code could not connect.
    EXPECT_TRUE(Logged("7 Successfully applied SAE-J2534 message filters!"));

    FakePassThru old(FakePassThruBuild::k0202);
    Register0202("Old", "Box", "Old Box", old.Path());
    NewDriver();
    ASSERT_NO_FATAL_FAILURE(ConfigurePath(""));
    ASSERT_EQ(driver->OpenConnection(code), kObdiiStatusSuccess);
    // Mask and pattern 7C0 let the identifiers 7C0 to 7FF through: 7E8 and 7C0 give 7C0, a match,
    // while 6F1 gives 6C0 and is held back.
    EXPECT_THAT(old.CallsStartingWith("PassThruStartMsgFilter(101"),
                ElementsAre("PassThruStartMsgFilter(101, PASS) 6 0x0 mask=00 00 07 C0 pattern=00 00 07 C0"));
}

TEST_F(J2534FilterTest, FlowControlFiltersOfTheDiagnosticSystem)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    fake->ClearCalls();
    // The one the table set already: nothing new.
    EXPECT_EQ(driver->AddFlowControlFilter(0x7E8, 0x7E0), kObdiiStatusSuccess);
    // A contradiction of it.
    EXPECT_EQ(driver->AddFlowControlFilter(0x7E8, 0x7E1), kObdiiStatusInvalidMessageFilter);
    // Both answers came from the driver's own record, without a call to the library.
    EXPECT_TRUE(Calls().empty());
    // A new one, recorded.
    EXPECT_EQ(driver->AddFlowControlFilter(0x7EA, 0x7E2), kObdiiStatusSuccess);
    EXPECT_THAT(Calls(),
                ElementsAre("PassThruStartMsgFilter(101, FLOW_CONTROL) 6 0x40 mask=FF FF FF FF pattern=00 00 07 EA "
                            "flow=00 00 07 E2"));
    EXPECT_THAT(FlowPairs(), ElementsAre(std::make_pair(0x7E8u, 0x7E0u), std::make_pair(0x7EAu, 0x7E2u)));
    // One the device refuses (its flow-control id is taken).
    EXPECT_EQ(driver->AddFlowControlFilter(0x7EB, 0x7E0), kObdiiStatusInvalidMessageFilter);
    // A filter the device refused must not be recorded, or a later request for it would be
    // answered as already set.
    EXPECT_EQ(FlowPairs().size(), 2u);

    // Extended addressing: five bytes, TxFlags with ISO15765_ADDR_TYPE.
    fake->ClearCalls();
    EXPECT_EQ(driver->AddFlowControlExtendedAddressFilter(0x00000612F1ull, 0x000006F112ull), kObdiiStatusSuccess);
    // Only the low 40 bits count. Without the leading FF this is the filter just set, so it
    // succeeds with no second call.
    EXPECT_EQ(driver->AddFlowControlExtendedAddressFilter(0xFF00000612F1ull, 0x000006F112ull), kObdiiStatusSuccess);
    // The same reply side with another flow-control side, refused from the record before the
    // library is asked.
    EXPECT_EQ(driver->AddFlowControlExtendedAddressFilter(0x00000612F1ull, 0x000006F113ull),
              kObdiiStatusInvalidMessageFilter);
    EXPECT_THAT(Calls(), ElementsAre("PassThruStartMsgFilter(101, FLOW_CONTROL) 6 0xC0 mask=FF FF FF FF FF "
                                     "pattern=00 00 06 12 F1 flow=00 00 06 F1 12"));
}

TEST_F(J2534FilterTest, FiltersOfCanOnlyAnswerInvalidProtocolElsewhere)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu vpw 10"));
    ASSERT_EQ(Open(OBDII_J1850VPW), kObdiiStatusSuccess);
    EXPECT_EQ(driver->AddMixedModePassFilter(0x7E8, 0x7FF), kObdiiStatusInvalidProtocol);
    EXPECT_EQ(driver->AddFlowControlFilter(0x7E8, 0x7E0), kObdiiStatusInvalidProtocol);
    EXPECT_EQ(driver->AddFlowControlExtendedAddressFilter(1, 2), kObdiiStatusInvalidProtocol);
    // The plain pass filter stays the base's.
    EXPECT_EQ(driver->AddPassFilter(0x10, 0xF1), kObdiiStatusSuccess);
    // Mask FE ignores the lowest bit, so the first filter passes both 6A and 6B as second header
    // byte. None of the three carries the 0x10 given to AddPassFilter, whose success therefore
    // stands for no filter on the device.
    EXPECT_THAT(fake->CallsStartingWith("PassThruStartMsgFilter(100"),
                ElementsAre("PassThruStartMsgFilter(100, PASS) 1 0x0 mask=00 FE 00 pattern=00 6A 00",
                            "PassThruStartMsgFilter(100, PASS) 1 0x0 mask=00 FF 00 pattern=00 F1 00",
                            "PassThruStartMsgFilter(100, PASS) 1 0x0 mask=00 00 FF pattern=00 00 F1"));
}

TEST_F(J2534FilterTest, TheFirstMixedModeFilterSetsEveryFilterAgain)
{
    // A device that drops its filters when the format changes.
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8\nmixed_loses_filters on"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    fake->ClearCalls();
    ASSERT_EQ(driver->AddMixedModePassFilter(0x7E8, 0x7FF), kObdiiStatusSuccess);
    // The order matters. The format change may cost the device its filters, so it comes first;
    // clearing then brings a device that kept them to the same state as one that lost them; the
    // recorded filters follow, and the new one comes last, with ProtocolID 5 for raw CAN.
    EXPECT_THAT(Calls(),
                ElementsAre("PassThruIoctl(101, SET_CONFIG, CAN_MIXED_FORMAT=0x1)", "PassThruIoctl(101, CLEAR_MSG_FILTERS)",
                            "PassThruStartMsgFilter(101, FLOW_CONTROL) 6 0x40 mask=FF FF FF FF pattern=00 00 07 E8 "
                            "flow=00 00 07 E0",
                            "PassThruStartMsgFilter(101, PASS) 5 0x40 mask=00 00 07 FF pattern=00 00 07 E8"));
    EXPECT_EQ(driver->GetJ2534CanMixedFormat(), 1u);
    EXPECT_THAT(RawPassFilters(), ElementsAre(std::make_pair(0x7E8u, 0x7FFu)));
    EXPECT_TRUE(Logged("7 MIXED-MODE CAN FILTER BUG WORKAROUND APPLIED SUCCESSFULLY!"));

    // The second one only adds itself; a recorded one is not set again, a
    // contradicting one is refused.
    fake->ClearCalls();
    EXPECT_EQ(driver->AddMixedModePassFilter(0x7E9, 0x7FF), kObdiiStatusSuccess);
    EXPECT_EQ(driver->AddMixedModePassFilter(0x7E8, 0x7FF), kObdiiStatusSuccess);
    EXPECT_EQ(driver->AddMixedModePassFilter(0x7E8, 0x700), kObdiiStatusInvalidMessageFilter);
    // One call for three requests: the second and third were settled from the record.
    EXPECT_THAT(Calls(), ElementsAre("PassThruStartMsgFilter(101, PASS) 5 0x40 mask=00 00 07 FF pattern=00 00 07 E9"));

    // Setting them all again on a cleared channel: the raw filters go on the
    // channel's own ProtocolID, and nothing new is recorded.
    ASSERT_TRUE(driver->IoctlJ2534ClearMsgFilters());
    fake->ClearCalls();
    // Needs the cleared channel: a device that still had the filter would refuse it, as the
    // flow-control identifier 7E0 would be taken.
    ASSERT_TRUE(driver->ReapplyJ2534MessageFilters(ISO15765));
    EXPECT_THAT(Calls(), ElementsAre("PassThruStartMsgFilter(101, FLOW_CONTROL) 6 0x40 mask=FF FF FF FF pattern=00 00 07 "
                                     "E8 flow=00 00 07 E0",
                                     "PassThruStartMsgFilter(101, PASS) 6 0x40 mask=00 00 07 FF pattern=00 00 07 E8",
                                     "PassThruStartMsgFilter(101, PASS) 6 0x40 mask=00 00 07 FF pattern=00 00 07 E9"));
    // Setting the filters again reads the record without adding to it, so repeating it does not
    // make the lists grow.
    EXPECT_EQ(RawPassFilters().size(), 2u);
    EXPECT_EQ(FlowPairs().size(), 1u);

    // A disconnect forgets them all.
    driver->DisconnectJ2534Device();
    EXPECT_EQ(driver->GetJ2534CanMixedFormat(), 0u);
    EXPECT_TRUE(RawPassFilters().empty());
    EXPECT_TRUE(FlowPairs().empty());
}

TEST_F(J2534FilterTest, AFailingWorkaroundAnswers113)
{
    // The value in mixedFormat is what the driver reports after the failure: 0 if the format could
    // not be set, 1 if a later step failed, since the format is then on and is not switched back.
    // A null line means the case expects no particular log text.
    struct Case {
        const char* failure;
        uint32_t mixedFormat;
        const char* line;
    };
    const Case cases[] = {
        {"fail 5 CAN_MIXED_FORMAT", 0, nullptr},
        {"fail 7 CLEAR_MSG_FILTERS", 1,
         "7 FAILED TO APPLY MIXED-MODE CAN FILTER BUG WORKAROUND: Failed to clear message filters!"},
        // Cleared, and not set again: the channel is left without filters.
        {"fail 7 FLOW_CONTROL", 1,
         "7 FAILED TO APPLY MIXED-MODE CAN FILTER BUG WORKAROUND: Failed to set message filters!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        ASSERT_NO_FATAL_FAILURE(Configure("reset\necu can11 7E8"));
        NewDriver();
        ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
        // Set after Open, which sets a flow-control filter itself and would otherwise be hit by
        // the third case's failure.
        ASSERT_NO_FATAL_FAILURE(Configure(c.failure));
        // Drops the lines of the opening and of earlier cases, so that a match below comes from
        // this call.
        LogLines().clear();
        EXPECT_EQ(driver->AddMixedModePassFilter(0x7E8, 0x7FF), kObdiiStatusProtocolNotSupported);
        EXPECT_EQ(driver->GetJ2534CanMixedFormat(), c.mixedFormat);
        // Whichever step fails, the requested filter stays out of the record, so a later request
        // for it is not taken as already done.
        EXPECT_TRUE(RawPassFilters().empty());
        if (c.line) {
            EXPECT_TRUE(Logged(c.line));
        }
    }
}

}  // namespace
}  // namespace j2534test

/*
 * Checks how a log frame finds, hands out, copies and clears its values. The first test fills a
 * frame with three records and looks them up by id, data id and index; the second clones a frame,
 * then changes and resets the original to show that the clone shares nothing with it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "logfile/logdataframe.h"
#include "logtesthelpers.h"

using logtest::Num;
using logtest::Text;

TEST(LogDataFrame, LookupsIgnoreCaseAndAnswerCopies)
{
    LogDataFrame frame;
    PidValueRecord rpm = Num(u"SAE.RPM", 800, 800);
    rpm.DataId = u"ENGINE_RPM";
    frame.AddValue(&rpm, false);
    frame.AddValue(new PidValueRecord(Text(u"Aux.Gear", u"3", u"3")), true);
    frame.AddValue(new PidValueRecord(Num(u"sae.rpm", 1, 1)), true);  // a later namesake is never found

    EXPECT_EQ(frame.FindValueIndex(u"sae.RPM"), 0);
    EXPECT_EQ(frame.FindValueIndex(u"AUX.GEAR"), 1);
    EXPECT_EQ(frame.FindValueIndex(u"SAE.VSS"), -1);

    PidValueRecord out;
    ASSERT_TRUE(frame.GetValue(u"Sae.Rpm", out));
    EXPECT_EQ(out.EnglishValue, 800);
    ASSERT_TRUE(frame.GetValueByDataId(u"engine_rpm", out));
    EXPECT_EQ(out.UniqueId, PString(u"SAE.RPM"));
    out.EnglishValue = 5;  // a copy: the frame keeps its value
    EXPECT_EQ(frame.PeekValueAt(0)->EnglishValue, 800);
    ASSERT_TRUE(frame.GetValueAt(1, out));
    EXPECT_EQ(out.EnglishValueString, PString(u"3"));

    EXPECT_FALSE(frame.GetValue(u"SAE.VSS", out));
    EXPECT_FALSE(frame.GetValueByDataId(u"NONE", out));
    // Three values were added, so 3 is the first index past the end.
    EXPECT_FALSE(frame.GetValueAt(3, out));
    EXPECT_EQ(frame.PeekValueAt(3), nullptr);
}

TEST(LogDataFrame, CloneIsDeepAndResetEmpties)
{
    LogDataFrame frame;
    frame.SetFlags(LOGFRAME_FLAG_TEXT);
    frame.SetPauseFrame();  // keeps the other bits
    frame.SetText(u"lap 2");
    // Larger than 32 bits can hold, so a stamp cut short on the way would show.
    frame.SetTimeStamp(123456789012ull);
    // The frame keeps this very pointer, which lets the test alter the stored record after
    // cloning.
    PidValueRecord* adopted = new PidValueRecord(Num(u"A", 1, 2));
    frame.AddValue(adopted, true);
    EXPECT_EQ(frame.PeekValueAt(0), adopted);
    frame.AddValue(new PidValueRecord(Text(u"B", u"x", u"y")), true);

    std::unique_ptr<LogDataFrame> copy(frame.Clone());
    adopted->EnglishValue = 99;
    adopted->UniqueId = u"changed";
    // The text bit set first and the pause bit added to it make 3.
    EXPECT_EQ(copy->GetFlags(), 3u);
    EXPECT_TRUE(copy->IsPauseFrame());
    EXPECT_EQ(copy->GetText(), PString(u"lap 2"));
    EXPECT_EQ(copy->GetTimeStamp(), 123456789012ull);
    ASSERT_EQ(copy->GetValueCount(), 2u);
    EXPECT_EQ(copy->PeekValueAt(0)->UniqueId, PString(u"A"));
    EXPECT_EQ(copy->PeekValueAt(0)->EnglishValue, 1);
    EXPECT_EQ(copy->PeekValueAt(1)->MetricValueString, PString(u"y"));

    frame.Reset();
    EXPECT_EQ(frame.GetFlags(), 0u);
    EXPECT_FALSE(frame.IsPauseFrame());
    EXPECT_TRUE(frame.GetText().IsEmpty());
    EXPECT_EQ(frame.GetTimeStamp(), 0u);
    EXPECT_EQ(frame.GetValueCount(), 0u);
    EXPECT_EQ(copy->GetValueCount(), 2u);
}

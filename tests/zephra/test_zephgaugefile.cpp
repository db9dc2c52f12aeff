// Needles and tick marks in dashboard files: made by the factory from their
// type ids, written and read back through the file format with their
// bindings and children, and written again to the same bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "boardtesthelpers.h"
#include "foundation/pfilememorybuffer.h"
#include "valuetesthelpers.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephfactory.h"
#include "zephra/zephneedle.h"
#include "zephra/zephtickmarks.h"
#include "zephra/zephxmlfile.h"

namespace {

using namespace zephtest;

// The bytes are copied into a string because the buffer is local and its data pointer must not be
// used after it is gone. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value, so after a failed save the caller still goes on with whatever string comes
// back.
std::string Saved(ZephXmlFile& file, Zephboard& board)
{
    PFileMemoryBuffer memory;
    EXPECT_EQ(memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), PFILE_OK);
    EXPECT_EQ(file.SaveToStream(&memory, &board), ZEPH_FILE_OK);
    int64_t size = 0;
    EXPECT_EQ(memory.GetSize(&size), PFILE_OK);
    return std::string(reinterpret_cast<const char*>(memory.GetData()), static_cast<size_t>(size));
}

// The buffer is opened over the caller's string, which is held by reference and so outlives the
// load. The load result is returned unchecked, so that the caller can assert on it and print the
// error path kept in the file object.
uint32_t Loaded(ZephXmlFile& file, const std::string& bytes, Zephboard& board)
{
    PFileMemoryBuffer memory;
    EXPECT_EQ(memory.OpenExternal(bytes.data(), static_cast<uint32_t>(bytes.size())), PFILE_OK);
    return file.LoadFromStream(&memory, &board, false, false);
}

TEST(GaugeFactory, MakesNeedlesAndTickMarksByTypeId)
{
    std::unique_ptr<ZephObject> needle(CreateObjectByType(ZEPH_TYPE_NEEDLE));
    // The factory returns a base pointer, so the cast is what proves which class was made for the
    // id. It is an ASSERT because the next line calls through the result of the same cast.
    ASSERT_NE(dynamic_cast<ZephNeedle*>(needle.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ZephNeedle*>(needle.get())->GetRangeEnd(), 100);
    std::unique_ptr<ZephObject> ticks(CreateObjectByType(ZEPH_TYPE_TICK_MARKS));
    ASSERT_NE(dynamic_cast<ZephTickMarks*>(ticks.get()), nullptr);
    EXPECT_EQ(ticks->GetChildCount(), 0u);
}

TEST(GaugeFile, NeedlesAndTickMarksSurviveASaveAndLoad)
{
    // One file object does both saves and the load, so state left over from one pass would show up
    // in the next.
    ZephXmlFile file;
    Zephboard board;
    // A new Zephboard already has a layer at index 1; nothing is appended before this.
    ZephLayer* layer = LayerAt(board, 1);
    ASSERT_NE(layer, nullptr);

    // A linear clipped needle bound to a user number, with a child, and a
    // circular one written by its defaults.
    ZephNeedle* bar = new ZephNeedle;
    // The codes here are checked by name after the load: needle_type 1 must come back as
    // ZEPH_NEEDLE_LINEAR, value_type 11 as ZEPH_VALUE_USER_NUMBER and unit_system 2 as
    // ZEPH_UNITS_ENGLISH. The range from -1 to 2.5 also fixes the fraction expected at the end.
    std::string barXml =
        "<p><visible>yes</visible><object_id>boost bar</object_id><needle_type>1</needle_type>"
        "<linear_type>2</linear_type><linear_start_point><x>10</x><y>90</y></linear_start_point>"
        "<linear_end_point><x>10</x><y>10</y></linear_end_point><linear_range_start>-1</linear_range_start>"
        "<linear_range_end>2.5</linear_range_end><linear_clip_point><x>10</x><y>90</y></linear_clip_point>"
        "<needle_obdii_value><pid>boost</pid><value_type>11</value_type><unit_system>2</unit_system>"
        "<disable_data_smoothing>yes</disable_data_smoothing></needle_obdii_value></p>";
    // A fatal assertion inside a helper leaves the helper but not the test, so the wrapper is
    // needed to stop here when the attributes cannot be read.
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(bar, barXml));
    bar->AppendChild(new ZephContainer);
    layer->AppendChild(bar);
    layer->AppendChild(new ZephNeedle);

    ZephTickMarks* scale = new ZephTickMarks;
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(scale, "<p><visible>no</visible><tick_marks_type>2</tick_marks_type><tick_count>11</tick_count>"
                              "<skip_tick_list><item>0</item><item>10</item></skip_tick_list>"
                              "<show_tick_labels>yes</show_tick_labels><label_end_range>8000</label_end_range>"
                              "<straight_direction>2</straight_direction>"
                              "<straight_start_point><x>5</x><y>50</y></straight_start_point>"
                              "<straight_end_point><x>95</x><y>50</y></straight_end_point>"
                              "<straight_length>2.5</straight_length><straight_label_position>4</straight_label_position></p>"));
    scale->AppendChild(new ZephContainer);
    layer->AppendChild(scale);

    std::string first = Saved(file, board);
    Zephboard loaded;
    ASSERT_EQ(Loaded(file, first, loaded), ZEPH_FILE_OK) << Utf8(file.GetErrorPath());
    ZephLayer* loadedLayer = LayerAt(loaded, 1);
    ASSERT_NE(loadedLayer, nullptr);
    // The children must come back in the order they were appended, because the indexes 0, 1 and 2
    // below pick them by position.
    ASSERT_EQ(loadedLayer->GetChildCount(), 3u);

    auto* readBar = dynamic_cast<ZephNeedle*>(loadedLayer->GetChildAt(0));
    ASSERT_NE(readBar, nullptr);
    EXPECT_EQ(Utf8(readBar->GetId()), "boost bar");
    EXPECT_EQ(readBar->GetNeedleType(), ZEPH_NEEDLE_LINEAR);
    EXPECT_EQ(readBar->GetLinearStartPoint(), PGPoint(10, 90));
    EXPECT_EQ(readBar->GetLinearEndPoint(), PGPoint(10, 10));
    // Both range ends have exact binary forms, so they can be compared after the trip through text
    // without a tolerance.
    EXPECT_EQ(readBar->GetRangeStart(), -1);
    EXPECT_EQ(readBar->GetRangeEnd(), 2.5);
    EXPECT_EQ(readBar->GetChildCount(), 1u);
    ZephObdiiValue* binding = readBar->GetObdiiValue();
    EXPECT_EQ(Utf8(binding->GetValueName()), "boost");
    EXPECT_EQ(binding->GetValueType(), ZEPH_VALUE_USER_NUMBER);
    EXPECT_EQ(binding->GetUnitSystem(), ZEPH_UNITS_ENGLISH);
    EXPECT_TRUE(binding->GetDisableDataSmoothing());

    auto* readDial = dynamic_cast<ZephNeedle*>(loadedLayer->GetChildAt(1));
    ASSERT_NE(readDial, nullptr);
    EXPECT_EQ(readDial->GetNeedleType(), ZEPH_NEEDLE_CIRCULAR);
    EXPECT_EQ(Utf8(readDial->GetObdiiValue()->GetValueName()), "SAE.RPM");
    EXPECT_EQ(readDial->GetObdiiValue()->GetValueType(), ZEPH_VALUE_VALUE_NUMBER);

    auto* readScale = dynamic_cast<ZephTickMarks*>(loadedLayer->GetChildAt(2));
    ASSERT_NE(readScale, nullptr);
    EXPECT_FALSE(readScale->IsVisible(true));
    EXPECT_EQ(readScale->GetChildCount(), 1u);
    EXPECT_EQ(WrittenText(*readScale, u"tick_count"), "11");
    // A real number is written with six decimals, so 4 becomes 4.000000, while the whole tick
    // count above stays 11.
    EXPECT_EQ(WrittenText(*readScale, u"straight_label_position"), "4.000000");

    // The program's own file saves to the same bytes.
    EXPECT_EQ(Saved(file, loaded), first);

    // The loaded needle takes its value from the host's user-number callback.
    RecordingBoard host;
    // The needle's range is 3.5 wide, so 0.75 lies (0.75 + 1) / 3.5 = 0.5 of the way along it.
    host.userNumber = 0.75;
    // The callback comes from the board passed in, not from the loaded tree that the needle sits
    // in.
    readBar->RefreshValue(&host.board);
    EXPECT_EQ(host.calls[6], 1);
    EXPECT_DOUBLE_EQ(readBar->GetPositionFraction(), 0.5);
}

}  // namespace

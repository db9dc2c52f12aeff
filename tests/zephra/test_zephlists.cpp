// The owning lists: deep copies that outlive their sources, removal that
// deletes (the sanitizer build reports a leak or a double delete).
#include <gtest/gtest.h>

#include <memory>

#include "zephra/wxarraypgpoint.h"
#include "zephra/zephcolorstop.h"
#include "zephra/zephpathstruct.h"

namespace {

// Elements are told apart by address and by value: the copy must hold its own point at each index,
// so a later change or removal in one list can't show in the other.
TEST(ZephLists, PointListCopiesAreDeepAndRemovalDeletes)
{
    wxArrayPGPoint points;
    for (int i = 0; i < 3; i++)
        points.AppendCopy(PGPoint(i, 10 * i));
    wxArrayPGPoint copy(points);
    ASSERT_EQ(copy.GetCount(), 3u);
    EXPECT_NE(copy.GetItem(1), points.GetItem(1));
    points.GetItem(1)->x = 99;
    EXPECT_EQ(copy.GetItem(1)->x, 1.0);

    // RemoveAt answers the count that is left, 3 - 1 = 2, and the later elements move down, so (1,
    // 10) is now at index 0.
    EXPECT_EQ(copy.RemoveAt(0), 2u);
    EXPECT_EQ(*copy.GetItem(0), PGPoint(1, 10));
    EXPECT_EQ(copy.RemoveAt(7), 2u);  // past the end: nothing

    copy = points;
    EXPECT_EQ(copy.GetCount(), 3u);
    EXPECT_EQ(copy.GetItem(1)->x, 99.0);
    // Self-assignment must keep the elements: deleting the old ones before copying would read
    // points already freed.
    copy = copy;
    EXPECT_EQ(copy.GetCount(), 3u);
    EXPECT_EQ(copy.GetItem(2)->y, 20.0);
}

TEST(ZephLists, CopiedPathItemSurvivesItsSource)
{
    auto source = std::make_unique<ZephPathStructArray>();
    ZephPathStruct curve(ZEPH_PATH_CURVE_TO);
    curve.m_Points.AppendCopy(PGPoint(1, 2));
    curve.m_Points.AppendCopy(PGPoint(3, 4));
    curve.m_Points.AppendCopy(PGPoint(5, 6));
    source->AppendCopy(curve);
    source->AppendCopy(ZephPathStruct(ZEPH_PATH_CLOSE_PATH));

    ZephPathStruct itemCopy(*source->GetItem(0));
    ZephPathStructArray listCopy(*source);
    // The item goes first and then the whole list, so the checks below pass only if both copies
    // own their items and the points nested in them.
    source->RemoveAt(0);
    source.reset();

    EXPECT_EQ(itemCopy.m_Type, static_cast<uint32_t>(ZEPH_PATH_CURVE_TO));
    ASSERT_EQ(itemCopy.m_Points.GetCount(), 3u);
    EXPECT_EQ(*itemCopy.m_Points.GetItem(2), PGPoint(5, 6));
    ASSERT_EQ(listCopy.GetCount(), 2u);
    EXPECT_EQ(*listCopy.GetItem(0)->m_Points.GetItem(1), PGPoint(3, 4));
    EXPECT_EQ(listCopy.GetItem(1)->m_Points.GetCount(), 0u);
}

TEST(ZephLists, ColorStopsCopyDeeplyAndClearDeletes)
{
    ZephColorStopArray stops;
    stops.AddCopy(ZephColorStop(50, PGColor(255, 0, 0, 128)));
    stops.AddCopy(ZephColorStop(100, PGColor(0, 0, 0, 255)));
    ZephColorStopArray copy;
    copy = stops;
    // The copy has to keep 50 through both a change to the source's stop and its deletion.
    stops.GetItem(0)->m_Offset = 7;
    stops.Clear();
    EXPECT_EQ(stops.GetCount(), 0u);
    ASSERT_EQ(copy.GetCount(), 2u);
    EXPECT_EQ(copy.GetItem(0)->m_Offset, 50.0);
    EXPECT_EQ(copy.GetItem(0)->m_Color, PGColor(255, 0, 0, 128));
}

}  // namespace

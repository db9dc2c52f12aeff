/*
 * Creates dashboard objects from a numeric type id by way of a table that pairs each id with a
 * creating function. A class that is to be created from its id needs a row there, and its header
 * included here.
 */
#include "zephra/zephfactory.h"

#include "zephra/zepharc.h"
#include "zephra/zephboard.h"
#include "zephra/zephcondition.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephcurve.h"
#include "zephra/zephellipse.h"
#include "zephra/zephlayer.h"
#include "zephra/zephline.h"
#include "zephra/zephneedle.h"
#include "zephra/zephpath.h"
#include "zephra/zephpicture.h"
#include "zephra/zephpolygon.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephroundrectangle.h"
#include "zephra/zephstatetracker.h"
#include "zephra/zephtext.h"
#include "zephra/zephtickmarks.h"
#include "zephra/zephwedge.h"

namespace {

// A constructor has no address to put in a table, so this wraps one in a plain function. T needs a
// default constructor and must convert to ZephObject.
template <class T>
ZephObject* Make()
{
    return new T;
}

struct FactoryRow {
    int32_t typeId;
    ZephObject* (*create)();
};

// One row per class that files can hold.
const FactoryRow g_Factory[] = {
    {ZEPH_TYPE_DASHBOARD, Make<Zephboard>},
    {ZEPH_TYPE_LAYER, Make<ZephLayer>},
    {ZEPH_TYPE_CONTAINER, Make<ZephContainer>},
    {ZEPH_TYPE_ELLIPSE, Make<ZephEllipse>},
    {ZEPH_TYPE_RECTANGLE, Make<ZephRectangle>},
    {ZEPH_TYPE_ROUND_RECTANGLE, Make<ZephRoundRectangle>},
    {ZEPH_TYPE_ARC, Make<ZephArc>},
    {ZEPH_TYPE_WEDGE, Make<ZephWedge>},
    {ZEPH_TYPE_LINE, Make<ZephLine>},
    {ZEPH_TYPE_POLYGON, Make<ZephPolygon>},
    {ZEPH_TYPE_CURVE, Make<ZephCurve>},
    {ZEPH_TYPE_PATH, Make<ZephPath>},
    {ZEPH_TYPE_PICTURE, Make<ZephPicture>},
    {ZEPH_TYPE_TEXT, Make<ZephText>},
    {ZEPH_TYPE_TICK_MARKS, Make<ZephTickMarks>},
    {ZEPH_TYPE_NEEDLE, Make<ZephNeedle>},
    {ZEPH_TYPE_CONDITION, Make<ZephCondition>},
    {ZEPH_TYPE_STATE_TRACKER, Make<ZephStateTracker>},
    {ZEPH_TYPE_STATE_ITEM, Make<ZephStateItem>},
};

}  // namespace

ZephObject* CreateObjectByType(int32_t typeId)
{
    // The first matching row wins, so an id should appear once. ZEPH_TYPE_CURVE, for example,
    // reaches Make<ZephCurve>, and the caller owns the new object.
    for (const FactoryRow& row : g_Factory) {
        if (row.typeId == typeId)
            return row.create();
    }
    return nullptr;
}

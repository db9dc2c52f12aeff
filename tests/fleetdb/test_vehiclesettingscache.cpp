// The in-memory copy of a vehicle's settings.
#include "fleetdb/fleettesthelpers.h"
#include "fleetdb/vehiclesettingscache.h"

#include <gtest/gtest.h>

namespace {

using namespace fleettest;

// The result and the output text of one lookup, kept together so that each check covers both.
struct Lookup {
    bool found;
    std::string text;
};

Lookup Value(VehicleSettingsCache& cache, const PChar* name)
{
    // The output starts with a text no setting has. A lookup that fails must empty it, so "stale"
    // showing up means the cache left the caller's string untouched.
    PString out = u"stale";
    bool found = cache.GetValue(name, out);
    return { found, S(out) };
}

Lookup Unit(VehicleSettingsCache& cache, const PChar* name)
{
    PString out = u"stale";
    bool found = cache.GetUnit(name, out);
    return { found, S(out) };
}

Lookup ForUnit(VehicleSettingsCache& cache, const PChar* name, const PChar* unit)
{
    PString out = u"stale";
    bool found = cache.GetValueForUnit(name, unit, out);
    return { found, S(out) };
}

// A macro rather than a function, so that a failure is reported at the line of the check. The
// lookup expression is evaluated once, and the do-while makes the whole a single statement.
#define EXPECT_LOOKUP(lookup, isFound, expected)                                                                       \
    do {                                                                                                               \
        Lookup l = (lookup);                                                                                           \
        EXPECT_EQ(l.found, isFound);                                                                                   \
        EXPECT_EQ(l.text, expected);                                                                                   \
    } while (0)

TEST(VehicleSettingsCache, FirstUnitIsTheDefaultAndKeysIgnoreCase)
{
    VehicleSettingsCache cache;
    cache.Add(u"Curb weight", u"3300", u"lb");
    cache.Add(u"CURB WEIGHT", u"1497", u"kg");
    cache.Add(u"curb weight", u"9999", u"LB"); // same name and unit again: the first stays
    cache.Add(u"Fuel tank", u"", u"");

    // Without a unit the answer is that of the unit added first: 3300 in lb, not 1497 in kg,
    // although the later calls spelled the name differently.
    EXPECT_LOOKUP(Value(cache, u"cUrB wEiGhT"), true, "3300");
    EXPECT_LOOKUP(Unit(cache, u"CURB weight"), true, "lb");
    EXPECT_LOOKUP(ForUnit(cache, u"curb weight", u"KG"), true, "1497");
    EXPECT_LOOKUP(ForUnit(cache, u"Curb Weight", u"lb"), true, "3300");
    // An empty value with an empty unit is still a setting. Only the found flag tells it from the
    // missing "Drag" below, since both give an empty text.
    EXPECT_LOOKUP(Value(cache, u"fuel TANK"), true, "");
    EXPECT_LOOKUP(Unit(cache, u"Fuel tank"), true, "");

    EXPECT_LOOKUP(Value(cache, u"Drag"), false, "");
    EXPECT_LOOKUP(Unit(cache, u"Drag"), false, "");
    EXPECT_LOOKUP(ForUnit(cache, u"Curb weight", u"t"), false, "");
    // The unit key is the name and unit joined: no other split may meet it.
    EXPECT_LOOKUP(ForUnit(cache, u"Curb weight UNIT: kg", u""), false, "");

    // Clearing has to empty all three kinds of lookup, so each is tried. One left filled would go
    // on answering for the previous vehicle.
    cache.Clear();
    EXPECT_LOOKUP(Value(cache, u"Curb weight"), false, "");
    EXPECT_LOOKUP(Unit(cache, u"Curb weight"), false, "");
    EXPECT_LOOKUP(ForUnit(cache, u"Curb weight", u"kg"), false, "");
    cache.Add(u"Curb weight", u"1500", u"kg"); // usable again after clearing
    // The default is chosen anew after clearing: kg is now the first unit added, where it was lb
    // before.
    EXPECT_LOOKUP(Unit(cache, u"curb weight"), true, "kg");
}

// An empty fixture that gives these tests a suite name of their own. GoogleTest does not let TEST
// and TEST_F share a suite, and VehicleSettingsCache is already used with TEST.
class VehicleSettingsCacheFill : public FleetDbTest { };

// Filled from the database in its row order: every unit of every name, the
// first unit the database gives being the default.
TEST_F(VehicleSettingsCacheFill, TakesEverySettingOfTheVehicle)
{
    FleetDb db;
    ASSERT_EQ(db.Open(P(Path("fleet.vdb")), FLEETDB_OPEN_CREATE), FLEETDB_OK);
    uint32_t car = 0, other = 0;
    ASSERT_EQ(db.AddVehicle(car, u"", 1, u"2004", u"Ford", u"Focus", u""), FLEETDB_OK);
    ASSERT_EQ(db.AddVehicle(other, u"", 1, u"1999", u"Ford", u"F-150", u""), FLEETDB_OK);
    ASSERT_EQ(db.SetSetting(car, u"Curb weight", u"lb", u"3300", 0, false), FLEETDB_OK);
    ASSERT_EQ(db.SetSetting(car, u"Curb weight", u"kg", u"1497", 0, false), FLEETDB_OK);
    ASSERT_EQ(db.SetSetting(car, u"O'Neil's \"factor\"", u"%", u"1.5", 0, false), FLEETDB_OK);
    ASSERT_EQ(db.SetOwnerName(car, u"Zoë"), FLEETDB_OK);
    ASSERT_EQ(db.SetSetting(other, u"Drag", u"", u"0.3", 0, false), FLEETDB_OK);

    VehicleSettingsCache cache;
    cache.Fill(db, car);
    PArrayString units;
    // The expected default is asked of the database instead of being written down as "lb", because
    // the order in which it returns the units decides which one the cache meets first.
    ASSERT_EQ(db.GetSettingUnits(car, u"Curb weight", units), FLEETDB_OK);
    ASSERT_EQ(units.GetCount(), 2u);
    EXPECT_LOOKUP(Unit(cache, u"CURB WEIGHT"), true, S(units.GetAt(0)));
    EXPECT_LOOKUP(ForUnit(cache, u"curb weight", u"KG"), true, "1497");
    EXPECT_LOOKUP(ForUnit(cache, u"curb weight", u"LB"), true, "3300");
    EXPECT_LOOKUP(ForUnit(cache, u"o'neil's \"FACTOR\"", u"%"), true, "1.5");
    // The owner's name was stored through its own call, yet the cache gives it out as a setting
    // named "owner name".
    EXPECT_LOOKUP(Value(cache, u"owner name"), true, "Zoë");
    EXPECT_LOOKUP(Value(cache, u"Drag"), false, ""); // another vehicle's

    // Filling again does not clear: what was added first stays.
    ASSERT_EQ(db.SetSetting(car, u"Curb weight", u"kg", u"1500", 0, false), FLEETDB_OK);
    // The database now says 1500, but the cache still holds 1497 for this name and unit, and the
    // first entry wins. To see changed values a caller must call Clear before Fill, as the next
    // lines do.
    cache.Fill(db, car);
    EXPECT_LOOKUP(ForUnit(cache, u"curb weight", u"kg"), true, "1497");
    cache.Clear();
    cache.Fill(db, car);
    EXPECT_LOOKUP(ForUnit(cache, u"curb weight", u"kg"), true, "1500");

    // Nothing to read: a vehicle without settings, a closed database.
    cache.Clear();
    cache.Fill(db, 99);
    db.Close();
    cache.Fill(db, car);
    // Fill returns nothing to check, so the proof is the empty cache. It was cleared before both
    // calls, and anything found here would have come from one of them.
    EXPECT_LOOKUP(Value(cache, u"Curb weight"), false, "");
    EXPECT_LOOKUP(Value(cache, u"owner name"), false, "");
}

} // namespace

/*
 * Exercises the unit and format settings store from its built-in table through lookups and writes
 * to the stored XML form. Two helpers flatten lists and settings into single strings, so that one
 * comparison covers a whole setting and a failure prints it in full. Each test builds its own
 * settings objects, so a value written in one cannot leak into another. The merge and round-trip
 * tests rely on a new object already holding the built-in table before any stored text is read
 * into it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/punitformatsettings.h"
#include "foundation/filetesthelpers.h"

namespace {

using filetest::P;
using filetest::S;

// The bar goes before each element but the first, so "miles" and "km" give "miles|km", a single
// element has no bar and an empty list gives an empty string.
std::string Join(const PArrayString& list)
{
    std::string out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out += (i ? "|" : "") + S(list.GetAt(i));
    return out;
}

// "known values / current value" of a setting, or "missing". An empty
// current value given to AddSetting shows the default there.
std::string Describe(PUnitFormatSettings& settings, const char* name)
{
    PArrayString known;
    PString value;
    if (!settings.GetKnownValues(P(name), known) || !settings.GetValue(P(name), value))
        return "missing";
    // A setting with no known values and an empty current value gives " / ", which keeps it
    // distinct from "missing".
    return Join(known) + " / " + S(value);
}

// Adds the XML declaration and the root element round a fragment. Nothing is escaped here, so the
// fragment must already be well-formed XML.
std::string Stored(const std::string& settings)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><unit_format_settings>" + settings +
           "</unit_format_settings>";
}

TEST(UnitFormatSettings, BuiltInSettings)
{
    PUnitFormatSettings settings;
    PArrayString categories;
    settings.GetCategories(categories);
    EXPECT_EQ(Join(categories), "Units|Date & time|Currency");
    PArrayString names;
    // Asks for "units" in lower case though the category is listed as "Units", so this also checks
    // that category lookup ignores case.
    ASSERT_TRUE(settings.GetSettingsInCategory(u"units", names));
    EXPECT_EQ(Join(names),
              "Distance|Temperature|Volume|Weight|Area|Pressure|Fluid pressure|Boost pressure|Speed|Acceleration|"
              "Torque|Power|CO2 emission|Fuel economy/consumption");
    struct {
        const char* name;
        const char* expected;  // known values / current value (= the default)
    } cases[] = {
        {"Distance", "miles|km / miles"},
        {"Temperature", "\u00B0F|\u00B0C / \u00B0F"},
        {"Volume", "gal (US)|gal (UK)|l / gal (US)"},
        {"Weight", "lb|kg / lb"},
        {"Area", "ft\u00B2|m\u00B2 / ft\u00B2"},
        {"Pressure", "inHg|kPa|kg/cm\u00B2 / inHg"},
        {"Fluid pressure", "psi|kPa / psi"},
        {"Boost pressure", "psi|bar|kg/cm\u00B2 / psi"},
        {"Speed", "mph|km/h / mph"},
        {"Acceleration", "g|ft/s\u00B2|m/s\u00B2 / g"},
        {"Torque", "lb\u00B7ft|N\u00B7m|kg\u00B7m / lb\u00B7ft"},
        {"Power", "hp|kW|ps / hp"},
        {"CO2 emission", "oz/mile|g/km / oz/mile"},
        {"Fuel economy/consumption", "mpg|l/100km / mpg"},
        {"Date format", "mm/dd/yyyy|dd/mm/yyyy / mm/dd/yyyy"},
        {"Time format", "12h|24h / 12h"},
        {"Start of day",
         "12:00 AM|1:00 AM|2:00 AM|3:00 AM|4:00 AM|5:00 AM|6:00 AM|7:00 AM|8:00 AM|9:00 AM|10:00 AM|11:00 AM|"
         "12:00 PM|1:00 PM|2:00 PM|3:00 PM|4:00 PM|5:00 PM|6:00 PM|7:00 PM|8:00 PM|9:00 PM|10:00 PM|11:00 PM"
         " / 3:00 AM"},
        {"Currency symbol", "$|\u00A3|\u00A5|\u20AC / $"},
    };
    // Counts the table's rows up, then takes off the settings of each category: 18 rows less 18
    // settings leaves 0. One setting too many wraps the unsigned count to 4294967295, which still
    // fails the check.
    uint32_t count = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(settings, c.name), c.expected);
        ++count;
    }
    for (uint32_t i = 0; i < categories.GetCount(); ++i) {
        // The list still holds names from the call before, so the count only works out if the call
        // replaces the contents instead of appending.
        settings.GetSettingsInCategory(categories.GetAt(i), names);
        count -= names.GetCount();
    }
    EXPECT_EQ(count, 0u) << "settings beyond the table";
    EXPECT_EQ(S(settings.GetCategoryDisplayName(u"Date & time")), "Date & time");
    EXPECT_EQ(S(settings.GetSettingDisplayName(u"Speed")), "Speed");
}

TEST(UnitFormatSettings, LookupsIgnoreCaseAndValuesAreFree)
{
    PUnitFormatSettings settings;
    PString value(u"stale");
    EXPECT_TRUE(settings.GetValue(u"distance", value));
    EXPECT_EQ(S(value), "miles");
    // "furlongs" is not among the known values miles and km, yet it is accepted: known values do
    // not limit what can be set.
    EXPECT_TRUE(settings.SetValue(u"DISTANCE", u"furlongs"));
    EXPECT_TRUE(settings.GetValue(u"Distance", value));
    EXPECT_EQ(S(value), "furlongs");

    PArrayString list;
    list.Add(u"stale");
    // The string still holds "furlongs" here, so finding it empty afterwards shows that a failed
    // lookup clears its output.
    EXPECT_FALSE(settings.GetValue(u"Altitude", value));
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_FALSE(settings.GetKnownValues(u"Altitude", list));
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_FALSE(settings.SetValue(u"Altitude", u"ft"));
    // Filled again because the failed lookup above emptied it; otherwise the last check would pass
    // even if the call left the list alone.
    list.Add(u"stale");
    EXPECT_FALSE(settings.GetSettingsInCategory(u"Nothing", list));
    EXPECT_EQ(list.GetCount(), 0u);
}

// What a stored text does to the built-in table.
TEST(UnitFormatSettings, StoredTextMergesIntoTheTable)
{
    // The same values as the built-in Distance, so merging them must not produce duplicates.
    const std::string item = "<known_values><item>miles</item><item>km</item></known_values>";
    // In the speed row "KM/H" matches the built-in "km/h" regardless of case, so the built-in
    // spelling stays and only "knots" is appended.
    struct {
        const char* what;
        std::string stored;
        const char* setting;
        const char* expected;
        bool unchanged = false;  // the whole table stays as built
    } cases[] = {
        {"unknown current value taken over",
         Stored("<category name=\"Units\"><setting name=\"Distance\">" + item +
                "<default_value>km</default_value><current_value>leagues</current_value></setting></category>"),
         "Distance", "miles|km / leagues"},
        {"no current_value: ignored",
         Stored("<category name=\"Units\"><setting name=\"Distance\">" + item +
                "<default_value>km</default_value></setting></category>"),
         "Distance", "miles|km / miles", true},
        {"new known value appended, name case as stored",
         Stored("<CATEGORY name=\"Units\"><Setting name=\"speed\"><known_values><item>KM/H</item><item>knots</item>"
                "</known_values><default_value/><current_value>knots</current_value></Setting></CATEGORY>"),
         "Speed", "mph|km/h|knots / knots"},
        {"empty default: first stored known value",
         Stored("<category name=\"Misc\"><setting name=\"Altitude\"><known_values><item>m</item><item>ft</item>"
                "</known_values><default_value></default_value><current_value></current_value></setting>"
                "</category>"),
         "Altitude", "m|ft / m"},
        {"empty default and no known values: empty",
         Stored("<category name=\"Misc\"><setting name=\"Altitude\"><known_values/><default_value/>"
                "<current_value/></setting></category>"),
         "Altitude", " / "},
        {"category without a name skipped",
         Stored("<category><setting name=\"Distance\">" + item +
                "<default_value/><current_value>km</current_value></setting></category>"),
         "Distance", "miles|km / miles", true},
        {"setting without a name skipped",
         Stored("<category name=\"Units\"><setting>" + item +
                "<default_value/><current_value>km</current_value></setting></category>"),
         "Distance", "miles|km / miles", true},
        {"unparsable", "<unit_format_settings><category name=\"Units\">", "Distance", "miles|km / miles", true},
        {"empty", "", "Distance", "miles|km / miles", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        PUnitFormatSettings settings;
        // A fresh object serves as the reference: comparing the full XML also catches a change to
        // a setting other than the one the row names.
        PUnitFormatSettings untouched;
        settings.FromXmlString(P(c.stored));
        EXPECT_EQ(Describe(settings, c.setting), c.expected);
        if (c.unchanged) {
            EXPECT_EQ(S(settings.ToXmlString()), S(untouched.ToXmlString()));
        }
    }
}

// Writes the settings, reads them into a new object and writes that again; the two texts must be
// identical.
TEST(UnitFormatSettings, StoredFormRoundTrips)
{
    PUnitFormatSettings settings;
    settings.SetValue(u"Temperature", u"\u00B0C");
    settings.SetValue(u"Currency symbol", u"\u20AC");
    PArrayString known;
    // Markup characters here, quotes in the name and two adjacent spaces in the value below would
    // each come back altered if escaping or whitespace handling were wrong.
    known.Add(u"A & <B>");
    settings.AddSetting(u"Extra", u"Odd name \"1\"", known, PString(), u"x  y");
    PString text = settings.ToXmlString();
    ASSERT_FALSE(text.IsEmpty());
    // Both searches meet at the same position only if the root tag closes right after its name,
    // without attributes.
    EXPECT_EQ(S(text).find("<unit_format_settings>"), S(text).find("<unit_format_settings"));

    PUnitFormatSettings reread;
    reread.FromXmlString(text);
    EXPECT_EQ(S(reread.ToXmlString()), S(text));
    PString value;
    EXPECT_TRUE(reread.GetValue(u"odd NAME \"1\"", value));
    EXPECT_EQ(S(value), "x  y");
    PArrayString categories;
    reread.GetCategories(categories);
    // The category that only the stored text knows comes after the built-in ones.
    EXPECT_EQ(Join(categories), "Units|Date & time|Currency|Extra");
}

}  // namespace

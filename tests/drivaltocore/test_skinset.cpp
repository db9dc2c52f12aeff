/*
 * Drives a SkinSet from the outside: INI files and dashboards are written into a SkinSetFolder,
 * loaded as a set, and then fed touches, hot keys, screen switches and object actions. What
 * happened is read back as queued error messages, host notifications, stored values and the colour
 * of single rendered pixels. The fixture prepares a good set but does not load it, so a test can
 * change files first and must then call Load. Several render mode changes take effect on a paint,
 * which is why Paint() stands between so many steps and their checks. The last tests check hot key
 * parsing and user values alone, then the same set inside the application controller.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/appcontroller.h"
#include "core/skinset.h"
#include "foundation/parchive.h"
#include "skinsettesthelpers.h"
#include "foundation/ptinyxmlhelpers.h"
#include "zephra/zephlibrary.h"

using namespace skintest;

namespace {

// The standard set: five screens in this order, Main shown first.
//   Main    backdrop, button, lamp, slider, a covered button, bound values
//   Second  green page
//   Hidden  skipped by next / previous
//   Off     disabled
//   Last    not prerendered
const char kMainIni[] =
    "[Drivalto]\n"
    "MainScreen=Main\n"
    "Screen=MainRef\n"
    "Screen=SecondRef\n"
    "Screen=HiddenRef\n"
    "Screen=OffRef\n"
    "Screen=LastRef\n"
    "[MainRef]\nIniFile=main.ini\nDashboardFile=main.zph\n"
    "[SecondRef]\nIniFile=second.ini\nDashboardFile=page.zph\n"
    "[HiddenRef]\nIniFile=hidden.ini\nDashboardFile=page.zph\n"
    "[OffRef]\nIniFile=off.ini\nDashboardFile=page.zph\n"
    "[LastRef]\nIniFile=last.ini\nDashboardFile=page.zph\n";

// Objects are listed by section name, but errors and lookups use ObjectId, so section [Hidden] is
// the object "Covered". Tests rely on the order: object 0 is the button, and a touch goes to the
// first object hit.
const char kMainScreenIni[] =
    "[Screen]\n"
    "ScreenId=Main\n"
    "Object=Btn\n"
    "Object=Slide\n"
    "Object=Hidden\n"
    "\n"
    "[Btn]\n"
    "ObjectId=Button\n"
    "ObjectType=Button\n"
    "ObjectAction=SetUserDefinedValueString\n"
    "ActionTarget=clicked\n"
    "ActionValue=yes\n"
    "HotKey=Ctrl+B\n"
    "[Slide]\n"
    "ObjectId=SliderArea\n"
    "ObjectType=Slider\n"
    "NeedleId=Bar\n"
    "MappingType=InternalVariable\n"
    "MappingTarget=INTERNAL.BRIGHTNESS\n"
    "[Hidden]\n"
    "ObjectId=Covered\n"
    "ObjectType=Button\n"
    "ObjectAction=SetUserDefinedValueString\n"
    "ActionTarget=covered\n"
    "ActionValue=yes\n";

// Pixels of a 200 x 100 target: design x = px / 2, y = px.
const int kW = 200, kH = 100;

// Positions are in a 100 x 100 design space, stretched to the target, so on the 200 x 100 target
// the button at design 10..30 covers pixels 20..60 across and 10..30 down.
std::string MainBoard()
{
    // Later shapes are drawn over earlier ones: "Cover" comes after "Covered" and has the same
    // rectangle, which is what makes the latter untouchable. The backdrop colour 200, 100, 50 is
    // the reference for pixel checks wherever nothing else is drawn, such as Paint()'s default
    // pixel.
    return Board(0, 0, 0, Rect("Backdrop", 0, 0, 100, 100, 200, 100, 50),
                 Tracker("Button", 10, 10, 20, 20, {{"NotDepressed", 0, 0, 200}, {"Depressed", 0, 200, 0}}) +
                     Tracker("Lamp", 70, 30, 10, 10, {{"Off", 50, 50, 50}, {"On", 250, 250, 0}}) +
                     Text("Label", 60, 10, "idle") + Rect("SliderArea", 10, 75, 80, 10, 120, 120, 120) +
                     Needle("Bar", 10, 80, 90, 80) + Text("Speed", 50, 50, "%.0f", "SAE.VSS") +
                     Text("Trip", 50, 60, "%.1f", "trip", 11) + Rect("Covered", 40, 30, 10, 10, 10, 10, 10) +
                     Rect("Cover", 40, 30, 10, 10, 250, 250, 250) + Rect("Ghost", 60, 30, 5, 5, 1, 2, 3, false));
}

// The extra text goes directly after ScreenId, so its keys belong to [Screen] until it opens a
// section of its own, as the foreground test does to add an object.
std::string ScreenIni(const std::string& id, const std::string& extra = "")
{
    return "[Screen]\nScreenId=" + id + "\n" + extra;
}

// One call of the notify callback, with both arguments flattened to text so that a whole sequence
// can be compared in one check.
struct Notification {
    uint32_t code;
    std::string target;
    std::string value;
    // Needed for comparing whole vectors of notifications with EXPECT_EQ.
    bool operator==(const Notification& o) const { return code == o.code && target == o.target && value == o.value; }
};
// GoogleTest finds this through the struct's namespace and prints readable fields instead of raw
// bytes when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Notification& n)
{
    return out << "{" << n.code << ", \"" << n.target << "\", \"" << n.value << "\"}";
}

// The text the error screen shows, as its text object writes it.
std::string ShownErrorText(const SkinSet& set)
{
    // Needs a loaded set, because the error screen and its text object are used without a null
    // check.
    ZephObject* text = ZephFindObject(set.GetErrorScreen()->GetDashboard(), u"%ERROR_MSG_TEXT%");
    // The text is obtained by letting the object write its attributes into a scratch document, so
    // the result is what the object holds at this moment and not what the message queue holds.
    TiXmlDocument* doc = TinyXmlNewDocument();
    TiXmlElement* properties = TinyXmlCreateRootElement(doc, u"p");
    text->WriteXmlAttributes(properties);
    // Kept in a string of its own, because the element it comes from goes away with the document
    // on the next line.
    std::string shown = TinyXmlElementTextUtf8(TinyXmlFindChildElement(properties, u"text_string"));
    TinyXmlDeleteDocument(doc);
    return shown;
}

// Messages come out in the order they were added, so the last element is the newest, which is also
// the one the error screen shows and a dismissal removes.
std::vector<std::string> Messages(const SkinSet& set)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < set.GetErrorMessages().GetCount(); ++i)
        out.push_back(Utf8Of(set.GetErrorMessages().GetAt(i)));
    return out;
}

// Gives a readable placeholder when no screen is current, so a failed load shows up as a text
// mismatch and not as a null access.
std::string CurrentId(const SkinSet& set)
{
    return set.GetCurrentScreen() ? Utf8Of(set.GetCurrentScreen()->GetScreenId()) : std::string("(none)");
}

// Holds a folder with the standard files, an unloaded set and the record of its notifications.
// GoogleTest builds a fresh fixture for each test, so file changes and loaded state do not carry
// over between tests.
class SkinSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before a load: a set that cannot create its error screen refuses to load at
        // all.
        InstallErrorDashboard();
        folder.Write("drivalto.ini", kMainIni);
        folder.Write("main.ini", kMainScreenIni);
        folder.WriteBoard("main.zph", MainBoard());
        // Shared by the four screens other than Main. Its backdrop 40, 160, 40 tells them apart
        // from Main in a pixel, but not from one another, so tests also compare screen ids.
        folder.WriteBoard("page.zph", Board(0, 0, 0, Rect("Backdrop", 0, 0, 100, 100, 40, 160, 40),
                                            Text("Rpm", 50, 50, "%.0f", "SAE.RPM")));
        folder.Write("second.ini", ScreenIni("Second"));
        folder.Write("hidden.ini", ScreenIni("Hidden", "Hidden=yes\n"));
        folder.Write("off.ini", ScreenIni("Off", "Disabled=1\n"));
        folder.Write("last.ini", ScreenIni("Last", "DisablePrerendering=true\n"));
        // Installed once and kept over later loads of the same set, so the record grows until a
        // test clears it.
        set.SetNotifyCallback([this](uint32_t code, const PVariant& target, const PVariant& value) {
            // The target arrives either as a string, such as an object name, or as a number.
            // Numbers become decimal text, so a screen change without a target reads as "0".
            std::string first = target.GetType() == PVARIANT_TYPE_STRING ? Utf8Of(target.GetString())
                                                                         : std::to_string(target.GetUint64());
            notifications.push_back({code, first, Utf8Of(value.GetString())});
        });
    }

    // Draws once, as the panel would, so that mode changes take effect.
    Rgb Paint(int x = 196, int y = 95) { return RenderedPixel(set, kW, kH, x, y); }

    // Tests overwrite files here before calling Load; a change made after a load is seen by the
    // next load only.
    SkinSetFolder folder;
    SkinSet set;
    // Collects across loads and steps, so a test that compares exact contents clears it first or
    // compares right after its first load.
    std::vector<Notification> notifications;
};

// ---- loading ----

TEST_F(SkinSetTest, GoodSetLoadsItsScreensAndDescriptions)
{
    // The mixed line endings are deliberate: the description has to come back byte for byte, with
    // neither the line break converted nor the second line dropped.
    folder.Write("short_description.txt", "Short\r\nsecond line\n");
    folder.Write("tags.txt", "race");
    ASSERT_TRUE(folder.Load(set));
    EXPECT_TRUE(set.IsLoaded());
    EXPECT_EQ(Messages(set), std::vector<std::string>{});
    ASSERT_EQ(set.GetScreenCount(), 5u);
    EXPECT_EQ(CurrentId(set), "Main");
    EXPECT_EQ(std::string(set.GetShortDescription().GetText()), "Short\r\nsecond line\n");
    EXPECT_EQ(std::string(set.GetTags().GetText()), "race");
    EXPECT_TRUE(set.GetLongDescription().IsEmpty());
    // Indexes follow the order of the Screen lines in the main INI, and hidden and disabled
    // screens keep their places: 2 is Hidden, 3 is Off, 4 is Last.
    EXPECT_TRUE(set.GetScreen(2)->IsHidden());
    EXPECT_TRUE(set.GetScreen(3)->IsDisabled());
    EXPECT_TRUE(set.GetScreen(4)->IsPrerenderingDisabled());
    EXPECT_EQ(set.GetScreen(0)->GetObjectCount(), 3u);
    // A letter's code is its place in the alphabet, so Ctrl+B is the Ctrl flag plus 2.
    EXPECT_EQ(set.GetScreen(0)->GetObject(0)->GetHotKey(), SKINSET_HOTKEY_CTRL + 2);
    ASSERT_NE(set.GetErrorScreen(), nullptr);
    EXPECT_EQ(Utf8Of(set.GetErrorScreen()->GetScreenId()), "InternalErrorMessageScreen");
    // The standard main INI has no Brightness key, so this is the default.
    EXPECT_EQ(set.GetInternalVariables().GetBrightness(), 100.0);
    EXPECT_EQ(notifications, std::vector<Notification>{});

    // Only the shown screen's parameters; user values are not polled.
    PArrayString names;
    // An entry left from before shows that the call replaces the array's contents and does not
    // append to them: the count below is 1, not 2.
    names.Add(u"stale");
    set.GetNeededValueNames(names);
    ASSERT_EQ(names.GetCount(), 1u);
    EXPECT_EQ(Utf8Of(names.GetAt(0)), "SAE.VSS");
}

// Covers how the first shown screen is chosen. Without a MainScreen key the first entry wins even
// if it is disabled; with a name that matches nothing, the choice skips hidden and disabled
// screens and a message is queued, yet the load succeeds.
TEST_F(SkinSetTest, MainScreenRules)
{
    struct Case {
        const char* name;
        std::string mainSection;
        std::string current;
        std::vector<std::string> messages;
    } cases[] = {
        {"named, any case", "MainScreen=last\nScreen=MainRef\nScreen=LastRef\n", "Last", {}},
        {"not named: the first loaded", "Screen=SecondRef\nScreen=MainRef\n", "Second", {}},
        {"not named, only hidden and disabled: still the first",
         "Screen=OffRef\nScreen=HiddenRef\n", "Off", {}},
        {"named but absent: the first neither hidden nor disabled",
         "MainScreen=Nope\nScreen=HiddenRef\nScreen=OffRef\nScreen=LastRef\nScreen=MainRef\n", "Last",
         {"Main screen not set."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ini = kMainIni;
        // Keeps the five reference sections and swaps only what precedes them, so a case can list
        // the screens in a different order or leave some out.
        folder.Write("drivalto.ini", "[Drivalto]\n" + c.mainSection + ini.substr(ini.find("[MainRef]")));
        // The same set is loaded again for each case, so the exact comparison of messages also
        // shows that a load drops what the one before reported.
        EXPECT_TRUE(folder.Load(set));
        // In the last case the order is Hidden, Off, Last, Main, so the fallback passes over two
        // entries and settles on Last, not on the screen with id Main.
        EXPECT_EQ(CurrentId(set), c.current);
        EXPECT_EQ(Messages(set), c.messages);
    }
}

// Each case spoils one thing in an otherwise good folder and expects the exact messages. A failure
// below the main INI gives two: the cause first, then the section that could not be loaded. A
// wrong object type or an object id that the dashboard lacks is reported without failing the load,
// while an object without ObjectId fails it.
TEST_F(SkinSetTest, DamagedSetsReportWhy)
{
    const std::string ini = kMainIni;
    // The reference sections alone, so a case can write its own main section and still point at
    // the standard files.
    const std::string refs = ini.substr(ini.find("[MainRef]"));
    struct Case {
        const char* name;
        std::function<void(SkinSetFolder&)> damage;
        bool loaded;
        std::vector<std::string> messages;
    } cases[] = {
        {"no main INI file", [](SkinSetFolder& f) { f.Remove("drivalto.ini"); }, false,
         {"Failed to open main configuration file."}},
        {"no main section", [&](SkinSetFolder& f) { f.Write("drivalto.ini", "[Other]\nScreen=MainRef\n" + refs); },
         false, {"No dashboard screens loaded."}},
        {"a main section without screens",
         [&](SkinSetFolder& f) { f.Write("drivalto.ini", "[Drivalto]\nBrightness=50\n" + refs); }, false,
         {"No dashboard screens loaded."}},
        {"no IniFile key",
         [](SkinSetFolder& f) { f.Write("drivalto.ini", "[Drivalto]\nScreen=R\n[R]\nDashboardFile=main.zph\n"); },
         false, {"IniFile key (in section R) not found in .ini file.", "Failed to load screen from section: R"}},
        {"no DashboardFile key",
         [](SkinSetFolder& f) { f.Write("drivalto.ini", "[Drivalto]\nScreen=R\n[R]\nIniFile=main.ini\n"); }, false,
         {"DashboardFile key (in section R) not found in .ini file.", "Failed to load screen from section: R"}},
        {"missing screen INI file", [](SkinSetFolder& f) { f.Remove("main.ini"); }, false,
         {"Error opening file main.ini.", "Failed to load screen from section: MainRef"}},
        {"missing dashboard", [](SkinSetFolder& f) { f.Remove("main.zph"); }, false,
         {"Error opening file main.zph.", "Failed to load screen from section: MainRef"}},
        {"truncated dashboard",
         [](SkinSetFolder& f) {
             // Half of a real dashboard starts out valid and breaks off later, which reaches
             // further into loading than a file that is wrong from the start.
             std::string bytes = WrittenDashboard(MainBoard());
             f.Write("main.zph", bytes.substr(0, bytes.size() / 2));
         },
         false, {"Error loading dashboard file.", "Failed to load screen from section: MainRef"}},
        {"not a dashboard", [](SkinSetFolder& f) { f.Write("main.zph", "<kvx_zeph_tree><nothing/></kvx_zeph_tree>"); },
         false, {"Error loading dashboard file.", "Failed to load screen from section: MainRef"}},
        {"no ScreenId", [](SkinSetFolder& f) { f.Write("main.ini", "[Screen]\nObject=Btn\n"); }, false,
         {"ScreenId not specified.", "Failed to load screen from section: MainRef"}},
        {"an object without ObjectId",
         [](SkinSetFolder& f) { f.Write("main.ini", "[Screen]\nScreenId=Main\nObject=Btn\n[Btn]\nObjectType=Button\n"); },
         false,
         {"ObjectId not specified in section: Btn.\nScreen: Main", "Failed to load screen from section: MainRef"}},
        {"an unknown object type: reported, the set loads",
         [](SkinSetFolder& f) {
             f.Write("main.ini", "[Screen]\nScreenId=Main\nObject=Btn\n[Btn]\nObjectId=Button\nObjectType=Knob\n");
         },
         true, {"Unknown object type.\nScreen: Main Object: Button"}},
        {"an object the dashboard lacks: reported, the set loads",
         [](SkinSetFolder& f) {
             f.Write("main.ini", "[Screen]\nScreenId=Main\nObject=Btn\n[Btn]\nObjectId=Nothing\nObjectType=Button\n");
         },
         true, {"Object does not exist in dashboard.\nScreen: Main Object: Nothing"}},
        {"a failing background",
         [&](SkinSetFolder& f) { f.Write("drivalto.ini", "[Drivalto]\nBackground=Bg\nScreen=MainRef\n[Bg]\n" + refs); },
         false,
         {"IniFile key (in section Bg) not found in .ini file.", "Failed to load background screen from section: Bg"}},
        {"a failing foreground",
         [&](SkinSetFolder& f) {
             // The foreground's dashboard file exists but gone.ini does not, so the message names
             // the INI file.
             f.Write("drivalto.ini", "[Drivalto]\nForeground=Fg\nScreen=MainRef\n[Fg]\nIniFile=gone.ini\n"
                                     "DashboardFile=page.zph\n" + refs);
         },
         false, {"Error opening file gone.ini.", "Failed to load foreground screen from section: Fg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps one case's damage out of the next, while the set
        // itself is reused, so a failed load must leave it fit for another.
        SkinSetFolder damaged;
        for (const char* name : {"drivalto.ini", "main.ini", "second.ini", "hidden.ini", "off.ini", "last.ini"}) {
            // The INI texts are copied from the fixture's folder, opened as binary so that line
            // endings stay as written.
            std::ifstream in(folder.Root() / "files" / name, std::ios::binary);
            damaged.Write(name, std::string(std::istreambuf_iterator<char>(in), {}));
        }
        damaged.WriteBoard("main.zph", MainBoard());
        // An empty board is enough for the other screens, since these cases look at messages and
        // the render mode and not at page contents.
        damaged.WriteBoard("page.zph", Board(0, 0, 0, "", ""));
        c.damage(damaged);
        EXPECT_EQ(damaged.Load(set), c.loaded);
        EXPECT_EQ(Messages(set), c.messages);
        // The error screen shows the last message, never a crash.
        ASSERT_NE(set.GetErrorScreen(), nullptr);
        // The paint lets the queued message take effect as a mode change; without it the next
        // check would see the mode from before.
        Paint();
        // Holds for the cases that loaded as well, because a waiting message is enough to bring up
        // the error screen.
        EXPECT_EQ(set.GetRenderMode(), uint32_t(SKINSET_MODE_ERROR));
    }
}

// Three limits with two outcomes: a screen file over the entry limit or over the archive total
// fails the load with the ordinary "Error opening file" message, while a description that is too
// long is just dropped.
TEST_F(SkinSetTest, ArchiveLimitsEndInTheFilesMessage)
{
    // An entry that inflates beyond the per-entry extraction limit.
    uint64_t entryLimit = PArchiveGetExtractSizeLimit();
    // The limit is not tied to one archive, so the earlier value is saved above and put back
    // afterwards; otherwise the later loads would run under it too.
    PArchiveSetExtractSizeLimit(1024 * 1024);
    // Three MiB of zero bytes pack into very little, so the limit of one MiB has to act on the
    // inflated size.
    folder.Write("main.zph", std::string(3 * 1024 * 1024, '\0'));
    EXPECT_FALSE(folder.Load(set));
    EXPECT_EQ(Messages(set), (std::vector<std::string>{"Error opening file main.zph.",
                                                       "Failed to load screen from section: MainRef"}));
    PArchiveSetExtractSizeLimit(entryLimit);

    // The total read from one archive: here just the main INI file.
    folder.WriteBoard("main.zph", MainBoard());
    // The array size less its terminator is exactly the length of the main INI. That file
    // therefore just fits, and the next one read, main.ini, goes over, which shows that reaching
    // the limit is still allowed.
    SkinSet::SetArchiveByteLimit(sizeof(kMainIni) - 1);
    EXPECT_FALSE(folder.Load(set));
    // Put back before the checks, because the limit belongs to the class and would also hold for
    // the load further down.
    SkinSet::SetArchiveByteLimit(SkinSet::kDefaultArchiveByteLimit);
    EXPECT_EQ(Messages(set), (std::vector<std::string>{"Error opening file main.ini.",
                                                       "Failed to load screen from section: MainRef"}));

    // A description beyond its cap is left out; the set loads.
    folder.Write("long_description.txt", std::string(SkinSet::kDescriptionByteLimit + 1, 'x'));
    // A second description of normal size shows that only the oversized one is left out.
    folder.Write("tags.txt", "kept\n");
    EXPECT_TRUE(folder.Load(set));
    EXPECT_TRUE(set.GetLongDescription().IsEmpty());
    EXPECT_EQ(std::string(set.GetTags().GetText()), "kept\n");
}

TEST_F(SkinSetTest, WithoutTheErrorDashboardNothingLoads)
{
    // The dashboard is set on the class, not on this set, so it has to be installed again after
    // the load for whatever is loaded next.
    SkinSet::SetErrorScreenDashboard(nullptr, 0);
    EXPECT_FALSE(folder.Load(set));
    InstallErrorDashboard();
    EXPECT_EQ(Messages(set), std::vector<std::string>{"Failed to create error message screen."});
    // Installing the dashboard again does not repair this set: its error screen would be created
    // by a load, and that has already failed.
    EXPECT_EQ(set.GetErrorScreen(), nullptr);
    EXPECT_EQ(set.GetScreenCount(), 0u);
    // Drawn without an error screen: nothing but no crash either.
    Paint();
    // The queued message keeps the set in error mode, where input counts as taken even though
    // there is no error screen to react to it.
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 100, 80));
    EXPECT_TRUE(set.HandleHotKey(63));
}

TEST_F(SkinSetTest, UnloadStartsFromScratch)
{
    ASSERT_TRUE(folder.Load(set));
    // A value other than the default, so that the 100 after Unload proves a reset.
    set.GetInternalVariables().SetNumber(u"internal.brightness", 55);
    set.GetUserValues().SetNumber(u"trip", 3);
    set.AddErrorMessage(u"x");
    // Clears more than the screens: internal variables return to their defaults, and user values
    // and waiting messages are gone.
    set.Unload();
    EXPECT_FALSE(set.IsLoaded());
    EXPECT_EQ(set.GetInternalVariables().GetBrightness(), 100.0);
    EXPECT_EQ(set.GetUserValues().GetCount(), 0u);
    EXPECT_FALSE(set.HasErrorMessages());
    EXPECT_EQ(set.GetScreenCount(), 0u);
    EXPECT_EQ(set.GetCurrentScreen(), nullptr);
    EXPECT_EQ(set.GetErrorScreen(), nullptr);
}

// ---- switching ----

TEST_F(SkinSetTest, NextAndPreviousSkipHiddenAndDisabledScreens)
{
    ASSERT_TRUE(folder.Load(set));
    // The steps build on each other, each starting where the one before ended. From Main the walk
    // goes to Second, passes Hidden and Off to reach Last, and stops there unless it may wrap
    // around.
    struct Step {
        const char* operation;
        bool result;
        const char* current;
    } steps[] = {
        {"next", true, "Second"},   {"next", true, "Last"},        {"next", false, "Last"},
        {"next wrap", true, "Main"}, {"previous", false, "Main"},  {"previous wrap", true, "Last"},
        {"previous", true, "Second"}, {"previous wrap", true, "Main"},
    };
    uint32_t switches = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.operation);
        std::string op = s.operation;
        bool wrap = op.find("wrap") != std::string::npos;
        // Searching backwards from position 0 can match only at the start, so this tests whether
        // the operation begins with "next".
        bool result = op.rfind("next", 0) == 0 ? set.SwitchToNextScreen(u"None", wrap)
                                               : set.SwitchToPreviousScreen(u"None", wrap);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(CurrentId(set), s.current);
        // Adds one for a successful switch and nothing for a refused one.
        switches += result;
    }
    // A refused switch at either end of the list must not notify the host.
    EXPECT_EQ(notifications.size(), switches);
    EXPECT_EQ(notifications.front(), (Notification{SKINSET_NOTIFY_SCREEN_CHANGED, "0", ""}));

    // By id: hidden screens are reachable, disabled ones are not.
    EXPECT_TRUE(set.SwitchToScreenById(u"hidden", u"None"));
    EXPECT_EQ(CurrentId(set), "Hidden");
    // The table above ended on Main, so that is the screen left by this switch.
    EXPECT_EQ(Utf8Of(set.GetPreviousScreen()->GetScreenId()), "Main");
    // The result is true although the screen stays: the id was found and the refusal is reported
    // as a message. An id that is not found gives false without a message.
    EXPECT_TRUE(set.SwitchToScreenById(u"OFF", u"None"));
    EXPECT_EQ(CurrentId(set), "Hidden");
    EXPECT_EQ(Messages(set), std::vector<std::string>{"Error: can't switch to disabled dashboard screen.\nScreen: Off"});
    // The built-in error screen has an id but cannot be reached by it, so an INI action cannot
    // switch to it.
    EXPECT_FALSE(set.SwitchToScreenById(u"InternalErrorMessageScreen", u"None"));
    EXPECT_FALSE(set.SwitchToScreenById(u"Gone", u"None"));
}

TEST_F(SkinSetTest, OneEnabledScreenAndTwoEntriesOfOneSection)
{
    std::string ini = kMainIni;
    // SecondRef is listed twice on purpose, at indexes 0 and 2, with a hidden screen between the
    // entries.
    folder.Write("drivalto.ini", "[Drivalto]\nScreen=SecondRef\nScreen=HiddenRef\nScreen=SecondRef\nScreen=OffRef\n" +
                                     ini.substr(ini.find("[MainRef]")));
    ASSERT_TRUE(folder.Load(set));
    ASSERT_EQ(set.GetScreenCount(), 4u);
    // Each entry loads its own screen object. The ids are equal, so the checks below compare
    // pointers to tell the copies apart.
    EXPECT_NE(set.GetScreen(0), set.GetScreen(2));
    EXPECT_EQ(set.GetScreen(2)->GetScreenId(), set.GetScreen(0)->GetScreenId());
    // From the first copy the next eligible screen is the second copy.
    EXPECT_TRUE(set.SwitchToNextScreen(u"None", false));
    EXPECT_EQ(set.GetCurrentScreen(), set.GetScreen(2));
    // By id the first copy is found.
    EXPECT_TRUE(set.SwitchToScreenById(u"second", u"None"));
    EXPECT_EQ(set.GetCurrentScreen(), set.GetScreen(0));

    // A set with one enabled screen: nothing to switch to, nothing changes.
    folder.Write("drivalto.ini", "[Drivalto]\nScreen=SecondRef\nScreen=HiddenRef\nScreen=OffRef\n" +
                                     ini.substr(ini.find("[MainRef]")));
    ASSERT_TRUE(folder.Load(set));
    // The switches made with the first set are still on record and would hide a wrong notification
    // from the second.
    notifications.clear();
    // Wrapping does not count coming back to the starting screen as a switch, so both directions
    // report false.
    EXPECT_FALSE(set.SwitchToNextScreen(u"None", true));
    EXPECT_FALSE(set.SwitchToPreviousScreen(u"None", true));
    EXPECT_EQ(CurrentId(set), "Second");
    EXPECT_TRUE(notifications.empty());
}

// Follows a transition through its stages: pending after the switch, started by the next paint,
// and running until its end is noticed during a paint. The current screen changes at the switch
// itself, while what is drawn and how input is treated depend on the render mode.
TEST_F(SkinSetTest, TransitionsRunAsARenderMode)
{
    ASSERT_TRUE(folder.Load(set));
    // Uses up the redraw that a fresh load asks for, so the next check starts from a set at rest.
    Paint();
    EXPECT_FALSE(set.NeedsRedraw());
    // To the same screen: animates from the screen to itself.
    set.SwitchToScreen(set.GetCurrentScreen(), u"SlideLeft");
    // The mode is already changed here without a paint, which lets input be refused from the
    // moment of the switch.
    EXPECT_EQ(set.GetRenderMode(), uint32_t(SKINSET_MODE_TRANSITION));
    EXPECT_TRUE(set.GetTransitionAnimator().IsStartPending());
    EXPECT_EQ(set.GetTransitionAnimator().GetFrom(), set.GetTransitionAnimator().GetTo());
    EXPECT_TRUE(set.NeedsRedraw());
    Paint();
    // The start was put off until this paint, so time between the switch and the first drawn frame
    // does not use up the transition.
    EXPECT_FALSE(set.GetTransitionAnimator().IsStartPending());
    EXPECT_EQ(set.GetTransitionAnimator().GetTransition().GetKind(), PSCREEN_TRANSITION_SLIDE_LEFT);
    EXPECT_EQ(set.GetTransitionAnimator().GetTransition().GetDuration(), 500u);
    EXPECT_TRUE(set.NeedsRedraw());  // for as long as it runs

    // "None" finishes on the paint that starts it and shows the new screen.
    set.SwitchToScreenById(u"Second", u"None");
    // The default pixel lies on the backdrop of both boards, so it tells which screen was drawn:
    // 40, 160, 40 is the page board, 200, 100, 50 is Main.
    Rgb pixel = Paint();
    EXPECT_TRUE(Near(pixel, 40, 160, 40));
    EXPECT_EQ(set.GetRenderMode(), uint32_t(SKINSET_MODE_NORMAL));
    EXPECT_TRUE(set.NeedsRedraw());  // the mode change itself
    // One more paint settles the change back to normal mode; after that an idle set must not ask
    // for redraws.
    Paint();
    EXPECT_FALSE(set.NeedsRedraw());

    // An unknown name: reported at once; the switch has happened.
    EXPECT_TRUE(set.SwitchToScreenById(u"Main", u"Spin"));
    EXPECT_EQ(CurrentId(set), "Main");
    EXPECT_EQ(set.GetRenderMode(), uint32_t(SKINSET_MODE_ERROR));
    EXPECT_EQ(Messages(set), std::vector<std::string>{"Unknown animation type: Spin"});
    EXPECT_TRUE(set.HandleHotKey(63));  // Enter dismisses
    EXPECT_FALSE(set.HasErrorMessages());
    // Dismissing empties the queue, but the mode returns to normal only with this paint.
    Paint();
    EXPECT_EQ(set.GetRenderMode(), uint32_t(SKINSET_MODE_NORMAL));
    EXPECT_TRUE(Near(Paint(), 200, 100, 50));
}

// ---- drawing ----

TEST_F(SkinSetTest, PrerenderAtTheFirstDrawAndOnASizeChange)
{
    ASSERT_TRUE(folder.Load(set));
    // Second takes part in drawing ahead; Last, at index 4, is exempt through DisablePrerendering
    // in its INI.
    Zephboard* second = set.GetScreen(1)->GetDashboard();
    Zephboard* last = set.GetScreen(4)->GetDashboard();
    // The modified flag serves as a probe here: it is set after loading and cleared by drawing, so
    // it tells whether a board that is not shown has been drawn.
    EXPECT_TRUE(ZephIsModified(second));
    Paint();
    EXPECT_FALSE(ZephIsModified(second));  // drawn ahead although not shown
    EXPECT_TRUE(ZephIsModified(last));     // exempt
    // Sets the flag again, so that a second drawing ahead would show up as a cleared flag.
    ASSERT_TRUE(ZephSetObjectText(second, u"Rpm", u"changed"));
    Paint();
    EXPECT_TRUE(ZephIsModified(second));  // same size: not drawn again
    // A single pixel of extra width counts as a new size, and the screens are drawn ahead again.
    RenderedPixel(set, kW + 1, kH, 0, 0);
    EXPECT_FALSE(ZephIsModified(second));
}

// Brightness scales the drawn colours as a percentage: the backdrop's 200, 100, 50 at 40 becomes
// 80, 40, 20. Values set through the variable are held within 40 to 100, so 20 gives the same
// picture as 40.
TEST_F(SkinSetTest, BrightnessDimsThePicture)
{
    struct Case {
        const char* brightness;  // in the main INI, or null
        double slider;           // set as a slider would, or < 0
        int r, g, b;
    } cases[] = {
        {nullptr, -1, 200, 100, 50},
        {"20", -1, 40, 20, 10},  // the INI's own value is not clamped
        {"100", 40, 80, 40, 20},
        {"100", 20, 80, 40, 20},  // the slider path is
        {"100", 150, 200, 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.brightness ? c.brightness : "-") + " / " + std::to_string(c.slider));
        std::string ini = kMainIni;
        // The search includes the line break, so it does not match inside "MainScreen="; adding 1
        // puts the new key at the start of the first Screen line, still within the main section.
        if (c.brightness)
            ini.insert(ini.find("\nScreen=") + 1, std::string("Brightness=") + c.brightness + "\n");
        folder.Write("drivalto.ini", ini);
        ASSERT_TRUE(folder.Load(set));
        // A negative number marks the cases where only the INI value counts.
        if (c.slider >= 0)
            set.GetInternalVariables().SetNumber(u"INTERNAL.BRIGHTNESS", c.slider);
        EXPECT_TRUE(Near(Paint(), c.r, c.g, c.b));
    }
    // Unknown names are ignored; text requests are always empty.
    set.GetInternalVariables().SetNumber(u"INTERNAL.OTHER", 50);
    // Still 100 from the last case: setting the unknown name did not spill over, and the lookup
    // ignores letter case.
    EXPECT_EQ(set.GetInternalVariables().GetNumber(u"internal.brightness"), 100.0);
    EXPECT_EQ(set.GetInternalVariables().GetNumber(u"INTERNAL.OTHER"), 0.0);
    EXPECT_TRUE(set.GetInternalVariables().GetText(u"INTERNAL.BRIGHTNESS").IsEmpty());
}

// ---- touches and hot keys ----

TEST_F(SkinSetTest, ButtonsTakeTouchesAndShowThePressedLook)
{
    // The touches below are in pixels: 40, 20 is design 20, 20, inside the button, and 190, 50 is
    // design 95, 50, where only the backdrop lies.
    ASSERT_TRUE(folder.Load(set));
    const PString clicked = u"clicked";
    // Press and release on the button: pressed look while held, then the action.
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 40, 20));
    // The pressed look is a state of the button's tracker, so it is visible in the next picture
    // while the touch is held.
    EXPECT_TRUE(Near(Paint(40, 20), 0, 200, 0));
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_MOVE, kW, kH, 42, 22));  // a button ignores moves
    // The release need not be at the pressed point; it is enough that it is still on the button.
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 41, 21));
    EXPECT_EQ(Utf8Of(set.GetUserValues().GetText(clicked)), "yes");
    EXPECT_TRUE(Near(Paint(40, 20), 0, 0, 200));

    // Released off the button: no action, the pressed look ends.
    set.GetUserValues().SetText(clicked, u"");
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 40, 20));
    // The release is taken although it hits nothing, because it belongs to a press the set took.
    // Otherwise the host could mistake it for a tap of its own.
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 190, 50));
    EXPECT_TRUE(set.GetUserValues().GetText(clicked).IsEmpty());
    EXPECT_TRUE(Near(Paint(40, 20), 0, 0, 200));

    // A second press cancels the first before it is tested; a press on
    // nothing is not taken, and neither is its release.
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 40, 20));
    // Returns false for the new press, yet it has already ended the old one, so the tracker is
    // empty and the button looks released.
    EXPECT_FALSE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 190, 50));
    EXPECT_FALSE(set.GetTouchTracker().IsPressed());
    EXPECT_TRUE(Near(Paint(40, 20), 0, 0, 200));
    // Over the button, but no press is held any more, so this must not run the action.
    EXPECT_FALSE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 40, 20));
    EXPECT_TRUE(set.GetUserValues().GetText(clicked).IsEmpty());

    // A covered object and an invisible one cannot be touched.
    EXPECT_FALSE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 90, 35));
    EXPECT_FALSE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 125, 32));
    EXPECT_FALSE(set.HandleTouch(3, kW, kH, 40, 20));

    // Cancelling a held press ends its look without the action.
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 40, 20));
    // Leaves no press behind, so the release that follows is refused like one without a press.
    set.CancelTouch();
    EXPECT_FALSE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 40, 20));
    EXPECT_TRUE(set.GetUserValues().GetText(clicked).IsEmpty());
    EXPECT_TRUE(Near(Paint(40, 20), 0, 0, 200));
}

TEST_F(SkinSetTest, TheFirstObjectHitTakesTheTouch)
{
    // A "None" object over the button, listed first: it takes the touch and
    // nothing happens.
    std::string ini = kMainScreenIni;
    // Replacing zero characters inserts the line before the button's entry, which makes the new
    // object index 0.
    ini.replace(ini.find("Object=Btn"), 0, "Object=Blocker\n");
    // Names the same dashboard object as the button, so both skin objects share one area and only
    // their order decides which gets the touch.
    folder.Write("main.ini", ini + "[Blocker]\nObjectId=Button\nObjectType=None\nObjectAction=ReadCodes\n");
    ASSERT_TRUE(folder.Load(set));
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 40, 20));
    // The tracker holds the blocker, so the button behind it is not asked.
    EXPECT_EQ(set.GetTouchTracker().GetObject(), set.GetScreen(0)->GetObject(0));
    EXPECT_TRUE(Near(Paint(40, 20), 0, 0, 200));
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 40, 20));
    EXPECT_TRUE(set.GetUserValues().GetText(u"clicked").IsEmpty());
    EXPECT_TRUE(notifications.empty());
    // The touch did not run it, though its action works.
    EXPECT_TRUE(set.GetScreen(0)->GetObject(0)->ExecuteGuarded());
    // The single notification comes from the direct call above, which shows that the action was
    // valid and that the touch simply did not use it.
    EXPECT_EQ(notifications.size(), 1u);
}

// A slider sets its value on moves while it is held; the press and the release leave the value
// alone. The value comes from the pointer's place along the needle's path and is then clamped by
// the brightness variable.
TEST_F(SkinSetTest, ASliderOnTheBrightnessIsClamped)
{
    ASSERT_TRUE(folder.Load(set));
    SkinSetInternalVariables& vars = set.GetInternalVariables();
    // The needle runs from pixel x 20 (0) to 180 (100) along y 80.
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 100, 80));
    EXPECT_EQ(vars.GetBrightness(), 100.0);  // a press sets nothing
    struct Move {
        int x;
        double brightness;
    } moves[] = {{150, 81.25}, {100, 50}, {40, 40}, {0, 40}, {400, 100}};
    // Over 160 pixels of travel, x 150 gives (150 - 20) / 160 = 81.25 percent. At x 40 the result
    // is 12.5, raised to the lower bound of 40; x 0 and x 400 lie beyond the ends of the path and
    // give 40 and 100.
    for (const Move& m : moves) {
        EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_MOVE, kW, kH, m.x, 80));
        EXPECT_DOUBLE_EQ(vars.GetBrightness(), m.brightness) << m.x;
    }
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 100, 80));
    // The release at x 100 would mean 50, so 100 shows that the last move stands.
    EXPECT_EQ(vars.GetBrightness(), 100.0);
    // Without a held press the slider does not follow the pointer.
    EXPECT_FALSE(set.HandleTouch(SKINSET_TOUCH_MOVE, kW, kH, 100, 80));
    EXPECT_EQ(Messages(set), std::vector<std::string>{});
}

// Compares a good mapping with an unknown one. The unknown one reports an error and stores
// nothing, but the slider's action still runs, so both cases expect the same notification.
TEST_F(SkinSetTest, SliderMappingsAndActions)
{
    struct Case {
        const char* mapping;
        std::vector<std::string> messages;
        double user;
    } cases[] = {
        {"MappingType=userdefinedvaluenumber\nMappingTarget=Level", {}, 50},
        {"MappingType=Gauge\nMappingTarget=Level", {"Unknown mapping type.\nScreen: Main Object: SliderArea"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        folder.Write("main.ini", std::string("[Screen]\nScreenId=Main\nObject=Slide\n[Slide]\nObjectId=SliderArea\n"
                                             "ObjectType=Slider\nNeedleId=Bar\nObjectAction=ReadCodes\nHotKey=S\n") +
                                     c.mapping + "\n");
        ASSERT_TRUE(folder.Load(set));
        notifications.clear();
        EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 100, 80));
        EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_MOVE, kW, kH, 100, 80));
        EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 100, 80));
        EXPECT_EQ(Messages(set), c.messages);
        // The pointer at x 100 is halfway along the needle, hence 50. The 0 in the second case
        // also shows that a load clears the user values of the first.
        EXPECT_EQ(set.GetUserValues().GetNumber(u"level"), c.user);
        // The action runs on the move, not on the press or the release.
        EXPECT_EQ(notifications, (std::vector<Notification>{{SKINSET_NOTIFY_READ_CODES, "0", ""}}));
        // A slider's hot key is taken but runs nothing.
        notifications.clear();
        EXPECT_TRUE(set.HandleHotKey(ParseHotKey(u"s")));
        EXPECT_TRUE(notifications.empty());
    }
}

// The same inputs are tried in normal, transition and error mode. Normal mode takes what hits an
// object, a transition refuses everything so the host may use it, and error mode takes everything
// so that nothing reaches the screen behind.
TEST_F(SkinSetTest, InputByRenderMode)
{
    ASSERT_TRUE(folder.Load(set));
    const uint32_t ctrlB = SKINSET_HOTKEY_CTRL + 2;
    const PString clicked = u"clicked";
    // 0 is what parsing gives for text that is no hot key, so it must not match objects without
    // one.
    EXPECT_FALSE(set.HandleHotKey(0));
    // The code of B without the Ctrl flag: modifiers have to match as well.
    EXPECT_FALSE(set.HandleHotKey(2));
    EXPECT_TRUE(set.HandleHotKey(ctrlB));
    EXPECT_EQ(Utf8Of(set.GetUserValues().GetText(clicked)), "yes");
    set.GetUserValues().SetText(clicked, u"");

    // A transition ignores both: a tap then goes to the host's menu.
    set.SwitchToScreenById(u"Second", u"CrossFade");
    EXPECT_FALSE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 40, 20));
    EXPECT_FALSE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 40, 20));
    EXPECT_FALSE(set.HandleHotKey(ctrlB));
    // Switching back with "None" ends with the next paint and leaves normal mode for the rest of
    // the test.
    set.SwitchToScreenById(u"Main", u"None");
    Paint();
    ASSERT_EQ(set.GetRenderMode(), uint32_t(SKINSET_MODE_NORMAL));

    // The error screen takes everything and acts only on its button.
    set.AddErrorMessage(u"first");
    set.AddErrorMessage(u"second");
    Paint();
    ASSERT_EQ(set.GetRenderMode(), uint32_t(SKINSET_MODE_ERROR));
    EXPECT_EQ(ShownErrorText(set), "message");  // shown from the next paint on
    Paint();
    // The newest message is shown first, and older ones appear as it is dismissed.
    EXPECT_EQ(ShownErrorText(set), "second");
    EXPECT_TRUE(set.HandleHotKey(ctrlB));
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 40, 20));
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 40, 20));
    // The button's action did not run although the hot key and both touches were reported as
    // taken.
    EXPECT_TRUE(set.GetUserValues().GetText(clicked).IsEmpty());
    EXPECT_EQ(Messages(set), (std::vector<std::string>{"first", "second"}));
    // The OK button (pixels 60-140 x 70-90): pressed look, then dismissal.
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 100, 80));
    EXPECT_TRUE(Near(Paint(100, 80), 0, 200, 0));
    EXPECT_TRUE(set.HandleTouch(SKINSET_TOUCH_RELEASE, kW, kH, 100, 80));
    // One dismissal removes one message, the newest. The set stays in error mode as long as
    // another is waiting.
    EXPECT_EQ(Messages(set), std::vector<std::string>{"first"});
    EXPECT_TRUE(Near(Paint(100, 80), 0, 0, 200));
    EXPECT_EQ(set.GetRenderMode(), uint32_t(SKINSET_MODE_ERROR));
    // The paint two checks earlier has already brought the remaining message into the text object.
    EXPECT_EQ(ShownErrorText(set), "first");
    // Enter dismisses the last; the screens come back on the next paint.
    EXPECT_TRUE(set.HandleHotKey(ParseHotKey(u"Enter")));
    EXPECT_FALSE(set.HasErrorMessages());
    Paint();
    EXPECT_EQ(set.GetRenderMode(), uint32_t(SKINSET_MODE_NORMAL));
    EXPECT_TRUE(Near(Paint(40, 20), 0, 0, 200));
}

TEST_F(SkinSetTest, DisabledBackgroundAndForegroundAreLeftOut)
{
    // The button covers design 0..10 in both directions, so pixel 5, 5 would show 9, 9, 9 if the
    // foreground were drawn.
    folder.WriteBoard("fg.zph", Board(0, 0, 0, "", Tracker("FgButton", 0, 0, 10, 10, {{"NotDepressed", 9, 9, 9}})));
    // The extra text first disables the screen, then lists an object and opens that object's
    // section.
    folder.Write("fg.ini", ScreenIni("Fg", "Disabled=1\nObject=B\n[B]\nObjectId=FgButton\nObjectType=None\n"));
    std::string ini = kMainIni;
    // Goes in before the first Screen line, so the key lands in the main section.
    ini.insert(ini.find("\nScreen=") + 1, "Foreground=FgRef\n");
    folder.Write("drivalto.ini", ini + "[FgRef]\nIniFile=fg.ini\nDashboardFile=fg.zph\n");
    ASSERT_TRUE(folder.Load(set));
    // A disabled foreground is still loaded and kept; it is left out of drawing, of touches and of
    // the search by id.
    ASSERT_NE(set.GetForeground(), nullptr);
    EXPECT_FALSE(set.HasForeground());
    EXPECT_EQ(set.FindScreen(u"Fg"), nullptr);
    EXPECT_FALSE(set.HandleTouch(SKINSET_TOUCH_PRESS, kW, kH, 5, 5));
    EXPECT_TRUE(Near(Paint(5, 5), 200, 100, 50));
    EXPECT_TRUE(ZephIsModified(set.GetForeground()->GetDashboard()));  // never drawn
}

// ---- actions ----

// One screen of actions (a hidden second screen to switch to). The objects
// are "None" objects run directly, so the table sees each action alone.
class SkinSetActions : public SkinSetTest {
protected:
    // Builds a main screen from object sections alone: it collects the section names, writes the
    // matching Object lines ahead of them and loads the set. It asserts, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; otherwise a failed load would end only this helper and the test
    // would go on with a bad set.
    void Load(const std::string& objects)
    {
        std::string list, sections;
        // Each "[Name]" line of the sections starts an object.
        for (std::string rest = objects; !rest.empty();) {
            // Any opening bracket counts as a section start, so the keys handed in must not
            // contain one in their values.
            size_t open = rest.find('[');
            if (open == std::string::npos)
                break;
            size_t close = rest.find(']', open);
            // "[A]" becomes "Object=A"; the order of the sections becomes the order of the
            // objects.
            list += "Object=" + rest.substr(open + 1, close - open - 1) + "\n";
            // What is left begins at the closing bracket, so the next search finds the following
            // section and the loop moves forward.
            rest = rest.substr(close);
        }
        folder.Write("main.ini", "[Screen]\nScreenId=Main\n" + list + objects);
        folder.Write("drivalto.ini", "[Drivalto]\nScreen=MainRef\nScreen=HiddenRef\n[MainRef]\nIniFile=main.ini\n"
                                     "DashboardFile=main.zph\n[HiddenRef]\nIniFile=hidden.ini\nDashboardFile=page.zph\n");
        ASSERT_TRUE(folder.Load(set));
        // Holds although ids such as "A" name nothing on the dashboard: objects of type None are
        // not reported for that.
        ASSERT_EQ(Messages(set), std::vector<std::string>{});
        notifications.clear();
    }
    // Looks the object up by ObjectId, not by section name, and it must exist. The result is that
    // of the action itself.
    bool Run(const char* id) { return set.GetScreen(0)->FindObject(Utf8ToWideString(id))->ExecuteGuarded(); }
};

// A table of actions with the result, the messages and the notifications of each. A failing action
// returns false, explains itself in one message and notifies nobody.
TEST_F(SkinSetActions, EachActionAndItsFailure)
{
    struct Case {
        const char* keys;  // the object's action keys
        bool result;
        std::vector<std::string> messages;
        std::vector<Notification> notified;
    };
    // The tail that places a message at screen Main and object A; some messages add the target or
    // the action after it.
    const std::string where = "\nScreen: Main Object: A";
    // The next and previous targets fail because the other screen is hidden, while naming it
    // works. A switch without TransitionEffect succeeds but reports an unknown animation with an
    // empty name. RefreshPidList adds notification 6 after the action's own, and only if the
    // action succeeded: ReadCodes gives 4 and then 6, the unknown action Launch gives none. Action
    // targets and values such as "recording" or "english" are matched without regard to letter
    // case.
    const Case cases[] = {
        {"ObjectAction=SwitchScreen\nActionTarget=hidden\nTransitionEffect=SlideUp", true, {}, {{1, "0", ""}}},
        {"ObjectAction=SwitchScreen\nActionTarget=Gone\nTransitionEffect=SlideUp", false,
         {"Failed to switch to screen: Gone." + where}, {}},
        {"ObjectAction=SwitchScreen\nActionTarget=$SPECIAL_TARGET_NEXT_SCREEN$\nTransitionEffect=None", false,
         {"Failed to switch to screen: $SPECIAL_TARGET_NEXT_SCREEN$." + where}, {}},
        {"ObjectAction=SwitchScreen\nActionTarget=$special_target_previous_screen$", false,
         {"Failed to switch to screen: $special_target_previous_screen$." + where}, {}},
        {"ObjectAction=SwitchScreen\nActionTarget=Hidden", true, {"Unknown animation type: "}, {{1, "0", ""}}},
        {"ObjectAction=SetState\nActionTarget=Lamp\nActionValue=On", true, {}, {}},
        {"ObjectAction=SetState\nActionTarget=Lamp\nActionValue=Blink", false,
         {"Failed to set object state to: Blink." + where + " Target: Lamp"}, {}},
        {"ObjectAction=CycleState\nActionTarget=lamp", true, {}, {}},
        {"ObjectAction=CycleState\nActionTarget=Label", false,
         {"Failed to cycle object state." + where + " Target: Label"}, {}},
        {"ObjectAction=SetLoggingMode\nActionTarget=recording", true, {}, {{2, "2", ""}}},
        {"ObjectAction=SetLoggingMode\nActionTarget=Playback", true, {}, {{2, "3", ""}}},
        {"ObjectAction=SetLoggingMode\nActionTarget=Monitoring", true, {}, {{2, "1", ""}}},
        {"ObjectAction=SetLoggingMode\nActionTarget=Stopped", false,
         {"Unknown logging mode target: Stopped." + where + " Action: SetLoggingMode"}, {}},
        {"ObjectAction=ResetLoggedValues", true, {}, {{3, "0", ""}}},
        {"ObjectAction=ReadCodes", true, {}, {{4, "0", ""}}},
        {"ObjectAction=ClearCodes", true, {}, {{5, "0", ""}}},
        {"ObjectAction=SetTextObjectString\nActionTarget=Label\nActionValue=hello", true, {}, {}},
        {"ObjectAction=SetTextObjectString\nActionTarget=Lamp\nActionValue=hello", false,
         {"Failed to set text object string to: hello." + where + " Target: Lamp"}, {}},
        {"ObjectAction=HideObject\nActionTarget=Lamp", true, {}, {}},
        {"ObjectAction=HideObject\nActionTarget=Gone", false, {"Failed to hide object." + where + " Target: Gone"}, {}},
        {"ObjectAction=ShowObject\nActionTarget=Ghost", true, {}, {}},
        {"ObjectAction=ShowObject\nActionTarget=Gone", false, {"Failed to show object." + where + " Target: Gone"}, {}},
        {"ObjectAction=ToggleObjectVisibility\nActionTarget=Lamp", true, {}, {}},
        {"ObjectAction=ToggleObjectVisibility\nActionTarget=Gone", false,
         {"Failed to toggle object visibility." + where + " Target: Gone"}, {}},
        {"ObjectAction=SetObjectPid\nActionTarget=Speed\nActionValue=SAE.RPM", true, {}, {{6, "0", ""}}},
        {"ObjectAction=SetObjectPid\nActionTarget=Gone\nActionValue=SAE.RPM", false,
         {"Failed to set object PID to: SAE.RPM." + where + " Target: Gone"}, {}},
        {"ObjectAction=SetObjectPidValue\nActionTarget=Gone\nActionValue=x*2", false,
         {"Failed to set object PID value to: x*2." + where + " Target: Gone"}, {}},
        {"ObjectAction=SetObjectPidValueType\nActionTarget=Speed\nActionValue=value max (number)", true, {}, {}},
        {"ObjectAction=SetObjectPidValueType\nActionTarget=Speed\nActionValue=Colour", false,
         {"Unknown value type: Colour." + where + " Target: Speed"}, {}},
        {"ObjectAction=SetObjectPidValueType\nActionTarget=Gone\nActionValue=Value (Number)", false,
         {"Failed to set object PID value type to: Value (Number)." + where + " Target: Gone"}, {}},
        {"ObjectAction=SetObjectPidUnits\nActionTarget=Speed\nActionValue=english", true, {}, {}},
        {"ObjectAction=SetObjectPidUnits\nActionTarget=Speed\nActionValue=Imperial", false,
         {"Unknown unit type: Imperial." + where + " Target: Speed"}, {}},
        {"ObjectAction=SetObjectPidUnits\nActionTarget=Gone\nActionValue=Metric", false,
         {"Failed to set object PID units to: Metric." + where + " Target: Gone"}, {}},
        {"ObjectAction=ClearPidStateDataValues\nActionTarget=Trip\nActionValue=CALC.TRIP", true, {},
         {{7, "Trip", "CALC.TRIP"}}},
        {"ObjectAction=ClearScriptPidStateDataValues\nActionTarget=Trip", true, {}, {{7, "Trip", ""}}},
        {"ObjectAction=SetPidStateDataValue\nActionTarget=Trip\nActionValue=12.5", true, {}, {{8, "Trip", "12.5"}}},
        {"ObjectAction=SetScriptPidStateDataValue\nActionTarget=T\nActionValue=1", true, {}, {{8, "T", "1"}}},
        {"ObjectAction=SetUserDefinedValueNumber\nActionTarget=Trip\nActionValue=12.5km", true, {}, {}},
        {"ObjectAction=SetUserDefinedValueNumber\nActionValue=3", false, {"Empty action target: 3." + where}, {}},
        {"ObjectAction=SetUserDefinedValueString\nActionTarget=Name\nActionValue=Hi", true, {}, {}},
        {"ObjectAction=SetUserDefinedValueString\nActionValue=Hi", false, {"Empty action target: Hi." + where}, {}},
        {"ObjectAction=Launch", false, {"Unknown object action." + where + " Action: Launch"}, {}},
        {"ActionTarget=Lamp", false, {"Unknown object action." + where + " Action: "}, {}},
        {"ObjectAction=ReadCodes\nRefreshPidList=yes", true, {}, {{4, "0", ""}, {6, "0", ""}}},
        {"ObjectAction=Launch\nRefreshPidList=yes", false, {"Unknown object action." + where + " Action: Launch"}, {}},
        {"ObjectAction=DismissErrorScreen", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Loads again for each case, so an object hidden or a state changed by one action cannot
        // influence the next.
        ASSERT_NO_FATAL_FAILURE(Load(std::string("[A]\nObjectId=A\nObjectType=None\n") + c.keys + "\n"));
        EXPECT_EQ(Run("A"), c.result);
        EXPECT_EQ(Messages(set), c.messages);
        EXPECT_EQ(notifications, c.notified);
    }
}

// The table above sees only results; here the effects are checked in pixels, stored values and
// polled names.
TEST_F(SkinSetActions, EffectsOnDashboardsAndValues)
{
    ASSERT_NO_FATAL_FAILURE(
        Load("[State]\nObjectId=S\nObjectType=None\nObjectAction=SetState\nActionTarget=Lamp\nActionValue=On\n"
             "[Hide]\nObjectId=H\nObjectType=None\nObjectAction=HideObject\nActionTarget=Button\n"
             "[Num]\nObjectId=N\nObjectType=None\nObjectAction=SetUserDefinedValueNumber\nActionTarget=TRIP\n"
             "ActionValue=12.5km\n"
             "[Pid]\nObjectId=P\nObjectType=None\nObjectAction=SetObjectPid\nActionTarget=Speed\nActionValue=SAE.MAF\n"
             "[Dismiss]\nObjectId=D\nObjectType=None\nObjectAction=DismissErrorScreen\n"));
    Zephboard* board = set.GetScreen(0)->GetDashboard();
    EXPECT_TRUE(Run("S"));
    // Pixel 150, 35 is design 75, 35, inside the lamp, whose "On" state is yellow.
    EXPECT_TRUE(Near(Paint(150, 35), 250, 250, 0));
    EXPECT_TRUE(Run("H"));
    // With the button hidden, its place shows the backdrop behind it.
    EXPECT_TRUE(Near(Paint(40, 20), 200, 100, 50));
    EXPECT_TRUE(Run("N"));
    EXPECT_EQ(set.GetUserValues().GetNumber(u"trip"), 12.5);  // the leading number, any case of the name
    EXPECT_TRUE(Run("P"));
    PArrayString names;
    set.GetNeededValueNames(names);
    ASSERT_EQ(names.GetCount(), 1u);
    // The new name replaces the old one: SAE.VSS is no longer asked for, and the count stays at 1.
    EXPECT_EQ(Utf8Of(names.GetAt(0)), "SAE.MAF");
    EXPECT_TRUE(ZephHasObject(board, u"Speed"));
    set.AddErrorMessage(u"one");
    set.AddErrorMessage(u"two");
    EXPECT_TRUE(Run("D"));
    // The action does the same as Enter on the error screen: it takes away only the newest
    // message.
    EXPECT_EQ(Messages(set), std::vector<std::string>{"one"});
}

// Lists of actions: ids are separated by commas, looked up on the target screen or, without a
// target, on the object's own, and run in order. Each object is marked as executing while it runs,
// and that mark is what stops A and B from calling each other forever.
TEST_F(SkinSetActions, MultipleObjectActions)
{
    const std::string where = "\nScreen: Main Object: ";
    ASSERT_NO_FATAL_FAILURE(
        Load("[A]\nObjectId=A\nObjectType=None\nObjectAction=ExecuteMultipleObjectActions\nActionValue=B\n"
             "[B]\nObjectId=B\nObjectType=None\nObjectAction=ExecuteMultipleObjectActions\nActionValue=A\n"
             "[X]\nObjectId=X\nObjectType=None\nObjectAction=SetUserDefinedValueString\nActionTarget=x\nActionValue=1\n"
             "[Y]\nObjectId=Y\nObjectType=None\nObjectAction=ReadCodes\n"
             "[Gaps]\nObjectId=G\nObjectType=None\nObjectAction=ExecuteMultipleObjectActions\nActionValue=X,,Y,\n"
             "[Spaced]\nObjectId=Sp\nObjectType=None\nObjectAction=ExecuteMultipleObjectActions\nActionValue=X, Y\n"
             "[Self]\nObjectId=Me\nObjectType=None\nObjectAction=ExecuteMultipleObjectActions\nActionValue=Y,Me\n"
             "[Empty]\nObjectId=E\nObjectType=None\nObjectAction=ExecuteMultipleObjectActions\nActionValue=,,\n"
             "[Other]\nObjectId=O\nObjectType=None\nObjectAction=ExecuteMultipleObjectActions\nActionTarget=Nowhere\n"
             "ActionValue=Y\n"
             "[There]\nObjectId=T\nObjectType=None\nObjectAction=ExecuteMultipleObjectActions\nActionTarget=HIDDEN\n"
             "ActionValue=Y\n"));
    // A runs B, whose list meets A still running.
    EXPECT_FALSE(Run("A"));
    // The messages come from the inside out: A is met while still running, so B fails on its entry
    // for A, and then the outer A fails on its entry for B. "Target Screen:" stays empty because
    // no ActionTarget is given.
    EXPECT_EQ(Messages(set),
              (std::vector<std::string>{
                  "Recursive object action execution detected!\nScreen: Main Current Object: A",
                  "Failed to execute object action as part of multiple object action list." + where +
                      "B Target Screen:  Target Object: A",
                  "Failed to execute object action as part of multiple object action list." + where +
                      "A Target Screen:  Target Object: B"}));
    // The mark must be cleared on failure too, or the object could not be run again.
    EXPECT_FALSE(set.GetScreen(0)->FindObject(u"A")->IsExecuting());

    struct Case {
        const char* id;
        bool result;
        std::vector<std::string> messages;
        // Counts notifications. Y is the one object here that sends one, so this tells whether Y
        // was run.
        size_t readCodes;
    } cases[] = {
        // Empty pieces dropped: X and Y run.
        {"G", true, {}, 1},
        // " Y" is another id.
        {"Sp", false, {"Target object not found." + where + "Sp Target Screen:  Target Object:  Y"}, 0},
        {"Me", false,
         {"Cannot execute self as part of multiple object action list." + where +
          "Me Target Screen:  Object Id List: Y,Me"},
         1},
        {"E", false, {"Object id list is empty." + where + "E Target Screen: "}, 0},
        {"O", false, {"Failed to find target screen to execute object actions." + where + "O Target Screen: Nowhere"}, 0},
        {"T", false, {"Target object not found." + where + "T Target Screen: HIDDEN Target Object: Y"}, 0},
    };
    // "Me" has run Y before it meets itself, hence a count of 1 despite the failure: earlier
    // entries are not undone. For "T" the screen is found, since letter case is ignored, but it
    // has no objects, so Y is looked up there in vain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The set is loaded once for all cases, so messages of the case before are removed by
        // hand, one per call.
        while (set.HasErrorMessages())
            set.DismissErrorMessage();
        notifications.clear();
        EXPECT_EQ(Run(c.id), c.result);
        EXPECT_EQ(Messages(set), c.messages);
        EXPECT_EQ(notifications.size(), c.readCodes);
    }
}

TEST(SkinSetHotKeys, ParseHotKey)
{
    // Modifiers are flags on top of the key code, so their order in the text does not matter and
    // naming one twice counts once.
    const uint32_t ctrl = SKINSET_HOTKEY_CTRL, alt = SKINSET_HOTKEY_ALT, shift = SKINSET_HOTKEY_SHIFT;
    // Letters are 1 to 26, digits 27 to 36 and F1 to F12 are 37 to 48. The text must be modifiers
    // followed by exactly one known key; otherwise the result is 0. A plus sign is both separator
    // and key, so "Ctrl++" is valid while "Ctrl+" and "+A" are not.
    struct Case {
        const PChar* text;
        uint32_t code;
    } cases[] = {
        {u"ctrl+shift+f1", ctrl + shift + 37},
        {u"Ctrl++", ctrl + 64},
        {u"Enter", 63},
        {u"+", 64},
        {u"A", 1},
        {u"z", 26},
        {u"0", 27},
        {u"9", 36},
        {u"F12", 48},
        {u"Del", 49},
        {u"PgDn", 55},
        {u"Down", 59},
        {u"Esc", 62},
        {u"\\", 68},
        {u"Alt+Shift+Ctrl+Tab", ctrl + alt + shift + 61},
        {u"Ctrl+Ctrl+A", ctrl + 1},
        {u"Win+A", 0},
        {u"Ctrl+", 0},
        {u"+A", 0},
        {u"", 0},
        {u"F13", 0},
        {u"Ctrl+Shift", 0},
        {u"Ctrl+A+B", 0},
        {u"Delete", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHotKey(c.text), c.code) << Utf8Of(c.text);
}

// A value is created by its first use, even by a read, with 0 and empty text. Names ignore letter
// case and count only up to 99 characters.
TEST(SkinSetUserValues, NamesAreCutAndFolded)
{
    SkinSetUserValues values(nullptr);
    EXPECT_EQ(values.GetNumber(u"Trip"), 0.0);
    EXPECT_TRUE(values.GetText(u"Trip").IsEmpty());
    EXPECT_EQ(values.GetCount(), 1u);  // made by the first read
    values.SetNumber(u"TRIP", 4.5);
    // Number and text are stored side by side under one name, so setting one leaves the other, as
    // the next two checks show.
    values.SetText(u"trip", u"long");
    EXPECT_EQ(values.GetNumber(u"tRiP"), 4.5);
    EXPECT_EQ(Utf8Of(values.GetText(u"Trip")), "long");
    PString long99(std::u16string(99, u'a').c_str());
    PString long100 = long99;
    long100 += u"b";
    // The name is 99 times "a" plus a "b". The hundredth character is cut off, so the value is
    // found under the shorter name.
    values.SetNumber(long100, 7);
    EXPECT_EQ(values.GetNumber(long99), 7.0);
    // The entries are "Trip" and the long name; the other spellings added nothing.
    EXPECT_EQ(values.GetCount(), 2u);
    values.Clear();
    EXPECT_EQ(values.GetCount(), 0u);
}

// The dashboard view hands touches, hot keys and slides to the skin set and
// draws its screens; a tap on nothing still opens the on-screen menu.
TEST_F(SkinSetTest, TheDashboardViewIsTheSkinSet)
{
    // The controller owns a skin set of its own. The fixture's set stays unloaded here, and its
    // notification record is not used.
    AppController controller;
    SkinSet& shown = controller.GetSkinSet();
    ASSERT_TRUE(folder.Load(shown));
    controller.SetView(APP_VIEW_DASHBOARDS);
    const PString clicked = u"clicked";

    controller.OnPointerDown(kW, kH, 40, 20);
    controller.OnPointerUp(kW, kH, 41, 21);
    EXPECT_EQ(Utf8Of(shown.GetUserValues().GetText(clicked)), "yes");
    // The set took the tap, so it must not also open the menu.
    EXPECT_FALSE(controller.IsOnScreenMenuShown());

    shown.GetUserValues().SetText(clicked, u"");
    controller.OnHotKey(ParseHotKey(u"Ctrl+B"));
    EXPECT_EQ(Utf8Of(shown.GetUserValues().GetText(clicked)), "yes");

    pgtest::Canvas canvas(kW, kH);
    // Goes through the controller's own drawing, so the next two checks compare the set drawn
    // directly with the view as the user gets it.
    controller.Render(canvas.cr(), kW, kH);
    EXPECT_TRUE(Near(RenderedPixel(shown, kW, kH, 40, 20), 0, 0, 200));
    // The mask leaves the three colour bytes; 0xC8 is 200, the blue of the button when it is not
    // pressed.
    EXPECT_EQ(canvas.At(40, 20) & 0xFFFFFF, 0x0000C8u);

    // A slide to the left goes to the next screen.
    controller.OnPointerDown(kW, kH, 150, 50);
    // Sixty pixels to the left, from a start point where no skin object lies, so the set leaves
    // the gesture to the controller.
    controller.OnPointerMove(kW, kH, 90, 50);
    controller.OnPointerUp(kW, kH, 90, 50);
    EXPECT_EQ(CurrentId(shown), "Second");

    // Second has no objects, so its set does not take this tap and the controller is free to open
    // its menu.
    controller.OnPointerDown(kW, kH, 190, 50);
    controller.OnPointerUp(kW, kH, 190, 50);
    EXPECT_TRUE(controller.IsOnScreenMenuShown());
}

}  // namespace

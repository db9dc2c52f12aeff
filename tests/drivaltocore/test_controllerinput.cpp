/*
 * Checks how pointer strokes, hot keys and repaint requests become decisions in the core, with no
 * window involved. The gesture and hot key tests run tables through the real recogniser and key
 * mapping, and the pacing test runs on a clock it moves by hand. The routing tests send input
 * through the controller's public entry points; where the destination matters, a subclass
 * overrides the protected hooks and logs each call, so that delivery and its order can be compared
 * as one string. Table rows that need a recogniser or controller build their own, so no row
 * depends on the one before it.
 */
#include <gtest/gtest.h>

#include <wx/defs.h>

#include <string>
#include <vector>

#include "core/appcontroller.h"
#include "core/hotkey.h"
#include "core/repaintpacer.h"
#include "coretesthelpers.h"

namespace {

// One pointer event for the recogniser: kind and position.
struct PointerEvent {
    // Takes one of the codes of the enum below. In the positions y grows downwards, so a step from
    // y = 300 to 240 is a stroke upwards.
    uint32_t kind;
    int x, y;
};

// The enum is unscoped so that its values convert to uint32_t in the event tables without a cast.
// The routing log further down shows the same numbers: "view1:7" is a move that reached view 1.
enum : uint32_t { LD = 1, LU = 2, RD = 3, RU = 4, MD = 5, MU = 6, MV = 7 };

// Built-in id 1 is a stroke to the left and id 2 one to the right. Going on in the same direction
// adds nothing to the shape (60 and then 200 px left is still 1), while a further change of
// direction gives a longer shape that matches neither, so the result is 0.
TEST(GestureStrokes, RecognitionByStroke)
{
    struct Case {
        const char* name;
        std::vector<PointerEvent> events;
        uint32_t id;  // recognised id, 0 = none
    };
    // From a press at x = 500 the dead box spans 450 to 550: a move to 449 is a left stroke, one
    // to 550 is still no stroke. After a stroke the box is laid around the point reached, which is
    // why (440, 300) to (440, 240) counts as straight up and not as a diagonal from the press.
    const std::vector<Case> cases = {
        {"tap", {{LD, 500, 300}, {LU, 500, 300}}, 0},
        // The dead box reaches 50 px each way, bounds included.
        {"inside the box",
         {{LD, 500, 300}, {MV, 450, 300}, {MV, 550, 350}, {MV, 500, 250}, {LU, 450, 250}},
         0},
        {"one past the left bound", {{LD, 500, 300}, {MV, 449, 300}, {LU, 449, 300}}, 1},
        {"on the right bound is a move", {{LD, 500, 300}, {MV, 550, 300}, {LU, 550, 300}}, 0},
        {"60 left", {{LD, 500, 300}, {MV, 440, 300}, {LU, 440, 300}}, 1},
        {"60 then 200 further left", {{LD, 500, 300}, {MV, 440, 300}, {MV, 240, 300}, {LU, 240, 300}}, 1},
        {"60 right", {{LD, 500, 300}, {MV, 560, 300}, {LU, 560, 300}}, 2},
        // The release position is not examined.
        {"60 left, released far away", {{LD, 500, 300}, {MV, 440, 300}, {LU, 900, 900}}, 1},
        {"left then up", {{LD, 500, 300}, {MV, 440, 300}, {MV, 440, 240}, {LU, 440, 240}}, 0},
        {"left, right, left", {{LD, 500, 300}, {MV, 440, 300}, {MV, 500, 300}, {MV, 440, 300}, {LU, 440, 300}}, 0},
        {"diagonal exit", {{LD, 500, 300}, {MV, 440, 240}, {LU, 440, 240}}, 0},
        {"diagonal exit after a left move", {{LD, 500, 300}, {MV, 440, 300}, {MV, 380, 360}, {LU, 380, 360}}, 0},
        // Only the left button begins a built-in gesture.
        {"right-button stroke", {{RD, 500, 300}, {MV, 440, 300}, {RU, 440, 300}}, 0},
        {"middle-button stroke", {{MD, 500, 300}, {MV, 440, 300}, {MU, 440, 300}}, 0},
        {"released with the other button", {{LD, 500, 300}, {MV, 440, 300}, {RU, 440, 300}}, 0},
        {"move without a press", {{MV, 500, 300}, {MV, 300, 300}, {LU, 300, 300}}, 0},
        // A new press starts again and forgets the last recognition.
        {"second stroke overrides", {{LD, 500, 300}, {MV, 440, 300}, {LU, 440, 300}, {LD, 0, 0}, {LU, 0, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GestureRecognizer recognizer;
        // ASSERT leaves the whole test, not just this row: without the built-in shapes the results
        // of the other rows would mean nothing.
        ASSERT_TRUE(recognizer.RegisterBuiltInGestures());
        for (const PointerEvent& e : c.events)
            recognizer.HandlePointerEvent(e.kind, 1000, 600, e.x, e.y);
        // Holds for the row released with the other button too: that release also ends the stroke,
        // but recognises nothing.
        EXPECT_FALSE(recognizer.IsTracking());
        // Id 0 stands for "none", so the flag and the id must agree in each row.
        EXPECT_EQ(recognizer.IsRecognised(), c.id != 0);
        EXPECT_EQ(recognizer.GetRecognisedId(), c.id);
    }
}

// One recogniser serves the whole test, so the steps depend on their order. The result of
// HandlePointerEvent tells whether a stroke is still being followed after the event.
TEST(GestureStrokes, TrackingStateAndRegisteredShapes)
{
    GestureRecognizer recognizer;
    ASSERT_TRUE(recognizer.RegisterBuiltInGestures());
    // Not tracked: the right button begins no registered gesture.
    EXPECT_FALSE(recognizer.HandlePointerEvent(RD, 0, 0, 100, 100));
    // 90 px left of the press would be far enough for a stroke, but the press was refused, so the
    // move has nothing to measure from.
    EXPECT_FALSE(recognizer.HandlePointerEvent(MV, 0, 0, 10, 100));
    EXPECT_TRUE(recognizer.HandlePointerEvent(LD, 0, 0, 100, 100));
    // 20 px across and 10 px down stay inside the box: no direction yet, but the stroke goes on.
    EXPECT_TRUE(recognizer.HandlePointerEvent(MV, 0, 0, 120, 110));
    // A diagonal exit ends the stroke; the rest of it is ignored.
    EXPECT_FALSE(recognizer.HandlePointerEvent(MV, 0, 0, 200, 200));
    // A straight 200 px to the left of the last point does not revive the stroke; only a new press
    // does.
    EXPECT_FALSE(recognizer.HandlePointerEvent(MV, 0, 0, 0, 200));
    EXPECT_FALSE(recognizer.HandlePointerEvent(LU, 0, 0, 0, 200));
    EXPECT_FALSE(recognizer.IsRecognised());

    // Left then up is a shape of its own once registered; the right button
    // is followed once a gesture begins with it.
    GestureCodeSequence leftUp, rightDown;
    // A sequence holds the code of the button first and then one code for each direction: 256, 3,
    // 1 is matched below by left button, left, up, and 1024, 2 by right button, down.
    leftUp.Add(256), leftUp.Add(3), leftUp.Add(1);
    rightDown.Add(1024), rightDown.Add(2);
    // Ids 7 and 8 keep clear of the built-in 1 and 2, so the result shows which shape matched.
    ASSERT_TRUE(recognizer.RegisterGesture(7, leftUp));
    ASSERT_TRUE(recognizer.RegisterGesture(8, rightDown));
    // The strokes are 60 px left and then 60 px up from there. The release at (0, 0) is far off
    // the path and does not change the shape.
    for (const PointerEvent& e : std::vector<PointerEvent>{{LD, 500, 300}, {MV, 440, 300}, {MV, 440, 240}, {LU, 0, 0}})
        recognizer.HandlePointerEvent(e.kind, 0, 0, e.x, e.y);
    EXPECT_EQ(recognizer.GetRecognisedId(), 7u);
    // Kept after the stroke until cleared.
    EXPECT_FALSE(recognizer.HandlePointerEvent(MV, 0, 0, 1, 1));
    EXPECT_EQ(recognizer.GetRecognisedId(), 7u);
    // The call returns 0, the state after clearing, and not the id 7 that it has just dropped.
    EXPECT_EQ(recognizer.ClearRecognised(), 0u);
    EXPECT_FALSE(recognizer.IsRecognised());
    EXPECT_EQ(recognizer.GetRecognisedId(), 0u);
    // y = 351 is 51 px below the press, the first position outside the box.
    for (const PointerEvent& e : std::vector<PointerEvent>{{RD, 500, 300}, {MV, 500, 351}, {RU, 500, 351}})
        recognizer.HandlePointerEvent(e.kind, 0, 0, e.x, e.y);
    EXPECT_EQ(recognizer.GetRecognisedId(), 8u);
}

// A hot key code is a key number from 1 to 68 with the modifier flags OR-ed in. Letters count from
// 1 whatever their case, digits from 27 ('9' is 27 + 9 = 36) and function keys from 37 (F12 is 37
// + 11 = 48).
TEST(HotKeys, FromKeyCodes)
{
    const uint32_t C = HOTKEY_CTRL, A = HOTKEY_ALT, S = HOTKEY_SHIFT;
    struct Case {
        int key;
        bool ctrl, alt, shift;
        uint32_t code;
    };
    // Keys that exist twice, such as Delete or Enter on the numeric pad, share one number, so a
    // hot key works from either place. Modifiers alone do not make a code: a key without a number
    // gives 0 even with all three held.
    const std::vector<Case> cases = {
        {'a', false, false, false, 1},
        {'A', false, false, false, 1},
        {'z', true, false, true, C | S | 26},
        {'0', false, false, false, 27},
        {'9', false, true, false, A | 36},
        {WXK_F1, true, false, true, C | S | 37},
        {WXK_F12, false, false, false, 48},
        {WXK_DELETE, false, false, false, 49},
        {WXK_NUMPAD_DELETE, false, false, false, 49},
        {WXK_BACK, false, false, false, 50},
        {WXK_INSERT, false, false, false, 51},
        {WXK_NUMPAD_INSERT, false, false, false, 51},
        {WXK_HOME, false, false, false, 52},
        {WXK_NUMPAD_HOME, false, false, false, 52},
        {WXK_END, false, false, false, 53},
        {WXK_NUMPAD_END, false, false, false, 53},
        {WXK_PAGEUP, false, false, false, 54},
        {WXK_NUMPAD_PAGEUP, false, false, false, 54},
        {WXK_PAGEDOWN, false, false, false, 55},
        {WXK_NUMPAD_PAGEDOWN, false, false, false, 55},
        {WXK_LEFT, false, false, false, 56},
        {WXK_NUMPAD_LEFT, false, false, false, 56},
        {WXK_RIGHT, false, false, false, 57},
        {WXK_NUMPAD_RIGHT, false, false, false, 57},
        {WXK_UP, false, false, false, 58},
        {WXK_NUMPAD_UP, false, false, false, 58},
        {WXK_DOWN, false, false, false, 59},
        {WXK_NUMPAD_DOWN, false, false, false, 59},
        {WXK_SPACE, false, false, false, 60},
        {WXK_TAB, false, false, true, S | 61},
        {WXK_ESCAPE, false, false, false, 62},
        {WXK_RETURN, false, false, false, 63},
        {WXK_NUMPAD_ENTER, false, false, false, 63},
        {'+', true, false, false, C | 64},
        {WXK_ADD, false, false, false, 64},
        {WXK_NUMPAD_ADD, false, false, false, 64},
        {'-', false, false, false, 65},
        {WXK_SUBTRACT, false, false, false, 65},
        {WXK_NUMPAD_SUBTRACT, false, false, false, 65},
        {'*', false, false, false, 66},
        {WXK_MULTIPLY, false, false, false, 66},
        {WXK_NUMPAD_MULTIPLY, false, false, false, 66},
        {'/', false, false, false, 67},
        {WXK_DIVIDE, false, false, false, 67},
        {WXK_NUMPAD_DIVIDE, false, false, false, 67},
        {'\\', false, false, false, 68},
        // No code, whatever the modifiers.
        {WXK_NUMPAD0, false, false, false, 0},
        {WXK_NUMPAD7, true, true, true, 0},
        {WXK_SHIFT, false, false, true, 0},
        {WXK_CONTROL, true, false, false, 0},
        {WXK_F13, false, false, false, 0},
        {'=', true, false, false, 0},
        {0, true, true, true, 0},
    };
    // The rows have no names, so a failure prints the key code to identify the row.
    for (const Case& c : cases)
        EXPECT_EQ(HotKeyFromKeyEvent(c.key, c.ctrl, c.alt, c.shift), c.code) << c.key;
}

// Walks one pacer through its states in order: a request is answered with now, later or pending,
// and it stays pending until Painted() is called or the request is given up.
TEST(RepaintPacing, OnePaintPerRefreshPeriod)
{
    // Time in microseconds. The lambda captures it by reference, so each change of now is what the
    // pacer sees on its next call.
    uint64_t now = 1000000;
    RepaintPacer pacer([&] { return now; });
    uint64_t wait = 0;
    // Nothing painted yet: at once, and a burst asks only once.
    EXPECT_EQ(pacer.Request(&wait), RepaintPacer::REPAINT_NOW);
    EXPECT_EQ(pacer.Request(&wait), RepaintPacer::REPAINT_PENDING);
    // Ends the pending request and starts the period from which the next request is measured.
    pacer.Painted();
    EXPECT_FALSE(pacer.IsPending());
    // 5 ms after a paint: scheduled for the rest of the period, less the
    // lead that lets the toolkit paint on the tick that ends it.
    now += 5000;
    EXPECT_EQ(pacer.Request(&wait), RepaintPacer::REPAINT_LATER);
    // 16667 - 4000 - 5000 = 7667, so the paint is due 12667 microseconds after the last one.
    EXPECT_EQ(wait, 16667u - 4000u - 5000u);
    EXPECT_EQ(pacer.Request(&wait), RepaintPacer::REPAINT_PENDING);
    now += wait;
    pacer.Scheduled();
    // Scheduled() does not free the pacer: the wait is over, but the paint itself is still to
    // come, so a second request must not start another.
    EXPECT_EQ(pacer.Request(&wait), RepaintPacer::REPAINT_PENDING);
    pacer.Painted();
    // Within the lead of the period's end: at once again.
    now += 16667 - 4000;
    // 12667 microseconds after the paint is the limit itself, and it already counts as due, so no
    // wait is handed out.
    EXPECT_EQ(pacer.Request(&wait), RepaintPacer::REPAINT_NOW);
    pacer.Painted();
    // 1000 requests within one period give one scheduled paint.
    int asked = 0;
    // The loop covers 1000 x 10 = 10000 microseconds, less than the 12667 at which a paint is due.
    // The first request gets REPAINT_LATER and the other 999 find it pending.
    for (int i = 0; i < 1000; ++i) {
        now += 10;
        asked += pacer.Request(&wait) != RepaintPacer::REPAINT_PENDING;
    }
    EXPECT_EQ(asked, 1);
    // A repaint asked for that never paints (hidden window) stops holding
    // the next one back after a second.
    pacer.Scheduled();
    // The second runs from Scheduled(), not from the request, which came 9990 microseconds
    // earlier. At 999999 the request still holds; one microsecond more makes the full 1000000 and
    // it is given up. Asking in between does not restart the count.
    now += 999999;
    EXPECT_EQ(pacer.Request(&wait), RepaintPacer::REPAINT_PENDING);
    now += 1;
    EXPECT_EQ(pacer.Request(&wait), RepaintPacer::REPAINT_NOW);
}

// The drawn views take releases and movements themselves; their presses
// open the on-screen menu, so the skid pad's button is armed by its own
// press here.
TEST(InputRouting, SkidPadButtonTakesMovesAndTheRelease)
{
    AppController controller;
    controller.SetView(APP_VIEW_SKID_PAD);
    SkidPadView& pad = controller.GetSkidPadView();
    pad.SetShowResetButton(true);
    // Gives the pad something to reset: without a sample the check for a sample time of 0 at the
    // end could pass with no reset at all.
    pad.AddSample(0.3, 0.2, 9);
    // The press goes straight to the pad, past the controller, and must hit the button at the
    // bottom left, since the moves and the release below rely on it being armed.
    ASSERT_TRUE(pad.OnPointerDown(800, 480, 20, 470));
    // Leaving the button takes the highlight away but keeps it armed: coming back lights it again,
    // and the release there resets the pad.
    controller.OnPointerMove(800, 480, 400, 100);
    EXPECT_FALSE(pad.IsResetHighlighted());
    controller.OnPointerMove(800, 480, 20, 470);
    EXPECT_TRUE(pad.IsResetHighlighted());
    controller.OnPointerUp(800, 480, 20, 470);
    EXPECT_FALSE(pad.IsResetHighlighted());
    EXPECT_EQ(pad.GetSampleTime(), 0u);
    EXPECT_FALSE(controller.IsOnScreenMenuShown());
}

// A controller whose views record what reaches them.
class RoutingController : public AppController {
public:
    // One entry for each hook call, in the order of the calls.
    std::vector<std::string> calls;
    // The answer PointerToView gives for any event. On the dashboards, false after a tap means
    // that no object wanted it, and the controller then opens the on-screen menu.
    bool skinSetTakes = false;

protected:
    // Logs the view and the kind, so "view0:1" is a left press for view 0. The base class is not
    // called, so the real views see none of this input.
    bool PointerToView(uint32_t view, uint32_t kind, int, int, int, int) override
    {
        calls.push_back("view" + std::to_string(view) + ":" + std::to_string(kind));
        return skinSetTakes;
    }
    // Expected in the log when a slide is recognised: the view has already had the press and the
    // move, and gets this in place of the release.
    void CancelViewPointer(uint32_t view) override { calls.push_back("cancel" + std::to_string(view)); }
    bool HotKeyToSkinSet(uint32_t code) override
    {
        calls.push_back("key" + std::to_string(code));
        return true;
    }
    bool SwitchSkinSetScreen(bool next, const PString& transition) override
    {
        calls.push_back(std::string(next ? "next " : "previous ") + Utf8(transition));
        return true;
    }
    // Logs the size as well, to show that the one given with the pointer event is passed on.
    bool PageMenuList(bool forward, int width, int height) override
    {
        calls.push_back(std::string(forward ? "page forward " : "page back ") + std::to_string(width) + "x" +
                        std::to_string(height));
        return true;
    }
    void PointerToOnScreenMenu(uint32_t kind, int, int, int, int) override
    {
        calls.push_back("menu:" + std::to_string(kind));
    }
    // No row of the table expects this entry, so any call makes its row fail.
    void CancelOnScreenMenuPointer() override { calls.push_back("menu cancel"); }
};

// An empty list gives an empty string, which is what rows expect when the input reaches no hook.
std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : " ") + part;
    return out;
}

// Input to the controller: L/R press or release, M move, K hot key.
struct Input {
    // For 'k' the x field carries the hot key code and y is ignored.
    char what;  // 'd' left down, 'u' left up, 'm' move, 'D' right down, 'U' right up, 'k' key
    int x, y;
};

// Each row sets up a view, replays the input and compares four things: the hooks called, the view
// and the menu state afterwards, and that no gesture is left over.
TEST(InputRouting, ByViewAndOnScreenMenu)
{
    struct Case {
        const char* name;
        uint32_t view;
        bool menuShown;
        bool skinSetTakes;
        std::vector<Input> input;
        std::string reached;
        uint32_t viewAfter;
        bool menuAfter;
    };
    const std::vector<Input> tap = {{'d', 300, 200}, {'u', 300, 200}};
    const std::vector<Input> rightClick = {{'D', 300, 200}, {'U', 300, 200}};
    // 60 px is past the 50 px dead box, so both slides are recognised as the built-in strokes 1
    // and 2.
    const std::vector<Input> slideLeft = {{'d', 300, 200}, {'m', 240, 200}, {'u', 240, 200}};
    const std::vector<Input> slideRight = {{'d', 300, 200}, {'m', 360, 200}, {'u', 360, 200}};
    // The log can be shorter than the input. On the skid pad the press opens the menu without
    // being logged, and only the release follows as "menu:2". On views 0 and 1 a slide ends in
    // "cancel" and its action, not in a release. A secondary press or release is not logged; its
    // effect shows in viewAfter, where the release leads back to view 0 unless the on-screen menu
    // is up.
    const std::vector<Case> cases = {
        {"menu tap", 0, false, false, tap, "view0:1 view0:2", 0, false},
        {"menu 4 and unknown codes are the menu", 42, false, false, tap, "view0:1 view0:2", 42, false},
        {"dashboards tap no object takes", 1, false, false, tap, "view1:1 view1:2", 1, true},
        {"dashboards tap an object takes", 1, false, true, tap, "view1:1 view1:2", 1, false},
        {"dashboards move", 1, false, false, {{'m', 5, 5}}, "view1:7", 1, false},
        {"on-screen menu takes everything", 1, true, false, {{'d', 1, 1}, {'m', 2, 2}, {'u', 2, 2}},
         "menu:1 menu:7 menu:2", 1, true},
        {"skid pad press opens the menu, which gets the release", 2, false, false, tap, "menu:2", 2, true},
        {"race track", 3, false, false, {{'d', 1, 1}}, "", 3, true},
        {"inclinometer move", 7, false, false, {{'m', 1, 1}}, "view7:7", 7, false},
        {"console draws nothing", 8, false, false, tap, "", 8, false},
        {"right release returns to the main menu", 1, false, false, rightClick, "", 0, false},
        {"right stroke is no gesture", 1, false, false, {{'D', 300, 200}, {'m', 200, 200}, {'U', 200, 200}},
         "view1:7", 0, false},
        {"right release with the on-screen menu", 1, true, false, rightClick, "", 1, true},
        {"menu slide left pages forward", 0, false, false, slideLeft, "view0:1 view0:7 cancel0 page forward 800x480",
         0, false},
        {"menu slide right pages back", 0, false, false, slideRight, "view0:1 view0:7 cancel0 page back 800x480", 0,
         false},
        {"dashboards slide left", 1, false, false, slideLeft, "view1:1 view1:7 cancel1 next SlideLeft", 1, false},
        {"dashboards slide right", 1, false, false, slideRight, "view1:1 view1:7 cancel1 previous SlideRight", 1,
         false},
        // Not a gesture view: the slide is dropped and the release goes on.
        {"skid pad slide", 2, false, false, slideLeft, "menu:7 menu:2", 2, true},
        {"slide over the on-screen menu", 1, true, false, slideLeft, "menu:1 menu:7 menu:2", 1, true},
        {"key on the dashboards", 1, false, false, {{'k', 63, 0}}, "key63", 1, false},
        {"key 0 still reaches the skin set", 1, false, false, {{'k', 0, 0}}, "key0", 1, false},
        {"key on the main menu", 0, false, false, {{'k', 63, 0}}, "", 0, false},
        {"key with the on-screen menu", 1, true, false, {{'k', 63, 0}}, "", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingController controller;
        controller.SetView(c.view);
        if (c.menuShown)
            controller.ShowOnScreenMenu();
        controller.skinSetTakes = c.skinSetTakes;
        for (const Input& in : c.input) {
            switch (in.what) {
            case 'd': controller.OnPointerDown(800, 480, in.x, in.y); break;
            case 'u': controller.OnPointerUp(800, 480, in.x, in.y); break;
            case 'm': controller.OnPointerMove(800, 480, in.x, in.y); break;
            case 'D': controller.OnSecondaryDown(800, 480, in.x, in.y); break;
            case 'U': controller.OnSecondaryUp(800, 480, in.x, in.y); break;
            case 'k': controller.OnHotKey(static_cast<uint32_t>(in.x)); break;
            }
        }
        EXPECT_EQ(Join(controller.calls), c.reached);
        EXPECT_EQ(controller.GetCurrentView(), c.viewAfter);
        EXPECT_EQ(controller.IsOnScreenMenuShown(), c.menuAfter);
        // A slide must be used up by its release, whether it was acted on or dropped as on the
        // skid pad; otherwise a later event could find it still recognised.
        EXPECT_FALSE(controller.GetGestureRecognizer().IsRecognised());
    }
}

// Uses the plain controller, so the tap passes through the real menu list.
TEST(InputRouting, MenuTapRunsTheChosenCommand)
{
    AppController controller;
    MenuListView& menu = controller.GetMenuListView();
    menu.AddItem(PGImage(), PGImage(), u"Console", APP_VIEW_CONSOLE);
    // The rectangle is asked for with the same 800 x 480 that the pointer events carry; with
    // another size the centre could miss the item.
    MenuListRect item = menu.ItemRect(800, 480, 0);
    int x = item.x + item.width / 2, y = item.y + item.height / 2;
    controller.OnPointerDown(800, 480, x, y);
    controller.OnPointerUp(800, 480, x, y);
    EXPECT_EQ(controller.GetCurrentView(), APP_VIEW_CONSOLE);
    // The release that runs the command also uses up the choice.
    EXPECT_FALSE(menu.IsItemChosen());
}

TEST(InputRouting, GestureViews)
{
    struct Case {
        uint32_t view;
        bool menuShown;
        bool gestureView;
    };
    // Only 0 and 1 without the on-screen menu take slides here. The code itself decides: 4 and 11
    // do not, although unknown codes have their taps sent to the menu.
    const Case cases[] = {{0, false, true}, {1, false, true}, {1, true, false}, {0, true, false},
                          {2, false, false}, {4, false, false}, {11, false, false}};
    for (const Case& c : cases) {
        AppController controller;
        controller.SetView(c.view);
        if (c.menuShown)
            controller.ShowOnScreenMenu();
        EXPECT_EQ(controller.IsGestureView(), c.gestureView) << c.view << " " << c.menuShown;
    }
}

}  // namespace

#pragma once
// The interactive objects of a skin-set screen. An object names a drawing
// object of its screen's dashboard by id; that object's outline is the touch
// area. A "None" object only takes touches (its hot key runs its action), a
// "Button" runs its action when released on it or by its hot key, a
// "Slider" sets a mapped value from the point along a needle while it is
// dragged. Buttons and sliders show a pressed look when their dashboard
// object is a state tracker ("Depressed" / "NotDepressed").
//
// The action keys and the slider keys are read afresh from the screen's INI
// file each time the object acts; only the id, the type and the hot key are
// fixed at load. Every failure adds one message to the skin set's error
// stack.
//
// Hot keys are 32-bit codes: the modifier bits below plus a key code from 1
// to 68 ("A"-"Z", "0"-"9", "F1"-"F12", "Del", "BackSp", "Ins", "Home",
// "End", "PgUp", "PgDn", "Left", "Right", "Up", "Down", "Space", "Tab",
// "Esc", "Enter", "+", "-", "*", "/", "\"); 0 is none.
//
// UI thread only, like the skin set.

#include <cstdint>

#include "foundation/pstring.h"

class PIniFile;
class SkinSet;
class SkinSetScreen;

enum : uint32_t {
    SKINSET_HOTKEY_CTRL = 1u << 24,
    SKINSET_HOTKEY_ALT = 1u << 25,
    SKINSET_HOTKEY_SHIFT = 1u << 26,
    SKINSET_HOTKEY_KEY_MASK = 0xFFu,
};

// Object types.
enum : uint32_t {
    SKINSET_OBJECT_UNKNOWN = 0,
    SKINSET_OBJECT_NONE = 1,
    SKINSET_OBJECT_BUTTON = 2,
    SKINSET_OBJECT_SLIDER = 3,
};

// Touch event types the host passes.
enum : uint32_t {
    SKINSET_TOUCH_PRESS = 1,
    SKINSET_TOUCH_RELEASE = 2,
    SKINSET_TOUCH_MOVE = 7,
};

// Modifier names and one key name joined by plus signs, in any case
// ("Ctrl+Shift+F1", "Ctrl++", "Enter"); 0 for anything else.
uint32_t ParseHotKey(const PString& text);

class SkinSetObject {
public:
    SkinSetObject() = default;
    SkinSetObject(const SkinSetObject&) = delete;
    SkinSetObject& operator=(const SkinSetObject&) = delete;

    // Reads the object from section of the screen's INI file. Fails only
    // without "ObjectId"; an unknown type or an id the dashboard lacks is
    // reported and the object kept.
    bool Load(SkinSet* skinSet, PIniFile* ini, const PString& section, SkinSetScreen* screen);
    // Whether the point hits the visible dashboard object with the id where
    // nothing drawn later covers it.
    bool HitTest(int32_t width, int32_t height, int32_t x, int32_t y);
    void Press();
    void Release();
    // A release on the object.
    void Click();
    void Drag(int32_t x, int32_t y, int32_t pressX, int32_t pressY, int32_t width, int32_t height);
    void OnHotKey();
    // Runs the action unless it is already running (a cycle of objects that
    // run each other's actions).
    bool ExecuteGuarded();
    bool ExecuteAction();

    const PString& GetObjectId() const { return m_ObjectId; }
    const PString& GetSectionName() const { return m_Section; }
    uint32_t GetType() const { return m_Type; }
    uint32_t GetHotKey() const { return m_HotKey; }
    bool IsExecuting() const { return m_Executing; }
    SkinSetScreen* GetScreen() const { return m_Screen; }
    SkinSet* GetSkinSet() const { return m_SkinSet; }

private:
    void Clear();
    PString GetKey(const PChar* key) const;
    const PString& ScreenId() const;
    bool SetPressedLook(bool pressed);
    bool ExecuteMultipleObjectActions(const PString& target, const PString& value);

    SkinSet* m_SkinSet = nullptr;
    SkinSetScreen* m_Screen = nullptr;
    PIniFile* m_Ini = nullptr;
    PString m_Section;
    PString m_ObjectId;
    uint32_t m_Type = SKINSET_OBJECT_UNKNOWN;
    uint32_t m_HotKey = 0;
    bool m_Executing = false;
};

// The one press a skin set follows: from a press on an object to its
// release (or a cancel).
class SkinSetTouchTracker {
public:
    explicit SkinSetTouchTracker(SkinSet* skinSet) : m_SkinSet(skinSet) {}

    // Offers an event to the objects of screen: a press to the first object
    // hit, a release and a move to the object pressed on this screen. True
    // when the screen took it.
    bool HandleEvent(SkinSetScreen* screen, uint32_t type, int32_t width, int32_t height, int32_t x, int32_t y);
    // Ends a held press: the object's pressed look ends.
    void Cancel();
    // Forgets the press without touching its object (the screens are going).
    void Reset();

    SkinSet* GetSkinSet() const { return m_SkinSet; }
    bool IsPressed() const { return m_Pressed; }
    SkinSetObject* GetObject() const { return m_Object; }
    SkinSetScreen* GetScreen() const { return m_Screen; }

private:
    SkinSet* m_SkinSet;
    bool m_Pressed = false;
    int32_t m_PressX = 0;
    int32_t m_PressY = 0;
    SkinSetScreen* m_Screen = nullptr;
    SkinSetObject* m_Object = nullptr;
};

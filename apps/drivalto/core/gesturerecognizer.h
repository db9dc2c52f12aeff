#pragma once
// Turns pointer strokes over the dashboard panel into code sequences and
// matches them against registered gestures. A stroke is followed only for a
// button that begins some registered gesture; each exit from a dead box
// around the last turning point appends a direction, so small jitter adds
// nothing and a long straight stroke adds one code. A recognition stays until
// ClearRecognised or the next press. UI thread only.
//
// Codes: 256 left, 512 middle, 1024 right button; 16 and 32 the modifiers;
// 1 up, 2 down, 3 left, 4 right. Coordinates are client pixels, y downwards.

#include <cstdint>

#include "foundation/parray.h"

typedef PArrayUint32 GestureCodeSequence;

enum : uint32_t {
    GESTURE_ID_SLIDE_LEFT = 1,
    GESTURE_ID_SLIDE_RIGHT = 2,
};

// Pointer event kinds of HandlePointerEvent.
enum : uint32_t {
    GESTURE_EVENT_LEFT_DOWN = 1,
    GESTURE_EVENT_LEFT_UP = 2,
    GESTURE_EVENT_RIGHT_DOWN = 3,
    GESTURE_EVENT_RIGHT_UP = 4,
    GESTURE_EVENT_MIDDLE_DOWN = 5,
    GESTURE_EVENT_MIDDLE_UP = 6,
    GESTURE_EVENT_MOVE = 7,
};

enum : uint32_t {
    GESTURE_CODE_UP = 1,
    GESTURE_CODE_DOWN = 2,
    GESTURE_CODE_LEFT = 3,
    GESTURE_CODE_RIGHT = 4,
    GESTURE_CODE_MODIFIER1 = 16,
    GESTURE_CODE_MODIFIER2 = 32,
    GESTURE_CODE_LEFT_BUTTON = 256,
    GESTURE_CODE_MIDDLE_BUTTON = 512,
    GESTURE_CODE_RIGHT_BUTTON = 1024,
};

class GestureRecognizer {
public:
    GestureRecognizer() = default;
    ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // False (and nothing registered) for an id of 0 or one already taken, a
    // sequence that breaks the form "button [16] [32] direction..." with no
    // direction twice in a row, or one equal to a registered sequence.
    bool RegisterGesture(uint32_t id, const GestureCodeSequence& sequence);
    // Left-button slides: [256, 3] as id 1, then [256, 4] as id 2.
    bool RegisterBuiltInGestures();

    uint32_t GetButtonMask() const { return m_ButtonMask; }
    uint32_t GetGestureCount() const { return m_GestureIds.GetCount(); }
    // 0 when no registered sequence equals it.
    uint32_t FindGestureId(const GestureCodeSequence& sequence) const;

    // Feeds one pointer event (GESTURE_EVENT_*); returns whether a stroke is
    // still being followed. The panel size is not needed.
    bool HandlePointerEvent(uint32_t kind, int width, int height, int x, int y);
    bool IsRecognised() const { return m_Recognised; }
    uint32_t GetRecognisedId() const { return m_RecognisedId; }
    uint32_t ClearRecognised();
    bool IsTracking() const { return m_Tracking; }

private:
    bool ProcessEvent(uint32_t kind, int x, int y);
    void BeginStroke(int x, int y);
    bool TrackMove(int x, int y);
    void FinishStroke();
    void ResetStroke();
    bool ModifiersChanged() const;

    uint32_t m_ButtonMask = 0;
    uint32_t m_CurrentButton = 0;
    bool m_Modifier1AtStart = false;
    // Nothing sets the held states: the toolkit's modifier keys are not
    // part of a stroke, so gestures with modifier codes never match.
    bool m_Modifier1Held = false;
    bool m_Modifier2AtStart = false;
    bool m_Modifier2Held = false;
    int32_t m_Tolerance = 50;
    int32_t m_BoxLeft = 0;
    int32_t m_BoxTop = 0;
    int32_t m_BoxRight = 0;
    int32_t m_BoxBottom = 0;
    uint32_t m_LastDirection = 0;
    GestureCodeSequence m_Sequence;
    PArrayUint32 m_GestureIds;
    PArrayPointer m_Gestures;  // owned GestureCodeSequence copies
    bool m_Tracking = false;
    bool m_Recognised = false;
    uint32_t m_RecognisedId = 0;
};

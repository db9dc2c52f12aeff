#pragma once
// Turns pointer strokes over the dashboard panel into code sequences and
// matches them against registered gestures. Registration (with its rules)
// and the two built-in slides are here; following strokes arrives with the
// panel's input routing.
//
// Codes: 256 left, 512 middle, 1024 right button; 16 and 32 the modifiers;
// 1 up, 2 down, 3 left, 4 right.

#include <cstdint>

#include "foundation/parray.h"

typedef PArrayUint32 GestureCodeSequence;

enum : uint32_t {
    GESTURE_ID_SLIDE_LEFT = 1,
    GESTURE_ID_SLIDE_RIGHT = 2,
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

private:
    uint32_t m_ButtonMask = 0;
    PArrayUint32 m_GestureIds;
    PArrayPointer m_Gestures;  // owned GestureCodeSequence copies
};

#include "core/gesturerecognizer.h"

namespace {

bool IsButton(uint32_t code)
{
    return code == 256 || code == 512 || code == 1024;
}

bool IsValidSequence(const GestureCodeSequence& sequence)
{
    uint32_t count = sequence.GetCount();
    if (count < 2 || !IsButton(*sequence.GetAt(0)))
        return false;
    uint32_t previousDirection = 0;
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t code = *sequence.GetAt(i);
        if (IsButton(code))
            return false;
        if (code == 16) {
            if (i != 1 || count < 3)
                return false;
            continue;
        }
        if (code == 32) {
            bool afterButton = i == 1 && count >= 3;
            bool afterFirstModifier = i == 2 && *sequence.GetAt(1) == 16 && count >= 4;
            if (!afterButton && !afterFirstModifier)
                return false;
            continue;
        }
        if (code < 1 || code > 4 || code == previousDirection)
            return false;
        previousDirection = code;
    }
    return true;
}

}  // namespace

GestureRecognizer::~GestureRecognizer()
{
    for (uint32_t i = 0; i < m_Gestures.GetCount(); ++i)
        delete static_cast<GestureCodeSequence*>(*m_Gestures.GetAt(i));
}

bool GestureRecognizer::RegisterGesture(uint32_t id, const GestureCodeSequence& sequence)
{
    int index = 0;
    if (id < 1 || !IsValidSequence(sequence) || m_GestureIds.Find(id, &index) || FindGestureId(sequence) != 0)
        return false;
    m_ButtonMask |= *sequence.GetAt(0);
    m_GestureIds.Add(id);
    GestureCodeSequence* copy = new GestureCodeSequence;
    for (uint32_t i = 0; i < sequence.GetCount(); ++i)
        copy->Add(*sequence.GetAt(i));
    m_Gestures.Add(copy);
    return true;
}

bool GestureRecognizer::RegisterBuiltInGestures()
{
    GestureCodeSequence left;
    left.Add(256);
    left.Add(3);
    if (!RegisterGesture(GESTURE_ID_SLIDE_LEFT, left))
        return false;
    GestureCodeSequence right;
    right.Add(256);
    right.Add(4);
    return RegisterGesture(GESTURE_ID_SLIDE_RIGHT, right);
}

uint32_t GestureRecognizer::FindGestureId(const GestureCodeSequence& sequence) const
{
    for (uint32_t i = 0; i < m_Gestures.GetCount(); ++i) {
        if (static_cast<const GestureCodeSequence*>(*m_Gestures.GetAt(i))->IsEqual(sequence))
            return *m_GestureIds.GetAt(i);
    }
    return 0;
}

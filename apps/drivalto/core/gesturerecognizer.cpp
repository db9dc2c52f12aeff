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

bool GestureRecognizer::HandlePointerEvent(uint32_t kind, int, int, int x, int y)
{
    if (kind == GESTURE_EVENT_LEFT_DOWN || kind == GESTURE_EVENT_RIGHT_DOWN || kind == GESTURE_EVENT_MIDDLE_DOWN) {
        ResetStroke();
        m_Tracking = true;
        m_Recognised = false;
        m_RecognisedId = 0;
    }
    if (!m_Tracking)
        return false;
    m_Tracking = ProcessEvent(kind, x, y);
    return m_Tracking;
}

uint32_t GestureRecognizer::ClearRecognised()
{
    m_Recognised = false;
    m_RecognisedId = 0;
    return 0;
}

bool GestureRecognizer::ProcessEvent(uint32_t kind, int x, int y)
{
    uint32_t button = 0;
    switch (kind) {
    case GESTURE_EVENT_LEFT_DOWN:
    case GESTURE_EVENT_LEFT_UP:
        button = GESTURE_CODE_LEFT_BUTTON;
        break;
    case GESTURE_EVENT_RIGHT_DOWN:
    case GESTURE_EVENT_RIGHT_UP:
        button = GESTURE_CODE_RIGHT_BUTTON;
        break;
    case GESTURE_EVENT_MIDDLE_DOWN:
    case GESTURE_EVENT_MIDDLE_UP:
        button = GESTURE_CODE_MIDDLE_BUTTON;
        break;
    default:
        break;
    }
    switch (kind) {
    case GESTURE_EVENT_LEFT_DOWN:
    case GESTURE_EVENT_RIGHT_DOWN:
    case GESTURE_EVENT_MIDDLE_DOWN:
        if (!(m_ButtonMask & button))
            break;
        m_Sequence.RemoveAll();
        m_Sequence.Add(button);
        m_CurrentButton = button;
        BeginStroke(x, y);
        return true;
    case GESTURE_EVENT_LEFT_UP:
    case GESTURE_EVENT_RIGHT_UP:
    case GESTURE_EVENT_MIDDLE_UP:
        // A release of another button also ends the stroke, unrecognised.
        if (m_CurrentButton == button)
            FinishStroke();
        break;
    case GESTURE_EVENT_MOVE:
        if (m_CurrentButton != 0 && TrackMove(x, y))
            return true;
        break;
    default:
        break;
    }
    ResetStroke();
    return false;
}

void GestureRecognizer::BeginStroke(int x, int y)
{
    m_BoxLeft = x - m_Tolerance;
    m_BoxTop = y - m_Tolerance;
    m_BoxRight = x + m_Tolerance;
    m_BoxBottom = y + m_Tolerance;
    m_LastDirection = 0;
    if (m_Modifier1Held) {
        m_Modifier1AtStart = true;
        m_Sequence.Add(GESTURE_CODE_MODIFIER1);
    }
    if (m_Modifier2Held) {
        m_Modifier2AtStart = true;
        m_Sequence.Add(GESTURE_CODE_MODIFIER2);
    }
}

bool GestureRecognizer::ModifiersChanged() const
{
    return m_Modifier1Held != m_Modifier1AtStart || m_Modifier2Held != m_Modifier2AtStart;
}

bool GestureRecognizer::TrackMove(int x, int y)
{
    if (ModifiersChanged())
        return false;
    bool insideX = m_BoxLeft <= x && x <= m_BoxRight;
    bool insideY = m_BoxTop <= y && y <= m_BoxBottom;
    if (insideX && insideY)
        return true;
    uint32_t direction;
    if (x >= m_BoxRight && insideY)
        direction = GESTURE_CODE_RIGHT;
    else if (x <= m_BoxLeft && insideY)
        direction = GESTURE_CODE_LEFT;
    else if (y >= m_BoxBottom && insideX)
        direction = GESTURE_CODE_DOWN;
    else if (y <= m_BoxTop && insideX)
        direction = GESTURE_CODE_UP;
    else
        return false;  // a diagonal exit is no stroke of ours
    if (direction == m_LastDirection) {
        // Going on the same way: the box slides along, so a long stroke
        // stays one code.
        if (direction == GESTURE_CODE_UP || direction == GESTURE_CODE_DOWN) {
            m_BoxTop = y - m_Tolerance;
            m_BoxBottom = y + m_Tolerance;
        } else {
            m_BoxLeft = x - m_Tolerance;
            m_BoxRight = x + m_Tolerance;
        }
        return true;
    }
    m_BoxLeft = x - m_Tolerance;
    m_BoxTop = y - m_Tolerance;
    m_BoxRight = x + m_Tolerance;
    m_BoxBottom = y + m_Tolerance;
    m_Sequence.Add(direction);
    m_LastDirection = direction;
    return true;
}

void GestureRecognizer::FinishStroke()
{
    if (ModifiersChanged())
        return;
    uint32_t id = FindGestureId(m_Sequence);
    if (id != 0) {
        m_Recognised = true;
        m_RecognisedId = id;
    }
}

void GestureRecognizer::ResetStroke()
{
    m_CurrentButton = 0;
    m_Modifier1AtStart = false;
    m_Modifier2AtStart = false;
    m_Sequence.RemoveAll();
    m_Tracking = false;
}

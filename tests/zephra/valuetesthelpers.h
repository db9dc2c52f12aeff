#pragma once
// Helpers for the tests of live values: a clock the test moves by hand for
// both of the binding's clocks, and a dashboard whose value callbacks record
// which of them was asked.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zephra/zephboard.h"
#include "zephra/zephclock.h"

namespace zephtest {

// Both clocks read the test's millisecond count while the fixture lives.
class ManualClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_Now = 0;
        ZephSetMonotonicClock([] { return s_Now; });
        ZephSetLocalClock([] { return s_Now; });
    }
    void TearDown() override
    {
        ZephSetMonotonicClock(nullptr);
        ZephSetLocalClock(nullptr);
    }
    static void SetNow(uint64_t ms) { s_Now = ms; }

    static inline uint64_t s_Now = 0;
};

// A dashboard that answers every value callback and counts which one was
// asked, with the name, type and unit system it was asked for.
struct RecordingBoard {
    RecordingBoard()
    {
        board.SetValueCallback(ZEPH_CALLBACK_VALUE_TEXT, ZephValueCallbackSlot(Text), this);
        board.SetValueCallback(ZEPH_CALLBACK_VALUE_NUMBER, ZephValueCallbackSlot(Number), this);
        board.SetValueCallback(ZEPH_CALLBACK_USER_TEXT, ZephValueCallbackSlot(UserText), this);
        board.SetValueCallback(ZEPH_CALLBACK_USER_NUMBER, ZephValueCallbackSlot(UserNumber), this);
    }

    static RecordingBoard* Self(void* user) { return static_cast<RecordingBoard*>(user); }
    void Note(int callback, const PChar* name, int type, int units)
    {
        calls[callback]++;
        lastName = std::string(WideToUtf8String(name).GetText());
        lastType = type;
        lastUnits = units;
    }
    static const PChar* Text(const PChar* name, ZephValueType type, ZephUnitSystem units, void* user)
    {
        Self(user)->Note(1, name, type, units);
        return Self(user)->text.GetText();
    }
    static double Number(const PChar* name, ZephValueType type, ZephUnitSystem units, void* user)
    {
        Self(user)->Note(2, name, type, units);
        return Self(user)->number;
    }
    static const PChar* UserText(const PChar* name, void* user)
    {
        Self(user)->Note(5, name, 0, 0);
        return Self(user)->userText.GetText();
    }
    static double UserNumber(const PChar* name, void* user)
    {
        Self(user)->Note(6, name, 0, 0);
        return Self(user)->userNumber;
    }
    int TotalCalls() const { return calls[1] + calls[2] + calls[5] + calls[6]; }

    Zephboard board;
    PString text = u"live text";
    double number = 0;
    PString userText = u"user text";
    double userNumber = 0;
    int calls[7] = {};
    std::string lastName;
    int lastType = -1;
    int lastUnits = -1;
};

inline std::string Utf8(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

}  // namespace zephtest

#pragma once
// The table of functions through which the controller, which knows no
// windows, reaches the main frame on the UI thread. Each slot holds a
// function of its own type, stored as a UiCallbackFunction and called back
// through that type; an empty slot does nothing.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

enum : uint32_t {
    UI_CALLBACK_SHOW_STATUS = 0,          // UiShowStatusFunction
    UI_CALLBACK_HIDE_STATUS = 1,          // UiHideStatusFunction
    UI_CALLBACK_ASK_USER_FOR_CHOICE = 2,  // UiAskUserForChoiceFunction
    UI_CALLBACK_SWITCH_VIEW = 3,          // UiSwitchViewFunction
    UI_CALLBACK_REFRESH_DATA_LOGGING = 4, // UiRefreshDataLoggingFunction
    UI_CALLBACK_PID_DATA_RECEIVED = 8,    // UiPidDataReceivedFunction
    UI_CALLBACK_LOGGING_STATE_CHANGED = 9,  // UiLoggingStateChangedFunction
    UI_CALLBACK_IS_VEHICLE_MOVING = 10,   // UiIsVehicleMovingFunction
    UI_CALLBACK_COUNT = 11,
};

typedef void (*UiCallbackFunction)();
typedef void (*UiShowStatusFunction)(const PString& text);
typedef void (*UiHideStatusFunction)();
typedef int32_t (*UiAskUserForChoiceFunction)(const PString& title, const PString& message,
                                              const PArrayString& choices);
typedef void (*UiSwitchViewFunction)(uint32_t oldView, uint32_t newView);
typedef void (*UiRefreshDataLoggingFunction)();
typedef void (*UiPidDataReceivedFunction)(const PString& uniqueId);
typedef void (*UiLoggingStateChangedFunction)(uint32_t state);
typedef bool (*UiIsVehicleMovingFunction)();

// Casts a slot function to the stored form.
template <class F>
UiCallbackFunction UiCallback(F function)
{
    return reinterpret_cast<UiCallbackFunction>(function);
}

struct UiCallbacks {
    UiCallbackFunction slots[UI_CALLBACK_COUNT] = {};

    template <class F>
    F Get(uint32_t slot) const
    {
        return reinterpret_cast<F>(slots[slot]);
    }
};

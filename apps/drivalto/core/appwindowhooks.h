#pragma once
// What the run-loop tasks and the controller need of windows beyond the UI
// callback slots: the console, the busy cursor, the alert dialog, the
// diagnostics results, the dashboard panel's counters and repaint, closing
// the main frame. The window layer installs them at start-up and clears them
// when the frame goes away; until then, and afterwards, each hook is empty
// and its caller does nothing. UI thread only.

#include <cstdint>
#include <functional>

#include "foundation/parray.h"
#include "foundation/pstring.h"

enum : uint32_t {
    APP_LOG_LINE_INFO = 0,
    APP_LOG_LINE_DEBUG = 1,
    APP_LOG_LINE_TRACE = 2,
};

// One section (stored, pending or permanent) of a trouble-code read.
struct TroubleCodeResults {
    uint32_t result = 0;
    PArrayString codes;
    PArrayString descriptions;
    PArrayUint32 ecuAddresses;
};

struct AppWindowHooks {
    std::function<void(const PString& line, uint32_t kind)> AppendConsoleText;
    std::function<void(bool busy)> SetBusyCursor;
    std::function<void(const PString& title, const PString& message, uint32_t kind)> ShowUserAlert;
    // stored, pending, permanent
    std::function<void(const TroubleCodeResults* sections)> ShowTroubleCodeResults;
    std::function<void(uint32_t result)> ShowClearCodesResult;
    std::function<void()> CountNewFrame;
    std::function<void()> CountPidReceived;
    // Repaints the dashboard panel when it is the frame's current view.
    std::function<void()> RefreshDashboardPanel;
    std::function<void()> CloseMainFrame;
    // Shows the log-file manager modally over the main frame and returns
    // when it has closed.
    std::function<void()> ShowLogFileManager;
    // The worker has made the vehicle of the key (-1: none) the selected
    // one: what shows the selection shows it now.
    std::function<void(int32_t key)> VehicleSelected;

    void Clear() { *this = AppWindowHooks(); }
};

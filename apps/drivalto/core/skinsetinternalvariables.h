#pragma once
// The values a skin set keeps for itself and shows to every dashboard of the
// application through the process-wide value callbacks. Only the brightness
// exists: "INTERNAL.BRIGHTNESS", 100 until a control changes it. UI thread
// only, like the skin set that owns it.

#include <functional>

#include "foundation/pstring.h"

class SkinSetInternalVariables {
public:
    SkinSetInternalVariables() = default;

    // What a control sets: only "INTERNAL.BRIGHTNESS" (any case) is taken,
    // kept to 40-100 (a value that is not a number gives 40) so a slider
    // can never black the screen out; then the refresh runs. Other names
    // are ignored.
    void SetNumber(const PString& name, double value);
    // No text values exist: always empty.
    PString GetText(const PString& name) const;
    // The brightness for "INTERNAL.BRIGHTNESS" (any case), else 0.
    double GetNumber(const PString& name) const;
    double GetBrightness() const { return m_Brightness; }
    // As given: the skin set's own file may ask for any brightness.
    void SetBrightness(double brightness) { m_Brightness = brightness; }
    // Brightness 100.
    void Reset() { m_Brightness = kDefaultBrightness; }

    // Run after SetNumber took a value (the skin set refreshes its values).
    void SetRefreshHandler(std::function<void()> refresh) { m_Refresh = std::move(refresh); }

    static constexpr double kDefaultBrightness = 100.0;
    static constexpr double kMinimumBrightness = 40.0;
    static constexpr double kMaximumBrightness = 100.0;

private:
    static bool IsBrightness(const PString& name);

    double m_Brightness = kDefaultBrightness;
    std::function<void()> m_Refresh;
};

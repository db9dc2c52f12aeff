#pragma once
// The variables a skin set shares with every dashboard of the application:
// the application's value callbacks hand the names they do not answer
// themselves to these. Only "INTERNAL.BRIGHTNESS" (any case) is known: a
// number request answers the display brightness in percent, any other name
// 0, and every text request the empty text.
//
// UI thread only, like the skin set.

#include "foundation/pstring.h"

class SkinSet;

class SkinSetInternalVariables {
public:
    enum { kDefaultBrightness = 100, kMinSetBrightness = 40, kMaxSetBrightness = 100 };

    explicit SkinSetInternalVariables(SkinSet* skinSet = nullptr) : m_SkinSet(skinSet) {}

    // The way sliders set a variable: only the brightness is accepted, kept
    // to 40-100 (a value that is not a number gives 40), and then the skin
    // set's values are refreshed. Other names are ignored.
    void SetNumber(const PString& name, double value);
    PString GetText(const PString& name) const;
    double GetNumber(const PString& name) const;

    double GetBrightness() const { return m_Brightness; }
    // As given; the skin set's own setting may dim below the slider's range.
    void SetBrightness(double brightness) { m_Brightness = brightness; }
    void Reset() { m_Brightness = kDefaultBrightness; }
    SkinSet* GetSkinSet() const { return m_SkinSet; }

private:
    SkinSet* m_SkinSet;
    double m_Brightness = kDefaultBrightness;
};

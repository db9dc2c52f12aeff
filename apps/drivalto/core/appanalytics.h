#pragma once
// The program's usage record, kept in the settings file between runs.

#include "comm/panalytics.h"

class AppSettings;

class AppAnalytics : public PAnalytics {
public:
    AppAnalytics() = default;
    ~AppAnalytics() override = default;

    // Stores the record's XML text as Analytics/SettingsString.
    void SaveToSettings(AppSettings& settings);
    // The record's entries for this run (version, platform, screen...).
    void BuildAnalyticsRecord();
    // The time counters of every UI idle pass.
    void UpdateTimeCounters();
};

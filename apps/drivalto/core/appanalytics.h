#pragma once
// The program's usage record: facts about the installation and counters of
// what the user does, kept in the settings file between runs and sent to the
// address Analytics/UploadUrl names (nothing is sent while it is empty).
// Building, saving and the time counters run on the UI thread; the
// connection and trouble-code operations on the worker; the record's own
// mutex serialises them.

#include "comm/panalytics.h"
#include "foundation/pstring.h"

class AppCore;
class AppSettings;

class AppAnalytics : public PAnalytics {
public:
    AppAnalytics() = default;
    ~AppAnalytics() override = default;

    // Loads the stored record, names the endpoint, the installation and the
    // product, then sets the facts, the report flag, the two usage timers
    // and the four counters (at least 0: a rebuild raises none).
    void BuildAnalyticsRecord(AppSettings& settings);
    // Stores the record's XML text as Analytics/SettingsString.
    void SaveToSettings(AppSettings& settings);

    void CountObdiiConnect();
    void CountFailedObdiiConnect();
    void CountCodesRead();
    void CountCodesCleared();
    void SetObdiiInterfaceType(const PString& type);
    void SetObdiiInterfaceModel(const PString& model);

    // One idle pass: "ExecutionTime" ticks, "ConnectionTime" only while the
    // core is connected, then one upload step.
    void UpdateTimeCounters(AppCore& core);
};

#include "core/appanalytics.h"

#include "core/appsettings.h"

void AppAnalytics::SaveToSettings(AppSettings& settings)
{
    PString text;
    SaveToXmlString(text);
    settings.SetAnalyticsString(text);
}

// The record's entries and counters are filled in with the rest of the usage
// record.
void AppAnalytics::BuildAnalyticsRecord() {}

void AppAnalytics::UpdateTimeCounters() {}

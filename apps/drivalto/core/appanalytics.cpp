#include "core/appanalytics.h"

#include "core/appsettings.h"

void AppAnalytics::SaveToSettings(AppSettings& settings)
{
    PString text;
    SaveToXmlString(text);
    settings.SetAnalyticsString(text);
}

/*
 * Fills the usage record from its stored copy and keeps it current while the program runs.
 * BuildAnalyticsRecord comes first, so that counters carry over from earlier runs while the
 * version, platform and screen facts are those of this run. The Count methods then raise named
 * counters, and UpdateTimeCounters drives the timers and the upload. SaveToSettings only hands the
 * text to the settings object, which has to be saved afterwards.
 */
#include "core/appanalytics.h"

#include "core/appcore.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "core/systeminfo.h"

namespace {

const PChar* const kExecutionTime = u"ExecutionTime";
const PChar* const kConnectionTime = u"ConnectionTime";
const PChar* const kObdiiConnects = u"ObdiiConnects";
const PChar* const kFailedObdiiConnects = u"FailedObdiiConnects";
const PChar* const kTimesCodesRead = u"TimesCodesRead";
const PChar* const kTimesCodesCleared = u"TimesCodesCleared";

}  // namespace

void AppAnalytics::BuildAnalyticsRecord(AppSettings& settings)
{
    // Must stay ahead of the setters: the stored record brings the old counters, and the old facts
    // it brings are then replaced.
    LoadFromXmlString(settings.GetAnalyticsString());
    SetUploadUrl(GetAnalyticsUploadUrl(settings));
    SetInstallationId(settings.GetInstallationId());
    // The identity's name, not the record's own accessor of the same name.
    SetProductName(::GetProductName());

    SetGenericString(u"Version", GetVersionString());
    SetGenericNumber(u"BuildNumber", GetBuildNumber());
    SetGenericString(u"PlatformType", GetPlatformShortName());
    SetGenericString(u"OSVersion", GetOsVersionNumber());
    SetGenericString(u"PlatformDescription", GetPlatformDescription());
    SetGenericString(u"ProductType", GetOsProductName());
    // A screen of 1920 by 1080 is stored as "1920x1080".
    SetGenericString(u"ScreenSize", PString::FromFormat(u"%ux%u", GetScreenWidth(), GetScreenHeight()));
    SetGenericString(u"ScreenDiagonalInches", GetScreenDiagonalInches());
    SetGenericString(u"BuildType", GetBuildConfiguration());
    SetGenericString(u"Country", GetCountryCode());
    SetGenericString(u"Language", GetLanguageCode());
    AddIncremental(u"TimesAnalyticsReported");
    StartUsageTimer(kExecutionTime);
    StartUsageTimer(kConnectionTime);
    // A floor of 0 brings a missing counter into the record and leaves a stored one, say 7, alone.
    SetCounterAtLeast(kObdiiConnects, 0);
    SetCounterAtLeast(kFailedObdiiConnects, 0);
    SetCounterAtLeast(kTimesCodesRead, 0);
    SetCounterAtLeast(kTimesCodesCleared, 0);
}

void AppAnalytics::SaveToSettings(AppSettings& settings)
{
    PString text;
    SaveToXmlString(text);
    settings.SetAnalyticsString(text);
}

void AppAnalytics::CountObdiiConnect()
{
    IncrementCounter(kObdiiConnects, 1);
}

void AppAnalytics::CountFailedObdiiConnect()
{
    IncrementCounter(kFailedObdiiConnects, 1);
}

void AppAnalytics::CountCodesRead()
{
    IncrementCounter(kTimesCodesRead, 1);
}

void AppAnalytics::CountCodesCleared()
{
    IncrementCounter(kTimesCodesCleared, 1);
}

void AppAnalytics::SetObdiiInterfaceType(const PString& type)
{
    SetGenericString(u"ObdiiInterfaceType", type);
}

void AppAnalytics::SetObdiiInterfaceModel(const PString& model)
{
    SetGenericString(u"ObdiiInterfaceModel", model);
}

void AppAnalytics::UpdateTimeCounters(AppCore& core)
{
    TickUsageTimer(kExecutionTime);
    // A short disconnection would otherwise count as connected time at the
    // next connected tick (the timer counts every gap up to 30 s).
    if (core.IsConnected())
        TickUsageTimer(kConnectionTime);
    else
        PauseUsageTimer(kConnectionTime);
    // Runs on each pass, connected or not.
    ProcessUpload();
}

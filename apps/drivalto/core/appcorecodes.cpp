// Trouble codes and readiness monitors, run as worker tasks.

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/apptranslate.h"
#include "obdii/obdiiinternalapi.h"

namespace {

// Reads the stored, pending and permanent trouble codes, clears them, and reads the emissions
// monitors through the stack object that GetObdii returns. The three public readers pass a kind to
// ReadCodes, which uses it as the row number in kCodeKinds to find its texts and its stack call,
// so the enum and the table must keep the same order. A missing stack becomes
// kObdiiStatusNotInitialized and takes the same alert path as a failed call. The caller gets the
// status code back either way.
enum : uint32_t { kStoredCodes, kPendingCodes, kPermanentCodes };

// The failure text needs one %s, which FailureMessage fills with the status text; read is a member
// pointer, so it has to be called on a live stack object.
struct CodeKind {
    const PChar* statusText;
    const PChar* failure;
    ObdiiStatusCode (ObdiiInternalAPI::*read)();
};

const CodeKind kCodeKinds[] = {
    {u"Reading Trouble Codes...", u"Failed to read stored codes. %s", &ObdiiInternalAPI::DtcReadStored},
    {u"Reading Pending Codes...", u"Failed to read pending codes. %s", &ObdiiInternalAPI::DtcReadPending},
    {u"Reading Permanent Codes...", u"Failed to read permanent codes. %s", &ObdiiInternalAPI::DtcReadPermanent},
};

// The format is translated before it is filled in, so a translation has to keep its %s.
PString FailureMessage(const PChar* format, ObdiiStatusCode code)
{
    return PString::FromFormat(AppTranslate(format).GetText(), ObdiiGetStatusText(code).GetText());
}

}  // namespace

uint32_t AppCore::ReadStoredCodes(PArrayString& codes, PArrayString& descriptions, PArrayUint32& ecuAddresses)
{
    return ReadCodes(kStoredCodes, codes, descriptions, ecuAddresses);
}

uint32_t AppCore::ReadPendingCodes(PArrayString& codes, PArrayString& descriptions, PArrayUint32& ecuAddresses)
{
    return ReadCodes(kPendingCodes, codes, descriptions, ecuAddresses);
}

uint32_t AppCore::ReadPermanentCodes(PArrayString& codes, PArrayString& descriptions, PArrayUint32& ecuAddresses)
{
    return ReadCodes(kPermanentCodes, codes, descriptions, ecuAddresses);
}

uint32_t AppCore::ReadCodes(uint32_t kind, PArrayString& codes, PArrayString& descriptions,
                            PArrayUint32& ecuAddresses)
{
    const CodeKind& what = kCodeKinds[kind];
    StatusMessage status(AppTranslate(what.statusText));
    ObdiiInternalAPI* obdii = GetObdii();
    // Without a stack the status cannot be success, so the return below also guards the later uses
    // of obdii.
    const ObdiiStatusCode code = obdii ? (obdii->*what.read)() : kObdiiStatusNotInitialized;
    if (code != kObdiiStatusSuccess) {
        Alert(AppTranslate(u"Error"), FailureMessage(what.failure, code), APP_ALERT_ERROR);
        return code;
    }
    AppController* controller = GetAppController();
    if (kind == kStoredCodes && controller)
        controller->GetAnalytics().CountCodesRead();
    // Emptied only after a successful read: on failure the caller's lists keep what they held.
    codes.RemoveAll();
    descriptions.RemoveAll();
    ecuAddresses.RemoveAll();
    for (uint32_t i = 0; i < obdii->DtcGetCount(); ++i) {
        PString text, description;
        uint32_t ecu = 0;
        obdii->DtcGetAt(i, text, description, ecu);
        if (description.IsEmpty())
            description = AppTranslate(u"Unknown Diagnostic Trouble Code");
        // One entry goes into each array per code, so the same index in all three describes one
        // code.
        codes.Add(text);
        descriptions.Add(description);
        ecuAddresses.Add(ecu);
    }
    return code;
}

uint32_t AppCore::ClearTroubleCodes()
{
    StatusMessage status(AppTranslate(u"Clearing Trouble Codes..."));
    ObdiiInternalAPI* obdii = GetObdii();
    const ObdiiStatusCode code = obdii ? obdii->DtcClear() : kObdiiStatusNotInitialized;
    if (code != kObdiiStatusSuccess) {
        Alert(AppTranslate(u"Error"), FailureMessage(u"Failed to clear trouble codes. %s", code), APP_ALERT_ERROR);
    } else if (AppController* controller = GetAppController()) {
        // A missing controller skips the count but leaves the result a success.
        controller->GetAnalytics().CountCodesCleared();
    }
    return code;
}

// Without a stack the caller's status is left untouched, so it means something only when the
// returned code is success.
uint32_t AppCore::ReadMonitorStatus(ObdiiMonitorStatus& status)
{
    StatusMessage text(AppTranslate(u"Reading Monitor Status..."));
    ObdiiInternalAPI* obdii = GetObdii();
    const ObdiiStatusCode code = obdii ? obdii->ReadMonitorStatus(status) : kObdiiStatusNotInitialized;
    if (code != kObdiiStatusSuccess)
        Alert(AppTranslate(u"Error"), FailureMessage(u"Failed to read emissions monitor status. %s", code),
              APP_ALERT_ERROR);
    return code;
}

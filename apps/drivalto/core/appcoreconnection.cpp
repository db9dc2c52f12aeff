// Opening and closing the vehicle connection, and what the OBD-II stack
// reports back about it.

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "core/runlooptasks.h"
#include "foundation/ptime.h"
#include "obdii/obdiiinternalapi.h"
#include "obdii/obdiilog.h"

namespace {

// Opens the vehicle connection with its auxiliary inputs, watches those inputs for silence, closes
// the connection again and receives the stack's callbacks. OpenObdiiConnection leads: it applies
// the settings, opens the interface, connects the aux inputs, publishes the connected state and
// protocol, checks the VIN, validates PIDs where needed and restarts scanning. A failed open goes
// through ConnectionFailed instead. ConnectAuxInputs fills m_AuxInputWatch, which WatchAuxInputs
// later reads and updates. The callbacks find the core through the global controller, store
// scanned values, and post connection changes to the UI run loop.
PString Translated(const PChar* text)
{
    return AppTranslate(text);
}

// The core of the published controller: the stack's callbacks carry no
// user data.
AppCore* CallbackCore()
{
    AppController* controller = GetAppController();
    // Null while there is no controller, so a callback has to test the result before using the
    // core.
    return controller ? &controller->GetCore() : nullptr;
}

struct AuxInput {
    PString device;
    PString port;
    // A "None" in either field, in any letter case, rules the input out: a device with port "none"
    // is not usable.
    bool Usable() const { return device.CompareNoCase(u"None") != 0 && port.CompareNoCase(u"None") != 0; }
};

// The caller provides both elements. Without a controller they read "None", so Usable is false for
// each and callers need no separate error path.
void ReadAuxInputs(AuxInput inputs[2])
{
    AppController* controller = GetAppController();
    if (!controller) {
        inputs[0] = inputs[1] = AuxInput{u"None", u"None"};
        return;
    }
    AppSettings& settings = controller->GetSettings();
    inputs[0] = AuxInput{settings.GetAuxInput1Device(), settings.GetAuxInput1Port()};
    inputs[1] = AuxInput{settings.GetAuxInput2Device(), settings.GetAuxInput2Port()};
}

// Each tip takes its number through one %u and ends in two newlines; GetConnectionHelpText relies
// on both, and translations have to keep them.
const PChar* const kConnectionTips[] = {
    u"%u. Check Drivalto settings - is the OBD-II interface type set properly?\n\n",
    u"%u. Is the OBD-II data port set correctly? The settings view has no row for it: set it with "
    u"\"drivalto-settings set OBDII/DataPort PORT\" while Drivalto is closed, or use 'AUTO' (the default).\n\n",
    u"%u. Did you plug your OBD-II hardware interface into the vehicle and turn it on?\n\n",
    u"%u. Is the OBD-II hardware interface getting power from the vehicle? Check your fuses.\n\n",
    u"%u. Have you enabled WiFi and/or Bluetooth?\n\n",
    u"%u. Have you joined the correct WiFi network and/or paired with the correct Bluetooth device?\n\n",
    u"%u. Have you properly configured your WiFi settings (static IP may be required)?\n\n",
    u"%u. Is your vehicle OBD-II or EOBD compliant?\n\n",
    u"%u. Are you in range of your OBD-II interface? Move closer and try again.\n\n",
    u"%u. Is your OBD-II hardware interface defective?\n\n",
    u"%u. Did you install the correct device drivers for your OBD-II hardware interface?\n\n",
};

}  // namespace

// Hands the selected vehicle's timing values and the driver settings to the stack.
// OpenObdiiConnection calls it before ConnectionOpen, so the connection is opened with these
// values.
void AppCore::ApplyObdiiSettings()
{
    ObdiiInternalAPI* obdii = GetObdii();
    AppController* controller = GetAppController();
    if (!obdii || !controller)
        return;
    AppSettings& settings = controller->GetSettings();
    LogDebug(u"Applying OBD-II settings...\n");

    // These values apply when no vehicle is selected (key -1), and individually for a field the
    // database cannot supply.
    uint32_t keepAlive = 3000, responseTimeout = 200, busIdle = 0;
    bool disableMode09 = false;
    const int32_t key = GetSelectedVehicleKey();
    if (key != -1) {
        // The database empties an output it cannot read; the defaults stay.
        const uint32_t k = static_cast<uint32_t>(key);
        // One scratch variable serves three reads, so each result must be copied out before the
        // next read overwrites it.
        uint32_t number;
        bool flag;
        if (m_VehicleDatabase.GetIsoKwpKeepAliveInterval(k, number) == FLEETDB_OK)
            keepAlive = number;
        if (m_VehicleDatabase.GetObdiiResponseTimeout(k, number) == FLEETDB_OK)
            responseTimeout = number;
        if (m_VehicleDatabase.GetDisableMode09Support(k, flag) == FLEETDB_OK)
            disableMode09 = flag;
        if (m_VehicleDatabase.GetMinimumBusIdleTime(k, number) == FLEETDB_OK)
            busIdle = number;
    }
    LogDebug(u"ISO/KWP Keep Alive Interval: %u\n", keepAlive);
    // The first argument is the stack's number for the setting; the log line before the call says
    // which value goes there.
    obdii->EnvironmentSetNumber(1, keepAlive);
    LogDebug(u"OBD-II Response Timeout: %u\n", responseTimeout);
    obdii->EnvironmentSetNumber(6, responseTimeout);
    LogDebug(u"Disable OBD-II Mode $09 Support: %s\n", disableMode09 ? u"TRUE" : u"FALSE");
    // The flag travels through the numeric setter, as 1.0 for disabled and 0.0 for enabled.
    obdii->EnvironmentSetNumber(12, disableMode09 ? 1.0 : 0.0);
    LogDebug(u"Minimum Vehicle Bus Idle Time: %u\n", busIdle);
    obdii->EnvironmentSetNumber(16, busIdle);
    obdii->EnvironmentSetString(15, settings.GetJ2534Driver());
    obdii->EnvironmentSetNumber(7, kObdiiWorkerTimeoutMs);

    // From here on the settings are merely logged; OpenObdiiConnection and ConnectAuxInputs read
    // them again when they connect.
    AuxInput aux[2];
    ReadAuxInputs(aux);
    LogDebug(u"OBD-II Interface Type: %s\n", settings.GetInterfaceType().GetText());
    LogDebug(u"OBD-II Interface Port: %s\n", settings.GetDataPort().GetText());
    LogDebug(u"Aux Input 1 Type: %s\n", aux[0].device.GetText());
    LogDebug(u"Aux Input 1 Port: %s\n", aux[0].port.GetText());
    LogDebug(u"Aux Input 2 Type: %s\n", aux[1].device.GetText());
    LogDebug(u"Aux Input 2 Port: %s\n", aux[1].port.GetText());
}

// Returns whether the stack has an open connection at the end, not whether each step worked: a
// failed aux input or a VIN mismatch does not make it false. With interactive false, a failed open
// is logged without asking the user anything.
bool AppCore::OpenObdiiConnection(const PString& systemName, bool auxInputsOnly, bool interactive)
{
    // Cleared first, so that a flag left by an earlier aux-only connection cannot survive a failed
    // or an ordinary open.
    SetAuxInputOnly(false);
    StatusMessage status(Translated(u"Opening OBD-II Connection..."));

    ObdiiInternalAPI* obdii = GetObdii();
    AppController* controller = GetAppController();
    if (!obdii || !controller) {
        Alert(Translated(u"OBD-II Error"), Translated(u"Failed to initialize!"), APP_ALERT_ERROR);
        return false;
    }
    ApplyObdiiSettings();

    ObdiiStatusCode result;
    // Declared outside the branches because ConnectionFailed reports the type and port that were
    // tried, including the substituted ones in aux-only mode.
    PString type, port;
    if (!auxInputsOnly) {
        type = controller->GetSettings().GetInterfaceType();
        port = controller->GetSettings().GetDataPort();
        result = obdii->ConnectionOpen(type, type, port, systemName);
    } else {
        LogInfo(u"%s", Translated(u"Connecting only to aux input devices.").GetText());
        AuxInput aux[2];
        ReadAuxInputs(aux);
        // One usable input is enough; the open is refused only when both are ruled out.
        if (!aux[0].Usable() && !aux[1].Usable()) {
            const PString message = Translated(u"You must select both an aux input port and type!");
            const PString caption = Translated(u"Connection Error");
            if (interactive)
                Alert(caption, message, APP_ALERT_ERROR);
            else
                LogError(u"%s: %s", caption.GetText(), message.GetText());
            return false;
        }
        // The demonstration adapter stands in for the vehicle while the aux
        // inputs are read.
        type = u"DUMMY";
        port = u"AUTO";
        result = obdii->ConnectionOpen(type, u"None", port, systemName);
        if (result == kObdiiStatusSuccess)
            SetAuxInputOnly(true);
    }
    if (result != kObdiiStatusSuccess) {
        // This also restarts scanning, so the early return below does not leave that undone.
        ConnectionFailed(result, interactive, type, port);
        return obdii->ConnectionIsOpen();
    }

    // Comes after the main interface has opened. An aux input that fails here is logged and does
    // not undo the connection.
    ConnectAuxInputs(obdii);
    // An aux channel is supported while its input is connected: the pickers
    // must show it so at once, also when no validation follows.
    RefreshPidInfoCache();
    PString interfaceName, interfaceModel;
    obdii->ConnectionGetInterfaceName(interfaceName);
    obdii->ConnectionGetInterfaceDescription(interfaceModel);
    AppAnalytics& analytics = controller->GetAnalytics();
    analytics.IncrementCounter(u"ObdiiConnects", 1);
    analytics.SetGenericString(u"ObdiiInterfaceType", interfaceName);
    analytics.SetGenericString(u"ObdiiInterfaceModel", interfaceModel);
    SetConnected(true);
    // The cast keeps the low byte, which is what GetProtocolNameOf looks up: a code of 276 (256 +
    // 20) becomes 20 and is named "CAN (11-bit)".
    SetProtocol(static_cast<uint8_t>(obdii->ConnectionGetProtocol()));
    LogDebug(u"Vehicle protocol type is %s.", GetProtocolName().GetText());

    {
        // The inner block limits this message's lifetime: it is destroyed before scanning
        // restarts.
        StatusMessage reading(Translated(u"Reading VIN..."));
        CheckVin(obdii);
        // In aux-only mode the demonstration adapter answers instead of a vehicle, so there is
        // nothing to validate. Otherwise validation runs once for a diagnostic system that has no
        // validated state yet.
        if (!IsAuxInputOnly()) {
            PString system;
            obdii->GetCurrentDiagnosticSystemName(system);
            if (!m_PidStateDocument.IsSystemValidated(system))
                ValidatePids();
        }
    }
    RestartScanning(true);
    return obdii->ConnectionIsOpen();
}

// Connects the usable aux inputs and records for WatchAuxInputs where each one sits in the stack's
// list. A failure on the first input does not stop the second from being tried.
void AppCore::ConnectAuxInputs(ObdiiInternalAPI* obdii)
{
    static const PChar* const kConnected[] = {u"Successfully connected aux input 1 to %s on %s.\n",
                                              u"Successfully connected aux input 2 to %s on %s.\n"};
    static const PChar* const kFailed[] = {u"Failed to connect aux input 1 to %s on %s. Error %u: %s\n",
                                           u"Failed to connect aux input 2 to %s on %s. Error %u: %s\n"};
    AuxInput aux[2];
    ReadAuxInputs(aux);
    for (uint32_t i = 0; i < 2; ++i) {
        // Reset before the usability test, so an input since switched to "None" does not keep the
        // watch of an earlier connection.
        m_AuxInputWatch[i] = AuxInputWatch();
        if (!aux[i].Usable())
            continue;
        // Appended to the facade's aux inputs: at the end of those before.
        const uint32_t position = obdii->AuxInputGetCount();
        const ObdiiStatusCode result = obdii->AuxInputConnect(aux[i].port, aux[i].device);
        PString line;
        if (result == kObdiiStatusSuccess) {
            line.Format(Translated(kConnected[i]).GetText(), aux[i].device.GetText(), aux[i].port.GetText());
            AuxInputWatch& watch = m_AuxInputWatch[i];
            watch.connected = true;
            watch.position = position;
            // Kept from the moment of connecting, so later messages name the connected device even
            // if the settings have changed since.
            watch.device = aux[i].device;
            watch.port = aux[i].port;
        } else
            line.Format(Translated(kFailed[i]).GetText(), aux[i].device.GetText(), aux[i].port.GetText(),
                        static_cast<uint32_t>(result), ObdiiGetStatusText(result).GetText());
        LogInfo(u"%s", line.GetText());
    }
}

// Logs when a connected aux input falls silent or starts delivering again, and withdraws the
// values of one that stopped. It is built to be called often and returns early between looks.
void AppCore::WatchAuxInputs(ObdiiInternalAPI* obdii)
{
    const uint64_t now = PTimeGetMonotonicMs();
    // The pacing uses the monotonic clock, so setting the wall clock neither stalls the looks nor
    // bunches them.
    if (now < m_NextAuxInputLookMs)
        return;
    m_NextAuxInputLookMs = now + kAuxInputLookIntervalMs;
    const bool connected = IsConnected();
    for (uint32_t i = 0; i < 2; ++i) {
        AuxInputWatch& watch = m_AuxInputWatch[i];
        if (!watch.connected)
            continue;
        ObdiiAuxInputDelivery delivery;
        // The connection and its aux inputs went; the next one connects them
        // afresh.
        if (!connected || obdii->AuxInputGetDelivery(watch.position, delivery) != kObdiiStatusSuccess) {
            // An empty watch is not connected, so later looks pass over this input until
            // ConnectAuxInputs fills it again.
            watch = AuxInputWatch();
            continue;
        }
        // With no reply timeout there is no limit to measure silence against, so the input is not
        // judged.
        if (delivery.replyTimeoutMs == 0)
            continue;
        // The driver's clock is the wall clock: set back, it counts afresh.
        if (watch.firstLookMs == 0 || delivery.nowMs < watch.firstLookMs)
            watch.firstLookMs = delivery.nowMs;
        // Silence is measured from the latest reading, or from the first look if nothing has
        // arrived yet, which gives a new input a full timeout to begin.
        const uint64_t since = delivery.latestReadingMs != 0 ? delivery.latestReadingMs : watch.firstLookMs;
        // The first test keeps the unsigned subtraction from wrapping when the latest reading lies
        // ahead of now. With since at 10000 and a timeout of 2000, the input still counts as
        // delivering at 12000 and as silent at 12001.
        const bool silent = delivery.nowMs > since && delivery.nowMs - since > delivery.replyTimeoutMs;
        // Acting on changes alone gives one log line per transition instead of one per look.
        if (silent == watch.silent)
            continue;
        watch.silent = silent;
        PString line;
        // Nothing has been delivered yet, so this case has no values to withdraw and just logs.
        if (silent && delivery.latestReadingMs == 0) {
            line.Format(Translated(u"Aux input %u (%s on %s) has delivered nothing since it was connected.").GetText(),
                        i + 1, watch.device.GetText(), watch.port.GetText());
        } else if (silent) {
            line.Format(Translated(u"Aux input %u (%s on %s) stopped delivering: nothing came for %u ms. Its "
                                   u"values read NO DATA until it delivers again.")
                            .GetText(),
                        i + 1, watch.device.GetText(), watch.port.GetText(), delivery.replyTimeoutMs);
            // A played-back log is not the device's.
            if (GetLoggingState() != APP_LOGGING_PLAYBACK) {
                // Held across both calls, so the withdrawal and the mark that shown values were
                // dropped happen under one lock.
                PMutexLocker demo(m_DemoMutex);
                m_DataLog.WithdrawCurrentValues(delivery.channelIds);
                MarkShownValuesDropped();
            }
        } else {
            line.Format(Translated(u"Aux input %u (%s on %s) is delivering again.").GetText(), i + 1,
                        watch.device.GetText(), watch.port.GetText());
        }
        LogInfo(u"%s", line.GetText());
    }
}

// A VIN that cannot be read is not an error; a mismatch only warns.
void AppCore::CheckVin(ObdiiInternalAPI* obdii)
{
    PString vin;
    // An empty VIN counts as unread, so it is neither stored nor compared.
    if (obdii->VehicleReadVin(vin) != kObdiiStatusSuccess || vin.IsEmpty())
        return;
    LogInfo(u"VIN is %s", vin.GetText());
    const int32_t key = GetSelectedVehicleKey();
    PString stored;
    // Without a selected vehicle, or without its record, there is nothing to compare with; the VIN
    // has merely been logged.
    if (key == -1 || m_VehicleDatabase.GetVehicleVin(static_cast<uint32_t>(key), stored) != FLEETDB_OK)
        return;
    if (stored.IsEmpty()) {
        // The first VIN read fills an empty record without asking, and later connections are
        // compared with it.
        m_VehicleDatabase.SetVehicleVin(static_cast<uint32_t>(key), vin);
        return;
    }
    if (stored.CompareNoCase(vin) == 0)
        return;
    PString message = Translated(
        u"The VIN from the vehicle just connected does not match the VIN for the vehicle selected in the vehicle "
        u"manager.\n");
    message += u"\n";
    message += Translated(u"This can cause PID validation and data logging problems for the selected vehicle.\n");
    message += u"\n";
    // The key found is not used; the lookup's status alone decides which advice ends the message.
    uint32_t other;
    if (m_VehicleDatabase.FindVehicleByVin(vin, other) == FLEETDB_OK)
        message += Translated(u"Another vehicle matches this VIN. Please select that vehicle and reconnect.");
    else
        message += Translated(u"Please create a new vehicle and select it in the vehicle manager.");
    Alert(Translated(u"Warning"), message, APP_ALERT_WARNING);
}

// Counts and logs a failed open, and in interactive mode shows it with an offer of help. The
// controller is used without a test because OpenObdiiConnection has already returned when there is
// none.
void AppCore::ConnectionFailed(uint32_t status, bool interactive, const PString& interfaceType,
                               const PString& dataPort)
{
    AppController* controller = GetAppController();
    controller->GetAnalytics().IncrementCounter(u"FailedObdiiConnects", 1);
    SetLastDisconnectTime(PTimeGetUtcMs());
    const PString text = ObdiiGetStatusText(status);
    // "Failed to open data port." alone does not say which port, nor which
    // driver meant to open it: a type left at "ELM" when a J2534 device was
    // meant shows here.
    PString tried = PString::FromFormat(Translated(u"interface type \"%s\", data port \"%s\"").GetText(),
                                        interfaceType.GetText(), dataPort.GetText());
    const PString library = controller->GetSettings().GetJ2534Driver();
    // The library is named only where it matters: for type "J2534" in any letter case, and when
    // one is set.
    if (interfaceType.CompareNoCase(u"J2534") == 0 && !library.IsEmpty())
        tried += PString::FromFormat(Translated(u", J2534 library \"%s\"").GetText(), library.GetText());
    // Why, where the driver or the stack could tell: a wrong port and a
    // wrong type fail with the same status text.
    PString reason;
    if (ObdiiInternalAPI* obdii = GetObdii())
        obdii->ConnectionGetFailureText(reason);
    // The log gets the reason on a single line, while the message box below keeps its line breaks.
    PString reasonInOneLine = reason;
    reasonInOneLine.ReplaceAll(u"\n", u" ");
    if (reason.IsEmpty())
        LogError(u"OBD-II Error: %s (%s)", text.GetText(), tried.GetText());
    else
        LogError(u"OBD-II Error: %s (%s) %s", text.GetText(), tried.GetText(), reasonInOneLine.GetText());
    if (interactive) {
        PString message = text;
        message += u"\n\n";
        message += PString::FromFormat(Translated(u"Tried %s.").GetText(), tried.GetText());
        if (!reason.IsEmpty()) {
            message += u"\n";
            message += reason;
        }
        PArrayString choices;
        choices.Add(Translated(u"OK"));
        choices.Add(Translated(u"Help"));
        // The answer is the index into choices: "OK" is 0 and "Help" is 1, so reordering the two
        // additions would change what this test means.
        if (controller->AskUserForChoice(Translated(u"OBD-II Error"), message, choices) == 1)
            Alert(Translated(u"OBD-II Connection Help"), GetConnectionHelpText(), APP_ALERT_INFORMATION);
    }
    // Reached after the dialogs have been answered, and in non-interactive mode right after
    // logging.
    RestartScanning(true);
}

// Logging goes back to monitoring and the stack's own logging stops before the connection closes;
// the state flags follow. Without a stack the flags are still cleared, and the result is true in
// either case.
bool AppCore::CloseObdiiConnection()
{
    LoggingSetState(APP_LOGGING_MONITORING);
    if (ObdiiInternalAPI* obdii = GetObdii()) {
        obdii->LoggingStop();
        obdii->ConnectionClose();
    }
    SetConnected(false);
    SetAuxInputOnly(false);
    Alert(Translated(u"OBD-II Disconnected"), Translated(u"The connection to the vehicle has been closed."),
          APP_ALERT_INFORMATION);
    return true;
}

PString AppCore::GetConnectionHelpText()
{
    PString text;
    uint32_t number = 1;
    // Numbers follow table order, starting at 1, so tips can be added or moved without
    // renumbering.
    for (const PChar* tip : kConnectionTips)
        text += PString::FromFormat(Translated(tip).GetText(), number++);
    // Cuts the two newlines that end the last tip, so the text does not finish with blank lines.
    text.Remove(text.GetLength() - 2, 2);
    return text;
}

PString AppCore::GetProtocolNameOf(uint32_t code)
{
    // By the protocol family, the low byte of the interface's code.
    static const struct {
        // Several codes may share a name: 18 and 32 both give "ISO-9141". A code without an entry,
        // such as 0, falls through to "N/A".
        uint32_t code;
        const PChar* name;
    } kNames[] = {
        {16, u"J1850-VPW"},      {17, u"J1850-PWM"},    {18, u"ISO-9141"},     {32, u"ISO-9141"},
        {19, u"ISO-14230"},      {20, u"CAN (11-bit)"}, {21, u"CAN (29-bit)"}, {35, u"SWCAN (11-bit)"},
        {38, u"SWCAN (11-bit)"}, {36, u"SSM"},
    };
    for (const auto& entry : kNames)
        if (entry.code == code)
            return Translated(entry.name);
    return Translated(u"N/A");
}

void AppCore::SetProtocol(uint8_t code)
{
    // The name is looked up before the lock is taken, so the mutex covers just the two
    // assignments, which change together.
    PString name = GetProtocolNameOf(code);
    PMutexLocker lock(m_Mutex);
    m_Protocol = code;
    m_ProtocolName = name;
}

PString AppCore::GetProtocolName()
{
    // The returned string is copied while the lock is still held, so SetProtocol cannot change it
    // halfway through.
    PMutexLocker lock(m_Mutex);
    return m_ProtocolName;
}

// ---- the stack's callbacks ---------------------------------------------------

int32_t OnObdiiScanEvent(int32_t event, void* data)
{
    // What data points to depends on the event: a PidValueRecord when the scaled-value bit is set,
    // otherwise a frame kind. Both are dereferenced, so a null pointer ends the call here.
    AppCore* core = CallbackCore();
    if (!core || !data)
        return 0;
    // A value's record carries no frame kind.
    const uint32_t kind = (event & kObdiiScanEventValueScaled) ? 0 : *static_cast<const uint32_t*>(data);
    // The event is a set of bits tested one by one; if a call carries both frame bits, the start
    // is handled before the end.
    if (event & kObdiiScanEventFrameStart)
        core->OnScanFrameStart(kind);
    if (event & kObdiiScanEventFrameEnd)
        core->OnScanFrameEnd(kind);
    if (event & kObdiiScanEventValueScaled)
        core->StorePidValue(*static_cast<const PidValueRecord*>(data));
    return 0;
}

int32_t OnValidationProgress(const PString&, double, uint32_t)
{
    return 1;
}

// changed tells which bits moved and state holds their new values, so a bit has to be in both to
// mean "now on". A vehicle bit in changed but not in state means the connection closed.
int32_t OnConnectionStatus(int32_t changed, int32_t state)
{
    const uint32_t changedBits = static_cast<uint32_t>(changed) & 0xFF;
    const uint32_t stateBits = static_cast<uint32_t>(state) & 0xFF;
    if (changedBits & kObdiiConnectionVehicle) {
        PVariantList none;
        if (stateBits & kObdiiConnectionVehicle) {
            // The UI is told through a posted task instead of being called from here. The core's
            // connected flag is not set in this branch; OpenObdiiConnection does that once its aux
            // inputs are in place.
            PostRunLoopTask(GetUiRunLoop(), kUiTaskConnectionOpened, none);
        } else {
            if (AppCore* core = CallbackCore()) {
                // The flags and the PID cache are updated before the closed task is posted, so the
                // task finds the core already disconnected.
                core->SetConnected(false);
                core->SetAuxInputOnly(false);
                // The aux inputs went with the connection, and their
                // channels' support with them.
                core->RefreshPidInfoCache();
            }
            PostRunLoopTask(GetUiRunLoop(), kUiTaskConnectionClosed, none);
        }
    }
    // Separate from the vehicle test above, so one call that reports both changes runs both
    // blocks.
    if ((changedBits & kObdiiConnectionLost) && (stateBits & kObdiiConnectionLost)) {
        LogInfo(u"%s", Translated(u"OBD-II connection has been lost.").GetText());
        // The stack then logs that the user cancelled the reconnect; it is
        // this answer that does, and the user did nothing.
        AppController* controller = GetAppController();
        if (AppCore* core = CallbackCore()) {
            core->SetConnectionLost();
            // Distinguishes a silent vehicle from a silent adapter; it affects the wording of the
            // log line and nothing else.
            const bool adapterAnswers = (stateBits & kObdiiConnectionAdapter) != 0;
            const uint32_t interval = controller->GetSettings().GetAutoReconnect();
            PString line = Translated(adapterAnswers ? u"The vehicle stopped answering (the adapter still answers), "
                                                       u"so Drivalto closes the connection itself"
                                                     : u"The adapter stopped answering, so Drivalto closes the "
                                                       u"connection itself");
            // The interval is in milliseconds and shown in whole seconds: 15000 would read "after
            // 15 s". Outside the accepted intervals the line asks the user to reconnect by hand.
            if (IsAutoReconnectInterval(interval))
                line += PString::FromFormat(Translated(u" and tries again after %u s.").GetText(), interval / 1000);
            else
                line += Translated(u"; connect again from the main menu.");
            LogInfo(u"%s", line.GetText());
        }
        // Zero is the answer that cancels the stack's own reconnect; the other path returns 1.
        return 0;
    }
    return 1;
}

void OnHeartbeat() {}

// Maps the stack's log levels to the application's; a kind other than info or trace goes to the
// debug log. The text is passed as an argument to "%s", so a percent sign in it is not taken for a
// format.
void ObdiiLogSink(uint32_t level, const PChar* text)
{
    switch (ObdiiGetLogLineKind(level)) {
    case kObdiiLogLineInfo:
        LogInfo(u"%s", text);
        break;
    case kObdiiLogLineTrace:
        LogTrace(u"%s", text);
        break;
    default:
        LogDebug(u"%s", text);
        break;
    }
}

// Script output goes to the trace log, again through "%s" so that its percent signs print as they
// are.
void ObdiiScriptPrintSink(const PChar* text)
{
    LogTrace(u"%s", text);
}

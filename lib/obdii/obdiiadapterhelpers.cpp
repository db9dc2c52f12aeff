/*
 * Holds the sequences that adapter drivers share: getting a port, trying protocols on it and
 * collecting replies. An opening takes the port it was handed or searches for one, lets the driver
 * check that its adapter answers, flushes the input and establishes the connection. What depends
 * on the device comes in as callbacks, which reach the port through the driver object and not as
 * an argument. The functions keep no state between calls; the failure count of a re-establishing
 * belongs to the caller.
 */
#include "obdii/obdiiadapterhelpers.h"

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "foundation/parray.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"

const PChar kObdiiDashedLine[] =
    u"------------------------------------------------------------------------------------------------------------"
    u"----------";

uint32_t ObdiiAdapterPortFlags(const ObdiiInstance* instance)
{
    return instance && instance->IsAsyncDataPortIoDisabled() ? uint32_t(PDATAPORT_FLAG_NO_ASYNC_IO) : 0u;
}

bool ObdiiReportAdapterFound(const ObdiiInstance* instance, bool found)
{
    // Without a session or callbacks only the report is left out; the answer is the same.
    if (instance && instance->GetCallbacks())
        instance->GetCallbacks()->ConnectionStatus(1, found ? 1 : 0);
    return found;
}

bool ObdiiSetSerialLine(PDataPort* port, uint32_t rate, bool flag)
{
    // The cast below is valid only for a serial port, so the type is checked first.
    if (!port || port->GetPortType() != PDATAPORT_TYPE_RS232)
        return false;
    // The 2 is the parity code for none and the 0 stands for one stop bit; neither is a number of
    // stop bits.
    return static_cast<PDataPortRs232*>(port)->SetParameters(rate, 8, 2, 0, flag);
}

bool ObdiiSearchSerialPorts(ObdiiInterface& adapter, const std::function<bool()>& detect)
{
    const PChar* name = adapter.GetAdapterName().GetText();
    const uint32_t flags = ObdiiAdapterPortFlags(adapter.GetInstance());
    PArrayString names;
    PArrayString descriptions;
    EnumerateDataPorts(&names, &descriptions);
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        const PChar* description = descriptions.GetAt(i).GetText();
        ObdiiLogTranslated(kObdiiLogError, u"Checking %s...", description);
        if (PDataPort* port = OpenDataPortByName(names.GetAt(i), flags)) {
            // detect is not handed the port, so the port has to be on the adapter before the call.
            adapter.SetDataPort(port);
            if (detect()) {
                ObdiiLogTranslated(kObdiiLogError, u"Found %s interface on %s!", name, description);
                return true;
            }
            adapter.SetDataPort(nullptr);
        }
        // Reached by a port that did not open as well as by one where detect failed; the log does
        // not tell them apart.
        ObdiiLogTranslated(kObdiiLogError, u"%s interface not found on %s!", name, description);
    }
    return false;
}

ObdiiStatusCode ObdiiTryProtocolCandidates(ObdiiProtocolCode value, const PChar* unsupportedText,
                                           const std::function<bool(ObdiiProtocolCode)>& isSupported,
                                           const std::function<bool(ObdiiProtocolCode)>& tryCode,
                                           ObdiiProtocolCode* connected)
{
    PArrayUint32 codes;
    if (ObdiiExpandProtocolList(value, codes) != kObdiiStatusSuccess) {
        ObdiiLogPrint(kObdiiLogDriver, u"Error adding or expanding special protocol value!!! Failing...");
        return kObdiiStatusInvalidProtocol;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Will try to connect on the following %u protocols:", codes.GetCount());
    bool anySupported = false;
    for (uint32_t i = 0; i < codes.GetCount(); ++i) {
        ObdiiLogPrint(kObdiiLogDriver, u"%s (0x%08x)", ObdiiProtocolCodeToName(codes[i]), codes[i]);
        // Once one code is supported isSupported is not asked again, but the loop runs on so that
        // the whole list is logged.
        anySupported = anySupported || isSupported(codes[i]);
    }
    // Checked before the first attempt, so a list without a supported code costs no time on the
    // bus.
    if (!anySupported) {
        ObdiiLogPrint(kObdiiLogDriver, u"%s", unsupportedText);
        return kObdiiStatusProtocolNotSupported;
    }
    for (uint32_t i = 0; i < codes.GetCount(); ++i) {
        // connected is written only on success; after a failure it still holds the caller's value.
        if (tryCode(codes[i])) {
            *connected = codes[i];
            return kObdiiStatusSuccess;
        }
    }
    return kObdiiStatusProtocolDetectFailed;
}

bool ObdiiMakeMode01Pid00Request(ObdiiProtocolCode code, ObdiiMessage& request)
{
    // Rows of length 3 leave the fourth header byte at 0, and the length keeps it out of the
    // message. The CAN rows hold the identifier in four bytes, highest first: 00 00 07 DF is the
    // 11-bit identifier 0x7DF.
    static const struct {
        uint8_t family;
        uint8_t length;
        uint8_t header[4];
    } kHeaders[] = {
        {kObdiiFamilyJ1850Vpw, 3, {0x68, 0x6A, 0xF1}},       {kObdiiFamilyIso9141, 3, {0x68, 0x6A, 0xF1}},
        {kObdiiFamilyJ1850Pwm, 3, {0x61, 0x6A, 0xF1}},       {kObdiiFamilyIso14230, 3, {0xC2, 0x33, 0xF1}},
        {kObdiiFamilyCan11Bit, 4, {0x00, 0x00, 0x07, 0xDF}}, {kObdiiFamilyCan29Bit, 4, {0x18, 0xDB, 0x33, 0xF1}},
    };
    static const uint8_t kData[] = {0x01, 0x00};
    const uint8_t family = ObdiiProtocolFamilyOf(code);
    for (const auto& row : kHeaders) {
        if (row.family == family) {
            // Reset only once a row matches: for an unsupported family the request stays as the
            // caller passed it.
            request.Reset();
            request.SetAddressingType(ObdiiMessage::kAddressingFunctional);
            request.SetHeaderBytes(row.length, row.header);
            request.SetData(sizeof(kData), kData);
            return true;
        }
    }
    ObdiiLogPrint(kObdiiLogDriver, u"TryMode01Pid00() - Unsupported protocol!");
    return false;
}

bool ObdiiIsValidMode01Pid00Reply(ObdiiProtocolCode code, const ObdiiMessage& message)
{
    bool valid;
    switch (ObdiiProtocolFamilyOf(code)) {
    case kObdiiFamilyJ1850Vpw:
    case kObdiiFamilyJ1850Pwm:
    case kObdiiFamilyIso9141:
        // The length is tested before the byte is read, so a short header makes the reply invalid
        // instead of being read past its end.
        valid = message.GetHeaderLength() >= 3 && message.GetHeaderByte(1) == 0x6B;
        break;
    case kObdiiFamilyIso14230:
        valid = message.GetHeaderLength() >= 3 && message.GetHeaderByte(1) == 0xF1;
        break;
    case kObdiiFamilyCan11Bit:
    case kObdiiFamilyCan29Bit:
        valid = true;
        break;
    default:
        ObdiiLogTranslated(kObdiiLogError, u"IsValidMode01Pid00MsgReply() is unimplemented for this protocol!");
        return false;
    }
    // A positive reply carries the mode plus 0x40 and then the PID, so 01 00 is answered by 41 00.
    // On ISO 9141 the header 48 6B 10 with data 41 00 BE passes; data of 41 alone fails on its
    // length.
    valid = valid && message.GetDataLength() >= 2 && message.GetDataByte(0) == 0x41 && message.GetDataByte(1) == 0x00;
    ObdiiLogPrint(kObdiiLogDriver,
                  valid ? u"Found valid Mode $01 Pid $00 message reply!" : u"Invalid Mode $01 Pid $00 message reply!");
    return valid;
}

bool ObdiiReceiveRepliesWithin(uint32_t timeoutMs, PStopwatch::Clock clock,
                               const std::function<bool(uint32_t waitMs, uint32_t& delivered)>& readReply)
{
    PStopwatch watch(clock);
    watch.Start();
    uint32_t delivered = 0;
    do {
        // With a timeoutMs of 100, a read that delivers nothing in 30 ms but asks to go on is
        // followed by a wait of at most 70. Once a message is delivered the waits are 0. Because
        // the test stands at the end, even a timeoutMs of 0 gives one read.
        if (!readReply(delivered == 0 ? watch.GetRemainingMs(timeoutMs) : 0, delivered))
            break;
    } while (watch.GetElapsedMs() < timeoutMs);
    return delivered > 0;
}

ObdiiStatusCode ObdiiOpenDetectedConnection(ObdiiInterface& driver, bool announceFound,
                                            const std::function<ObdiiStatusCode()>& detect,
                                            const std::function<ObdiiStatusCode()>& search,
                                            const std::function<ObdiiStatusCode()>& establish)
{
    if (driver.GetDataPort()) {
        const ObdiiStatusCode result = detect();
        if (result != kObdiiStatusSuccess)
            return result;
        if (announceFound)
            ObdiiLogTranslated(kObdiiLogError, u"Found %s interface!", driver.GetAdapterName().GetText());
    } else {
        const ObdiiStatusCode result = search();
        if (result != kObdiiStatusSuccess)
            return result;
    }
    // The port is used without a check, so a search that reports success must have set one on the
    // driver. The flush drops what detection left in the input before establish starts to read.
    driver.GetDataPort()->Flush();
    return establish();
}

ObdiiStatusCode ObdiiReEstablishOrSearch(ObdiiInterface& driver, uint32_t& failures, uint32_t maxFailures,
                                         const std::function<ObdiiStatusCode()>& search,
                                         const std::function<ObdiiStatusCode()>& establish)
{
    // The comparison is strict: with maxFailures 3 and a count from 0, four attempts may fail, and
    // the fifth call drops the port and starts again at 0.
    if (failures > maxFailures) {
        driver.CloseConnection();
        driver.SetDataPort(nullptr);
        failures = 0;
    }
    if (!driver.GetDataPort()) {
        const ObdiiStatusCode result = search();
        // The port decides here, not the result: the search's code is returned only when the
        // driver still has no port.
        if (!driver.GetDataPort())
            return result;
    }
    const ObdiiStatusCode result = establish();
    if (result != kObdiiStatusSuccess)
        ++failures;
    return result;
}

ObdiiStatusCode ObdiiInterfacePingResult(bool answered)
{
    if (answered) {
        ObdiiLogPrint(kObdiiLogDriver, u"Interface ping successful!");
        return kObdiiStatusSuccess;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Interface ping failed!");
    return kObdiiStatusInterfaceCommFailure;
}

/*
 * Asks all ECUs for one vehicle-information item and turns their replies into one or more values
 * per ECU. ReadInfoType first has CollectMessages send the request and fill a message list, then
 * walks that list once per distinct ECU address, adding up value bytes until the wanted length is
 * reached. Each full value goes to the manager at once, so values already filed stay filed
 * whatever the later replies hold. Nothing is kept between calls.
 */
#include "obdii/obdiimode09helper.h"

#include "foundation/parray.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiivehicleinfomanager.h"
#include "obdii/obdiivehicleselection.h"

namespace {

const uint8_t kServiceVehicleInformation = 0x09;

// Off CAN a reply carries 49, the InfoType, a message number and at most
// four value bytes.
const uint32_t kShortBusReplyBytes = 7;
// Value bytes start after 49, the InfoType and the message number (or the
// item count on CAN).
const uint32_t kFirstValueByte = 3;

// Either of two switches turns the service off: the environment flag, which counts only when it is
// read successfully and is true, or the mere presence of the vehicle variable. A null environment
// or vehicle selection counts as not disabled.
bool IsMode09Disabled(ObdiiInstance* instance)
{
    bool disabled = false;
    ObdiiEnvironment* environment = instance->GetEnvironment();
    if (environment && environment->GetBool(kObdiiEnvDisableMode09, disabled) == kObdiiStatusSuccess && disabled)
        return true;
    ObdiiVehicleSelection* vehicle = instance->GetVehicleSelection();
    return vehicle && vehicle->HasVehicleVariable(u"NO_OBDII_MODE_09");
}

}  // namespace

bool ObdiiMode09IsCanFamily(uint8_t family)
{
    return family == kObdiiFamilyCan11Bit || family == kObdiiFamilyCan29Bit || family == kObdiiFamilyGmSwCan ||
           family == kObdiiFamilyCan29BitVariant;
}

ObdiiStatusCode ObdiiMode09Helper::CollectMessages(ObdiiInstance* instance, uint8_t infoType,
                                                   ObdiiMessageList& messages)
{
    ObdiiScriptPrint(u"Collecting Mode $09 messages for InfoType $%02X...\n", infoType);
    if (!instance)
        return kObdiiStatusInterfaceNotConnected;
    // Tested before the adapter, so a vehicle with the service switched off gives 108 even when
    // nothing is connected.
    if (IsMode09Disabled(instance)) {
        ObdiiLogPrint(kObdiiLogInfo, u"Mode $09 has been disabled for this vehicle!\n");
        return kObdiiStatusInvalidMessageType;
    }
    ObdiiInterface* adapter = instance->GetInterface();
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;

    // The list is emptied only from here on; the returns above leave the caller's earlier messages
    // in it.
    messages.Clear();
    ObdiiMessageJ1979 request;
    request.SetService(kServiceVehicleInformation);
    request.SetPid(infoType);
    request.SetValidProtocols(ALL_OBDII);
    if (!adapter->SendObdiiMessage(request, true))
        return kObdiiStatusCommError;
    ObdiiMessage reply;
    while (adapter->ReceiveResponseMessage(request, reply, -1))
        messages.Add(reply);
    return messages.GetCount() ? kObdiiStatusSuccess : kObdiiStatusNoResponse;
}

ObdiiStatusCode ObdiiMode09Helper::ReadInfoType(ObdiiVehicleInfoManager* manager, ObdiiDiagnosticSystem* system,
                                                uint32_t category, uint8_t infoType, uint32_t valueLength, bool text,
                                                const PString& valueName)
{
    // A null system becomes a null instance, which CollectMessages answers with 107.
    ObdiiInstance* instance = system ? system->GetInstance() : nullptr;
    ObdiiMessageList messages;
    const ObdiiStatusCode collected = CollectMessages(instance, infoType, messages);
    if (collected != kObdiiStatusSuccess) {
        ObdiiScriptPrint(u"Failed to collect Mode $09 messages for InfoType $%02X!\n", infoType);
        return collected;
    }
    // The instance and its adapter can be used without a test because CollectMessages returns
    // success only after finding both non-null.
    const bool can = ObdiiMode09IsCanFamily(ObdiiProtocolFamilyOf(instance->GetInterface()->GetProtocol()));

    // Distinct ECU addresses in the order of their first reply, so an ECU that sent several
    // messages is parsed once.
    PArrayUint32 ecus;
    for (uint32_t i = 0; i < messages.GetCount(); ++i) {
        const uint32_t ecu = messages.GetAt(i).GetEcuAddress();
        int found = -1;
        if (!ecus.Find(ecu, &found))
            ecus.Add(ecu);
    }

    uint32_t stored = 0;
    for (uint32_t e = 0; e < ecus.GetCount(); ++e) {
        const uint32_t ecu = ecus.GetValue(e);
        PString value;
        // Declared outside the reply loop so that a value can run on across several replies of the
        // same ECU.
        uint32_t count = 0;
        ObdiiScriptPrint(u"Parsing Mode $09 messages from ECU $%02X...\n", ecu);
        for (uint32_t i = 0; i < messages.GetCount(); ++i) {
            const ObdiiMessage reply = messages.GetAt(i);
            if (reply.GetEcuAddress() != ecu)
                continue;
            uint32_t length = reply.GetDataLength();
            if (!can && length > kShortBusReplyBytes)
                length = kShortBusReplyBytes;
            // On CAN a reply 49 02 01 plus 17 characters is 20 bytes long, and positions 3 to 19
            // give the 17. A short-bus reply gives positions 3 to 6. A three-byte refusal such as
            // 7F 09 12 adds nothing.
            for (uint32_t position = kFirstValueByte; position < length; ++position) {
                const uint8_t byte = reply.GetDataByte(position);
                if (!text)
                    value.Append(PString::FromFormat(u"%02X", byte));
                else if (byte >= 32 && byte <= 126)
                    value.Append(static_cast<PChar>(byte));
                // Counts raw bytes, including those the text filter left out: with a valueLength
                // of 4, the bytes 00 00 00 31 complete the text value "1".
                if (++count != valueLength)
                    continue;
                ObdiiScriptPrint(u"Found full InfoType value for InfoType $%02X! ECU = $%02X Value = %s\n", infoType,
                                 ecu, value.GetText());
                if (!value.IsEmpty() && manager) {
                    manager->EnsureModuleEntry(system, ecu);
                    manager->StoreModuleValue(system, ecu, category, valueName, value);
                    ++stored;
                }
                // Starting afresh lets one reply hold several values: 32 value bytes with a
                // valueLength of 16 are filed as two.
                value.Clear();
                count = 0;
            }
        }
        // An incomplete value left at the end of the ECU's replies is dropped.
    }
    return stored ? kObdiiStatusSuccess : kObdiiStatusModuleInfoValueNotFound;
}

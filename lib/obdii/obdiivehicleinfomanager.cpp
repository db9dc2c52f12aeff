/*
 * Reads the vehicle identification number (VIN) by trying one standard and several maker-specific
 * methods in turn and files what they find under the answering controller's address. Each method
 * checks that the adapter's protocol family suits it or leaves that to a helper, sends its
 * requests, keeps the letters and digits of the replies and stores the result through
 * StoreModuleValue. That function first makes sure that the module has an entry. The target store
 * is a member set for the length of RetrieveVin; outside it the values go to the instance's own
 * module info.
 */
#include "obdii/obdiivehicleinfomanager.h"

#include "obdii/obdiidatablock.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiimode09helper.h"
#include "obdii/obdiivehicleselection.h"
#include "obdii/pvehiclemoduleinfo.h"

namespace {

const PChar kVinKey[] = u"VIN";
const uint8_t kVinInfoType = 0x02;
const uint32_t kVinLength = 17;
// Off CAN the VIN comes in five four-byte pieces, three of them zero fill.
const uint32_t kVinLengthWithFill = 20;
// GM and Ford keep the VIN in the engine controller.
const uint32_t kVinEcu = 0x10;

// One block id per request, in the order in which the VIN parts are joined. Both tables must hold
// kGmBlockCount ids, since RetrieveVinGmJ2190 receives a bare pointer and trusts that count.
const uint8_t kGmMethod2Blocks[] = {0x42, 0x43, 0x44};
const uint8_t kGmMethod3Blocks[] = {0x6B, 0x6C, 0x6D};
const uint8_t kGmBlockCount = 3;
// Also the end index for the characters taken from a block, so bytes after the sixth are ignored.
const uint32_t kGmMinimumBlockBytes = 6;

// The plain J1850 PWM code (no named constant: the name is the pass-thru
// protocol id's).
const ObdiiProtocolCode kJ1850Pwm = 0x11000011;
// Where the 17 VIN bytes begin, counted from the block address that the controller reports.
const uint32_t kFordVidOffset = 0x80;
// Read in full for the debug dump; the VIN itself needs just 17 bytes of it.
const uint32_t kFordVidBlockBytes = 256;
// 63, the address echo and four block bytes.
const uint32_t kFordReadReplyBytes = 7;

// Follows system to instance to adapter and gives null as soon as one is absent, so callers need a
// single test. An adapter returned from here also proves that system and its instance are not
// null.
ObdiiInterface* AdapterOf(ObdiiDiagnosticSystem* system)
{
    ObdiiInstance* instance = system ? system->GetInstance() : nullptr;
    return instance ? instance->GetInterface() : nullptr;
}

// The family byte the adapter talks on; 0 without an adapter.
uint8_t FamilyOf(ObdiiInterface* adapter)
{
    return adapter ? ObdiiProtocolFamilyOf(adapter->GetProtocol()) : 0;
}

// Appends the VIN characters among bytes[begin] to bytes[end - 1] that lie
// within the count bytes held; padding and fill are left out.
void AppendVinCharacters(PString& vin, const uint8_t* bytes, uint32_t count, uint32_t begin, uint32_t end)
{
    // The test against count ends the loop early on a short reply, so the caller can ask for a
    // fixed range without checking the length first.
    for (uint32_t i = begin; i < end && i < count; ++i) {
        if (ObdiiVehicleInfoManager::IsVinCharacter(bytes[i]))
            vin.Append(static_cast<PChar>(bytes[i]));
    }
}

// The level is tested first so that the status text is not looked up and translated when nothing
// would be printed.
void TraceMethodResult(ObdiiStatusCode result)
{
    if (ObdiiGetDebugLevel() >= kObdiiLogProtocol)
        ObdiiLogPrint(kObdiiLogProtocol, u"VIN method answered %u: %s\n", result, ObdiiGetStatusText(result).GetText());
}

}  // namespace

// Compares ASCII ranges instead of using isalnum, so the answer does not depend on the locale and
// values above 255 are simply refused. It is a filter for fill bytes, not a VIN check: I, O and Q
// pass although real VINs do not use them.
bool ObdiiVehicleInfoManager::IsVinCharacter(uint32_t character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9');
}

// Success here means that all the methods were tried, not that a VIN was found; the caller has to
// look in the store for that. The methods share m_ModuleStore, so two calls must not overlap on
// one object. A null store selects the instance's own module info.
ObdiiStatusCode ObdiiVehicleInfoManager::RetrieveVin(ObdiiDiagnosticSystem* system, PVehicleModuleInfo* store)
{
    m_ModuleStore = store;
    // One method succeeding says nothing about the ECUs the others reach.
    TraceMethodResult(RetrieveVinSae(system));
    TraceMethodResult(RetrieveVinGmMethod1(system));
    TraceMethodResult(RetrieveVinGmMethod2(system));
    TraceMethodResult(RetrieveVinGmMethod3(system));
    TraceMethodResult(RetrieveVinFordVid(system, true));
    TraceMethodResult(RetrieveVinFordVid(system, false));
    // Cleared so that a later call of a single method does not write into a store that the caller
    // may have destroyed by then.
    m_ModuleStore = nullptr;
    return kObdiiStatusSuccess;
}

PVehicleModuleInfo* ObdiiVehicleInfoManager::GetModuleStore(ObdiiDiagnosticSystem* system)
{
    if (m_ModuleStore)
        return m_ModuleStore;
    ObdiiInstance* instance = system ? system->GetInstance() : nullptr;
    return instance ? instance->GetModuleInfo() : nullptr;
}

// Leaves an existing entry alone, so a name or family recorded earlier is not overwritten when
// another method reaches the same address.
void ObdiiVehicleInfoManager::EnsureModuleEntry(ObdiiDiagnosticSystem* system, uint32_t ecuAddress)
{
    PVehicleModuleInfo* store = GetModuleStore(system);
    if (!store || store->HasModule(ecuAddress))
        return;
    PString name = ObdiiTranslate(u"Unknown Module");
    ObdiiInstance* instance = system ? system->GetInstance() : nullptr;
    ObdiiVehicleSelection* vehicle = instance ? instance->GetVehicleSelection() : nullptr;
    // Asks the diagnostic systems of the selected vehicle in turn, and the first that knows the
    // address supplies the name. With no vehicle selected the loop does not run and the translated
    // placeholder stays.
    for (uint32_t i = 0; vehicle && i < vehicle->GetDiagnosticSystemCount(); ++i) {
        PString known;
        if (vehicle->GetDiagnosticSystem(i)->GetModuleName(ecuAddress, known)) {
            name = known;
            break;
        }
    }
    // The family is recorded with the module; it is 0 when there is no adapter.
    store->SetModule(ecuAddress, name, FamilyOf(AdapterOf(system)));
}

// The entry is made before the value is added, so that the module has a name and family by then.
// Without a store the value is dropped silently.
void ObdiiVehicleInfoManager::StoreModuleValue(ObdiiDiagnosticSystem* system, uint32_t ecuAddress, uint32_t category,
                                               const PString& key, const PString& value)
{
    EnsureModuleEntry(system, ecuAddress);
    PVehicleModuleInfo* store = GetModuleStore(system);
    if (store)
        store->AddModuleData(ecuAddress, category, key, value);
}

ObdiiStatusCode ObdiiVehicleInfoManager::RetrieveVinSae(ObdiiDiagnosticSystem* system)
{
    ObdiiLogPrint(kObdiiLogProtocol, u"Trying SAE method for retrieving VIN (via Mode $09 Pid $02)...\n");
    const uint32_t length = ObdiiMode09IsCanFamily(FamilyOf(AdapterOf(system))) ? kVinLength : kVinLengthWithFill;
    ObdiiMode09Helper helper;
    return helper.ReadInfoType(this, system, kModuleDataTypeVin, kVinInfoType, length, true, kVinKey);
}

ObdiiStatusCode ObdiiVehicleInfoManager::RetrieveVinGmMethod1(ObdiiDiagnosticSystem* system)
{
    ObdiiInterface* adapter = AdapterOf(system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    if (FamilyOf(adapter) != kObdiiFamilyJ1850Vpw)
        return kObdiiStatusWrongProtocolType;
    ObdiiLogPrint(kObdiiLogProtocol, u"Trying GM method 1 for retrieving VIN...\n");

    ObdiiDataBlock block;
    block.SetEcuAddress(kVinEcu);
    PString vin;
    // The three blocks give 5 + 6 + 6 = 17 characters: bytes 1 to 5 of block 1, then bytes 0 to 5
    // of blocks 2 and 3. A failure in any block returns at once, so the start of a VIN is not
    // stored alone.
    for (uint8_t number = 1; number <= kGmBlockCount; ++number) {
        block.SetBlockNumber(number);
        // system cannot be null here, because the adapter tested above was reached through it.
        const ObdiiStatusCode result = block.Read(system->GetInstance());
        if (result != kObdiiStatusSuccess)
            return result;
        if (block.GetDataLength() < kGmMinimumBlockBytes)
            return kObdiiStatusUnrecognizedResponse;
        // Block 1 begins with a byte that is not part of the VIN.
        AppendVinCharacters(vin, block.GetData(), block.GetDataLength(), number == 1 ? 1 : 0, kGmMinimumBlockBytes);
    }
    if (!vin.IsEmpty())
        StoreModuleValue(system, kVinEcu, kModuleDataTypeVin, kVinKey, vin);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiVehicleInfoManager::RetrieveVinGmMethod2(ObdiiDiagnosticSystem* system)
{
    return RetrieveVinGmJ2190(system, 2, kGmMethod2Blocks);
}

ObdiiStatusCode ObdiiVehicleInfoManager::RetrieveVinGmMethod3(ObdiiDiagnosticSystem* system)
{
    return RetrieveVinGmJ2190(system, 3, kGmMethod3Blocks);
}

// Methods 2 and 3 differ in their block ids alone; method is used just for the log line. blockIds
// must point at kGmBlockCount ids.
ObdiiStatusCode ObdiiVehicleInfoManager::RetrieveVinGmJ2190(ObdiiDiagnosticSystem* system, int method,
                                                            const uint8_t* blockIds)
{
    ObdiiInterface* adapter = AdapterOf(system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    if (FamilyOf(adapter) != kObdiiFamilyJ1850Vpw)
        return kObdiiStatusWrongProtocolType;
    ObdiiLogPrint(kObdiiLogProtocol, u"Trying GM method %d for retrieving VIN...\n", method);

    PString vin;
    for (uint8_t i = 0; i < kGmBlockCount; ++i) {
        ObdiiMessageJ2190 request;
        request.SetEcuAddress(kVinEcu);
        request.SetService(0x2A);
        request.SetDataByte(1, 0x01);
        request.SetDataByte(2, blockIds[i]);
        request.SetValidProtocols(OBDII_J1850VPW);
        ObdiiMessage reply;
        const ObdiiStatusCode result = adapter->RequestResponse(request, reply);
        // A dead link or a silent controller would fail the same way for the next block, so the
        // code is handed up as it is rather than reported as a bad reply.
        if (result == kObdiiStatusCommError || result == kObdiiStatusNoResponse)
            return result;
        // A refusal, like a reply without the block, carries no VIN.
        if (result != kObdiiStatusSuccess || reply.GetDataByte(1) != blockIds[i] || reply.GetDataByte(2) == 0)
            return kObdiiStatusUnrecognizedResponse;
        // Six VIN bytes per reply, five in the last (17 in all).
        AppendVinCharacters(vin, reply.GetData(), reply.GetDataLength(), 2, i + 1 < kGmBlockCount ? 8 : 7);
    }
    if (!vin.IsEmpty())
        StoreModuleValue(system, kVinEcu, kModuleDataTypeVin, kVinKey, vin);
    return kObdiiStatusSuccess;
}

// The flag says where the address starts in the controller's reply, at byte 3 or at byte 4.
// RetrieveVin tries both, and the wrong guess is expected to be caught by the length test on the
// VIN.
ObdiiStatusCode ObdiiVehicleInfoManager::RetrieveVinFordVid(ObdiiDiagnosticSystem* system, bool vidAddressIsHighBytes)
{
    ObdiiLogPrint(kObdiiLogProtocol, u"Trying Ford VID block (bVidAddrIsHighBytes = %d) method for retrieving VIN...\n",
                  vidAddressIsHighBytes ? 1 : 0);
    // The dump costs real bus traffic: 256 bytes at four per reply take 64 reads besides the
    // address query. It is made just at this log level, and its failure does not stop the VIN read
    // below.
    if (ObdiiGetDebugLevel() >= kObdiiLogProtocol) {
        ObdiiLogPrint(kObdiiLogProtocol, u"Dumping Ford VID block...");
        PArrayUint8 block;
        if (ReadFordVidBlockBytes(system, block, 0, kFordVidBlockBytes, vidAddressIsHighBytes, false) !=
            kObdiiStatusSuccess) {
            ObdiiLogPrint(kObdiiLogProtocol, u"Failed to read Ford VID block data!");
        } else {
            ObdiiLogPrint(kObdiiLogProtocol, u"Got %u bytes of Ford VID block data:\n", block.GetCount());
            ObdiiLogHexDump(kObdiiLogProtocol, block);
        }
    }

    PArrayUint8 bytes;
    const ObdiiStatusCode result =
        ReadFordVidBlockBytes(system, bytes, kFordVidOffset, kVinLength, vidAddressIsHighBytes, false);
    if (result != kObdiiStatusSuccess)
        return result;
    PString vin;
    // After a successful read the array holds exactly 17 bytes, so a single byte that is no letter
    // or digit makes the text shorter than 17 and keeps it from being stored.
    AppendVinCharacters(vin, bytes.GetStorage(), bytes.GetCount(), 0, bytes.GetCount());
    // Anything shorter is not this vehicle's VIN: the block holds other
    // data where the VIN is missing.
    if (static_cast<uint32_t>(vin.GetLength()) == kVinLength)
        StoreModuleValue(system, kVinEcu, kModuleDataTypeVin, kVinKey, vin);
    // Also returned when the bytes held no VIN: the status speaks for the transfer, not for the
    // content.
    return kObdiiStatusSuccess;
}

// Works in two stages: it asks the controller where the block lies, then reads from there four
// bytes at a time until byteCount is reached. On failure bytes may hold the part read so far, so
// callers must go by the status.
ObdiiStatusCode ObdiiVehicleInfoManager::ReadFordVidBlockBytes(ObdiiDiagnosticSystem* system, PArrayUint8& bytes,
                                                               uint32_t offset, uint32_t byteCount,
                                                               bool vidAddressIsHighBytes, bool ptec)
{
    // Must be empty at the start, since its count serves both as the progress through the block
    // and as the test for the end.
    bytes.RemoveAll();
    ObdiiInterface* adapter = AdapterOf(system);
    if (!adapter)
        return kObdiiStatusInterfaceNotConnected;
    if (FamilyOf(adapter) != kObdiiFamilyJ1850Pwm)
        return kObdiiStatusWrongProtocolType;
    ObdiiLogPrint(kObdiiLogProtocol, u"ReadFordVidBlockBytes() Offset = 0x%02x ByteCount = 0x%02x bPTEC = %d\n", offset,
                  byteCount, ptec ? 1 : 0);

    ObdiiMessagePhysical where(kVinEcu);
    const uint8_t whereData[] = {0x22, 0x11, 0x00};
    where.SetData(sizeof whereData, whereData);
    where.SetValidProtocols(kJ1850Pwm);
    ObdiiMessage reply;
    ObdiiStatusCode result = adapter->RequestResponse(where, reply);
    if (result != kObdiiStatusSuccess)
        return result;
    // Without the three address bytes the reads would go to address 0.
    const uint32_t first = vidAddressIsHighBytes ? 3 : 4;
    // Three address bytes starting at index 3 need a reply of at least 6 bytes, starting at index
    // 4 at least 7.
    if (reply.GetDataLength() < first + 3)
        return kObdiiStatusMessageTooShort;
    // The high byte comes first: reply bytes 01 20 00 give 0x012000.
    const uint32_t blockAddress = (uint32_t(reply.GetDataByte(first)) << 16) |
                                  (uint32_t(reply.GetDataByte(first + 1)) << 8) | reply.GetDataByte(first + 2);
    ObdiiLogPrint(kObdiiLogProtocol, u"ReadFordVidBlockBytes() VID block address is 0x%08x", blockAddress);
    // The loop below compares the count after adding a byte, so it would never meet a count of 0
    // and would go on reading.
    if (byteCount == 0)
        return kObdiiStatusSuccess;

    for (;;) {
        // Advances by what has arrived: with block address 0x012000 and offset 0x80 the reads go
        // to 0x012080, 0x012084 and so on. Just the low 24 bits are sent.
        const uint32_t address = blockAddress + offset + bytes.GetCount();
        ObdiiMessagePhysical read(kVinEcu);
        read.SetDataByte(0, 0x23);
        // Puts a zero byte in front, which makes the address four bytes long instead of three.
        if (ptec)
            read.AppendDataByte(0x00);
        read.AppendDataByte(static_cast<uint8_t>(address >> 16));
        read.AppendDataByte(static_cast<uint8_t>(address >> 8));
        read.AppendDataByte(static_cast<uint8_t>(address));
        read.SetValidProtocols(kJ1850Pwm);
        adapter->SetExpectedResponseCount(1);
        result = adapter->RequestResponse(read, reply);
        if (result != kObdiiStatusSuccess)
            return result;
        if (reply.GetDataLength() < kFordReadReplyBytes)
            return kObdiiStatusMessageTooShort;
        // Skips the three leading bytes of the reply. For 17 bytes five reads are made, and the
        // last one gives a single byte before the count is met.
        for (uint32_t position = 3; position < kFordReadReplyBytes; ++position) {
            bytes.Add(reply.GetDataByte(position));
            if (bytes.GetCount() == byteCount)
                return kObdiiStatusSuccess;
        }
    }
}

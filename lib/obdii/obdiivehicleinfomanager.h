#pragma once
// Finds the vehicle identification number and files it per ECU in a vehicle
// module store. Vehicles give their VIN in different ways, so every method
// known is tried, one after the other, whatever the earlier ones found: the
// SAE J1979 Mode $09 InfoType $02 request, three GM methods for J1850 VPW
// and the Ford VID block on J1850 PWM (with its address read both ways).
// Each method files what it finds, so one vehicle may end up with several
// VIN values; the session takes the first.
//
// Values are filed under an ECU address, a category (1 for the VIN) and a
// key ("VIN"). A module entry gets its name from the first diagnostic
// system of the vehicle that knows the address.
//
// Used on the worker thread inside the session's VIN read.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiDiagnosticSystem;
class PVehicleModuleInfo;

class ObdiiVehicleInfoManager {
public:
    ObdiiVehicleInfoManager() = default;
    virtual ~ObdiiVehicleInfoManager() = default;
    ObdiiVehicleInfoManager(const ObdiiVehicleInfoManager&) = delete;
    ObdiiVehicleInfoManager& operator=(const ObdiiVehicleInfoManager&) = delete;

    // Runs every method for the system, filing into store; always 0 (the
    // methods' results are traced only).
    ObdiiStatusCode RetrieveVin(ObdiiDiagnosticSystem* system, PVehicleModuleInfo* store);

    // The store RetrieveVin files into, or outside it the instance's own.
    PVehicleModuleInfo* GetModuleStore(ObdiiDiagnosticSystem* system);
    // Adds a module for the address unless the store has one, named by the
    // first system of the vehicle that knows it, with the protocol family
    // the adapter talks on.
    void EnsureModuleEntry(ObdiiDiagnosticSystem* system, uint32_t ecuAddress);
    void StoreModuleValue(ObdiiDiagnosticSystem* system, uint32_t ecuAddress, uint32_t category, const PString& key,
                          const PString& value);

    // "A"-"Z", "a"-"z" and "0"-"9".
    static bool IsVinCharacter(uint32_t character);

    // The methods. Each answers 0 once it has looked (filing only what it
    // found), 207 when the bus does not fit it (nothing sent), or the
    // failure of its requests: 200 not sent, 201 no reply, 202 an answer
    // that is not the expected one, 203 a negative reply, 206 a reply too
    // short; 107 without an adapter.
    ObdiiStatusCode RetrieveVinSae(ObdiiDiagnosticSystem* system);
    // Data blocks 1 to 3 of ECU $10.
    ObdiiStatusCode RetrieveVinGmMethod1(ObdiiDiagnosticSystem* system);
    // J2190 $2A requests for the blocks "B", "C", "D" (2) or "k", "l", "m"
    // (3) of ECU $10.
    ObdiiStatusCode RetrieveVinGmMethod2(ObdiiDiagnosticSystem* system);
    ObdiiStatusCode RetrieveVinGmMethod3(ObdiiDiagnosticSystem* system);
    // The 17 bytes at offset $80 of the Ford VID block; the whole block is
    // dumped to the trace first at debug level 5 and above.
    ObdiiStatusCode RetrieveVinFordVid(ObdiiDiagnosticSystem* system, bool vidAddressIsHighBytes);

    // Reads byteCount bytes from offset into the VID block of ECU $10 on
    // J1850 PWM into bytes (emptied first): asks the block's address ($22
    // $11 $00), taken from reply bytes 3-5 with the high-bytes flag, else
    // 4-6, then reads four bytes per $23 request (with a $00 after the
    // service on a PTEC).
    ObdiiStatusCode ReadFordVidBlockBytes(ObdiiDiagnosticSystem* system, PArrayUint8& bytes, uint32_t offset,
                                          uint32_t byteCount, bool vidAddressIsHighBytes, bool ptec);

private:
    ObdiiStatusCode RetrieveVinGmJ2190(ObdiiDiagnosticSystem* system, int method, const uint8_t* blockIds);

    PVehicleModuleInfo* m_ModuleStore = nullptr;
};

#pragma once
// One ECU, or one group of ECUs answering together, of the selected vehicle,
// as the OBD-II database describes it: how to address it, on which
// protocols it talks, which message filters the adapter needs for it, where
// its module names, parameters and trouble-code texts stand, how its codes
// are read and cleared, how it is pinged and which diagnostic session it
// needs.
//
// The database loader creates and fills one per system row the vehicle
// lists; the vehicle selection owns it. It reaches the adapter only through
// its database's instance. Worker thread only, under the facade's lock.
//
// Numbers in address and filter texts are decimal, or hexadecimal after a
// leading "$", read as the C runtime's unsigned conversion reads them.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiiprotocolcode.h"
#include "obdii/obdiistatuscode.h"

class ObdiiDatabase;
class ObdiiInstance;
class ObdiiInterface;
class ObdiiMessage;

class ObdiiDiagnosticSystem {
public:
    explicit ObdiiDiagnosticSystem(ObdiiDatabase* database);
    virtual ~ObdiiDiagnosticSystem();
    ObdiiDiagnosticSystem(const ObdiiDiagnosticSystem&) = delete;
    ObdiiDiagnosticSystem& operator=(const ObdiiDiagnosticSystem&) = delete;

    ObdiiDatabase* GetDatabase() const { return m_Database; }
    ObdiiInstance* GetInstance() const;

    // The database's columns, stored as read (lists already split).
    const PString& GetName() const { return m_Name; }
    void SetName(const PString& name) { m_Name = name; }
    const PString& GetComment() const { return m_Comment; }
    void SetComment(const PString& comment) { m_Comment = comment; }
    const PString& GetDisplayName() const { return m_DisplayName; }
    void SetDisplayName(const PString& name) { m_DisplayName = name; }
    const PString& GetManufacturerName() const { return m_ManufacturerName; }
    void SetManufacturerName(const PString& name) { m_ManufacturerName = name; }
    uint32_t GetPriority() const { return m_Priority; }
    void SetPriority(uint32_t priority) { m_Priority = priority; }
    const PString& GetTargetAddressText() const { return m_TargetAddressText; }
    void SetTargetAddressText(const PString& text) { m_TargetAddressText = text; }
    const PString& GetResponseAddressText() const { return m_ResponseAddressText; }
    void SetResponseAddressText(const PString& text) { m_ResponseAddressText = text; }
    const PString& GetProtocolName() const { return m_ProtocolName; }
    void SetProtocolName(const PString& name) { m_ProtocolName = name; }
    const PArrayString& GetFilters() const { return m_Filters; }
    void SetFilters(const PArrayString& filters) { m_Filters = filters; }
    const PArrayString& GetModuleNameTables() const { return m_ModuleNameTables; }
    void SetModuleNameTables(const PArrayString& tables) { m_ModuleNameTables = tables; }
    const PArrayString& GetScanModes() const { return m_ScanModes; }
    void SetScanModes(const PArrayString& modes) { m_ScanModes = modes; }
    const PArrayString& GetParameterTables() const { return m_ParameterTables; }
    void SetParameterTables(const PArrayString& tables) { m_ParameterTables = tables; }
    const PArrayString& GetTroubleCodeTables() const { return m_TroubleCodeTables; }
    void SetTroubleCodeTables(const PArrayString& tables) { m_TroubleCodeTables = tables; }
    const PArrayString& GetReadDtcModes() const { return m_ReadDtcModes; }
    void SetReadDtcModes(const PArrayString& modes) { m_ReadDtcModes = modes; }
    const PArrayString& GetPendingDtcModes() const { return m_PendingDtcModes; }
    void SetPendingDtcModes(const PArrayString& modes) { m_PendingDtcModes = modes; }
    const PArrayString& GetPermanentDtcModes() const { return m_PermanentDtcModes; }
    void SetPermanentDtcModes(const PArrayString& modes) { m_PermanentDtcModes = modes; }
    const PArrayString& GetClearDtcModes() const { return m_ClearDtcModes; }
    void SetClearDtcModes(const PArrayString& modes) { m_ClearDtcModes = modes; }
    const PArrayString& GetEcuInfoModes() const { return m_EcuInfoModes; }
    void SetEcuInfoModes(const PArrayString& modes) { m_EcuInfoModes = modes; }
    const PString& GetEcuPingMode() const { return m_EcuPingMode; }
    void SetEcuPingMode(const PString& mode) { m_EcuPingMode = mode; }
    // The first argument of every mixed-mode filter the adapter accepted.
    PArrayUint32& GetMixedModeEcuAddresses() { return m_MixedModeEcuAddresses; }

    // "(init,keep-alive,interval)", blanks ignored. A text without the
    // enclosing parentheses leaves the system without a session.
    void SetDiagnosticSession(const PString& text);
    // The whole system at level 3, one line per member.
    void LogDescription() const;

    // Addressing. "FUNC" addresses the legislated functional id of the
    // connected bus (0 without an adapter); "EXTENDED(target,extended)"
    // carries an extended address byte.
    uint32_t GetTargetAddress() const;
    uint8_t GetExtendedAddress() const;
    // 0 for an empty text.
    uint32_t GetResponseAddress() const;
    bool IsFunctional() const;
    bool IsExtendedAddressing() const;
    // Addresses a request to the system: functional or physical, the target
    // address, the system's protocols and, when asked for and the system
    // uses extended addressing, its extended address byte.
    void AddressRequest(ObdiiMessage& request, bool functional, bool withExtendedAddress) const;

    // The codes the protocol name stands for; empty for an unknown name.
    PArrayUint32 GetProtocolList() const;
    // The name's own code (the list code for a list name); 0xFFFFFFFF for
    // an unknown name. What the adapter opens the connection with.
    ObdiiProtocolCode GetProtocolCode() const;
    // Whether the connected adapter's protocol is one of the system's (by
    // family); false without an adapter.
    bool IsProtocolSupported() const;
    bool IsAvailable() const { return IsProtocolSupported(); }

    // Sets the system's filters on the connected adapter in order: 0; 110
    // when the adapter's protocol is not the system's; 80 for an unknown
    // filter type; else the first refusal of a PASS, FLOW or
    // FLOW_EXTENDEDADDR filter. A refused PASS_MIXEDMODE filter never fails.
    ObdiiStatusCode ApplyMessageFilters();
    // One request by the ping mode and one answer within the response
    // time-out: 0 answered (a negative reply too), 200 not sent, 201
    // silence, 80 unknown ping mode (nothing sent), 107 without an adapter.
    ObdiiStatusCode PingEcu();

    // Trouble codes by the system's mode lists, in list order, into the
    // instance's code list (codes found before a failure stay). 80 when the
    // system is not available on the adapter's protocol or at the first
    // unknown keyword. A read answers 0 when any of its services was
    // answered or did not apply to the bus, else the first failure (200,
    // 201); the clear answers 0 when any clear was answered positively, else
    // the first failure (200-203). An empty list answers 0.
    ObdiiStatusCode ReadTroubleCodes();
    ObdiiStatusCode ReadPendingTroubleCodes();
    ObdiiStatusCode ReadPermanentTroubleCodes();
    ObdiiStatusCode ClearTroubleCodes();

    // Opens the system's session, if it has one: 0, or the session's failure
    // with the two warnings (the session is then inactive).
    ObdiiStatusCode StartDiagnosticSession();
    // Once per worker step: sends the keep-alive when the interval has
    // passed since the last one that succeeded (at once after the start).
    // 0 with nothing due or no session; 115 when the session never started;
    // a failed keep-alive warns, answers its code and is tried again at the
    // next step.
    ObdiiStatusCode KeepDiagnosticSessionAlive();

    // An address of the system itself is named by a lone "@name" entry of
    // the module name tables; everything else through the database's
    // tables. "Unknown Module" and false when nothing names it.
    bool GetModuleName(uint32_t ecuAddress, PString& name) const;
    // The first of the system's trouble-code tables that describes the code.
    bool GetTroubleCodeDescription(const PString& code, PString& description, PString& manufacturer) const;

private:
    ObdiiInterface* GetInterface() const;
    // The adapter's clock, which tests move by hand; the local wall clock
    // without an adapter.
    uint64_t GetCurrentTimeMs() const;

    ObdiiDatabase* m_Database;
    PString m_Name;
    PString m_Comment;
    PString m_DisplayName;
    PString m_ManufacturerName;
    uint32_t m_Priority;
    PString m_TargetAddressText;
    PString m_ResponseAddressText;
    PString m_ProtocolName;
    PArrayString m_Filters;
    PArrayUint32 m_MixedModeEcuAddresses;
    PArrayString m_ModuleNameTables;
    PArrayString m_ScanModes;
    PArrayString m_ParameterTables;
    PArrayString m_TroubleCodeTables;
    PArrayString m_ReadDtcModes;
    PArrayString m_PendingDtcModes;
    PArrayString m_PermanentDtcModes;
    PArrayString m_ClearDtcModes;
    PArrayString m_EcuInfoModes;
    PString m_EcuPingMode;
    PString m_SessionInitCommand;
    PString m_SessionKeepAliveCommand;
    uint32_t m_KeepAliveIntervalMs;
    uint64_t m_LastKeepAliveTime;
    bool m_SessionActive;
};

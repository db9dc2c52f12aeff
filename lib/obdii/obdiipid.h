#pragma once
// The base of every parameter ("PID") the stack can scan: the standard
// parameters of the OBD-II database, the built-in and script parameters and
// the aux-device channels. One object holds what the scan engine, the
// validation pass, the scripts and the application need of one parameter:
// identity and display texts, how it is requested and decoded, its five
// optional scripts and their compiled forms, its enumeration table, the ECUs
// that answered it with their raw replies, its latest raw and scaled value,
// the status its last script reported, the parameters it depends on and its
// state values.
//
// Parameters live in the instance's ObdiiPidList, which owns them. They are
// used on the worker thread only, under the facade's lock, and have no lock
// of their own. Their compiled scripts belong to the parameter-script engine
// and therefore to the thread that created it (the worker).

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pstring.h"
#include "foundation/pxml.h"
#include "logfile/pidvaluerecord.h"
#include "obdii/obdiirawvalue.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;
class PScript;
class TiXmlNode;

// How the value bits of a reply are to be read.
enum : uint32_t {
    kObdiiDataTypeUnknown = 0,
    kObdiiDataTypeUnm = 1,    // unsigned number
    kObdiiDataTypeSnm = 2,    // signed number
    kObdiiDataTypeBcd = 3,
    kObdiiDataTypeBln = 4,    // boolean
    kObdiiDataTypeAscii = 5,
    kObdiiDataTypeEnm = 6,    // enumeration
    kObdiiDataTypeOther = 7,
};

// The five scripts a parameter can carry, in the order they are compiled.
enum : uint32_t {
    kObdiiPidScriptPreScan = 0,
    kObdiiPidScriptPostScan = 1,
    kObdiiPidScriptPrimaryValidate = 2,
    kObdiiPidScriptSecondaryValidate = 3,
    kObdiiPidScriptConversion = 4,
    kObdiiPidScriptCount = 5,
};

// Validation modes the validation pass sets before validating.
enum : uint32_t {
    kObdiiValidationNormal = 1,
    kObdiiValidationAggressive = 2,
};

// Kinds of state value.
enum : uint32_t {
    kObdiiStateValueInt = 1,
    kObdiiStateValueFloat = 2,
    kObdiiStateValueString = 3,
};

// A script's status before it runs, and what it stays at when the script
// never reports success.
constexpr int32_t kObdiiScriptStatusUnset = 10;

// The text without blanks, tabs, line feeds and carriage returns, as tag
// lists and state-value operands are read.
PString ObdiiRemoveWhitespace(const PString& text);
// The pieces between the separators, empty ones included ("" gives one
// empty piece).
void ObdiiSplitText(const PString& text, PChar separator, PArrayString& parts);

// A named value a parameter keeps for its scripts between runs. Only the
// value of its type is meaningful; the others are 0 or empty.
struct ObdiiPidStateValue {
    PString Name;                  // compared with case
    uint32_t Type = 0;
    uint32_t IntValue = 0;
    double FloatValue = 0.0;
    PString StringValue;
    uint32_t PersistenceLevel = 0; // which saved state it belongs to
    PString Tags;                  // tag names separated by ","

    // True when one non-empty tag of the list equals one of the value's
    // tags without regard to case. The value's tags keep their blanks.
    bool MatchesTags(const PArrayString& tags) const;
};

class ObdiiPid {
public:
    // The owner is not owned; the parameter reaches the adapter, the scan
    // engine, the settings and the script engines through it.
    explicit ObdiiPid(ObdiiInstance* instance);
    // Also releases the compiled scripts from the parameter-script engine.
    virtual ~ObdiiPid();
    ObdiiPid(const ObdiiPid&) = delete;
    ObdiiPid& operator=(const ObdiiPid&) = delete;

    // What kind of parameter this is: 2 user script, 4 built-in script, 100
    // built-in, 100 to 200 database parameters, 10000 + n aux channels.
    virtual int32_t GetPidType() const;
    virtual bool IsSupported() const;
    // Whether the parameter has per-vehicle information worth saving.
    virtual bool HasPidInfo() const;
    // Forgets that information (for parameters without a saved entry).
    virtual void ResetPidInfo();
    virtual void SavePidInfo(TiXmlNode* element);
    virtual void LoadPidInfo(TiXmlNode* element);
    // Prepares and sends the request.
    virtual ObdiiStatusCode DefaultPreScan(uint32_t budgetMs);
    // Collects the reply into the raw value: 0 done, 1 call again.
    virtual ObdiiStatusCode DefaultPostScan(uint32_t budgetMs);
    // 0 when the vehicle supports the parameter.
    virtual ObdiiStatusCode DefaultPrimaryValidate();
    // Turns the raw value into the scaled value by the data type.
    virtual ObdiiStatusCode DefaultScaleValue();
    // One complete read outside the scan engine, bounded by the response
    // time-out.
    virtual ObdiiStatusCode ReadValue(bool freezeFrame, uint32_t frameNumber);
    // Fills the required-parameter list.
    virtual ObdiiStatusCode FindRequiredPids();
    // Whether scanning the parameter talks to the adapter. One that does not
    // may run while another parameter's request is on its way.
    virtual bool UsesAdapter() const { return true; }
    // Whether the pre-scan only sends the parameter's own request, so that
    // it can go out ahead of its turn while the adapter is idle.
    virtual bool CanRequestAhead() const { return false; }
    // Whether the conversion script may talk to the adapter (it calls one of
    // the default steps that do).
    bool ScalingMayUseAdapter() const;

    ObdiiInstance* GetInstance() const { return m_Instance; }
    const PString& GetDataId() const { return m_DataId; }
    const PString& GetUniqueId() const { return m_UniqueId; }
    void SetUniqueId(const PString& uniqueId) { m_UniqueId = uniqueId; }
    const PString& GetName() const { return m_Name; }
    void SetName(const PString& name) { m_Name = name; }
    const PString& GetDescription() const { return m_Description; }
    const PString& GetCategory() const { return m_Category; }
    void SetCategory(const PString& category) { m_Category = category; }
    const PString& GetManufacturer() const { return m_Manufacturer; }
    void SetManufacturer(const PString& manufacturer) { m_Manufacturer = manufacturer; }
    uint32_t GetObdiiType() const { return m_ObdiiType; }
    uint32_t GetParameterId() const { return m_ParameterId; }
    void SetParameterId(uint32_t parameterId) { m_ParameterId = parameterId; }
    bool IsFunctional() const { return m_Functional; }
    uint32_t GetTargetAddress() const { return m_TargetAddress; }
    uint8_t GetExtendedAddress() const { return m_ExtendedAddress; }
    bool HasExtendedAddress() const { return m_ExtendedAddress != 0; }
    uint32_t GetPidLength() const { return m_PidLength; }
    uint32_t GetStartByte() const { return m_StartByte; }
    uint32_t GetStartBit() const { return m_StartBit; }
    uint32_t GetBitLength() const { return m_BitLength; }
    uint32_t GetDataType() const { return m_DataType; }
    void GetValidProtocols(PArrayUint32& protocols) const { protocols = m_ValidProtocols; }
    const PString& GetEnglishUnits() const { return m_EnglishUnits; }
    void SetEnglishUnits(const PString& units) { m_EnglishUnits = units; }
    const PString& GetMetricUnits() const { return m_MetricUnits; }
    void SetMetricUnits(const PString& units) { m_MetricUnits = units; }
    int32_t GetEnglishPrecision() const { return m_EnglishPrecision; }
    void SetEnglishPrecision(int32_t precision) { m_EnglishPrecision = precision; }
    int32_t GetMetricPrecision() const { return m_MetricPrecision; }
    void SetMetricPrecision(int32_t precision) { m_MetricPrecision = precision; }
    int32_t GetPriority() const { return m_Priority; }
    void SetPriority(int32_t priority) { m_Priority = priority; }
    uint32_t GetValidationMode() const { return m_ValidationMode; }
    void SetValidationMode(uint32_t mode) { m_ValidationMode = mode; }
    const ObdiiRawValue& GetRawValue() const { return m_RawValue; }
    void SetRawValue(const ObdiiRawValue& rawValue) { m_RawValue = rawValue; }
    // Scripts write the scaled value in place.
    const PidValueRecord& GetScaledValue() const { return m_ScaledValue; }
    PidValueRecord& GetScaledValue() { return m_ScaledValue; }
    int32_t GetScriptStatus() const { return m_ScriptStatus; }
    void SetScriptStatus(int32_t status) { m_ScriptStatus = status; }
    const PArrayString& GetRequiredPidList() const { return m_RequiredPids; }
    void ClearRequiredPids() { m_RequiredPids.RemoveAll(); }
    void AddRequiredPid(const PString& uniqueId) { m_RequiredPids.Add(uniqueId); }
    bool HasStateValues() const { return m_StateValues.GetCount() != 0; }
    // The source of one of the five scripts (kObdiiPidScriptPreScan ...);
    // the slot must be below kObdiiPidScriptCount.
    const PString& GetScript(uint32_t slot) const { return m_Scripts[slot]; }

    // The ECUs that answered, each address once, in the order they came,
    // each with the raw value it answered with when one was given.
    void ClearValidEcus();
    uint32_t GetValidEcuCount() const { return m_ValidEcuAddresses.GetCount(); }
    // The index must be below the count.
    uint32_t GetValidEcu(uint32_t index) const { return m_ValidEcuAddresses.GetValue(index); }
    // Both leave an address already present as it is.
    void AddValidEcu(uint32_t address);
    void AddValidEcuWithRawValue(uint32_t address, const ObdiiRawValue& rawValue);
    // False when the address is absent or was added without a raw value.
    bool GetValidEcuRawValue(uint32_t address, ObdiiRawValue& rawValue) const;
    void RemoveValidEcu(uint32_t address);

    // Empties the scaled value for a new scaling: the parameter's id, no
    // value of either kind, the raw value's time. A conversion script sets
    // only what it computes.
    void PrepareScaledValue();
    // Copies the whole record; with the stamp flag the time stamp becomes
    // the time since the running scan's start (GetScanTimeStamp).
    void SetScaledValue(const PidValueRecord& value, bool stamp);
    // The local time in ms minus the running scan's current time (0 without
    // a scan), kept to 32 bits: value times are relative to the scan.
    uint32_t GetScanTimeStamp() const;

    // Back to the defined run-time state: live precisions and priority from
    // the stored ones, no validation mode, no valid ECUs, empty raw value,
    // a cleared scaled value (its data id kept), script status 10 and no
    // state values.
    void ResetState();

    // State values. Setting one creates it when absent; a value changes
    // type freely.
    void SetDataValueInt(const PString& name, uint32_t value, uint32_t level, const PString& tags);
    void SetDataValueFloat(const PString& name, double value, uint32_t level, const PString& tags);
    void SetDataValueString(const PString& name, const PString& value, uint32_t level, const PString& tags);
    bool IsDataValueSet(const PString& name) const;
    // 53 when the name is absent or holds another type.
    ObdiiStatusCode GetDataValueInt(const PString& name, uint32_t& value) const;
    ObdiiStatusCode GetDataValueFloat(const PString& name, double& value) const;
    ObdiiStatusCode GetDataValueString(const PString& name, PString& value) const;
    // Applies the text to every value that matches the tags: a text that
    // begins with a double quote stores the quoted text; on a number a
    // leading "+", "-", "*" or "/" works on the current value, otherwise the
    // number replaces it (and the value becomes floating point); a text
    // value takes the text as it stands.
    void SetDataValue(const PArrayString& tags, const PString& value);
    void RemoveStateValuesByLevel(uint32_t level);
    void RemoveStateValuesByTags(const PArrayString& tags);
    void RemoveAllStateValues();
    // One "data_value" child of the element per value of the level, found
    // by its "name" attribute without regard to case or appended.
    void SaveStateValues(PXml* document, PXmlElement element, uint32_t level);
    // Replaces the values of the level by the element's children of that
    // "persistence_level"; children of unknown types are skipped.
    void LoadStateValues(PXml* document, PXmlElement element, uint32_t level);

    // Compiles every non-empty script not compiled yet, in order, in the
    // parameter-script engine; 403 at the first that fails (the later ones
    // stay uncompiled), else 0.
    ObdiiStatusCode CompileScripts();
    // Each runs its compiled script when there is one, else the default
    // step (the secondary validation has none and answers 0).
    ObdiiStatusCode RunPreScan(uint32_t budgetMs);
    ObdiiStatusCode RunPostScan(uint32_t budgetMs);
    ObdiiStatusCode RunPrimaryValidate();
    ObdiiStatusCode RunSecondaryValidate();
    ObdiiStatusCode RunScaleValue();
    // Runs a compiled script with this parameter as the script object's
    // current one, in a fresh scope: the status the script left (10 unless
    // it reported success with 0), or 407 when it failed.
    ObdiiStatusCode RunScript(PScript* compiled);
    // The text of the first enumeration range holding the value, else the
    // default text when one was given, else "Unknown ENM Value".
    PString LookupEnumString(uint32_t value) const;

protected:
    // The database loader fills the definition fields directly.
    friend class ObdiiDatabase;

    ObdiiInstance* m_Instance;
    PString m_DataId;
    PString m_UniqueId;
    PString m_Name;
    PString m_Description;
    PString m_Category;
    PString m_Manufacturer;
    int32_t m_PidType;
    uint32_t m_ObdiiType;
    uint32_t m_ParameterId;
    bool m_Functional;
    uint32_t m_TargetAddress;
    uint8_t m_ExtendedAddress;
    uint32_t m_PidLength;
    uint32_t m_StartByte;
    uint32_t m_StartBit;
    uint32_t m_BitLength;
    uint32_t m_DataType;
    PArrayUint32 m_ValidProtocols;
    PString m_EnglishUnits;
    PString m_MetricUnits;
    int32_t m_StoredEnglishPrecision;
    int32_t m_StoredMetricPrecision;
    int32_t m_StoredPriority;
    PString m_Scripts[kObdiiPidScriptCount];
    PArrayUint32 m_EnumLowValues;
    PArrayUint32 m_EnumHighValues;
    PArrayString m_EnumTexts;
    bool m_HasEnumDefault;
    PString m_EnumDefaultText;
    int32_t m_EnglishPrecision;
    int32_t m_MetricPrecision;
    int32_t m_Priority;
    uint32_t m_ValidationMode;
    PArrayUint32 m_ValidEcuAddresses;
    PArrayPointer m_ValidEcuRawValues;  // owned ObdiiRawValue*, null without one
    PScript* m_CompiledScripts[kObdiiPidScriptCount];
    ObdiiRawValue m_RawValue;
    PidValueRecord m_ScaledValue;
    int32_t m_ScriptStatus;
    PArrayString m_RequiredPids;
    PHashTable m_StateValues;  // name -> owned ObdiiPidStateValue*

private:
    int FindValidEcu(uint32_t address) const;
    void AppendValidEcu(uint32_t address, ObdiiRawValue* rawValue);
    ObdiiPidStateValue* FindStateValue(const PString& name) const;
    ObdiiPidStateValue* StateValueAt(uint32_t index) const;
    ObdiiPidStateValue* ProvideStateValue(const PString& name);
    void StoreStateValue(const PString& name, uint32_t type, uint32_t intValue, double floatValue,
                         const PString& stringValue, uint32_t level, const PString& tags);
    template <class Match>
    void RemoveStateValuesWhere(Match match);
};

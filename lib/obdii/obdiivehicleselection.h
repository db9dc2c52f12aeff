#pragma once
// The vehicle the user selected: its identity, its flags, the diagnostic
// systems the OBD-II databases define for it, its vehicle variables and its
// ECU variants. The facade sets the identity with Select; then every loaded
// database adds the vehicle's systems, variables and variants. Vehicle
// variables are named values (bus idle times, forced keep-alives and the
// like) that adjust how the stack talks to the vehicle; ECU variants decide
// which database parameters apply to it.
//
// Worker thread only, under the facade's lock; no lock of its own.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiDiagnosticSystem;

// Vehicle flags.
enum : uint32_t {
    // The rows of the generic OBD-II vehicle load with the vehicle's own.
    kObdiiVehicleFlagIncludeGeneric = 0x00000001,
};

class ObdiiVehicleSelection {
public:
    ObdiiVehicleSelection();
    virtual ~ObdiiVehicleSelection();  // Clear
    ObdiiVehicleSelection(const ObdiiVehicleSelection&) = delete;
    ObdiiVehicleSelection& operator=(const ObdiiVehicleSelection&) = delete;

    // Drops everything of the previous selection, its systems included,
    // then keeps the new identity; 0.
    ObdiiStatusCode Select(const PString& year, const PString& make, const PString& model, const PString& type,
                           const PString& obdiiKey, uint32_t flags);
    void Clear();
    bool IsVehicleSelected() const { return m_Selected; }

    const PString& GetYear() const { return m_Year; }
    const PString& GetMake() const { return m_Make; }
    const PString& GetModel() const { return m_Model; }
    const PString& GetType() const { return m_Type; }
    const PString& GetObdiiKey() const { return m_ObdiiKey; }
    uint32_t GetVehicleFlags() const { return m_VehicleFlags; }

    // The systems in ascending priority; systems of equal priority keep the
    // order they were added in.
    uint32_t GetDiagnosticSystemCount() const { return m_DiagnosticSystems.GetCount(); }
    // Null at or beyond the count.
    ObdiiDiagnosticSystem* GetDiagnosticSystem(uint32_t index) const;
    // The first whose id equals the text exactly (with case); null.
    ObdiiDiagnosticSystem* FindDiagnosticSystem(const PString& systemId) const;
    // Takes ownership.
    void AddDiagnosticSystem(ObdiiDiagnosticSystem* system);

    // Appends the pair; a name already present is kept twice and the first
    // one wins every lookup.
    void AddVehicleVariable(const PString& name, const PString& value);

    // Names compare without regard to case.
    bool HasVehicleVariable(const PString& name) const;
    // False and an empty value when absent.
    bool GetVehicleVariableString(const PString& name, PString& value) const;
    // A value beginning "$" reads as hexadecimal, any other as decimal; both
    // stop at the first character that does not fit ("0x1F" reads 0). False
    // and 0 when absent.
    bool GetVehicleVariableUint32(const PString& name, uint32_t& value) const;
    // By the C runtime's rules; false and 0 when absent.
    bool GetVehicleVariableFloat64(const PString& name, double& value) const;

    void AddEcuVariant(const PString& name) { m_EcuVariants.Add(name); }
    const PArrayString& GetEcuVariants() const { return m_EcuVariants; }

private:
    const PString* FindVehicleVariable(const PString& name) const;
    void DeleteDiagnosticSystems();

    bool m_Selected;
    PString m_Year;
    PString m_Make;
    PString m_Model;
    PString m_Type;
    PString m_ObdiiKey;
    uint32_t m_VehicleFlags;
    PArrayPointer m_DiagnosticSystems;  // owned ObdiiDiagnosticSystem*
    PArrayString m_VariableNames;
    PArrayString m_VariableValues;
    PArrayString m_EcuVariants;
};

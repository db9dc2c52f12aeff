#pragma once
// The vehicle the user selected, as the stack reads it. This holds the
// vehicle variables, named values the OBD-II databases attach to a vehicle
// (bus idle times, forced keep-alives and the like) that adjust how the stack
// talks to it, and the vehicle's diagnostic systems; the identity and ECU
// variants join it with vehicle selection proper.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class ObdiiDiagnosticSystem;

class ObdiiVehicleSelection {
public:
    ObdiiVehicleSelection() = default;
    // Deletes the diagnostic systems.
    virtual ~ObdiiVehicleSelection();
    ObdiiVehicleSelection(const ObdiiVehicleSelection&) = delete;
    ObdiiVehicleSelection& operator=(const ObdiiVehicleSelection&) = delete;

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

    // The vehicle's diagnostic systems, in the order they were added; the
    // selection owns them.
    uint32_t GetDiagnosticSystemCount() const { return m_DiagnosticSystems.GetCount(); }
    // Null at or beyond the count.
    ObdiiDiagnosticSystem* GetDiagnosticSystem(uint32_t index) const;
    void AddDiagnosticSystem(ObdiiDiagnosticSystem* system);

private:
    const PString* FindVehicleVariable(const PString& name) const;

    PArrayString m_VariableNames;
    PArrayString m_VariableValues;
    PArrayPointer m_DiagnosticSystems;
};

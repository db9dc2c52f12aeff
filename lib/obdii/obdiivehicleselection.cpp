#include "obdii/obdiivehicleselection.h"

#include "obdii/obdiidiagnosticsystem.h"

ObdiiVehicleSelection::~ObdiiVehicleSelection()
{
    for (uint32_t i = 0; i < m_DiagnosticSystems.GetCount(); ++i)
        delete static_cast<ObdiiDiagnosticSystem*>(m_DiagnosticSystems.GetPtr(i));
}

ObdiiDiagnosticSystem* ObdiiVehicleSelection::GetDiagnosticSystem(uint32_t index) const
{
    if (index >= m_DiagnosticSystems.GetCount())
        return nullptr;
    return static_cast<ObdiiDiagnosticSystem*>(m_DiagnosticSystems.GetPtr(index));
}

void ObdiiVehicleSelection::AddDiagnosticSystem(ObdiiDiagnosticSystem* system)
{
    if (system)
        m_DiagnosticSystems.Add(system);
}

void ObdiiVehicleSelection::AddVehicleVariable(const PString& name, const PString& value)
{
    m_VariableNames.Add(name);
    m_VariableValues.Add(value);
}

const PString* ObdiiVehicleSelection::FindVehicleVariable(const PString& name) const
{
    int index = -1;
    if (!m_VariableNames.Find(name, &index, false))
        return nullptr;
    return &m_VariableValues.GetAt(static_cast<uint32_t>(index));
}

bool ObdiiVehicleSelection::HasVehicleVariable(const PString& name) const
{
    return FindVehicleVariable(name) != nullptr;
}

bool ObdiiVehicleSelection::GetVehicleVariableString(const PString& name, PString& value) const
{
    const PString* found = FindVehicleVariable(name);
    if (!found) {
        value.Clear();
        return false;
    }
    value = *found;
    return true;
}

bool ObdiiVehicleSelection::GetVehicleVariableUint32(const PString& name, uint32_t& value) const
{
    value = 0;
    const PString* found = FindVehicleVariable(name);
    if (!found)
        return false;
    if (found->StartsWithChar(u'$'))
        value = found->Mid(1, found->GetLength() - 1).ToUnsigned(16);
    else
        value = found->ToUnsigned(10);
    return true;
}

bool ObdiiVehicleSelection::GetVehicleVariableFloat64(const PString& name, double& value) const
{
    value = 0;
    const PString* found = FindVehicleVariable(name);
    if (!found)
        return false;
    value = found->ToDouble();
    return true;
}

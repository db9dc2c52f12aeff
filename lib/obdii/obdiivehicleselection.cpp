/*
 * Holds one vehicle selection at a time: Select empties the object and stores the identity, after
 * which systems, variables and variants are added piece by piece. Diagnostic systems are owned raw
 * pointers kept sorted by priority, so index 0 has the lowest priority number; they are deleted on
 * the next Select, on Clear or on destruction. Variables sit in two parallel arrays, and every
 * lookup of one goes through FindVehicleVariable.
 */
#include "obdii/obdiivehicleselection.h"

#include <algorithm>

#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsystem.h"

ObdiiVehicleSelection::ObdiiVehicleSelection() : m_Selected(false), m_VehicleFlags(0)
{
    Clear();
}

ObdiiVehicleSelection::~ObdiiVehicleSelection()
{
    Clear();
}

ObdiiStatusCode ObdiiVehicleSelection::Select(const PString& year, const PString& make, const PString& model,
                                              const PString& type, const PString& obdiiKey, uint32_t flags)
{
    // Clear runs before the reference arguments are copied, so they must not refer to this
    // object's own members, such as the result of GetYear, which would be empty by then.
    Clear();
    m_Selected = true;
    m_Year = year;
    m_Make = make;
    m_Model = model;
    m_Type = type;
    m_ObdiiKey = obdiiKey;
    m_VehicleFlags = flags;
    return kObdiiStatusSuccess;
}

void ObdiiVehicleSelection::Clear()
{
    m_Selected = false;
    m_Year.Clear();
    m_Make.Clear();
    m_Model.Clear();
    m_Type.Clear();
    m_ObdiiKey.Clear();
    m_VehicleFlags = 0;
    DeleteDiagnosticSystems();
    m_VariableNames.RemoveAll();
    m_VariableValues.RemoveAll();
    m_EcuVariants.RemoveAll();
}

void ObdiiVehicleSelection::DeleteDiagnosticSystems()
{
    // Taken out of the list before deletion, so that a system being
    // destroyed is never found through the selection.
    while (!m_DiagnosticSystems.IsEmpty()) {
        const uint32_t last = m_DiagnosticSystems.GetCount() - 1;
        ObdiiDiagnosticSystem* system = static_cast<ObdiiDiagnosticSystem*>(m_DiagnosticSystems.GetPtr(last));
        m_DiagnosticSystems.RemoveAt(last);
        delete system;
    }
}

ObdiiDiagnosticSystem* ObdiiVehicleSelection::GetDiagnosticSystem(uint32_t index) const
{
    if (index >= m_DiagnosticSystems.GetCount())
        return nullptr;
    return static_cast<ObdiiDiagnosticSystem*>(m_DiagnosticSystems.GetPtr(index));
}

ObdiiDiagnosticSystem* ObdiiVehicleSelection::FindDiagnosticSystem(const PString& systemId) const
{
    for (uint32_t i = 0; i < m_DiagnosticSystems.GetCount(); ++i) {
        ObdiiDiagnosticSystem* system = GetDiagnosticSystem(i);
        if (system->GetName() == systemId)
            return system;
    }
    return nullptr;
}

void ObdiiVehicleSelection::AddDiagnosticSystem(ObdiiDiagnosticSystem* system)
{
    if (!system)
        return;
    m_DiagnosticSystems.Add(system);
    // Stable, so that systems of one priority stay in database order and a
    // reconnect picks the same system every time.
    void** first = m_DiagnosticSystems.GetStorage();
    // The whole list is sorted again after each append, so an index taken before an add may name
    // another system afterwards. Adding priority 1 to a list of 1, 3 gives 1, 1, 3 with the new
    // system second.
    std::stable_sort(first, first + m_DiagnosticSystems.GetCount(), [](void* a, void* b) {
        return static_cast<ObdiiDiagnosticSystem*>(a)->GetPriority() <
               static_cast<ObdiiDiagnosticSystem*>(b)->GetPriority();
    });
}

void ObdiiVehicleSelection::AddVehicleVariable(const PString& name, const PString& value)
{
    m_VariableNames.Add(name);
    // Must stay in step with the names, because the index found for a name is used to fetch its
    // value.
    m_VariableValues.Add(value);
}

const PString* ObdiiVehicleSelection::FindVehicleVariable(const PString& name) const
{
    int index = -1;
    if (!m_VariableNames.Find(name, &index, false))
        return nullptr;
    // Points into the array itself, so it holds only until a variable is added or the selection is
    // cleared.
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
    // Presence alone decides the result: a variable whose text is no number still answers true,
    // with 0.
    value = ObdiiParseDatabaseNumber(*found);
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

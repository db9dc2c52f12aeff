#pragma once
// The loaded parameter set of the instance: it owns every parameter the
// database, the built-in sets, the script files and the aux devices add,
// keeps them in load order and finds them by unique id. It also saves and
// restores the per-vehicle parameter information (which ECUs answered which
// parameter) and applies state-value operations to all parameters at once.
//
// Used on the worker thread under the facade's lock; no lock of its own.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;
class ObdiiPid;
class TiXmlNode;

class ObdiiPidList {
public:
    ObdiiPidList() = default;
    ~ObdiiPidList();  // Clear
    ObdiiPidList(const ObdiiPidList&) = delete;
    ObdiiPidList& operator=(const ObdiiPidList&) = delete;

    // The list takes the parameter over and indexes it under its unique id;
    // an id may be added more than once.
    void Add(ObdiiPid* pid);
    // Removes and deletes; the index must be below the count.
    void RemoveAt(uint32_t index);
    void Clear();

    uint32_t GetCount() const { return m_Pids.GetCount(); }
    // The index must be below the count.
    ObdiiPid* GetAt(uint32_t index) const { return static_cast<ObdiiPid*>(m_Pids.GetPtr(index)); }
    // The exact id, with case; of several parameters with one id the first
    // added. Null when absent.
    ObdiiPid* FindById(const PString& uniqueId) const;
    // The first in list order whose id equals without regard to case; -1.
    int32_t IndexOf(const PString& uniqueId) const;

    // The channels of an aux device kind ("Innovate MTS", "AEM", "TechEdge",
    // "PLX", "Zeitronix", "TempDAQ", "EEPod", "Proceiver", compared without
    // regard to case), created for the instance and appended in the
    // device's order. False, adding nothing, for any other name.
    bool LoadAuxDevicePids(ObdiiInstance* instance, const PString& kindName);
    // The calculated parameters the program carries, appended as built-in
    // scripts with the caller's manufacturer text; true when at least one
    // was added.
    bool LoadBuiltInCalcPids(ObdiiInstance* instance, const PString& manufacturer);

    // The tag text loses its blanks, tabs and line breaks and is split at
    // ","; then the matching state values are removed from the parameter of
    // that id (nothing when it is absent) or, with an empty id, from all.
    void ClearStateValues(const PString& tags, const PString& uniqueId);
    // The same tag list, then SetDataValue on every parameter.
    void SetStateValues(const PString& tags, const PString& value);
    // The tag list as the two above read it.
    static void SplitTagText(const PString& tags, PArrayString& list);

    // The element holds one child per parameter with its unique id in the
    // attribute "id" (whatever the child's name); the content belongs to
    // the parameter. Loading hands each child to the first parameter of its
    // id not served yet and resets the information of the rest. Saving
    // updates the children of parameters that have information, deletes
    // those of loaded parameters that have none, keeps those of parameters
    // not loaded and appends a "pid" child for every other parameter that
    // has information. Both answer 0.
    ObdiiStatusCode LoadPidInfo(TiXmlNode* element);
    ObdiiStatusCode SavePidInfo(TiXmlNode* element);

private:
    // Every parameter under its unique id, in list order.
    void BuildIndex(PHashTable& index) const;
    // Whether one of the index's entries under the parameter's id is it.
    static bool IsIndexed(const PHashTable& index, ObdiiPid* pid);
    // Takes out the index entry of this parameter, leaving others of the
    // same id in their order.
    void Unindex(ObdiiPid* pid);

    PArrayPointer m_Pids;  // owned ObdiiPid*
    PHashTable m_Index;    // unique id -> ObdiiPid*, not owning
};

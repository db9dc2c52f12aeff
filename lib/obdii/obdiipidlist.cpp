/*
 * Owns the loaded parameters in an array that keeps their order, and files each under its unique
 * id in a hash table for lookup. Add and RemoveAt change both together. An id may occur more than
 * once, so removal and the per-vehicle load and save tell parameters apart by pointer as well as
 * by id. Load and save match XML children against a temporary index, from which a parameter is
 * taken once it has been served.
 */
#include "obdii/obdiipidlist.h"

#include <tinyxml.h>

#include "foundation/pfilememorybuffer.h"
#include "foundation/ptinyxmlhelpers.h"
#include "obdii/obdiicalcpidfile.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidaem.h"
#include "obdii/obdiipidj2534input.h"
#include "obdii/obdiipidlm1.h"
#include "obdii/obdiipidplx.h"
#include "obdii/obdiipidproceiver.h"
#include "obdii/obdiipidtechedge.h"
#include "obdii/obdiipidzeitronix.h"

namespace {

// The parameter set of one aux device kind, in the device's order.
struct AuxDeviceSet {
    // Compared without regard to case by LoadAuxDevicePids.
    const PChar* name;
    void (*add)(ObdiiPidList& list, ObdiiInstance* instance);
};

// Both ends are included: 1 to 8 adds eight parameters. The list takes ownership of each.
template <class Pid>
void AddChannels(ObdiiPidList& list, ObdiiInstance* instance, uint32_t first, uint32_t last)
{
    for (uint32_t index = first; index <= last; ++index)
        list.Add(new Pid(instance, index));
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of the
// table.
const AuxDeviceSet kAuxDeviceSets[] = {
    {u"Innovate MTS", [](ObdiiPidList& list, ObdiiInstance* instance) { AddChannels<ObdiiPidLM1>(list, instance, 1, 8); }},
    {u"AEM", [](ObdiiPidList& list, ObdiiInstance* instance) { AddChannels<ObdiiPidAEM>(list, instance, 1, 2); }},
    {u"TechEdge",
     [](ObdiiPidList& list, ObdiiInstance* instance) { AddChannels<ObdiiPidTechEdge>(list, instance, 1, 5); }},
    {u"PLX",
     [](ObdiiPidList& list, ObdiiInstance* instance) {
         for (const ObdiiPlxChannel& channel : kObdiiPlxChannels)
             list.Add(new ObdiiPidPLX(instance, channel.index, false));
     }},
    {u"Zeitronix",
     [](ObdiiPidList& list, ObdiiInstance* instance) {
         AddChannels<ObdiiPidZeitronix>(list, instance, 1, 5);
         // Indexes 6 to 10 are left out, so the set has 5 + 11 = 16 parameters.
         AddChannels<ObdiiPidZeitronix>(list, instance, 11, 21);
     }},
    {u"TempDAQ",
     [](ObdiiPidList& list, ObdiiInstance* instance) {
         // Voltage and temperature of a channel stand next to each other, 12 parameters in all.
         for (uint32_t channel = 1; channel <= 6; ++channel) {
             list.Add(new ObdiiPidJ2534Input(instance, channel, kObdiiJ2534InputTempDaqVoltage));
             list.Add(new ObdiiPidJ2534Input(instance, channel, kObdiiJ2534InputTempDaqTemperature));
         }
     }},
    {u"EEPod",
     [](ObdiiPidList& list, ObdiiInstance* instance) {
         for (uint32_t channel = 1; channel <= 4; ++channel)
             list.Add(new ObdiiPidJ2534Input(instance, channel, kObdiiJ2534InputEepodVoltage));
     }},
    {u"Proceiver",
     [](ObdiiPidList& list, ObdiiInstance* instance) { AddChannels<ObdiiPidProceiver>(list, instance, 1, 14); }},
};

// The child's "id" attribute; "" without one.
PString ChildId(TiXmlElement* child)
{
    return PString(TinyXmlAttributeText(child, u"id"));
}

}  // namespace

// Appends to what the list already holds, without a check for duplicates, so a second call with
// the same kind adds the set again. An unknown kind adds nothing and returns false.
bool ObdiiPidList::LoadAuxDevicePids(ObdiiInstance* instance, const PString& kindName)
{
    for (const AuxDeviceSet& set : kAuxDeviceSets) {
        if (kindName.CompareNoCase(set.name) == 0) {
            set.add(*this, instance);
            return true;
        }
    }
    return false;
}

bool ObdiiPidList::LoadBuiltInCalcPids(ObdiiInstance* instance, const PString& manufacturer)
{
    ObdiiLogPrint(kObdiiLogInfo, u"Loading CALC PIDs...");
    uint32_t size = 0;
    const uint8_t* bytes = ObdiiBuiltInCalcPidArchive(&size);
    PFileMemoryBuffer archive;
    if (archive.OpenExternal(bytes, size) != PFILE_OK)
        return false;
    // A result of 0 from the loader is reported as failure.
    return ObdiiLoadCalcPidArchiveInto(this, &archive, instance, manufacturer, PTimeGetMonotonicMs) != 0;
}

ObdiiPidList::~ObdiiPidList()
{
    Clear();
}

// Takes ownership; RemoveAt deletes the parameter. The id is read at this moment, so it must be
// set before the call and stay the same while the parameter is in the list, because Unindex looks
// the entry up by the current id.
void ObdiiPidList::Add(ObdiiPid* pid)
{
    if (!pid)
        return;
    m_Pids.Add(pid);
    m_Index.Insert(pid->GetUniqueId(), pid);
}

void ObdiiPidList::Unindex(ObdiiPid* pid)
{
    // The table removes only the first entry of a key, which belongs to
    // another parameter when the id was added twice; the entries of the id
    // are taken out and those of the other parameters put back in order.
    const PString& uniqueId = pid->GetUniqueId();
    PArrayPointer entries;
    if (!m_Index.FindAll(uniqueId, entries))
        return;
    // One Remove for each entry found empties the key. With A, B and C under one id and B leaving,
    // all three go out, then A and C return.
    for (uint32_t i = 0; i < entries.GetCount(); ++i)
        m_Index.Remove(uniqueId);
    bool removed = false;
    for (uint32_t i = 0; i < entries.GetCount(); ++i) {
        if (!removed && entries.GetPtr(i) == pid)
            removed = true;
        else
            m_Index.Insert(uniqueId, entries.GetPtr(i));
    }
}

void ObdiiPidList::RemoveAt(uint32_t index)
{
    if (index >= m_Pids.GetCount())
        return;
    ObdiiPid* pid = GetAt(index);
    m_Pids.RemoveAt(index);
    // Unindex reads the id from the parameter itself, so the delete has to come last.
    Unindex(pid);
    delete pid;
}

void ObdiiPidList::Clear()
{
    while (!m_Pids.IsEmpty())
        RemoveAt(0);
    m_Index.RemoveAll();
}

ObdiiPid* ObdiiPidList::FindById(const PString& uniqueId) const
{
    return static_cast<ObdiiPid*>(m_Index.Find(uniqueId));
}

// Scans the array in order, ignoring case, and gives the position of the first match, or -1.
int32_t ObdiiPidList::IndexOf(const PString& uniqueId) const
{
    for (uint32_t i = 0; i < m_Pids.GetCount(); ++i) {
        if (GetAt(i)->GetUniqueId().CompareNoCase(uniqueId) == 0)
            return int32_t(i);
    }
    return -1;
}

void ObdiiPidList::SplitTagText(const PString& tags, PArrayString& list)
{
    // Whitespace goes first, so "a, b" yields the tags "a" and "b".
    ObdiiSplitText(ObdiiRemoveWhitespace(tags), u',', list);
}

void ObdiiPidList::ClearStateValues(const PString& tags, const PString& uniqueId)
{
    PArrayString list;
    SplitTagText(tags, list);
    // A given id limits the clearing to that parameter. If the id is unknown nothing is cleared,
    // rather than falling through to the whole list.
    if (!uniqueId.IsEmpty()) {
        ObdiiPid* pid = FindById(uniqueId);
        if (pid)
            pid->RemoveStateValuesByTags(list);
        return;
    }
    for (uint32_t i = 0; i < m_Pids.GetCount(); ++i)
        GetAt(i)->RemoveStateValuesByTags(list);
}

void ObdiiPidList::SetStateValues(const PString& tags, const PString& value)
{
    PArrayString list;
    SplitTagText(tags, list);
    for (uint32_t i = 0; i < m_Pids.GetCount(); ++i)
        GetAt(i)->SetDataValue(list, value);
}

void ObdiiPidList::BuildIndex(PHashTable& index) const
{
    for (uint32_t i = 0; i < m_Pids.GetCount(); ++i)
        index.Insert(GetAt(i)->GetUniqueId(), GetAt(i));
}

// The id alone is not enough: when two parameters share it and one has been served, the entry left
// belongs to the other, and only the pointer tells which.
bool ObdiiPidList::IsIndexed(const PHashTable& index, ObdiiPid* pid)
{
    PArrayPointer entries;
    if (!index.FindAll(pid->GetUniqueId(), entries))
        return false;
    int position = -1;
    return entries.Find(pid, &position);
}

ObdiiStatusCode ObdiiPidList::LoadPidInfo(TiXmlNode* element)
{
    PHashTable unserved;
    // With a null element the index stays complete, so every parameter is reset below.
    BuildIndex(unserved);
    if (element) {
        for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
            PString id = ChildId(child);
            ObdiiPid* pid = static_cast<ObdiiPid*>(unserved.Find(id));
            if (!pid)
                continue;
            // Taken out before loading, so a second child with the same id cannot load into this
            // parameter again.
            unserved.Remove(id);
            pid->LoadPidInfo(child);
        }
    }
    // Whatever is still indexed had no child, and is reset so that information from an earlier
    // load does not linger.
    for (uint32_t i = 0; i < m_Pids.GetCount(); ++i) {
        if (IsIndexed(unserved, GetAt(i)))
            GetAt(i)->ResetPidInfo();
    }
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidList::SavePidInfo(TiXmlNode* element)
{
    if (!element)
        return kObdiiStatusSuccess;
    PHashTable unserved;
    BuildIndex(unserved);
    TiXmlElement* child = element->FirstChildElement();
    while (child) {
        // Fetched before the child is handled, because RemoveChild deletes the node and its
        // sibling link with it.
        TiXmlElement* next = child->NextSiblingElement();
        PString id = ChildId(child);
        ObdiiPid* pid = static_cast<ObdiiPid*>(unserved.Find(id));
        if (pid) {
            unserved.Remove(id);
            if (pid->HasPidInfo())
                pid->SavePidInfo(child);
            else
                element->RemoveChild(child);
        }
        // Children of parameters that are not loaded now stay as they are,
        // so their information survives until those parameters come back.
        child = next;
    }
    // Parameters without a child so far get a new one, unless they have nothing to save. Those
    // served above are no longer in the index and are passed over, which prevents a second element
    // for them.
    for (uint32_t i = 0; i < m_Pids.GetCount(); ++i) {
        ObdiiPid* pid = GetAt(i);
        if (!pid->HasPidInfo() || !IsIndexed(unserved, pid))
            continue;
        TiXmlElement* added = TinyXmlAddChildElement(element, u"pid");
        // LoadPidInfo finds the parameter again by this attribute.
        TinyXmlSetAttributeText(added, u"id", pid->GetUniqueId().GetText());
        pid->SavePidInfo(added);
    }
    return kObdiiStatusSuccess;
}

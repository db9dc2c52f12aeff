/*
 * Holds copies of settings in two hash tables: one leads from a name to its first value and unit,
 * the other from a name and unit together to a value. Fill reads the database and passes each
 * setting to Add, which feeds both tables. The getters build the same lower-cased keys and copy
 * the result out under the lock.
 */
#include "fleetdb/vehiclesettingscache.h"

#include "fleetdb/fleetdb.h"
#include "foundation/parray.h"

VehicleSettingsCache::VehicleSettingsCache()
{
}

VehicleSettingsCache::~VehicleSettingsCache()
{
    Clear();
}

PString VehicleSettingsCache::NameKey(const PString& name)
{
    PString key(name);
    key.MakeLower();
    return key;
}

PString VehicleSettingsCache::UnitKey(const PString& name, const PString& unit)
{
    // Name "Speed" with unit "MPH" gives "setting: speed unit: mph", the one spelling that Add and
    // GetValueForUnit share.
    PString key = PString::FromFormat(u"SETTING: %s UNIT: %s", name.GetText(), unit.GetText());
    key.MakeLower();
    return key;
}

void VehicleSettingsCache::Clear()
{
    PMutexLocker lock(m_Mutex);
    // The tables hand back void pointers, so each value is deleted as its own type before
    // RemoveAll drops the pointers.
    uint32_t bucket, position;
    for (void* v = m_FirstUnit.GetFirst(&bucket, &position); v; v = m_FirstUnit.GetNext(&bucket, &position))
        delete static_cast<Entry*>(v);
    for (void* v = m_PerUnit.GetFirst(&bucket, &position); v; v = m_PerUnit.GetNext(&bucket, &position))
        delete static_cast<PString*>(v);
    m_FirstUnit.RemoveAll();
    m_PerUnit.RemoveAll();
}

void VehicleSettingsCache::Fill(FleetDb& database, uint32_t vehicleKey)
{
    // Held during all the database reads, so a getter on another thread waits until the filling
    // ends.
    PMutexLocker lock(m_Mutex);
    PArrayString names;
    if (database.GetSettingNames(vehicleKey, names) != FLEETDB_OK)
        return;
    for (uint32_t n = 0; n < names.GetCount(); ++n) {
        const PString& name = names.GetAt(n);
        PArrayString units;
        if (database.GetSettingUnits(vehicleKey, name, units) != FLEETDB_OK)
            continue;
        for (uint32_t u = 0; u < units.GetCount(); ++u) {
            PString value;
            if (database.GetSetting(vehicleKey, name, units.GetAt(u), value) == FLEETDB_OK)
                Add(name, value, units.GetAt(u));
        }
    }
}

void VehicleSettingsCache::Add(const PString& name, const PString& value, const PString& unit)
{
    PMutexLocker lock(m_Mutex);
    m_PerUnit.Insert(UnitKey(name, unit), new PString(value));
    PString key = NameKey(name);
    // Adding "Speed" 60 mph and then "speed" 97 km/h leaves 60 mph here: the order of arrival
    // picks the default unit.
    if (!m_FirstUnit.Lookup(key, nullptr))
        m_FirstUnit.Insert(key, new Entry { name, value, unit });
}

bool VehicleSettingsCache::GetValue(const PString& name, PString& value)
{
    PMutexLocker lock(m_Mutex);
    value.Clear();
    const Entry* entry = static_cast<const Entry*>(m_FirstUnit.Find(NameKey(name)));
    if (!entry)
        return false;
    value = entry->value;
    return true;
}

bool VehicleSettingsCache::GetUnit(const PString& name, PString& unit)
{
    PMutexLocker lock(m_Mutex);
    unit.Clear();
    const Entry* entry = static_cast<const Entry*>(m_FirstUnit.Find(NameKey(name)));
    if (!entry)
        return false;
    unit = entry->unit;
    return true;
}

bool VehicleSettingsCache::GetValueForUnit(const PString& name, const PString& unit, PString& value)
{
    PMutexLocker lock(m_Mutex);
    value.Clear();
    const PString* stored = static_cast<const PString*>(m_PerUnit.Find(UnitKey(name, unit)));
    if (!stored)
        return false;
    value = *stored;
    return true;
}

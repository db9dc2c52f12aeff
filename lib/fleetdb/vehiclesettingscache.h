#pragma once
// The selected vehicle's settings in memory, so that dashboards and scripts
// asking many times a second never reach the vehicle database. Names and
// units match without regard to case; the first unit added for a name is
// its default unit.
//
// Shared by the worker thread (which fills it) and the UI thread (which
// reads it); every operation holds the cache's recursive mutex.

#include "foundation/phashtable.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"

#include <cstdint>

class FleetDb;

class VehicleSettingsCache {
public:
    VehicleSettingsCache();
    ~VehicleSettingsCache();
    VehicleSettingsCache(const VehicleSettingsCache&) = delete;
    VehicleSettingsCache& operator=(const VehicleSettingsCache&) = delete;

    void Clear();
    // Adds every setting of the vehicle in every unit, without clearing
    // first. What cannot be read is skipped.
    void Fill(FleetDb& database, uint32_t vehicleKey);
    void Add(const PString& name, const PString& value, const PString& unit);

    // The value and unit of the name's first unit; false (output empty) when
    // the name is absent.
    bool GetValue(const PString& name, PString& value);
    bool GetUnit(const PString& name, PString& unit);
    // The value stored for the name in that unit; the first one added when
    // it was added twice.
    bool GetValueForUnit(const PString& name, const PString& unit, PString& value);

private:
    struct Entry {
        PString name;
        PString value;
        PString unit;
    };

    static PString NameKey(const PString& name);
    static PString UnitKey(const PString& name, const PString& unit);

    PMutexHolder m_Mutex;
    PHashTable m_FirstUnit; // lower-cased name -> owned Entry
    PHashTable m_PerUnit; // lower-cased "SETTING: name UNIT: unit" -> owned PString
};

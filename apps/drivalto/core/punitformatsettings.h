#pragma once
// The user's choice of units and of date, time and currency formats: named
// settings, each with a category, the values offered, a default and the
// current value, all texts. Nothing is converted here; the dashboards, the
// PID scripts and the views read a setting's current value by name and act on
// it. Names match without regard to case. Kept as an XML text (root
// "unit_format_settings") in the setting UnitFormat/SettingsString.
//
// Every operation holds the instance's recursive mutex, so the UI thread may
// read values while the worker loads or saves them.

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"

class PUnitFormatSettings {
public:
    // The built-in settings.
    PUnitFormatSettings();
    ~PUnitFormatSettings();
    PUnitFormatSettings(const PUnitFormatSettings&) = delete;
    PUnitFormatSettings& operator=(const PUnitFormatSettings&) = delete;

    void RemoveAll();
    // Adds the setting, or merges into the one of that name: the category
    // and the name's spelling are replaced, known values missing so far
    // (compared without case) appended in order; an empty default becomes
    // the first given known value, an empty current value the default.
    void AddSetting(const PString& category, const PString& name, const PArrayString& knownValues,
                    const PString& defaultValue, const PString& currentValue);

    // Every category once (without case), in the order it first occurs.
    void GetCategories(PArrayString& categories);
    // The names of the category's settings in table order; false for none.
    bool GetSettingsInCategory(const PString& category, PArrayString& names);
    // False (out emptied) when there is no such setting.
    bool GetKnownValues(const PString& name, PArrayString& values);
    bool GetValue(const PString& name, PString& value);
    // Any text, also one outside the known values; false for no such setting.
    bool SetValue(const PString& name, const PString& value);

    // The names as the user reads them, through the translation catalogue.
    PString GetCategoryDisplayName(const PString& category);
    PString GetSettingDisplayName(const PString& name);

    // The stored form; empty when no document could be made.
    PString ToXmlString();
    // Merges the settings of a stored form: stored known values are added,
    // stored default and current values taken over, unknown settings added.
    // A text that does not parse changes nothing.
    void FromXmlString(const PString& text);

private:
    struct Entry;
    Entry* Find(const PString& name);
    Entry* EntryAt(uint32_t index);
    void AddBuiltInSettings();

    PMutexHolder m_Mutex;
    PHashTable m_Entries;  // upper-cased name -> Entry*, owned
};

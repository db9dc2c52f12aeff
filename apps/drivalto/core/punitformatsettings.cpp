/*
 * Keeps a hash table of heap-allocated records, keyed by the upper-cased setting name, and turns
 * it into XML and back. The constructor fills the table through AddSetting, the same merge that
 * FromXmlString uses for a stored text, so a load adds to or overrides what is there instead of
 * replacing the table. ToXmlString and FromXmlString call other locking methods with m_Mutex
 * already held, which works because the mutex is recursive. The records belong to the table, and
 * RemoveAll deletes them.
 */
#include "core/punitformatsettings.h"

#include <initializer_list>

#include "core/apptranslate.h"
#include "foundation/pxmlpugixml.h"
#include "foundation/pxmltinyxml.h"

// One setting. The name keeps its spelling for display and for the XML, while the table's key is
// the upper-cased form; the default and current values need not be among knownValues.
struct PUnitFormatSettings::Entry {
    PString category;
    PString name;
    PArrayString knownValues;
    PString defaultValue;
    PString currentValue;
};

namespace {

// Insert and Find must build the key the same way, or one setting could be stored twice: "Speed"
// and "SPEED" both give "SPEED".
PString Key(const PString& name)
{
    PString key = name;
    key.MakeUpper();
    return key;
}

bool Contains(const PArrayString& values, const PString& value)
{
    int index;
    return values.Find(value, &index, false);
}

PArrayString List(std::initializer_list<PString> values)
{
    PArrayString list;
    for (const PString& value : values)
        list.Add(value);
    return list;
}

bool NameIs(PXml& xml, PXmlElement element, const PChar* name)
{
    const PChar* actual = xml.GetElementName(element);
    return actual && PString(actual).CompareNoCase(name) == 0;
}

}  // namespace

PUnitFormatSettings::PUnitFormatSettings()
{
    AddBuiltInSettings();
}

PUnitFormatSettings::~PUnitFormatSettings()
{
    RemoveAll();
}

// Apart from the start of the day, the settings pass an empty default and current value, so
// AddSetting picks the first listed value for both: a new table starts with miles, inHg and 12h.
// Reordering a list therefore changes the default.
void PUnitFormatSettings::AddBuiltInSettings()
{
    const PString degree = PString::FromFormat(u"%s", u"\u00B0");
    const PString squared = PString::FromFormat(u"%s", u"\u00B2");
    const PString dot = PString::FromFormat(u"%s", u"\u00B7");
    auto With = [](const PChar* format, const PString& special) {
        return PString::FromFormat(format, special.GetText());
    };
    const PString none;
    const PString units(u"Units");
    AddSetting(units, u"Distance", List({u"miles", u"km"}), none, none);
    AddSetting(units, u"Temperature", List({With(u"%sF", degree), With(u"%sC", degree)}), none, none);
    AddSetting(units, u"Volume", List({u"gal (US)", u"gal (UK)", u"l"}), none, none);
    AddSetting(units, u"Weight", List({u"lb", u"kg"}), none, none);
    AddSetting(units, u"Area", List({With(u"ft%s", squared), With(u"m%s", squared)}), none, none);
    AddSetting(units, u"Pressure", List({u"inHg", u"kPa", With(u"kg/cm%s", squared)}), none, none);
    AddSetting(units, u"Fluid pressure", List({u"psi", u"kPa"}), none, none);
    AddSetting(units, u"Boost pressure", List({u"psi", u"bar", With(u"kg/cm%s", squared)}), none, none);
    AddSetting(units, u"Speed", List({u"mph", u"km/h"}), none, none);
    AddSetting(units, u"Acceleration", List({u"g", With(u"ft/s%s", squared), With(u"m/s%s", squared)}), none, none);
    AddSetting(units, u"Torque", List({With(u"lb%sft", dot), With(u"N%sm", dot), With(u"kg%sm", dot)}), none, none);
    AddSetting(units, u"Power", List({u"hp", u"kW", u"ps"}), none, none);
    AddSetting(units, u"CO2 emission", List({u"oz/mile", u"g/km"}), none, none);
    AddSetting(units, u"Fuel economy/consumption", List({u"mpg", u"l/100km"}), none, none);

    const PString dateTime(u"Date & time");
    AddSetting(dateTime, u"Date format", List({u"mm/dd/yyyy", u"dd/mm/yyyy"}), none, none);
    AddSetting(dateTime, u"Time format", List({u"12h", u"24h"}), none, none);
    PArrayString hours;
    // Gives 24 texts in day order: half 0 runs from 12:00 AM over 1:00 AM to 11:00 AM, half 1 from
    // 12:00 PM to 11:00 PM.
    for (int half = 0; half < 2; ++half)
        for (int hour = 0; hour < 12; ++hour)
            hours.Add(PString::FromFormat(u"%d:00 %s", hour == 0 ? 12 : hour, half == 0 ? u"AM" : u"PM"));
    // The default is named here, since the first text of the list would make the day start at
    // 12:00 AM.
    AddSetting(dateTime, u"Start of day", hours, u"3:00 AM", none);

    AddSetting(u"Currency", u"Currency symbol", List({u"$", u"\u00A3", u"\u00A5", u"\u20AC"}), none, none);
}

// Does not lock by itself; callers hold m_Mutex. Null tells them that no setting has this name.
PUnitFormatSettings::Entry* PUnitFormatSettings::Find(const PString& name)
{
    return static_cast<Entry*>(m_Entries.Find(Key(name)));
}

PUnitFormatSettings::Entry* PUnitFormatSettings::EntryAt(uint32_t index)
{
    return static_cast<Entry*>(m_Entries.Find(m_Entries.GetKeyAt(index)));
}

void PUnitFormatSettings::RemoveAll()
{
    PMutexLocker lock(m_Mutex);
    // The entries are deleted while the keys can still lead to them; emptying the table first
    // would lose the pointers.
    for (uint32_t i = 0; i < m_Entries.GetCount(); ++i)
        delete EntryAt(i);
    m_Entries.RemoveAll();
}

void PUnitFormatSettings::AddSetting(const PString& category, const PString& name, const PArrayString& knownValues,
                                     const PString& defaultValue, const PString& currentValue)
{
    PMutexLocker lock(m_Mutex);
    Entry* entry = Find(name);
    if (!entry) {
        entry = new Entry;
        m_Entries.Insert(Key(name), entry);
    }
    entry->category = category;
    entry->name = name;
    // Merging {"km", "nmi"} into {"miles", "km"} gives {"miles", "km", "nmi"}: values already
    // known keep their place, and none is removed.
    for (uint32_t i = 0; i < knownValues.GetCount(); ++i)
        if (!Contains(entry->knownValues, knownValues.GetAt(i)))
            entry->knownValues.Add(knownValues.GetAt(i));
    // The fallback looks at the list passed in, not at the merged one. With neither a default nor
    // values given, the default is emptied, even if the entry had one.
    if (!defaultValue.IsEmpty())
        entry->defaultValue = defaultValue;
    else if (knownValues.GetCount() > 0)
        entry->defaultValue = knownValues.GetAt(0);
    else
        entry->defaultValue.Clear();
    // Comes after the default is settled, since it may fall back on it. Adding an existing setting
    // again with an empty current value thus puts the default in place of the user's choice.
    entry->currentValue = currentValue.IsEmpty() ? entry->defaultValue : currentValue;
}

void PUnitFormatSettings::GetCategories(PArrayString& categories)
{
    PMutexLocker lock(m_Mutex);
    categories.RemoveAll();
    for (uint32_t i = 0; i < m_Entries.GetCount(); ++i) {
        const PString& category = EntryAt(i)->category;
        if (!Contains(categories, category))
            categories.Add(category);
    }
}

bool PUnitFormatSettings::GetSettingsInCategory(const PString& category, PArrayString& names)
{
    PMutexLocker lock(m_Mutex);
    names.RemoveAll();
    for (uint32_t i = 0; i < m_Entries.GetCount(); ++i) {
        Entry* entry = EntryAt(i);
        // Without regard to case, like GetCategories: settings filed under "Units" and "units"
        // come out as one category.
        if (entry->category.CompareNoCase(category) == 0)
            names.Add(entry->name);
    }
    return names.GetCount() > 0;
}

bool PUnitFormatSettings::GetKnownValues(const PString& name, PArrayString& values)
{
    PMutexLocker lock(m_Mutex);
    values.RemoveAll();
    Entry* entry = Find(name);
    if (!entry)
        return false;
    for (uint32_t i = 0; i < entry->knownValues.GetCount(); ++i)
        values.Add(entry->knownValues.GetAt(i));
    return true;
}

bool PUnitFormatSettings::GetValue(const PString& name, PString& value)
{
    PMutexLocker lock(m_Mutex);
    value.Clear();
    Entry* entry = Find(name);
    if (!entry)
        return false;
    value = entry->currentValue;
    return true;
}

bool PUnitFormatSettings::SetValue(const PString& name, const PString& value)
{
    PMutexLocker lock(m_Mutex);
    Entry* entry = Find(name);
    if (!entry)
        return false;
    entry->currentValue = value;
    return true;
}

PString PUnitFormatSettings::GetCategoryDisplayName(const PString& category)
{
    return AppTranslate(category.GetText());
}

PString PUnitFormatSettings::GetSettingDisplayName(const PString& name)
{
    return AppTranslate(name.GetText());
}

PString PUnitFormatSettings::ToXmlString()
{
    PMutexLocker lock(m_Mutex);
    PXmlTinyXml xml(PXML_TEXT_UTF16);
    PString text;
    if (!xml.NewDocument())
        return text;
    PXmlElement root = xml.CreateRootElement(u"unit_format_settings");
    if (!root)
        return text;
    // Categories and names are collected as copies, then looked up again by name. The lock held
    // since the start keeps the entries in place, so Find meets the names just listed.
    PArrayString categories;
    GetCategories(categories);
    for (uint32_t c = 0; c < categories.GetCount(); ++c) {
        PArrayString names;
        if (!GetSettingsInCategory(categories.GetAt(c), names))
            continue;
        PXmlElement category = xml.AddChildElement(root, u"category");
        xml.SetAttributeText(category, u"name", categories.GetAt(c).GetText());
        for (uint32_t s = 0; s < names.GetCount(); ++s) {
            Entry* entry = Find(names.GetAt(s));
            PXmlElement setting = xml.AddChildElement(category, u"setting");
            xml.SetAttributeText(setting, u"name", entry->name.GetText());
            xml.SetChildStringList(setting, u"known_values", entry->knownValues);
            xml.AddChildElementWithText(setting, u"default_value", entry->defaultValue.GetText());
            xml.AddChildElementWithText(setting, u"current_value", entry->currentValue.GetText());
        }
    }
    xml.SaveToString(text);
    return text;
}

void PUnitFormatSettings::FromXmlString(const PString& text)
{
    PMutexLocker lock(m_Mutex);
    if (text.IsEmpty())
        return;
    PXmlPugiXml xml(PXML_TEXT_UTF16);
    if (!xml.LoadFromString(text))
        return;
    PXmlElement root = xml.GetRootElement();
    for (PXmlElement category = xml.FirstChildElement(root); category;
         category = xml.NextSiblingElement(root, category)) {
        PString categoryName = xml.GetAttributeText(category, u"name");
        if (!NameIs(xml, category, u"category") || categoryName.IsEmpty())
            continue;
        for (PXmlElement setting = xml.FirstChildElement(category); setting;
             setting = xml.NextSiblingElement(category, setting)) {
            PString name = xml.GetAttributeText(setting, u"name");
            if (!NameIs(xml, setting, u"setting") || name.IsEmpty())
                continue;
            PXmlElement known = xml.FindChildElement(setting, u"known_values");
            PXmlElement defaultValue = xml.FindChildElement(setting, u"default_value");
            PXmlElement currentValue = xml.FindChildElement(setting, u"current_value");
            // A setting takes part only when its three child elements are present; an incomplete
            // one leaves the table's entry as it was.
            if (!known || !defaultValue || !currentValue)
                continue;
            PArrayString values;
            // The element names of the items are not looked at: whatever child element stands
            // under known_values counts as a value.
            for (PXmlElement item = xml.FirstChildElement(known); item; item = xml.NextSiblingElement(known, item))
                values.Add(xml.GetElementText(item));
            // Here stored texts meet the built-in ones: a stored current value "km" for Distance
            // replaces "miles", while an empty one falls back on the default. Settings the text
            // does not mention keep their state.
            AddSetting(categoryName, name, values, xml.GetElementText(defaultValue), xml.GetElementText(currentValue));
        }
    }
}

#pragma once
// Binds a dashboard object to one live value: a vehicle parameter
// ("SAE.RPM"), an application state ("INTERNAL.IS_CONNECTED") or a clock
// value computed here ("ZEPHRA.TIME.CLOCK24"). On every refresh the binding
// asks its dashboard's value callbacks for the value by name, value type and
// unit system, keeps it as a number or a text, smooths numbers over time when
// the host enables it, and tells its owner whether the value changed (the
// owner then marks itself modified).
//
// Text objects own one binding, needles one, conditions two. Bindings are
// used on the UI thread only.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "foundation/pxml.h"
#include "zephra/zephsmoothingfilter.h"
#include "zephra/zephvaluetypes.h"

class TiXmlElement;
class wxPropertyGrid;
class Zephboard;

class ZephObdiiValue {
public:
    ZephObdiiValue();
    // Every field, the filter's queue and interval included.
    ZephObdiiValue(const ZephObdiiValue& other) = default;
    ZephObdiiValue& operator=(const ZephObdiiValue& other) = default;

    virtual ~ZephObdiiValue();
    // The rows without an index (see the indexed forms).
    virtual void FillPropertyGrid(wxPropertyGrid* grid);
    virtual void OnPropertyChanged(wxPropertyGrid* grid);

    // Text types: 1, 2, 3, 10 and 12. Numeric types: 4 to 8 and 11. Every
    // type that is not a text type (9 and values outside the table too)
    // takes the number path of UpdateValue.
    static bool IsTextType(int32_t valueType);
    static bool IsNumericType(int32_t valueType);
    bool IsTextType() const { return IsTextType(m_ValueType); }
    bool IsNumericType() const { return IsNumericType(m_ValueType); }
    // The name begins with "ZEPHRA." (letter case significant).
    static bool IsInternalValue(const PString& name);

    PString GetValueName() const { return m_ValueName; }
    void SetValueName(const PString& name) { m_ValueName = name; }
    ZephValueType GetValueType() const { return m_ValueType; }
    void SetValueType(ZephValueType type) { m_ValueType = type; }
    ZephUnitSystem GetUnitSystem() const { return m_UnitSystem; }
    void SetUnitSystem(ZephUnitSystem units) { m_UnitSystem = units; }
    bool GetDisableDataSmoothing() const { return m_DisableDataSmoothing; }
    void SetDisableDataSmoothing(bool disable) { m_DisableDataSmoothing = disable; }
    bool IsSmoothingEnabled() const { return m_SmoothingEnabled; }
    const ZephSmoothingFilter& GetSmoothingFilter() const { return m_Filter; }

    PString GetTextValue() const { return m_TextValue; }
    double GetNumericValue() const { return m_NumberValue; }
    // False while the host has no current value for a bound number (a
    // parameter the car does not send, a connection that is gone): the
    // number then reads 0, and the owner draws "no value" instead of it.
    bool HasValue() const { return m_HasValue; }

    // Fetches the value from the dashboard: clock names are computed here,
    // text types through callback 5 (type 12) or 1, every other type through
    // callback 6 (type 11) or 2, numbers through the filter when smoothing is
    // on; a value, minimum, maximum or average the host does not have is no
    // value (the filter starts afresh). True when the value changed.
    bool UpdateValue(Zephboard* dashboard);
    // The "ZEPHRA.TIME." values from the local time of day; false for any
    // other name, and for a number name on a text type or a text name on a
    // number type (nothing changes then).
    bool UpdateInternalValue(Zephboard* dashboard);
    // False for a text type. Otherwise stores the number (through the filter
    // when smooth is set, smoothing is enabled and not disabled here) and
    // empties the text; true unless the stored number stayed the same within
    // 2 units in the last place.
    bool SetNumber(double value, bool smooth);
    // False unless the value type is a text type. Otherwise stores the text
    // and sets the number to 0; true when the text differs (case counts).
    bool SetText(const PString& text);
    // Back to no value fetched yet, as a new binding: the number 0, the
    // first text, the filter empty. The binding's settings stay.
    void Forget();
    // The second argument is not read.
    void SetDataSmoothing(bool enable, int32_t unused, bool interpolation, uint64_t maxIntervalMs);
    // Appends the value name unless the host does not poll it: types 8, 10,
    // 11 and 12 and the clock names.
    void AddValueNames(PArrayString& names) const;

    // The category "OBD-II Value" with "Obdii_Pid", "Obdii_ValueType",
    // "Obdii_UnitSystem" and "Obdii_DisableDataSmoothing". With an index of
    // 0 or more (conditions pass 1 and 2) the category label gains " <index>"
    // and every row name the index appended; -1 means none.
    void FillPropertyGrid(wxPropertyGrid* grid, int32_t index);
    void OnPropertyChanged(wxPropertyGrid* grid, int32_t index);

    // One element of the given name under parent with "pid", "value_type",
    // "unit_system" and "disable_data_smoothing". The current values, the
    // smoothing switch and the filter are not stored. Reading a missing
    // element or child gives "", 0 and false.
    TiXmlElement* WriteXml(TiXmlElement* parent, const PChar* elementName) const;
    void ReadXml(PXml* doc, PXmlNode parent, const PChar* elementName);

private:
    // The number path shared by fetched, pushed and clock values.
    bool StoreNumber(double value, bool smooth);
    bool StoreText(const PString& text);

    PString m_ValueName;
    ZephValueType m_ValueType;
    ZephUnitSystem m_UnitSystem;
    PString m_TextValue;
    double m_NumberValue;
    ZephSmoothingFilter m_Filter;
    bool m_SmoothingEnabled;
    bool m_DisableDataSmoothing;
    bool m_HasValue;
};

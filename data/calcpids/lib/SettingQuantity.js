// A vehicle setting converted to the unit the scripts compute in. units
// lists [unit, conversion] pairs: the conversion is the factor one of that
// unit is worth, or a function of the typed number. Units compare without
// case; an empty or unanswered unit is taken as the first of the list,
// which is the one the settings panel starts with. Null when the setting
// is empty, not a number, or has a unit the list lacks.
function SettingQuantity(name, units) {
    var number = ToNumber(SettingText(name));
    if (number === null)
        return null;
    var unit = Obdii.GetVehicleSettingUnits(name);
    unit = unit === null || unit === undefined ? '' : String(unit).replace(/^\s+|\s+$/g, '').toLowerCase();
    for (var i = 0; i < units.length; i++) {
        if ((unit == '' && i == 0) || units[i][0].toLowerCase() == unit) {
            var value = typeof units[i][1] == 'function' ? units[i][1](number) : number * units[i][1];
            return isFinite(value) ? value : null;
        }
    }
    return null;
}

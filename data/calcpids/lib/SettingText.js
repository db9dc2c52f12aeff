// A vehicle setting's text without surrounding blanks; empty when the
// vehicle has no such setting.
function SettingText(name) {
    var value = Obdii.GetVehicleSetting(name);
    return value === null || value === undefined ? '' : String(value).replace(/^\s+|\s+$/g, '');
}

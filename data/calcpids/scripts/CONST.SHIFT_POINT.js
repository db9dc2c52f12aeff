// The "Shift point" setting: the engine speed at which to change up. While
// it is empty or no positive number, 90 % of the maximum engine speed (of
// the setting, or of its 6500 rpm default).
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var rpm = Cached('Rpm', function () {
        var value = SettingQuantity('Shift point', [['rpm', 1]]);
        if (value !== null && value > 0)
            return value;
        var maximum = SettingQuantity('Maximum engine speed', [['rpm', 1]]);
        return 0.9 * (maximum !== null && maximum > 0 ? maximum : 6500);
    });
    Report(rpm, rpm);
}

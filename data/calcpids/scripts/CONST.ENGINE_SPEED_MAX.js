// The "Maximum engine speed" setting (the red line); 6500 rpm while it is
// empty or no positive number.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var rpm = Cached('Rpm', function () {
        var value = SettingQuantity('Maximum engine speed', [['rpm', 1]]);
        return value !== null && value > 0 ? value : 6500;
    });
    Report(rpm, rpm);
}

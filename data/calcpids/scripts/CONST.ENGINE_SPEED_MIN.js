// The "Minimum engine speed" setting: below it the engine counts as not
// driving the wheels (stalling, cranking). 500 rpm while it is empty or no
// positive number.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var rpm = Cached('Rpm', function () {
        var value = SettingQuantity('Minimum engine speed', [['rpm', 1]]);
        return value !== null && value > 0 ? value : 500;
    });
    Report(rpm, rpm);
}

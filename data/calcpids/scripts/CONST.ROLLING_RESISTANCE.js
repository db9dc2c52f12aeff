// The "Tire rolling resistance coefficient" vehicle setting (rolling force
// per weight); 0.012, car tires on asphalt, while it is empty or outside
// (0, 1).
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var crr = Cached('Crr', function () {
        var value = ToNumber(SettingText('Tire rolling resistance coefficient'));
        return value !== null && value > 0 && value < 1 ? value : 0.012;
    });
    Report(crr, crr);
}

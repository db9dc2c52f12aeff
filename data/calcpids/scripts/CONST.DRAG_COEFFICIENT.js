// The "Drag coefficient" vehicle setting (Cd); 0.32, a typical car, while
// it is empty or outside (0, 2].
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var cd = Cached('Cd', function () {
        var value = ToNumber(SettingText('Drag coefficient'));
        return value !== null && value > 0 && value <= 2 ? value : 0.32;
    });
    Report(cd, cd);
}

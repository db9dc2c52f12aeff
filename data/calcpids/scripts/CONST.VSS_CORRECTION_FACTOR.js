// The "Vehicle speed correction factor" setting: true speed per reported
// speed (1.03 when the speedometer reads 3 % low, e.g. after fitting larger
// tires). 1 while it is empty or outside 0.5-2.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var factor = Cached('Factor', function () {
        var value = ToNumber(SettingText('Vehicle speed correction factor'));
        return value !== null && value >= 0.5 && value <= 2 ? value : 1;
    });
    Report(factor, factor);
}

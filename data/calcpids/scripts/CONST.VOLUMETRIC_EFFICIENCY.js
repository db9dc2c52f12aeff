// The "Volumetric efficiency" vehicle setting in percent: how much of its
// displacement the engine fills with air at manifold pressure and intake
// temperature on each intake stroke. 85 % while it is empty or outside
// 20-150 % (a fraction such as 0.85 typed by mistake is refused so).
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var percent = Cached('Percent', function () {
        var value = SettingQuantity('Volumetric efficiency', [['%', 1]]);
        return value !== null && value >= 20 && value <= 150 ? value : 85;
    });
    Report(percent, percent);
}

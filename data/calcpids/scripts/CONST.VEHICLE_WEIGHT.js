// What the vehicle weighs on the road: curb weight plus additional weight,
// each with the default of its own parameter (1500 kg and 0 kg).
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var kg = Cached('Kilograms', function () {
        var curb = SettingQuantity('Curb weight', UnitTable('Weight'));
        var extra = SettingQuantity('Additional weight', UnitTable('Weight'));
        return (curb !== null && curb > 0 ? curb : 1500) + (extra !== null && extra >= 0 ? extra : 0);
    });
    ReportIn('Weight', kg);
}

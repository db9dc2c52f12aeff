// The "Curb weight" vehicle setting in kg; 1500 kg while it is empty or no
// positive number.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var kg = Cached('Kilograms', function () {
        var value = SettingQuantity('Curb weight', UnitTable('Weight'));
        return value !== null && value > 0 ? value : 1500;
    });
    ReportIn('Weight', kg);
}

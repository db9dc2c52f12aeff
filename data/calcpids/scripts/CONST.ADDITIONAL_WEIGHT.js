// The "Additional weight" vehicle setting (driver, passengers, load) in
// kg; 0 while it is empty or negative.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var kg = Cached('Kilograms', function () {
        var value = SettingQuantity('Additional weight', UnitTable('Weight'));
        return value !== null && value >= 0 ? value : 0;
    });
    ReportIn('Weight', kg);
}

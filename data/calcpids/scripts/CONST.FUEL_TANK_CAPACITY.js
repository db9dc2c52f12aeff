// The "Fuel tank capacity" vehicle setting in litres; 0 while it is empty
// or no positive number (the fuel-remaining and range figures then wait).
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var litres = Cached('Litres', function () {
        var value = SettingQuantity('Fuel tank capacity', UnitTable('Volume'));
        return value !== null && value > 0 ? value : 0;
    });
    ReportIn('Volume', litres);
}

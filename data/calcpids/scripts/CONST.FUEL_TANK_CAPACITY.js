// The "Fuel tank capacity" vehicle setting in litres. No tank has a
// typical size to assume: no value while the setting is empty or no
// positive number, and so none for fuel remaining and range either.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    // 0 stands for "not set" in the cache, which keeps no null.
    var litres = Cached('Litres', function () {
        var value = SettingQuantity('Fuel tank capacity', UnitTable('Volume'));
        return value !== null && value > 0 ? value : 0;
    });
    if (litres > 0)
        ReportIn('Volume', litres);
}

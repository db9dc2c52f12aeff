// The "Frontal area" vehicle setting in square metres; 2.2 m², a typical
// car, while it is empty or no positive number.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var area = Cached('SquareMetres', function () {
        var value = SettingQuantity('Frontal area', UnitTable('Area'));
        return value !== null && value > 0 ? value : 2.2;
    });
    ReportIn('Area', area);
}

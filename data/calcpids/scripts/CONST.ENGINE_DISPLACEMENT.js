// The "Engine displacement" vehicle setting in litres (typed in in³, l, ml
// or cc); 2.0 l while it is empty or no positive number. English: cubic
// inches.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var litres = Cached('Litres', function () {
        var value = SettingQuantity('Engine displacement',
                                    [['in\u00B3', 0.016387064], ['l', 1], ['ml', 0.001], ['cc', 0.001]]);
        return value !== null && value > 0 ? value : 2.0;
    });
    Report(litres / 0.016387064, litres);
}

// CO2 given off by burning one litre of fuel: 8887 g per US gallon of
// gasoline and 10180 g per US gallon of diesel, i.e. 2.348 and 2.689 kg/l.
// English: pounds per US gallon.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var kgPerLitre = Cached('Co2', function () {
        return (FuelKind() == 'Diesel' ? 10.180 : 8.887) / 3.785411784;
    });
    Report(kgPerLitre / 0.45359237 * 3.785411784, kgPerLitre);
}

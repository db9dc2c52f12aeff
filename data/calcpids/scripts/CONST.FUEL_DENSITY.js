// Density of the fuel at 15 degC: 0.745 kg/l for gasoline, 0.832 kg/l for
// diesel (the middle of their standard ranges). English: pounds per US
// gallon.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var kgPerLitre = Cached('Density', function () {
        return FuelKind() == 'Diesel' ? 0.832 : 0.745;
    });
    Report(kgPerLitre / 0.45359237 * 3.785411784, kgPerLitre);
}

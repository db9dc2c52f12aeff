// Mass of air per mass of fuel for complete combustion (lambda 1): 14.7 for
// gasoline, 14.5 for diesel.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var ratio = Cached('Ratio', function () {
        return FuelKind() == 'Diesel' ? 14.5 : 14.7;
    });
    Report(ratio, ratio);
}

// Average fuel economy of the driving at 70 to 80 mph since the last "AFC"
// reset.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.VSS_C');
    Obdii.AddRequiredPid('CALC.FUEL_RATE');
}

if (Obdii.ExecutionMode == 0)
    FuelEconomyBand(70, 80);

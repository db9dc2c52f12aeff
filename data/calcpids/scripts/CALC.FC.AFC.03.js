// Average fuel economy of the driving at 20 to 30 mph since the last "AFC"
// reset.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.VSS_C');
    Obdii.AddRequiredPid('CALC.FUEL_RATE');
}

if (Obdii.ExecutionMode == 0)
    FuelEconomyBand(20, 30);

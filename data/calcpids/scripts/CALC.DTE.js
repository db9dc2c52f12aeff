// Distance the fuel left in the tank lasts at the average fuel economy.
// The economy of the current trip counts once it covers 5 km; before that
// (and after a "Trip" reset) the last such economy, remembered at
// persistence level 2 (tag "DTE"), stands in. No value until there are
// fuel remaining (a tank capacity) and a first economy.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.FUEL_REMAINING');
    Obdii.AddRequiredPid('CALC.FC.AVERAGE');
    Obdii.AddRequiredPid('CALC.TRIP');
}

if (Obdii.ExecutionMode == 0) {
    var litres = PidNumber('CALC.FUEL_REMAINING');
    var average = PidNumber('CALC.FC.AVERAGE');
    var km = PidNumber('CALC.TRIP');
    if (average !== null && average > 0 && km !== null && km >= 5)
        Obdii.PidState.SetDataValue('Economy', average, 2, 'DTE');
    var economy = ToNumber(Obdii.PidState.GetDataValue('Economy'));
    if (litres !== null && economy !== null && economy > 0)
        ReportIn('Distance', litres / economy * 100);
}

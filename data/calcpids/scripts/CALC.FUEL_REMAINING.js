// Fuel left in the tank: the fuel level the ECU reports (percent of the
// tank) times the tank's capacity. No value until the capacity is set.
function GetRequiredPids() {
    Obdii.AddRequiredPid('SAE.FLI');
    Obdii.AddRequiredPid('CONST.FUEL_TANK_CAPACITY');
}

if (Obdii.ExecutionMode == 0) {
    var percent = PidNumber('SAE.FLI');
    var capacity = PidNumber('CONST.FUEL_TANK_CAPACITY');
    if (percent !== null && capacity !== null && capacity > 0)
        ReportIn('Volume', Math.max(0, Math.min(100, percent)) / 100 * capacity);
}

// Fuel economy of the trip: fuel used over trip distance, both since the
// last "Trip" reset. 0 until 100 m have been driven with fuel counted.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.TRIP');
    Obdii.AddRequiredPid('CALC.FUEL_USED');
}

if (Obdii.ExecutionMode == 0) {
    var km = PidNumber('CALC.TRIP');
    var litres = PidNumber('CALC.FUEL_USED');
    if (km !== null && litres !== null)
        ReportEconomy(km >= 0.1 && litres > 0 ? litres / km * 100 : null);
}

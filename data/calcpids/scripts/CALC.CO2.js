// CO2 the vehicle gives off per distance at this moment: fuel flow times
// the CO2 its fuel makes, over corrected speed. 0 below 3 km/h.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.FUEL_RATE');
    Obdii.AddRequiredPid('CALC.VSS_C');
    Obdii.AddRequiredPid('CONST.FUEL_CO2');
}

if (Obdii.ExecutionMode == 0) {
    var litresPerHour = PidNumber('CALC.FUEL_RATE');
    var kmh = PidNumber('CALC.VSS_C');
    var kgPerLitre = PidNumber('CONST.FUEL_CO2');
    if (litresPerHour !== null && kmh !== null && kgPerLitre !== null)
        ReportIn('CO2 emission', kmh >= 3 ? Math.max(0, litresPerHour) * kgPerLitre * 1000 / kmh : 0);
}

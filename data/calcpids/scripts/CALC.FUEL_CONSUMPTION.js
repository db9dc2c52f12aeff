// Fuel economy at this moment: fuel flow over corrected speed. 0 while the
// vehicle stands or creeps (below 3 km/h), where no economy exists.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.FUEL_RATE');
    Obdii.AddRequiredPid('CALC.VSS_C');
}

if (Obdii.ExecutionMode == 0) {
    var litresPerHour = PidNumber('CALC.FUEL_RATE');
    var kmh = PidNumber('CALC.VSS_C');
    if (litresPerHour !== null && kmh !== null)
        ReportEconomy(kmh >= 3 ? Math.max(0, litresPerHour) / kmh * 100 : null);
}

// Trip distance over trip time (the time the engine ran); 0 before any
// time has passed.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.TRIP');
    Obdii.AddRequiredPid('CALC.TRIP_TIME');
}

if (Obdii.ExecutionMode == 0) {
    var km = PidNumber('CALC.TRIP');
    var minutes = PidNumber('CALC.TRIP_TIME');
    if (km !== null && minutes !== null)
        ReportIn('Speed', minutes > 0 ? km / (minutes / 60) : 0);
}

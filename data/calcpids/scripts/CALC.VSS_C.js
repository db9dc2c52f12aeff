// Vehicle speed as the ECU reports it, times the vehicle's speed
// correction factor.
function GetRequiredPids() {
    Obdii.AddRequiredPid('SAE.VSS');
    Obdii.AddRequiredPid('CONST.VSS_CORRECTION_FACTOR');
}

if (Obdii.ExecutionMode == 0) {
    var kmh = PidNumber('SAE.VSS');
    var factor = PidNumber('CONST.VSS_CORRECTION_FACTOR');
    if (kmh !== null)
        ReportIn('Speed', kmh * (factor !== null && factor > 0 ? factor : 1));
}

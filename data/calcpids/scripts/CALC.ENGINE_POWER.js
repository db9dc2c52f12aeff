// Power at the crankshaft: engine torque times engine speed (as angular
// speed).
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.ENGINE_TORQUE');
    Obdii.AddRequiredPid('SAE.RPM');
}

if (Obdii.ExecutionMode == 0) {
    var newtonMetres = PidNumber('CALC.ENGINE_TORQUE');
    var rpm = PidNumber('SAE.RPM');
    if (newtonMetres !== null && rpm !== null)
        ReportIn('Power', newtonMetres * 2 * Math.PI * rpm / 60 / 1000);
}

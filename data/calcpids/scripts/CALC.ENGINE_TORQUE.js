// Torque at the crankshaft. Where the ECU reports it: actual percent torque
// less friction percent torque, of the reference torque (negative while
// the engine brakes). Elsewhere estimated from the power at the wheels
// with 85 % drivetrain efficiency, at engine speeds from 300 rpm; no value
// below.
function GetRequiredPids() {
    Obdii.AddRequiredPid('SAE.TQ_ACT');
    Obdii.AddRequiredPid('SAE.TQ_FR');
    Obdii.AddRequiredPid('SAE.TQ_REF');
    Obdii.AddRequiredPid('SAE.RPM');
    Obdii.AddRequiredPid('CALC.WHEEL_POWER');
}

if (Obdii.ExecutionMode == 0) {
    var actual = PidNumber('SAE.TQ_ACT');
    var friction = PidNumber('SAE.TQ_FR');
    var reference = PidNumber('SAE.TQ_REF');
    var rpm = PidNumber('SAE.RPM');
    var kW = PidNumber('CALC.WHEEL_POWER');
    if (actual !== null && reference !== null && reference > 0)
        ReportIn('Torque', (actual - (friction !== null ? friction : 0)) / 100 * reference);
    else if (kW !== null && rpm !== null && rpm >= 300)
        ReportIn('Torque', kW * 1000 / 0.85 / (2 * Math.PI * rpm / 60));
}

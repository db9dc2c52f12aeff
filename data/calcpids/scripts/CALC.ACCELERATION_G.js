// The acceleration in units of standard gravity (9.80665 m/s²).
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.ACCELERATION');
}

if (Obdii.ExecutionMode == 0) {
    var metresPerSecond2 = PidNumber('CALC.ACCELERATION');
    if (metresPerSecond2 !== null)
        Report(metresPerSecond2 / 9.80665, metresPerSecond2 / 9.80665);
}

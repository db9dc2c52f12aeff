// Longitudinal acceleration: the change of the corrected speed between two
// samples over the time between them (negative when slowing down).
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.VSS_C');
}

if (Obdii.ExecutionMode == 0) {
    var kmh = PidNumber('CALC.VSS_C');
    var stamp = PidStamp('CALC.VSS_C');
    var step = kmh !== null && stamp !== null ? Interval('Speed', kmh, stamp) : null;
    if (step === null)
        KeepValue();
    else
        ReportIn('Acceleration', (kmh - step.previous) / 3.6 / step.seconds);
}

// Longitudinal acceleration: the change of the corrected speed between two
// samples over the time between them (negative when slowing down). No value
// for the first sample, one seen before, or after a gap (see Interval).
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.VSS_C');
}

if (Obdii.ExecutionMode == 0) {
    var kmh = PidNumber('CALC.VSS_C');
    var stamp = PidStamp('CALC.VSS_C');
    var step = kmh !== null && stamp !== null ? Interval('Speed', kmh, stamp) : null;
    if (step !== null)
        ReportIn('Acceleration', (kmh - step.previous) / 3.6 / step.seconds);
}

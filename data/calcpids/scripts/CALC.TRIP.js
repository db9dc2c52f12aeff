// Distance driven since the last "Trip" reset: the corrected speed
// integrated over its samples' time stamps (trapezoids). No value while
// there is no speed: the total is kept and shows again with it.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.VSS_C');
}

if (Obdii.ExecutionMode == 0) {
    var kmh = PidNumber('CALC.VSS_C');
    var stamp = PidStamp('CALC.VSS_C');
    if (kmh !== null && stamp !== null) {
        var km = Total('Kilometres');
        var step = Interval('Speed', kmh, stamp);
        if (step !== null)
            km = AddToTotal('Kilometres', (step.previous + kmh) / 2 * step.seconds / 3600, 'Trip');
        ReportIn('Distance', km);
    }
}

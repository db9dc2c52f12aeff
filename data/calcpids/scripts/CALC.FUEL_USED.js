// Fuel burnt since the last "Trip" reset: the fuel flow integrated over
// its samples' time stamps (trapezoids). No value while there is no fuel
// flow.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.FUEL_RATE');
}

if (Obdii.ExecutionMode == 0) {
    var litresPerHour = PidNumber('CALC.FUEL_RATE');
    var stamp = PidStamp('CALC.FUEL_RATE');
    if (litresPerHour !== null && stamp !== null) {
        var litres = Total('Litres');
        var step = Interval('Rate', Math.max(0, litresPerHour), stamp);
        if (step !== null)
            litres = AddToTotal('Litres', (step.previous + Math.max(0, litresPerHour)) / 2 * step.seconds / 3600,
                                'Trip');
        ReportIn('Volume', litres);
    }
}

// Fuel economy of the last few seconds: distance and fuel are summed with
// weights that fade with a time constant of 5 s, which calms the jumps of
// the instant figure. 0 until 5 m have been covered in that window; no
// value for the first sample, one seen before, or after a gap.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.VSS_C');
    Obdii.AddRequiredPid('CALC.FUEL_RATE');
}

if (Obdii.ExecutionMode == 0) {
    var kmh = PidNumber('CALC.VSS_C');
    var litresPerHour = PidNumber('CALC.FUEL_RATE');
    var stamp = PidStamp('CALC.VSS_C');
    if (kmh !== null && litresPerHour !== null && stamp !== null) {
        var speed = Interval('Speed', kmh, stamp);
        var fuel = Interval('Fuel', Math.max(0, litresPerHour), stamp);
        if (speed !== null && fuel !== null) {
            var fade = Math.exp(-speed.seconds / 5);
            var km = Total('Kilometres') * fade + (speed.previous + kmh) / 2 * speed.seconds / 3600;
            var litres = Total('Litres') * fade + (fuel.previous + Math.max(0, litresPerHour)) / 2 * speed.seconds / 3600;
            Obdii.PidState.SetDataValue('Kilometres', km, 0);
            Obdii.PidState.SetDataValue('Litres', litres, 0);
            ReportEconomy(km >= 0.005 ? litres / km * 100 : null);
        }
    }
}

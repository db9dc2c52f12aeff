// Minutes the engine has run since the last "Trip" reset: every interval
// between two engine-speed samples in which the engine turned counts. No
// value while there is no engine speed.
function GetRequiredPids() {
    Obdii.AddRequiredPid('SAE.RPM');
}

if (Obdii.ExecutionMode == 0) {
    var rpm = PidNumber('SAE.RPM');
    var stamp = PidStamp('SAE.RPM');
    if (rpm !== null && stamp !== null) {
        var seconds = Total('Seconds');
        var step = Interval('Rpm', rpm, stamp);
        if (step !== null && (rpm > 0 || step.previous > 0))
            seconds = AddToTotal('Seconds', step.seconds, 'Trip');
        Report(seconds / 60, seconds / 60);
    }
}

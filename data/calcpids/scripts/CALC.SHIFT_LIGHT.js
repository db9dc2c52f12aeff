// 1 while the engine speed is at or above the shift point, else 0.
function GetRequiredPids() {
    Obdii.AddRequiredPid('SAE.RPM');
    Obdii.AddRequiredPid('CONST.SHIFT_POINT');
}

if (Obdii.ExecutionMode == 0) {
    var rpm = PidNumber('SAE.RPM');
    var shiftPoint = PidNumber('CONST.SHIFT_POINT');
    if (rpm !== null && shiftPoint !== null && shiftPoint > 0)
        Report(rpm >= shiftPoint ? 1 : 0, rpm >= shiftPoint ? 1 : 0);
}

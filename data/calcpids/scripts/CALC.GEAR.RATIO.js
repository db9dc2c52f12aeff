// Engine turns per turn of the driven wheels, from engine speed, corrected
// road speed and the wheel circumference; 0 below 5 km/h, where it means
// nothing. Drive in each gear to learn the "Final drive ratios".
function GetRequiredPids() {
    Obdii.AddRequiredPid('SAE.RPM');
    Obdii.AddRequiredPid('CALC.VSS_C');
    Obdii.AddRequiredPid('CONST.WHEEL_CIRCUMFERENCE');
}

if (Obdii.ExecutionMode == 0) {
    var rpm = PidNumber('SAE.RPM');
    var kmh = PidNumber('CALC.VSS_C');
    var mm = PidNumber('CONST.WHEEL_CIRCUMFERENCE');
    if (rpm !== null && kmh !== null && mm !== null && mm > 0) {
        var wheelRpm = kmh * 1000000 / 60 / mm;
        var ratio = kmh >= 5 ? rpm / wheelRpm : 0;
        Report(ratio, ratio);
    }
}

// The gear engaged: the one of the final drive ratios nearest to the
// measured overall ratio, when within 15 % of it; 0 (neutral, clutch
// pressed, converter slipping, standing, engine below its minimum speed).
// No value while no ratios are set: no gear can be told then.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.GEAR.RATIO');
    Obdii.AddRequiredPid('CONST.FINAL_DRIVE_RATIOS');
    Obdii.AddRequiredPid('SAE.RPM');
    Obdii.AddRequiredPid('CONST.ENGINE_SPEED_MIN');
}

if (Obdii.ExecutionMode == 0) {
    var measured = PidNumber('CALC.GEAR.RATIO');
    var list = PidText('CONST.FINAL_DRIVE_RATIOS');
    var rpm = PidNumber('SAE.RPM');
    var minimum = PidNumber('CONST.ENGINE_SPEED_MIN');
    var ratios = list !== null ? ParseRatios(list) : [];
    if (measured !== null && rpm !== null && ratios.length > 0) {
        var gear = 0;
        if (measured > 0 && !(minimum !== null && rpm < minimum)) {
            var best = Math.log(1.15);
            for (var i = 0; i < ratios.length; i++) {
                var distance = Math.abs(Math.log(measured / ratios[i]));
                if (distance <= best) {
                    best = distance;
                    gear = i + 1;
                }
            }
        }
        Report(gear, gear);
    }
}

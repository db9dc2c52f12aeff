// Mass of air the engine takes in: from the parameter the "MAF PID"
// vehicle setting names (its metric value in g/s), else from the ECU's air
// flow sensor, else by speed density: the air that fills the displacement
// times the volumetric efficiency at manifold pressure and intake
// temperature, every second engine turn (four-stroke).
function GetRequiredPids() {
    Obdii.AddRequiredPid(MafSource());
    Obdii.AddRequiredPid('SAE.RPM');
    Obdii.AddRequiredPid('CALC.MAP');
    Obdii.AddRequiredPid('SAE.IAT');
    Obdii.AddRequiredPid('CONST.ENGINE_DISPLACEMENT');
    Obdii.AddRequiredPid('CONST.VOLUMETRIC_EFFICIENCY');
}

function MafSource() {
    return Cached('Source', function () {
        var id = SettingText('MAF PID');
        return id != '' ? id : 'SAE.MAF';
    });
}

// Air in g/s from the speed-density inputs; null when one is missing.
function SpeedDensity() {
    var rpm = PidNumber('SAE.RPM');
    var kPa = PidNumber('CALC.MAP');
    var celsius = PidNumber('SAE.IAT');
    var litres = PidNumber('CONST.ENGINE_DISPLACEMENT');
    var percent = PidNumber('CONST.VOLUMETRIC_EFFICIENCY');
    if (rpm === null || kPa === null || celsius === null || litres === null || percent === null ||
        celsius <= -273.15)
        return null;
    // Molar mass of dry air (g/mol) and the gas constant (J/(mol K)).
    var gramsPerIntake = kPa * litres * (percent / 100) * 28.9647 / (8.314462618 * (celsius + 273.15));
    return Math.max(0, gramsPerIntake * rpm / 120);
}

if (Obdii.ExecutionMode == 0) {
    var gps = PidNumber(MafSource());
    if (gps === null || gps < 0)
        gps = SpeedDensity();
    if (gps !== null)
        Report(gps * 60 / 453.59237, gps);
}

// Power the wheels put on the road, estimated from the forces on the car:
// accelerating its mass, air drag (air of 1.204 kg/m³, 20 degC at sea
// level) and rolling resistance, times the speed. Level road and still air
// assumed; braking shows as 0, not as negative power.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.VSS_C');
    Obdii.AddRequiredPid('CALC.ACCELERATION');
    Obdii.AddRequiredPid('CONST.VEHICLE_WEIGHT');
    Obdii.AddRequiredPid('CONST.DRAG_COEFFICIENT');
    Obdii.AddRequiredPid('CONST.FRONTAL_AREA');
    Obdii.AddRequiredPid('CONST.ROLLING_RESISTANCE');
}

if (Obdii.ExecutionMode == 0) {
    var kmh = PidNumber('CALC.VSS_C');
    var acceleration = PidNumber('CALC.ACCELERATION');
    var kg = PidNumber('CONST.VEHICLE_WEIGHT');
    var cd = PidNumber('CONST.DRAG_COEFFICIENT');
    var area = PidNumber('CONST.FRONTAL_AREA');
    var crr = PidNumber('CONST.ROLLING_RESISTANCE');
    if (kmh !== null && acceleration !== null && kg !== null && cd !== null && area !== null && crr !== null) {
        var speed = kmh / 3.6;
        var newtons = kg * acceleration + 0.5 * 1.204 * cd * area * speed * speed + crr * kg * 9.80665;
        ReportIn('Power', Math.max(0, newtons * speed / 1000));
    }
}

// Volume of fuel the engine burns per hour: the ECU's engine fuel rate
// where it reports one; else the air flow divided by the air-fuel ratio
// (the fuel's stoichiometric ratio times lambda) and the fuel's density.
// Lambda comes from the parameters the "Lambda (actual) PID" or "Lambda
// (commanded) PID" vehicle settings name, else the ECU's commanded
// equivalence ratio, else 1 (closed loop).
function GetRequiredPids() {
    Obdii.AddRequiredPid('SAE.FUEL_RATE');
    Obdii.AddRequiredPid('CALC.MAF');
    Obdii.AddRequiredPid('CONST.FUEL_AFR');
    Obdii.AddRequiredPid('CONST.FUEL_DENSITY');
    var sources = LambdaSources();
    for (var i = 0; i < sources.length; i++)
        Obdii.AddRequiredPid(sources[i]);
}

// The parameters lambda is read from, in order of preference.
function LambdaSources() {
    var sources = Cached('LambdaSources', function () {
        var ids = [SettingText('Lambda (actual) PID'), SettingText('Lambda (commanded) PID'), 'SAE.EQ_RAT'];
        return ids.filter(function (id) { return id != ''; }).join('\n');
    });
    return sources.split('\n');
}

function Lambda() {
    var sources = LambdaSources();
    for (var i = 0; i < sources.length; i++) {
        var lambda = PidNumber(sources[i]);
        if (lambda !== null && lambda > 0 && lambda <= 10)
            return lambda;
    }
    return 1;
}

if (Obdii.ExecutionMode == 0) {
    var litresPerHour = PidNumber('SAE.FUEL_RATE');
    if (litresPerHour === null || litresPerHour < 0) {
        var gps = PidNumber('CALC.MAF');
        var afr = PidNumber('CONST.FUEL_AFR');
        var density = PidNumber('CONST.FUEL_DENSITY');
        litresPerHour = gps === null || afr === null || density === null || !(afr > 0) || !(density > 0)
            ? null : gps / (afr * Lambda()) * 3600 / (density * 1000);
    }
    if (litresPerHour !== null)
        ReportIn('Volume', litresPerHour);
}

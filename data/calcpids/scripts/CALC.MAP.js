// Absolute manifold pressure: from the parameter the "MAP PID" vehicle
// setting names (its metric value in kPa; an aftermarket sensor), else
// from the ECU's own.
function GetRequiredPids() {
    Obdii.AddRequiredPid(MapSource());
}

function MapSource() {
    return Cached('Source', function () {
        var id = SettingText('MAP PID');
        return id != '' ? id : 'SAE.MAP';
    });
}

if (Obdii.ExecutionMode == 0) {
    var kPa = PidNumber(MapSource());
    if (kPa !== null && kPa >= 0)
        ReportIn('Pressure', kPa);
}

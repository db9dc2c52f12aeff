// Manifold pressure above the barometric pressure (negative: vacuum). The
// last barometric pressure the ECU reported stands in while it reports
// none, the standard atmosphere (101.325 kPa) before it ever did.
function GetRequiredPids() {
    Obdii.AddRequiredPid('CALC.MAP');
    Obdii.AddRequiredPid('SAE.BARO');
}

if (Obdii.ExecutionMode == 0) {
    var manifold = PidNumber('CALC.MAP');
    var barometric = PidNumber('SAE.BARO');
    if (barometric !== null && barometric > 0)
        Obdii.PidState.SetDataValue('Barometric', barometric, 0);
    else
        barometric = ToNumber(Obdii.PidState.GetDataValue('Barometric'));
    if (manifold !== null)
        ReportIn('Boost pressure', manifold - (barometric !== null ? barometric : 101.325));
}

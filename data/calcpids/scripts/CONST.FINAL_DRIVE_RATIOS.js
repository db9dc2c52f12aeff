// The "Final drive ratios" vehicle setting as the gear detection reads it:
// the overall ratio of each forward gear (engine turns per wheel turn,
// gearbox times axle), first gear first, written back as "r1,r2,...". No
// value while the setting is empty or any ratio in it is no positive
// number.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var ratios = Cached('Ratios', function () {
        return ParseRatios(SettingText('Final drive ratios')).join(',');
    });
    if (ratios != '')
        Report(ratios, ratios);
}

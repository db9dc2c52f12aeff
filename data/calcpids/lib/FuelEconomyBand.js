// Runs a parameter of the fuel-economy-by-speed set: whenever the mean
// corrected speed of an interval between two samples lies in
// [lowMph, highMph) (highMph null: no upper end), its distance and fuel
// are added to the band's totals (persistence level 2, tag "AFC"); the
// band's economy is reported. Standing (below 1 km/h) falls in no band.
// 0 until the band holds 100 m; no value while there is no speed or fuel
// flow.
function FuelEconomyBand(lowMph, highMph) {
    var kmh = PidNumber('CALC.VSS_C');
    var litresPerHour = PidNumber('CALC.FUEL_RATE');
    var stamp = PidStamp('CALC.VSS_C');
    if (kmh === null || litresPerHour === null || stamp === null)
        return;
    var speed = Interval('Speed', kmh, stamp);
    var fuel = Interval('Fuel', Math.max(0, litresPerHour), stamp);
    if (speed !== null && fuel !== null) {
        var mean = (speed.previous + kmh) / 2;
        if (mean >= 1 && mean >= lowMph * 1.609344 && (highMph === null || mean < highMph * 1.609344)) {
            AddToTotal('Kilometres', mean * speed.seconds / 3600, 'AFC');
            AddToTotal('Litres', (fuel.previous + Math.max(0, litresPerHour)) / 2 * speed.seconds / 3600, 'AFC');
        }
    }
    var km = Total('Kilometres');
    var litres = Total('Litres');
    ReportEconomy(km >= 0.1 && litres > 0 ? litres / km * 100 : null);
}

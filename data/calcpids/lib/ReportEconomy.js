// Writes a fuel economy given in litres per 100 km; null when the vehicle
// covered no distance, which reads 0 in both systems. The English value is
// mpg (in imperial gallons when the Volume setting is "gal (UK)") unless
// the "Fuel economy/consumption" setting chooses l/100km; no fuel burnt
// (fuel cut-off while coasting) reads as 999 mpg, the top of the scale.
function ReportEconomy(l100km) {
    if (l100km === null) {
        Report(0, 0);
        return;
    }
    var english = l100km;
    if (UnitChoice('Fuel economy/consumption', [['mpg'], ['l/100km']]) == 0) {
        var gallon = UnitChoice('Volume', UnitTable('Volume')) == 1 ? 4.54609 : 3.785411784;
        english = l100km > 0 ? Math.min(100 * gallon / 1.609344 / l100km, 999) : 999;
    }
    Report(english, l100km);
}

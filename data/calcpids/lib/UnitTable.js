// The units a quantity is reported in or typed in, spelled as the unit
// settings and the vehicle settings spell them, each with what one of it is
// worth in the metric unit the scripts compute in (km, km/h, l, kg, m², kPa,
// m/s², N·m, kW, g/km). The first entry is the quantity's English unit.
function UnitTable(quantity) {
    switch (quantity) {
    case 'Distance':
        return [['miles', 1.609344], ['km', 1]];
    case 'Speed':
        return [['mph', 1.609344], ['km/h', 1]];
    case 'Volume':
        return [['gal (US)', 3.785411784], ['gal (UK)', 4.54609], ['l', 1]];
    case 'Weight':
        return [['lb', 0.45359237], ['kg', 1]];
    case 'Area':
        return [['ft\u00B2', 0.09290304], ['m\u00B2', 1]];
    case 'Pressure':
        return [['inHg', 3.386389], ['kPa', 1], ['kg/cm\u00B2', 98.0665]];
    case 'Boost pressure':
        return [['psi', 6.894757293168], ['bar', 100], ['kg/cm\u00B2', 98.0665]];
    case 'Acceleration':
        // "g" is left out: CALC.ACCELERATION_G reports in it.
        return [['ft/s\u00B2', 0.3048], ['m/s\u00B2', 1]];
    case 'Torque':
        return [['lb\u00B7ft', 1.3558179483314], ['N\u00B7m', 1], ['kg\u00B7m', 9.80665]];
    case 'Power':
        return [['hp', 0.74569987158227], ['kW', 1], ['ps', 0.73549875]];
    case 'CO2 emission':
        return [['oz/mile', 28.349523125 / 1.609344], ['g/km', 1]];
    }
    return null;
}

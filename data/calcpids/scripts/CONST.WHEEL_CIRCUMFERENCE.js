// Rolling circumference of the driven wheels in mm: the "Wheel
// circumference" setting (in, mm, or revolutions per mile or km), else the
// circumference of the "Tire size specification" (225/45R17 or 31x10.50R15
// forms), else 1985 mm (a 205/55R16 tire). English: inches.
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var mm = Cached('Millimetres', function () {
        var value = SettingQuantity('Wheel circumference',
                                    [['in', 25.4], ['mm', 1],
                                     ['r/mile', function (turns) { return 1609344 / turns; }],
                                     ['r/km', function (turns) { return 1000000 / turns; }]]);
        if (value !== null && value > 0)
            return value;
        value = TireCircumference(SettingText('Tire size specification'));
        return value !== null ? value : 1985;
    });
    Report(mm / 25.4, mm);
}

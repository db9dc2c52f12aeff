// A value derived from vehicle settings, kept as a state value of
// persistence level 0. The application clears that level whenever the
// vehicle's settings change, so the settings are read again only then.
function Cached(name, compute) {
    var value = Obdii.PidState.GetDataValue(name);
    if (value === null) {
        value = compute();
        Obdii.PidState.SetDataValue(name, value, 0);
    }
    return value;
}

// A parameter's metric value at the latest frame as text; null while the
// application has none.
function PidText(id) {
    var value = Obdii.GetPidValueMetric(id);
    return value === null || value === undefined ? null : String(value);
}

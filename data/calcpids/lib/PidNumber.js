// A parameter's metric value at the latest frame; null while the
// application has none (the first frames, an unsupported parameter) or
// when it is no number.
function PidNumber(id) {
    return ToNumber(Obdii.GetPidValueMetric(id));
}

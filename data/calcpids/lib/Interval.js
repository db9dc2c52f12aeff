// The step from the sample a parameter used on its last run to this one,
// for integrating over time: { seconds, previous } with the previous value,
// or null for the first sample, a sample seen before, one from a restarted
// scan (its clock went back) and after a gap of more than 15 s (the
// connection was lost), which are not integrated. The last sample is kept
// under key at persistence level 0, so a restart of the program never
// bridges to a sample of an earlier session.
function Interval(key, value, stamp) {
    var previous = ToNumber(Obdii.PidState.GetDataValue(key + 'Value'));
    var last = ToNumber(Obdii.PidState.GetDataValue(key + 'Stamp'));
    Obdii.PidState.SetDataValue(key + 'Value', value, 0);
    Obdii.PidState.SetDataValue(key + 'Stamp', stamp, 0);
    if (previous === null || last === null)
        return null;
    var seconds = (stamp - last) / 1000;
    return seconds > 0 && seconds <= 15 ? { seconds: seconds, previous: previous } : null;
}

// The time stamp (ms of the scan's clock) of a parameter's latest value;
// null while the application has none.
function PidStamp(id) {
    var stamp = Obdii.GetPidTimeStamp(id);
    return typeof stamp == 'number' && isFinite(stamp) ? stamp : null;
}

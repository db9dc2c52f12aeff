// Reports the value of the last run again (0 before the first result), so
// that a frame without usable inputs neither fails nor jumps.
function KeepValue() {
    Obdii.PidValue.English = Obdii.PidValue.English;
    Obdii.PidValue.Metric = Obdii.PidValue.Metric;
}

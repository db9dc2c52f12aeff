// Writes the result in both unit systems.
function Report(english, metric) {
    Obdii.PidValue.English = english;
    Obdii.PidValue.Metric = metric;
}

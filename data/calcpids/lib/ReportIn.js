// Writes a metric value as it is, and the English value in the unit the
// user chose for the quantity (the unit setting of that name); with the
// setting unanswered or naming a unit the quantity lacks, in its English
// unit.
function ReportIn(quantity, metric) {
    var units = UnitTable(quantity);
    Report(metric / units[UnitChoice(quantity, units)][1], metric);
}

// Adds to an accumulated value kept at persistence level 2, which the
// application saves per vehicle, so it survives restarts until the tags
// reset it. Returns the new total.
function AddToTotal(name, amount, tags) {
    var total = Total(name) + amount;
    Obdii.PidState.SetDataValue(name, total, 2, tags);
    return total;
}

// An accumulated state value; 0 before anything was added and after a
// reset by tag.
function Total(name) {
    var value = ToNumber(Obdii.PidState.GetDataValue(name));
    return value === null ? 0 : value;
}

// The gear ratios of a list as typed: separated by commas and/or blanks, or
// by semicolons when the list holds any (then a comma may be a decimal
// comma). An empty list when the text is empty or any item is no positive
// number: a list with a gap would give wrong gear numbers.
function ParseRatios(text) {
    var items = text.replace(/^\s+|\s+$/g, '').split(text.indexOf(';') >= 0 ? /\s*;\s*/ : /[\s,]+/);
    var ratios = [];
    for (var i = 0; i < items.length; i++) {
        if (items[i] == '')
            continue;
        var ratio = ToNumber(items[i]);
        if (ratio === null || !(ratio > 0))
            return [];
        ratios.push(ratio);
    }
    return ratios;
}

// A number from a host answer or a setting's text: numbers as they are,
// texts only when they hold one plain decimal number (a decimal comma reads
// as a point); anything else, infinities and NaN included, is null.
function ToNumber(value) {
    if (typeof value == 'number')
        return isFinite(value) ? value : null;
    if (typeof value != 'string')
        return null;
    var text = value.replace(/^\s+|\s+$/g, '');
    if (text.indexOf('.') < 0)
        text = text.replace(',', '.');
    if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text))
        return null;
    var number = parseFloat(text);
    return isFinite(number) ? number : null;
}

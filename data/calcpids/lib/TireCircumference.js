// Circumference in mm of a tire written as width/aspect ratio and rim
// diameter (225/45R17, P215/60 R16, 225/45ZR17 94W) or as flotation size
// (31x10.50R15: 31 inches across); null for anything else.
function TireCircumference(text) {
    var metric = /^[A-Za-z]*\s*(\d{3})\s*\/\s*(\d{2,3})\s*[A-Za-z]{0,2}\s*-?\s*(\d{2}(\.\d)?)\b/.exec(text);
    if (metric) {
        var diameter = parseFloat(metric[3]) * 25.4 + 2 * parseFloat(metric[1]) * parseFloat(metric[2]) / 100;
        return Math.PI * diameter;
    }
    var flotation = /^(\d{2}(\.\d+)?)\s*[xX]\s*\d{1,2}(\.\d+)?\s*[A-Za-z]{0,2}\s*-?\s*\d{2}\b/.exec(text);
    if (flotation)
        return Math.PI * parseFloat(flotation[1]) * 25.4;
    return null;
}

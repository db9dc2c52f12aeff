// Which entry of units the named unit setting chooses: the entry whose
// unit equals the setting's value without case, else 0 (the English unit)
// when the setting is unanswered or names a unit not in the list.
function UnitChoice(setting, units) {
    var chosen = Obdii.GetUnitFormatSetting(setting);
    if (chosen === null || chosen === undefined)
        return 0;
    chosen = String(chosen).replace(/^\s+|\s+$/g, '').toLowerCase();
    for (var i = 0; i < units.length; i++)
        if (units[i][0].toLowerCase() == chosen)
            return i;
    return 0;
}

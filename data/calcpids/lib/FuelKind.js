// The vehicle's fuel from its "Fuel type" setting: "Diesel" when the
// setting says so (without case), "Gasoline" for anything else, an empty
// or unknown setting included.
function FuelKind() {
    return SettingText('Fuel type').toLowerCase() == 'diesel' ? 'Diesel' : 'Gasoline';
}

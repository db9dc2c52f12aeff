// The fuel the calculations assume: "Gasoline" or "Diesel" from the
// "Fuel type" vehicle setting (gasoline unless it says diesel).
function GetRequiredPids() {
}

if (Obdii.ExecutionMode == 0) {
    var fuel = Cached('Fuel', FuelKind);
    Report(fuel, fuel);
}

// Time to open a vehicle database of 1,000 vehicles: a revision-1 file that
// is upgraded on the way (the move of eleven fields per vehicle into
// settings dominates), beside the same file opened again once it is at
// revision 6. Each round upgrades a fresh copy; medians over the rounds.
//
//   bench_fleetdb_open [rounds]
#include "fleetdb/fleetfixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double OpenMs(const std::string& path)
{
    FleetDb db;
    Clock::time_point start = Clock::now();
    FleetDbResult result = db.Open(filetest::P(path), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE);
    db.Close();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (result != FLEETDB_OK) {
        fprintf(stderr, "open failed: %u\n", (unsigned)result);
        exit(1);
    }
    return ms;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    filetest::ScratchFolder dir;
    std::vector<fleettest::OldVehicle> vehicles;
    for (uint32_t k = 0; k < 1000; ++k) {
        std::string n = std::to_string(k);
        vehicles.push_back({ k, std::to_string(1980 + k % 40), "Make " + n, "Model " + n, "Sedan", "VIN" + n,
            "REG-" + n, "2.0 l petrol", "6-speed manual", "Serviced at 60,000 km; O'Hara's garage", "Owner " + n,
            n + " Main Street", "+1 555 0100", "", "owner" + n + "@example.org", "", 1000 + k });
    }
    std::string original = dir.Path("rev1.vdb");
    fleettest::BuildRevisionFile(original, 1, vehicles);

    std::vector<double> upgrade, current;
    for (int i = 0; i < rounds; ++i) {
        std::string path = dir.Path("copy" + std::to_string(i) + ".vdb");
        std::filesystem::copy_file(original, path);
        upgrade.push_back(OpenMs(path)); // revision 1 -> 6
        current.push_back(OpenMs(path)); // already at revision 6
    }
    printf("open 1,000 vehicles, %d rounds (median, min, max in ms)\n", rounds);
    printf("  revision 1, upgraded to 6: %9.2f %9.2f %9.2f\n", Median(upgrade),
        *std::min_element(upgrade.begin(), upgrade.end()), *std::max_element(upgrade.begin(), upgrade.end()));
    printf("  revision 6 (baseline):     %9.2f %9.2f %9.2f\n", Median(current),
        *std::min_element(current.begin(), current.end()), *std::max_element(current.begin(), current.end()));
    printf("  ratio: %.1fx\n", Median(upgrade) / Median(current));
    return 0;
}

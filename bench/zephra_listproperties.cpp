// The list rows' texts, which the property grid makes on every change of a
// row: FormatListText and StringToValue of a 1,000-item path (all five item
// kinds) and of a 1,000-point list, beside formatting the same numbers with
// FormatPropertyNumber alone (one format cache, as one text uses).
//
// Target: each text made and read back in under 5 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include <wx/init.h>

#include "zephra/zephproperties/propertynumber.h"
#include "zephra/zephproperties/wxarraypgpointproperty.h"
#include "zephra/zephproperties/zephpathstructarrayproperty.h"

namespace {

constexpr int kItems = 1000;

// A coordinate with decimals to write, as picked points have.
double Coordinate(int i, int j)
{
    return (i * 37 + j * 11) % 1000 * 0.1 + 0.125;
}

ZephPathStructArray MakePath()
{
    ZephPathStructArray path;
    const uint32_t kinds[] = {ZEPH_PATH_MOVE_TO, ZEPH_PATH_LINE_TO, ZEPH_PATH_CURVE_TO, ZEPH_PATH_ARC_TO,
                              ZEPH_PATH_CLOSE_PATH};
    for (int i = 0; i < kItems; i++) {
        ZephPathStruct item(kinds[i % 5]);
        for (uint32_t j = 0; j < ZephPathPointsNeeded(item.m_Type); j++)
            item.m_Points.AppendCopy(PGPoint(Coordinate(i, j), Coordinate(i, j + 1)));
        path.AppendCopy(item);
    }
    return path;
}

wxArrayPGPoint MakePoints()
{
    wxArrayPGPoint points;
    for (int i = 0; i < kItems; i++)
        points.AppendCopy(PGPoint(Coordinate(i, 0), Coordinate(i, 1)));
    return points;
}

// Every number the list's text holds, in order.
std::vector<double> NumbersOf(const wxArrayPGPoint& points)
{
    std::vector<double> numbers;
    for (uint32_t i = 0; i < points.GetCount(); i++) {
        numbers.push_back(points.GetItem(i)->x);
        numbers.push_back(points.GetItem(i)->y);
    }
    return numbers;
}

// An arc's flags are written as "1" or "0", and the y of its rotation and
// flag points not at all: those are no numbers to format.
std::vector<double> NumbersOf(const ZephPathStructArray& path)
{
    std::vector<double> numbers;
    for (uint32_t i = 0; i < path.GetCount(); i++) {
        const ZephPathStruct* item = path.GetItem(i);
        for (uint32_t j = 0; j < item->m_Points.GetCount(); j++) {
            const PGPoint* p = item->m_Points.GetItem(j);
            const bool arc = item->m_Type == ZEPH_PATH_ARC_TO;
            if (!arc || (j != 2 && j != 3))
                numbers.push_back(p->x);
            if (!arc || j == 0 || j == 4)
                numbers.push_back(p->y);
        }
    }
    return numbers;
}

void FormatNumbersAlone(benchmark::State& state, const std::vector<double>& numbers)
{
    for (auto _ : state) {
        wxString cache, number;
        size_t length = 0;
        for (double value : numbers) {
            FormatPropertyNumber(number, value, -1, true, &cache);
            length += number.length();
        }
        benchmark::DoNotOptimize(length);
    }
    state.counters["numbers"] = static_cast<double>(numbers.size());
}

// A row of the list, and the text the row shows.
template <class Row, class List>
struct RowFixture {
    explicit RowFixture(const List& list) : row(wxS("List"), wxS("list"), list) { row.FormatListText(text, -1, true); }
    Row row;
    Row empty;
    wxString text;
};

void BM_PathNumbersAlone(benchmark::State& state)
{
    FormatNumbersAlone(state, NumbersOf(MakePath()));
}
BENCHMARK(BM_PathNumbersAlone)->Unit(benchmark::kMillisecond);

void BM_PathFormatListText(benchmark::State& state)
{
    RowFixture<ZephPathStructArrayProperty, ZephPathStructArray> fixture(MakePath());
    for (auto _ : state) {
        wxString text;
        fixture.row.FormatListText(text, -1, true);
        benchmark::DoNotOptimize(text.length());
    }
    state.counters["chars"] = static_cast<double>(fixture.text.length());
}
BENCHMARK(BM_PathFormatListText)->Unit(benchmark::kMillisecond);

// Read into a row holding no items: the whole text read, compared and put
// into a new value.
void BM_PathStringToValue(benchmark::State& state)
{
    RowFixture<ZephPathStructArrayProperty, ZephPathStructArray> fixture(MakePath());
    for (auto _ : state) {
        wxVariant value;
        bool changed = fixture.empty.StringToValue(value, fixture.text);
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_PathStringToValue)->Unit(benchmark::kMillisecond);

void BM_PointNumbersAlone(benchmark::State& state)
{
    FormatNumbersAlone(state, NumbersOf(MakePoints()));
}
BENCHMARK(BM_PointNumbersAlone)->Unit(benchmark::kMillisecond);

void BM_PointFormatListText(benchmark::State& state)
{
    RowFixture<wxArrayPGPointProperty, wxArrayPGPoint> fixture(MakePoints());
    for (auto _ : state) {
        wxString text;
        fixture.row.FormatListText(text, -1, true);
        benchmark::DoNotOptimize(text.length());
    }
    state.counters["chars"] = static_cast<double>(fixture.text.length());
}
BENCHMARK(BM_PointFormatListText)->Unit(benchmark::kMillisecond);

void BM_PointStringToValue(benchmark::State& state)
{
    RowFixture<wxArrayPGPointProperty, wxArrayPGPoint> fixture(MakePoints());
    for (auto _ : state) {
        wxVariant value;
        bool changed = fixture.empty.StringToValue(value, fixture.text);
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_PointStringToValue)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The rows need the toolkit's property-grid globals, not a display.
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "core/trackpainter.h"

#include "core/viewstyle.h"
#include "foundation/parray.h"
#include "pgraphics/pggeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

void TrackPainter::Segment(const TrackSegment& segment)
{
    const PGPoint& from = segment.from;
    const PGPoint& to = segment.to;
    if (segment.startColor == segment.endColor) {
        if (!segment.startDisc && !m_Points.empty() && m_Color == segment.startColor && m_Points.back() == from) {
            m_Points.push_back(to);
            return;
        }
        Flush();
        m_Color = segment.startColor;
        m_StartDisc = segment.startDisc;
        m_Points.push_back(from);
        m_Points.push_back(to);
        return;
    }
    Flush();
    if (segment.startDisc)
        FillDisc(from, segment.startColor);
    FillDisc(to, segment.endColor);
    PArrayFloat64 widths;
    widths.Add(m_LineWidth);
    PGAddTaperedDashPath(m_Cr, from, to, widths, PArrayFloat64(), PArrayFloat64());
    const PGColor& start = segment.startColor;
    const PGColor& end = segment.endColor;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    cairo_pattern_add_color_stop_rgba(
        gradient, 0.0, start.m_Red / 255.0, start.m_Green / 255.0, start.m_Blue / 255.0, start.m_Alpha / 255.0);
    cairo_pattern_add_color_stop_rgba(
        gradient, 1.0, end.m_Red / 255.0, end.m_Green / 255.0, end.m_Blue / 255.0, end.m_Alpha / 255.0);
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    cairo_set_source(m_Cr, gradient);
    cairo_fill(m_Cr);
    cairo_pattern_destroy(gradient);
}

// The bands as a stroke whose round joins are the discs between them, the
// start disc as a round cap when the stretch begins a run, the end disc.
void TrackPainter::Flush()
{
    if (m_Points.empty())
        return;
    cairo_save(m_Cr);
    cairo_new_path(m_Cr);
    for (const PGPoint& p : m_Points)
        cairo_line_to(m_Cr, p.x, p.y);
    cairo_set_line_width(m_Cr, m_LineWidth);
    cairo_set_line_join(m_Cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(m_Cr, m_StartDisc ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    m_Color.SetCairoSource(m_Cr);
    cairo_stroke(m_Cr);
    cairo_restore(m_Cr);
    if (!m_StartDisc)
        FillDisc(m_Points.back(), m_Color);
    m_Points.clear();
}

void TrackPainter::FillDisc(const PGPoint& centre, const PGColor& color)
{
    AddViewCircle(m_Cr, centre.x, centre.y, m_LineWidth / 2.0);
    color.SetCairoSource(m_Cr);
    cairo_fill(m_Cr);
}

namespace {

// cairo flattens the discs' arcs to within a tenth of a pixel and places
// points on a 1/256 pixel grid: a pixel kept this far inside a shape's
// outline is covered by it in full.
constexpr double kOutlineErrorPixels = 0.15;

// An interval of x on one line, empty when lo > hi.
struct Span {
    double lo = 1.0;
    double hi = 0.0;
    bool IsEmpty() const { return !(lo <= hi); }
};

Span DiscSpan(const PGPoint& centre, double radius, double y)
{
    Span span;
    const double dy = y - centre.y;
    if (radius > 0.0 && dy * dy <= radius * radius) {
        const double half = std::sqrt(radius * radius - dy * dy);
        span.lo = centre.x - half;
        span.hi = centre.x + half;
    }
    return span;
}

// A segment's band: from `from` to `to` and a half width either side.
class Band {
public:
    explicit Band(const TrackSegment& segment)
        : m_From(segment.from)
    {
        const double dx = segment.to.x - segment.from.x, dy = segment.to.y - segment.from.y;
        m_Length = std::sqrt(dx * dx + dy * dy);
        if (m_Length > 0.0) {
            m_Ux = dx / m_Length;
            m_Uy = dy / m_Length;
            m_InverseUx = std::fabs(m_Ux) < 1e-12 ? 0.0 : 1.0 / m_Ux;
            m_InverseUy = std::fabs(m_Uy) < 1e-12 ? 0.0 : 1.0 / m_Uy;
        }
    }

    Span At(double halfWidth, double y) const
    {
        Span span;
        if (!(m_Length > 0.0) || !(halfWidth > 0.0))
            return span;
        const double ry = y - m_From.y;
        // Along the band: 0 <= (x - from.x) ux + ry uy <= length.
        const double along = ry * m_Uy;
        if (m_InverseUx != 0.0) {
            Order(m_From.x - along * m_InverseUx, m_From.x + (m_Length - along) * m_InverseUx, &span);
        } else if (along < 0.0 || along > m_Length) {
            return Span();
        } else {
            span.lo = -HUGE_VAL;
            span.hi = HUGE_VAL;
        }
        // Across it: |ry ux - (x - from.x) uy| <= halfWidth.
        const double across = ry * m_Ux;
        if (m_InverseUy != 0.0) {
            Span limit;
            Order(m_From.x + (across - halfWidth) * m_InverseUy, m_From.x + (across + halfWidth) * m_InverseUy, &limit);
            span.lo = std::max(span.lo, limit.lo);
            span.hi = std::min(span.hi, limit.hi);
        } else if (std::fabs(across) > halfWidth) {
            return Span();
        }
        return span;
    }

    // A point's distance along the band from its start, and across it from
    // its middle.
    double Along(double x, double y) const { return (x - m_From.x) * m_Ux + (y - m_From.y) * m_Uy; }
    double Across(double x, double y) const { return (y - m_From.y) * m_Ux - (x - m_From.x) * m_Uy; }
    double Length() const { return m_Length; }
    double Ux() const { return m_Ux; }
    double Uy() const { return m_Uy; }

private:
    static void Order(double a, double b, Span* span)
    {
        span->lo = std::min(a, b);
        span->hi = std::max(a, b);
    }

    PGPoint m_From;
    double m_Ux = 0.0;
    double m_Uy = 0.0;
    double m_InverseUx = 0.0;
    double m_InverseUy = 0.0;
    double m_Length = 0.0;
};

// Which segments of a whole track newer ones hide, found newest first on the
// pixels of the track's bounding box. A pixel whose centre lies deeper than
// its half diagonal (and the outline error) inside a band or disc is covered
// by it in full; the opaque colours then leave nothing of what lies beneath.
// A segment is hidden when every such pixel of its own is one of a newer
// segment's. Left out, it still would have deepened the edge pixels it
// shares with them (stacked edges that cover shares a1, a2, ... of a pixel
// let (1 - a1)(1 - a2)... of what lies beneath through): what the hidden
// edges over each pixel let through is kept for DeepenEdges.
class TrackOcclusion {
public:
    TrackOcclusion(int width, int height, double lineWidth, const std::vector<TrackSegment>& segments);

    bool IsShown(size_t index) const { return m_Shown[index]; }
    // Lets the partly covered pixels of the drawn track through only as much
    // as the hidden edges over them would have.
    void DeepenEdges(cairo_surface_t* surface) const;

private:
    // Pixels first to last of a row of the box.
    struct Run {
        int row;
        int first;
        int last;
    };

    template <typename Fn> void ForEachRow(double yMin, double yMax, Fn fn) const;
    void Columns(const Span& span, int* first, int* last) const;
    // The runs of pixels a segment's own band and discs cover in full, row
    // by row, each row's in order.
    void FindInnerRuns(const TrackSegment& segment, const Band& band);
    static uint64_t RunMask(const Run& run, int w);
    bool IsCovered(const Run& run) const;
    void Cover(const Run& run);
    void AddHiddenEdges(const TrackSegment& segment, const Band& band);

    std::vector<bool> m_Shown;
    double m_Sx = 0.0; // pixels per percent
    double m_Sy = 0.0;
    double m_Radius = 0.0; // of the bands and discs
    double m_Inner = 0.0; // radius of the fully covered pixels' centres
    double m_Outer = 0.0; // radius of the touched pixels' centres
    // The bounding box in pixels.
    int m_Left = 0;
    int m_Top = 0;
    int m_Width = 0;
    int m_Height = 0;
    int m_Words = 0;
    std::vector<uint64_t> m_Covered; // one bit a pixel
    // What the hidden edges over each pixel let through, 1 where none (made
    // with the first hidden segment).
    std::vector<float> m_HiddenEdges;
    std::vector<Run> m_InnerRuns; // of the segment at hand
};

TrackOcclusion::TrackOcclusion(int width, int height, double lineWidth, const std::vector<TrackSegment>& segments)
    : m_Shown(segments.size(), true)
{
    if (segments.size() < 2 || width <= 0 || height <= 0)
        return;
    m_Sx = width / 100.0;
    m_Sy = height / 100.0;
    const double radius = m_Radius = lineWidth / 2.0;
    const double halfDiagonal = std::hypot(0.5 / m_Sx, 0.5 / m_Sy);
    m_Inner = radius - halfDiagonal - kOutlineErrorPixels / std::min(m_Sx, m_Sy);
    m_Outer = radius + halfDiagonal;
    if (!(m_Inner > 0.0))
        return; // too thin to cover a pixel in full: nothing hides anything

    double xMin = HUGE_VAL, xMax = -HUGE_VAL, yMin = HUGE_VAL, yMax = -HUGE_VAL;
    for (const TrackSegment& s : segments) {
        xMin = std::min({ xMin, s.from.x, s.to.x });
        xMax = std::max({ xMax, s.from.x, s.to.x });
        yMin = std::min({ yMin, s.from.y, s.to.y });
        yMax = std::max({ yMax, s.from.y, s.to.y });
    }
    if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(yMin) || !std::isfinite(yMax))
        return;
    // Pixels beyond the panel are never seen: they count as covered.
    const double left = std::clamp(std::floor((xMin - m_Outer) * m_Sx), 0.0, static_cast<double>(width));
    const double right = std::clamp(std::ceil((xMax + m_Outer) * m_Sx), 0.0, static_cast<double>(width));
    const double top = std::clamp(std::floor((yMin - m_Outer) * m_Sy), 0.0, static_cast<double>(height));
    const double bottom = std::clamp(std::ceil((yMax + m_Outer) * m_Sy), 0.0, static_cast<double>(height));
    m_Left = static_cast<int>(left);
    m_Top = static_cast<int>(top);
    m_Width = static_cast<int>(right) - m_Left;
    m_Height = static_cast<int>(bottom) - m_Top;
    if (m_Width <= 0 || m_Height <= 0)
        return;
    m_Words = (m_Width + 63) / 64;
    m_Covered.assign(static_cast<size_t>(m_Words) * m_Height, 0);

    for (size_t k = segments.size(); k-- > 0;) {
        const TrackSegment& segment = segments[k];
        const Band band(segment);
        FindInnerRuns(segment, band);
        // A segment too thin to cover a pixel in full shows.
        bool hidden = !m_InnerRuns.empty();
        for (size_t i = 0; i < m_InnerRuns.size() && hidden; i++)
            hidden = IsCovered(m_InnerRuns[i]);
        if (hidden) {
            m_Shown[k] = false;
            AddHiddenEdges(segment, band);
        } else {
            for (const Run& run : m_InnerRuns)
                Cover(run);
        }
    }
}

// Calls fn(row, yCentre) for each box row whose centre lies within yMin to
// yMax.
template <typename Fn> void TrackOcclusion::ForEachRow(double yMin, double yMax, Fn fn) const
{
    const double first = std::max(std::ceil(yMin * m_Sy - 0.5) - m_Top, 0.0);
    const double last = std::min(std::floor(yMax * m_Sy - 0.5) - m_Top, m_Height - 1.0);
    const double percentPerRow = 1.0 / m_Sy;
    for (double row = first; row <= last; row++)
        fn(static_cast<int>(row), (row + m_Top + 0.5) * percentPerRow);
}

void TrackOcclusion::Columns(const Span& span, int* first, int* last) const
{
    // The columns whose centres lie within the span, in box coordinates
    // (clamped first, so the conversions stay in range).
    const double lo = std::clamp(span.lo * m_Sx - 0.5 - m_Left, -1.0, static_cast<double>(m_Width));
    const double hi = std::clamp(span.hi * m_Sx - 0.5 - m_Left, -1.0, static_cast<double>(m_Width));
    int f = static_cast<int>(lo), l = static_cast<int>(hi);
    if (f < lo)
        f++; // rounded up
    if (l > hi)
        l--; // rounded down
    *first = std::max(f, 0);
    *last = std::min(l, m_Width - 1);
}

void TrackOcclusion::FindInnerRuns(const TrackSegment& segment, const Band& band)
{
    m_InnerRuns.clear();
    const double r = m_Inner;
    const double yMin = std::min(segment.from.y, segment.to.y) - r, yMax = std::max(segment.from.y, segment.to.y) + r;
    ForEachRow(yMin, yMax, [&](int row, double y) {
        const Span spans[3]
            = { band.At(r, y), DiscSpan(segment.to, r, y), segment.startDisc ? DiscSpan(segment.from, r, y) : Span() };
        const size_t rowStart = m_InnerRuns.size();
        for (const Span& span : spans) {
            if (span.IsEmpty())
                continue;
            Run run { row, 0, 0 };
            Columns(span, &run.first, &run.last);
            if (run.first > run.last)
                continue;
            // In order along the row (three at most).
            m_InnerRuns.push_back(run);
            for (size_t i = m_InnerRuns.size() - 1; i > rowStart && m_InnerRuns[i].first < m_InnerRuns[i - 1].first;
                 i--)
                std::swap(m_InnerRuns[i], m_InnerRuns[i - 1]);
        }
    });
}

// The bits of a row's word w that a run of it covers.
uint64_t TrackOcclusion::RunMask(const Run& run, int w)
{
    uint64_t mask = ~0ull;
    if (w == run.first >> 6)
        mask &= ~0ull << (run.first & 63);
    if (w == run.last >> 6)
        mask &= ~0ull >> (63 - (run.last & 63));
    return mask;
}

bool TrackOcclusion::IsCovered(const Run& run) const
{
    const uint64_t* words = &m_Covered[static_cast<size_t>(run.row) * m_Words];
    for (int w = run.first >> 6; w <= run.last >> 6; w++) {
        const uint64_t mask = RunMask(run, w);
        if ((words[w] & mask) != mask)
            return false;
    }
    return true;
}

void TrackOcclusion::Cover(const Run& run)
{
    uint64_t* words = &m_Covered[static_cast<size_t>(run.row) * m_Words];
    for (int w = run.first >> 6; w <= run.last >> 6; w++)
        words[w] |= RunMask(run, w);
}

// Keeps what the hidden segment lets through over the pixels it may touch
// but does not cover in full (those it covers in full are covered by newer
// ones).
void TrackOcclusion::AddHiddenEdges(const TrackSegment& segment, const Band& band)
{
    if (m_HiddenEdges.empty())
        m_HiddenEdges.assign(static_cast<size_t>(m_Width) * m_Height, 1.0f);
    // The share of a pixel the band and discs cover, taken as a ramp one
    // pixel wide across their outlines, whose distances are reckoned in
    // pixels: a percent across a line with normal (nx, ny) is
    // 1 / sqrt(nx^2 / sx^2 + ny^2 / sy^2) pixels.
    const double radius = m_Radius, length = band.Length(), ux = band.Ux(), uy = band.Uy();
    const double sx2 = 1.0 / (m_Sx * m_Sx), sy2 = 1.0 / (m_Sy * m_Sy);
    const double alongPixels = length > 0.0 ? 1.0 / std::sqrt(ux * ux * sx2 + uy * uy * sy2) : 0.0;
    const double acrossPixels = length > 0.0 ? 1.0 / std::sqrt(uy * uy * sx2 + ux * ux * sy2) : 0.0;
    const double reach = m_Outer * m_Outer;
    auto ramp = [](double inside) { return std::clamp(0.5 + inside, 0.0, 1.0); };
    auto disc = [&](const PGPoint& centre, double x, double y) {
        const double dx = x - centre.x, dy = y - centre.y, d2 = dx * dx + dy * dy;
        if (d2 >= reach)
            return 0.0;
        const double d = std::sqrt(d2), scaled = std::sqrt(dx * dx * sx2 + dy * dy * sy2);
        return scaled > 0.0 ? ramp((radius - d) * d / scaled) : 1.0;
    };
    const double percentPerColumn = 1.0 / m_Sx;

    const double r = m_Outer;
    const double yMin = std::min(segment.from.y, segment.to.y) - r, yMax = std::max(segment.from.y, segment.to.y) + r;
    size_t inner = 0; // the first inner run at or after the row
    ForEachRow(yMin, yMax, [&](int row, double y) {
        Span outer = band.At(r, y);
        const Span ends[2] = { DiscSpan(segment.to, r, y), segment.startDisc ? DiscSpan(segment.from, r, y) : Span() };
        for (const Span& end : ends) {
            if (end.IsEmpty())
                continue;
            outer.lo = outer.IsEmpty() ? end.lo : std::min(outer.lo, end.lo);
            outer.hi = outer.IsEmpty() ? end.hi : std::max(outer.hi, end.hi);
        }
        while (inner < m_InnerRuns.size() && m_InnerRuns[inner].row < row)
            inner++;
        if (outer.IsEmpty())
            return;
        int first, last;
        Columns(outer, &first, &last);
        float* through = &m_HiddenEdges[static_cast<size_t>(row) * m_Width];
        auto add = [&](int from, int to) {
            double x = (from + m_Left + 0.5) * percentPerColumn;
            double along = band.Along(x, y), across = band.Across(x, y);
            for (int column = from; column <= to; column++) {
                double share = 0.0;
                if (length > 0.0)
                    share = std::min({ ramp((radius - std::fabs(across)) * acrossPixels), ramp(along * alongPixels),
                        ramp((length - along) * alongPixels) });
                share = std::max(share, disc(segment.to, x, y));
                if (segment.startDisc)
                    share = std::max(share, disc(segment.from, x, y));
                through[column] *= static_cast<float>(1.0 - share);
                x += percentPerColumn;
                along += ux * percentPerColumn;
                across -= uy * percentPerColumn;
            }
        };
        int next = first;
        for (size_t i = inner; i < m_InnerRuns.size() && m_InnerRuns[i].row == row; i++) {
            add(next, std::min(m_InnerRuns[i].first - 1, last));
            next = std::max(next, m_InnerRuns[i].last + 1);
        }
        add(next, last);
    });
}

void TrackOcclusion::DeepenEdges(cairo_surface_t* surface) const
{
    if (m_HiddenEdges.empty())
        return;
    cairo_surface_flush(surface);
    const cairo_rectangle_int_t box = { m_Left, m_Top, m_Width, m_Height };
    cairo_surface_t* image = cairo_surface_map_to_image(surface, &box);
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS
        && cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32
        && cairo_image_surface_get_width(image) == m_Width && cairo_image_surface_get_height(image) == m_Height) {
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < m_Height; y++) {
            uint32_t* pixels = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
            const float* through = &m_HiddenEdges[static_cast<size_t>(y) * m_Width];
            for (int x = 0; x < m_Width; x++) {
                const uint32_t pixel = pixels[x];
                const uint32_t alpha = pixel >> 24;
                if (through[x] == 1.0f || alpha == 0 || alpha == 255)
                    continue;
                // Premultiplied: the colour bytes scale with the alpha.
                const double deeper = 1.0 - (1.0 - alpha / 255.0) * through[x];
                const double scale = deeper * 255.0 / alpha;
                const uint32_t newAlpha = static_cast<uint32_t>(std::lround(deeper * 255.0));
                uint32_t out = newAlpha << 24;
                for (int shift = 0; shift < 24; shift += 8) {
                    const double channel = std::round(((pixel >> shift) & 0xff) * scale);
                    out |= std::min(static_cast<uint32_t>(channel), newAlpha) << shift;
                }
                pixels[x] = out;
            }
        }
        cairo_surface_mark_dirty(image);
    }
    cairo_surface_unmap_image(surface, image);
}

} // namespace

size_t DrawWholeTrack(
    cairo_t* layer, int width, int height, double lineWidth, const std::vector<TrackSegment>& segments)
{
    cairo_surface_t* surface = cairo_get_target(layer);
    double scaleX = 1.0, scaleY = 1.0;
    cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
    if (scaleX != 1.0 || scaleY != 1.0) {
        // The pixels are not the panel's: every segment drawn.
        TrackPainter painter(layer, lineWidth);
        for (const TrackSegment& segment : segments)
            painter.Segment(segment);
        return segments.size();
    }
    const TrackOcclusion occlusion(width, height, lineWidth, segments);
    size_t drawn = 0;
    {
        TrackPainter painter(layer, lineWidth);
        for (size_t i = 0; i < segments.size(); i++) {
            if (!occlusion.IsShown(i))
                continue;
            // After a hidden segment, the disc it ended with starts this one.
            TrackSegment segment = segments[i];
            if (i > 0 && !occlusion.IsShown(i - 1))
                segment.startDisc = true;
            painter.Segment(segment);
            drawn++;
        }
    }
    occlusion.DeepenEdges(surface);
    return drawn;
}

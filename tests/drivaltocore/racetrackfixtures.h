#pragma once
// A drive round a made-up circuit for the race-track view's tests and
// benchmark: fixes at 10 Hz of a car that brakes into the corners and
// accelerates out of them (so the track shows all its colours), and an aerial
// picture of the circuit for the map server to hand out.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/racetrackview.h"

namespace racetrack {

// Where the circuit lies.
constexpr double kLatitude = 46.9512;
constexpr double kLongitude = 7.4381;
// The view's geodesy: metres per degree of latitude.
constexpr double kMetresPerDegree = 6378400.0 * 0.017453292520882225;

struct Point {
    double x, y;  // metres east and north of the circuit's centre
};

// The circuit's centre line: a long oval with a hairpin, a kink and a
// chicane, about 2.9 km round.
inline Point CircuitAt(double u)
{
    return Point{420 * std::cos(u) + 90 * std::cos(3 * u) - 40 * std::sin(2 * u),
                 230 * std::sin(u) - 70 * std::sin(2 * u) + 30 * std::cos(4 * u)};
}

inline double LatitudeOf(const Point& p)
{
    return kLatitude + p.y / kMetresPerDegree;
}

inline double LongitudeOf(const Point& p)
{
    return kLongitude + p.x / (kMetresPerDegree * std::cos(kLatitude * 0.017453292520882225));
}

// count fixes of laps round the circuit, one every stepMs from startMs, each
// with a horizontal accuracy, speed, course and both accelerations; noiseG
// adds an accelerometer's jitter of up to that much to both.
inline std::vector<GpsFix> DriveLaps(size_t count, uint64_t startMs, uint32_t stepMs = 100, double noiseG = 0.0)
{
    const int n = 3000;
    const double g = 9.81;
    std::vector<Point> p(n);
    for (int i = 0; i < n; i++)
        p[i] = CircuitAt(2 * M_PI * i / n);
    std::vector<double> ds(n), curvature(n), limit(n), v(n);
    for (int i = 0; i < n; i++) {
        const Point& a = p[(i + n - 1) % n];
        const Point& b = p[i];
        const Point& c = p[(i + 1) % n];
        ds[i] = std::hypot(c.x - b.x, c.y - b.y);
        double turn = std::atan2(c.y - b.y, c.x - b.x) - std::atan2(b.y - a.y, b.x - a.x);
        turn = std::remainder(turn, 2 * M_PI);
        curvature[i] = turn / ds[i];
        limit[i] = std::min(60.0, std::sqrt(1.3 * g / std::max(std::fabs(curvature[i]), 1e-6)));
    }
    // Corner speeds, then acceleration and braking limits both ways round
    // (twice, as the lap closes on itself).
    v = limit;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < n; i++) {
            int prev = (i + n - 1) % n;
            v[i] = std::min(v[i], std::sqrt(v[prev] * v[prev] + 2 * 0.45 * g * ds[prev]));
        }
        for (int i = n - 1; i >= 0; i--) {
            int next = (i + 1) % n;
            v[i] = std::min(v[i], std::sqrt(v[next] * v[next] + 2 * 0.9 * g * ds[i]));
        }
    }
    std::vector<GpsFix> fixes;
    fixes.reserve(count);
    uint32_t seed = 2024;
    auto jitter = [&seed, noiseG] {
        seed = seed * 1664525u + 1013904223u;
        return noiseG * ((seed >> 8) / 8388608.0 - 1.0);
    };
    double position = 0.0;  // along the point list, fractional
    for (size_t k = 0; k < count; k++) {
        int i = static_cast<int>(position) % n;
        double f = position - std::floor(position);
        int j = (i + 1) % n;
        Point at{p[i].x + f * (p[j].x - p[i].x), p[i].y + f * (p[j].y - p[i].y)};
        double speed = v[i] + f * (v[j] - v[i]);
        GpsFix fix;
        fix.valid = true;
        fix.latitude = LatitudeOf(at);
        fix.longitude = LongitudeOf(at);
        fix.horizontalAccuracy = 3.0 + (k % 7) * 0.5;
        fix.speed = speed;
        fix.course = std::fmod(std::atan2(p[j].x - p[i].x, p[j].y - p[i].y) * 57.29577951308232 + 360.0, 360.0);
        fix.time = startMs + k * stepMs;
        fix.accelValid = true;
        fix.forwardG = (v[j] * v[j] - v[i] * v[i]) / (2 * ds[i]) / g + jitter();
        fix.lateralG = speed * speed * -curvature[i] / g + jitter();
        fix.accelTime = fix.time;
        fixes.push_back(fix);
        // Move on by speed x step along the centre line.
        double travel = speed * stepMs / 1000.0;
        while (travel > 0) {
            int a = static_cast<int>(position) % n;
            double left = (1.0 - (position - std::floor(position))) * ds[a];
            if (travel < left) {
                position += travel / ds[a];
                travel = 0;
            } else {
                position = std::floor(position) + 1.0;
                travel -= left;
            }
        }
    }
    return fixes;
}

// count fixes of a drive along winding country roads at about 25 m/s, one
// every stepMs: the track keeps leaving the map window.
inline std::vector<GpsFix> DriveRoute(size_t count, uint64_t startMs, uint32_t stepMs = 100)
{
    std::vector<GpsFix> fixes;
    fixes.reserve(count);
    Point at{0, 0};
    double heading = 0.3, speed = 25.0;
    for (size_t k = 0; k < count; k++) {
        const double s = k * stepMs / 1000.0;
        const double turn = 0.02 * std::sin(s / 40.0) + 0.008 * std::sin(s / 7.0);
        const double accel = 1.5 * std::sin(s / 25.0);
        GpsFix fix;
        fix.valid = true;
        fix.latitude = LatitudeOf(at);
        fix.longitude = LongitudeOf(at);
        fix.horizontalAccuracy = 4.0;
        fix.speed = speed;
        fix.course = std::fmod(heading * 57.29577951308232 + 3600.0, 360.0);
        fix.time = startMs + k * stepMs;
        fix.accelValid = true;
        fix.forwardG = accel / 9.81;
        fix.lateralG = speed * turn / 9.81;
        fix.accelTime = fix.time;
        fixes.push_back(fix);
        const double dt = stepMs / 1000.0;
        heading += turn * dt;
        speed = std::max(5.0, speed + accel * dt);
        at.x += speed * dt * std::sin(heading);
        at.y += speed * dt * std::cos(heading);
    }
    return fixes;
}

inline cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

inline std::string PngOf(cairo_surface_t* surface)
{
    std::string png;
    cairo_surface_write_to_png_stream(surface, AppendPng, &png);
    return png;
}

// A PNG of one colour.
inline std::string PlainPng(int width, int height, double r, double g, double b)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png = PngOf(surface);
    cairo_surface_destroy(surface);
    return png;
}

// An aerial picture of the map window as a map service would serve it:
// fields and trees round the circuit's tarmac with its run-off areas.
inline std::string AerialPng(int width, int height, double latMin, double latMax, double lonMin, double lonMax)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.24, 0.34, 0.17);
    cairo_paint(cr);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    // Fields in strips of other greens and browns.
    for (int i = 0; i < 40; i++) {
        double x = next() * width, y = next() * height, w = 40 + next() * 120, h = 30 + next() * 90;
        double shade = next();
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, next() * 0.6 - 0.3);
        cairo_rectangle(cr, -w / 2, -h / 2, w, h);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 0.20 + 0.20 * shade, 0.30 + 0.12 * shade, 0.12 + 0.06 * shade);
        cairo_fill(cr);
    }
    for (int i = 0; i < 300; i++) {
        cairo_arc(cr, next() * width, next() * height, 1.5 + next() * 3, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.10, 0.20 + next() * 0.08, 0.08);
        cairo_fill(cr);
    }
    auto toPixel = [&](const Point& p, double* x, double* y) {
        *x = (LongitudeOf(p) - lonMin) / (lonMax - lonMin) * width;
        *y = (1.0 - (LatitudeOf(p) - latMin) / (latMax - latMin)) * height;
    };
    const double metresPerPixel = (latMax - latMin) * kMetresPerDegree / height;
    for (int layer = 0; layer < 2; layer++) {
        for (int i = 0; i <= 600; i++) {
            double x, y;
            toPixel(CircuitAt(2 * M_PI * i / 600), &x, &y);
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        if (layer == 0) {
            cairo_set_line_width(cr, 40 / metresPerPixel);  // run-off gravel
            cairo_set_source_rgb(cr, 0.62, 0.58, 0.46);
        } else {
            cairo_set_line_width(cr, 14 / metresPerPixel);  // tarmac
            cairo_set_source_rgb(cr, 0.33, 0.33, 0.35);
        }
        cairo_stroke(cr);
    }
    // The paddock beside the main straight.
    double px, py;
    toPixel(Point{-60, -330}, &px, &py);
    cairo_rectangle(cr, px, py, 160 / metresPerPixel, 50 / metresPerPixel);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.58);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string png = PngOf(surface);
    cairo_surface_destroy(surface);
    return png;
}

}  // namespace racetrack

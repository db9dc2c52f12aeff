#pragma once
// Helpers of the drawn views' tests: a data log with one current frame to
// feed a view, pixel probes on an image surface, and the screenshots the
// tests save under <build>/screenshots/views/ to be looked at.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "logfile/logfileversion4.h"

// The current frame of a data log, its values set by data id.
class FrameLog {
public:
    FrameLog() { log.BeginFrame(1000); }
    // uniqueId defaults to the data id.
    void Set(const PChar* dataId, double value, uint32_t stamp, const PChar* uniqueId = nullptr)
    {
        PidValueRecord record;
        record.UniqueId = uniqueId ? uniqueId : dataId;
        record.DataId = dataId;
        record.PidValueType = 1;
        record.MetricValue = value;
        record.EnglishValue = value;
        record.TimeStamp = stamp;
        log.SetCurrentFrameValue(record);
    }
    LogFileVersion4 log;
};

struct Rgba {
    int r, g, b, a;
};

// The pixel at (x, y) with straight (not premultiplied) colour.
inline Rgba PixelAt(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint32_t word = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    int a = word >> 24;
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24)
        a = 255;
    auto straight = [a](int c) { return a == 0 ? 0 : std::min(255, c * 255 / a); };
    return Rgba{straight((word >> 16) & 0xff), straight((word >> 8) & 0xff), straight(word & 0xff), a};
}

inline bool Near(const Rgba& p, int r, int g, int b, int tolerance)
{
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

inline std::string Describe(const Rgba& p)
{
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
           std::to_string(p.a) + ")";
}

// Saves the surface as <build>/screenshots/views/<name>.png.
inline bool SaveViewScreenshot(cairo_surface_t* surface, const std::string& name)
{
    std::filesystem::path folder = std::filesystem::path(DRIVALTO_TEST_BINARY_DIR) / ".." / "screenshots" / "views";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return cairo_surface_write_to_png(surface, (folder / (name + ".png")).c_str()) == CAIRO_STATUS_SUCCESS;
}

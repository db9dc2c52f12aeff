// splashvideo: draws the start-up video "veltrane.mpg" and has ffmpeg
// encode it.
//
//   splashvideo <ffmpeg> <output file>
//
// Six seconds at 25 frames a second, 1280 x 720: a round gauge fades in on
// a dark blue ground, its needle sweeps to the end of the scale and back to
// idle while an LCD readout counts along, then the product name rises in
// below it. Everything is drawn with cairo and the faces the program
// carries ("Bitstream Vera Sans", "LCD"). Every frame shows the blue ground,
// so no frame of the video is black or light grey: the tests and the timing
// tool tell the video from the player's grey background and black control
// by that.
//
// The frames go to ffmpeg as raw BGRA through a pipe; it writes MPEG-1
// video in an MPEG program stream without sound to "<output>.part", which
// is renamed to the output only when all went well.
// Exit status: 0 done, 1 failed, 2 wrong usage.

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/pstring.h"
#include "pgraphics/pgfontcache.h"

extern char** environ;

namespace {

const char kUsage[] = "usage: splashvideo <ffmpeg> <output file>\n";

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFramesPerSecond = 25;
constexpr int kFrames = 6 * kFramesPerSecond;

// The gauge: its centre, the radius of its face, and the scale 0 to 8
// (x 1000 r/min) over 270 degrees from the lower left, red from 6.5 on.
constexpr double kCx = kWidth / 2.0;
constexpr double kCy = 318;
constexpr double kRadius = 230;
constexpr double kScaleMax = 8;
constexpr double kRedFrom = 6.5;
constexpr double kIdle = 0.8;

struct Rgb {
    double r, g, b;
};
const Rgb kWhite{0.94, 0.95, 0.97};
const Rgb kDim{0.55, 0.60, 0.68};
const Rgb kAmber{0.98, 0.62, 0.12};
const Rgb kRed{0.88, 0.16, 0.12};
const Rgb kNeedle{0.97, 0.34, 0.10};

void Set(cairo_t* cr, const Rgb& c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

double Clamp01(double x)
{
    return x < 0 ? 0 : (x > 1 ? 1 : x);
}

// 0 before from, 1 after to, a smooth S between.
double Smooth(double from, double to, double t)
{
    double x = Clamp01((t - from) / (to - from));
    return x * x * (3 - 2 * x);
}

double AngleOf(double value)
{
    return 0.75 * M_PI + value / kScaleMax * 1.5 * M_PI;
}

// The needle's reading at time t: still, a sweep to the end of the scale,
// a short hold, back to idle, then idling with a slight tremble.
double NeedleAt(double t)
{
    if (t < 2.3)
        return kScaleMax * Smooth(0.5, 2.0, t);
    if (t < 3.5)
        return kScaleMax + (kIdle - kScaleMax) * Smooth(2.3, 3.5, t);
    return kIdle + 0.03 * std::sin(2 * M_PI * 1.3 * (t - 3.5));
}

// The faces the program carries, looked up once.
struct Faces {
    cairo_font_face_t* sansBold = nullptr;
    cairo_font_face_t* sans = nullptr;
    cairo_font_face_t* lcd = nullptr;

    bool Open()
    {
        int flags = 0;
        sansBold = PGFontCacheGetFace(PGFONT_FACE_BITSTREAM_VERA_SANS, true, false, false, &flags);
        sans = PGFontCacheGetFace(PGFONT_FACE_BITSTREAM_VERA_SANS, false, false, false, &flags);
        lcd = PGFontCacheGetFace(PGFONT_FACE_LCD, false, false, false, &flags);
        return sansBold && sans && lcd;
    }
    void Close()
    {
        for (cairo_font_face_t* face : {sansBold, sans, lcd})
            if (face)
                PGFontCacheReleaseFace(face);
        sansBold = sans = lcd = nullptr;
    }
};

// Text centred on x (or ending at x with alignRight) with its baseline at y.
void Text(cairo_t* cr, cairo_font_face_t* face, double size, const char* text, double x, double y,
          bool alignRight = false)
{
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    double left = alignRight ? x - extents.x_advance : x - extents.x_bearing - extents.width / 2;
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, text);
}

void DrawGround(cairo_t* cr)
{
    cairo_pattern_t* ground = cairo_pattern_create_radial(kCx, kCy, 0, kCx, kCy, 820);
    cairo_pattern_add_color_stop_rgb(ground, 0, 0.10, 0.16, 0.28);
    cairo_pattern_add_color_stop_rgb(ground, 1, 0.03, 0.05, 0.11);
    cairo_set_source(cr, ground);
    cairo_paint(cr);
    cairo_pattern_destroy(ground);
}

void Arc(cairo_t* cr, double radius, double from, double to, double width, const Rgb& colour, double alpha)
{
    if (to <= from)
        return;
    cairo_new_path(cr);
    cairo_arc(cr, kCx, kCy, radius, AngleOf(from), AngleOf(to));
    cairo_set_line_width(cr, width);
    Set(cr, colour, alpha);
    cairo_stroke(cr);
}

void DrawDial(cairo_t* cr, const Faces& faces, double value)
{
    // Bezel and face.
    cairo_pattern_t* bezel = cairo_pattern_create_linear(0, kCy - kRadius, 0, kCy + kRadius);
    cairo_pattern_add_color_stop_rgb(bezel, 0, 0.78, 0.81, 0.86);
    cairo_pattern_add_color_stop_rgb(bezel, 1, 0.26, 0.29, 0.35);
    cairo_arc(cr, kCx, kCy, kRadius + 14, 0, 2 * M_PI);
    cairo_set_source(cr, bezel);
    cairo_fill(cr);
    cairo_pattern_destroy(bezel);
    cairo_pattern_t* face = cairo_pattern_create_radial(kCx, kCy - 60, 20, kCx, kCy, kRadius);
    cairo_pattern_add_color_stop_rgb(face, 0, 0.13, 0.17, 0.25);
    cairo_pattern_add_color_stop_rgb(face, 1, 0.05, 0.07, 0.12);
    cairo_arc(cr, kCx, kCy, kRadius, 0, 2 * M_PI);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);

    // The track, lit up to the needle: amber, red in the red zone.
    const double track = kRadius - 18;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    Arc(cr, track, 0, kScaleMax, 12, kDim, 0.25);
    Arc(cr, track, kRedFrom, kScaleMax, 12, kRed, 0.45);
    Arc(cr, track, 0, std::min(value, kRedFrom), 12, kAmber, 0.95);
    Arc(cr, track, kRedFrom, value, 12, kRed, 1.0);

    // Ticks every quarter, long ones with their numbers at the whole marks.
    for (int i = 0; i <= kScaleMax * 4; ++i) {
        double a = AngleOf(i / 4.0);
        bool major = i % 4 == 0;
        double inner = kRadius - (major ? 56 : 44), outer = kRadius - 30;
        cairo_move_to(cr, kCx + inner * std::cos(a), kCy + inner * std::sin(a));
        cairo_line_to(cr, kCx + outer * std::cos(a), kCy + outer * std::sin(a));
        cairo_set_line_width(cr, major ? 4 : 2);
        Set(cr, i / 4.0 >= kRedFrom ? kRed : (major ? kWhite : kDim));
        cairo_stroke(cr);
        if (major) {
            char number[4];
            std::snprintf(number, sizeof number, "%d", i / 4);
            double r = kRadius - 82;
            Set(cr, i / 4.0 >= kRedFrom ? kRed : kWhite);
            Text(cr, faces.sansBold, 30, number, kCx + r * std::cos(a), kCy + r * std::sin(a) + 11);
        }
    }
    Set(cr, kDim);
    Text(cr, faces.sans, 17, "x1000 r/min", kCx, kCy - 72);

    // The LCD readout: unlit segments behind the reading.
    const double boxW = 176, boxH = 60, boxX = kCx - boxW / 2, boxY = kCy + 62;
    cairo_rectangle(cr, boxX, boxY, boxW, boxH);
    cairo_set_source_rgb(cr, 0.02, 0.03, 0.05);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    Set(cr, kDim, 0.6);
    cairo_stroke(cr);
    char reading[8];
    std::snprintf(reading, sizeof reading, "%d", static_cast<int>(std::lround(value * 1000 / 10) * 10));
    Set(cr, kAmber, 0.10);
    Text(cr, faces.lcd, 40, "8888", boxX + boxW - 12, boxY + boxH - 10, true);
    Set(cr, kAmber);
    Text(cr, faces.lcd, 40, reading, boxX + boxW - 12, boxY + boxH - 10, true);
}

void DrawNeedle(cairo_t* cr, double value)
{
    double a = AngleOf(value);
    double along[2] = {std::cos(a), std::sin(a)};
    double across[2] = {-along[1], along[0]};
    auto point = [&](double l, double w) {
        cairo_line_to(cr, kCx + along[0] * l + across[0] * w, kCy + along[1] * l + across[1] * w);
    };
    for (int shadow = 1; shadow >= 0; --shadow) {
        cairo_save(cr);
        if (shadow)
            cairo_translate(cr, 4, 6);
        cairo_new_path(cr);
        point(-38, 9);
        point(kRadius - 30, 2);
        point(kRadius - 30, -2);
        point(-38, -9);
        cairo_close_path(cr);
        if (shadow)
            cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        else
            Set(cr, kNeedle);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_pattern_t* hub = cairo_pattern_create_radial(kCx - 6, kCy - 8, 2, kCx, kCy, 26);
    cairo_pattern_add_color_stop_rgb(hub, 0, 0.70, 0.73, 0.78);
    cairo_pattern_add_color_stop_rgb(hub, 1, 0.16, 0.18, 0.22);
    cairo_arc(cr, kCx, kCy, 24, 0, 2 * M_PI);
    cairo_set_source(cr, hub);
    cairo_fill(cr);
    cairo_pattern_destroy(hub);
}

void DrawName(cairo_t* cr, const Faces& faces, double t)
{
    double show = Smooth(3.0, 4.0, t);
    if (show <= 0)
        return;
    Set(cr, kWhite, show);
    Text(cr, faces.sansBold, 84, "Drivalto", kCx, 662 + 20 * (1 - show));
    double line = Smooth(3.6, 4.6, t) * 150;
    if (line > 0) {
        cairo_rectangle(cr, kCx - line, 682, 2 * line, 4);
        Set(cr, kAmber, show);
        cairo_fill(cr);
    }
}

void DrawFrame(cairo_t* cr, const Faces& faces, int frame)
{
    double t = static_cast<double>(frame) / kFramesPerSecond;
    DrawGround(cr);
    // The gauge fades in over the ground.
    cairo_push_group(cr);
    double value = NeedleAt(t);
    DrawDial(cr, faces, value);
    DrawNeedle(cr, value);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, Smooth(0, 0.5, t));
    DrawName(cr, faces, t);
}

bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Starts ffmpeg reading raw frames from a pipe; its end of the pipe in *fd.
bool StartEncoder(const std::string& ffmpeg, const std::string& output, pid_t* pid, int* fd)
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::string rate = std::to_string(kFramesPerSecond);
    std::vector<std::string> words = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostats", "-y",
                                      "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", rate,
                                      "-i", "pipe:0", "-an", "-c:v", "mpeg1video", "-b:v", "3000k",
                                      "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p", "-f", "mpeg", output};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    int rc = posix_spawn(pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    if (rc != 0) {
        close(ends[1]);
        std::fprintf(stderr, "splashvideo: cannot start %s\n", ffmpeg.c_str());
        return false;
    }
    *fd = ends[1];
    return true;
}

bool Render(const std::string& ffmpeg, const std::string& output)
{
    Faces faces;
    if (!faces.Open()) {
        faces.Close();
        std::fprintf(stderr, "splashvideo: the carried faces do not open\n");
        return false;
    }
    pid_t pid;
    int fd;
    if (!StartEncoder(ffmpeg, output, &pid, &fd)) {
        faces.Close();
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    for (int frame = 0; ok && frame < kFrames; ++frame) {
        DrawFrame(cr, faces, frame);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; ok && y < kHeight; ++y)
            ok = WriteAll(fd, data + static_cast<size_t>(y) * stride, kWidth * 4);
        if (!ok)
            std::fprintf(stderr, "splashvideo: ffmpeg stopped reading at frame %d\n", frame);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    faces.Close();
    close(fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "splashvideo: ffmpeg failed\n");
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A dead encoder shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    std::string output = argv[2];
    std::string part = output + ".part";
    bool ok = Render(argv[1], part);
    if (ok && std::rename(part.c_str(), output.c_str()) != 0) {
        std::perror("splashvideo: rename");
        ok = false;
    }
    if (!ok)
        std::remove(part.c_str());
    PGGraphicsReleaseStaticData();
    return ok ? 0 : 1;
}

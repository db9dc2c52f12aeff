// uiimages: draws the program's user-interface pictures with cairo.
//
//   uiimages <list> <output folder>
//
// Each line of the list (data/uiimages/images.txt) names one PNG file by its
// entry path, its pixel size, whether it keeps an alpha channel, how it is
// packed (read by the build, not here) and which drawing it shows. Blank
// lines and lines starting with "#" are skipped. The pictures are drawn
// from shapes at the requested size, so every size is sharp; an "opaque"
// picture is written without alpha on the dark background of the program.
// Exit status: 0 done, 1 failed, 2 wrong usage.

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char kUsage[] = "usage: uiimages <list> <output folder>\n";

struct Rgb {
    double r, g, b;
};

const Rgb kDark{64 / 255.0, 64 / 255.0, 64 / 255.0};
const Rgb kLight{224 / 255.0, 224 / 255.0, 224 / 255.0};
const Rgb kSteel{0.55, 0.60, 0.66};
const Rgb kSteelDark{0.25, 0.28, 0.32};
const Rgb kAmber{0.96, 0.62, 0.10};
const Rgb kGreen{0.15, 0.68, 0.22};
const Rgb kRed{0.82, 0.14, 0.12};
const Rgb kPaper{0.97, 0.97, 0.95};
const Rgb kFolder{0.93, 0.74, 0.30};

void Set(cairo_t* cr, const Rgb& c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// A toothed wheel centred at (cx, cy): trapezoid teeth between the inner and
// outer radius, a hole in the middle.
void GearPath(cairo_t* cr, double cx, double cy, double outer, double inner, int teeth, double phase)
{
    const double step = 2 * M_PI / teeth;
    for (int i = 0; i < teeth; ++i) {
        double a = phase + i * step;
        double points[4][2] = {{inner, a}, {outer, a + step * 0.15}, {outer, a + step * 0.45}, {inner, a + step * 0.6}};
        for (auto& p : points) {
            double x = cx + p[0] * std::cos(p[1]);
            double y = cy + p[0] * std::sin(p[1]);
            if (i == 0 && &p == &points[0])
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_arc(cr, cx, cy, inner, a + step * 0.6, a + step);
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, cx, cy, inner * 0.4, 2 * M_PI, 0);
    cairo_close_path(cr);
}

void Gear(cairo_t* cr, double cx, double cy, double outer, int teeth, double phase, const Rgb& fill)
{
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    GearPath(cr, cx, cy, outer, outer * 0.74, teeth, phase);
    Set(cr, fill);
    cairo_fill_preserve(cr);
    Set(cr, kSteelDark);
    cairo_set_line_width(cr, std::max(0.6, outer * 0.08));
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Two meshing wheels, the larger one amber.
void DrawGears(cairo_t* cr, double w, double h)
{
    double s = std::min(w, h);
    Gear(cr, s * 0.38, s * 0.40, s * 0.36, 9, 0.1, kAmber);
    Gear(cr, s * 0.72, s * 0.72, s * 0.25, 7, 0.35, kSteel);
}

void DrawGauge(cairo_t* cr, double w, double h)
{
    double s = std::min(w, h), c = s / 2, r = s * 0.46;
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
    Set(cr, kSteelDark);
    cairo_fill(cr);
    cairo_arc(cr, c, c, r * 0.84, 0, 2 * M_PI);
    Set(cr, kLight);
    cairo_fill(cr);
    // Scale from 135 to 405 degrees, the last quarter red.
    cairo_set_line_width(cr, std::max(1.0, s * 0.08));
    cairo_arc(cr, c, c, r * 0.66, M_PI * 0.75, M_PI * 1.85);
    Set(cr, kSteelDark);
    cairo_stroke(cr);
    cairo_arc(cr, c, c, r * 0.66, M_PI * 1.85, M_PI * 2.25);
    Set(cr, kRed);
    cairo_stroke(cr);
    double a = M_PI * 1.55;
    cairo_set_line_width(cr, std::max(1.0, s * 0.07));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, c, c);
    cairo_line_to(cr, c + r * 0.7 * std::cos(a), c + r * 0.7 * std::sin(a));
    Set(cr, kAmber);
    cairo_stroke(cr);
    cairo_arc(cr, c, c, s * 0.07, 0, 2 * M_PI);
    Set(cr, kSteelDark);
    cairo_fill(cr);
}

// A painter's tray: a rounded palette with a thumb hole, five paint wells
// and a brush laid across it.
void DrawPaintTray(cairo_t* cr, double w, double h)
{
    double s = std::min(w, h);
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_translate(cr, s * 0.5, s * 0.54);
    cairo_scale(cr, 1.0, 0.78);
    cairo_arc(cr, 0, 0, s * 0.46, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc(cr, s * 0.18, s * 0.16, s * 0.08, 0, 2 * M_PI);
    cairo_restore(cr);
    Set(cr, kFolder);
    cairo_fill_preserve(cr);
    Set(cr, kSteelDark);
    cairo_set_line_width(cr, std::max(0.8, s * 0.05));
    cairo_stroke(cr);
    const Rgb kBlue{0.16, 0.38, 0.80};
    const Rgb kWells[5] = {kRed, kAmber, kGreen, kBlue, kLight};
    const double kSpots[5][2] = {{0.24, 0.40}, {0.42, 0.28}, {0.62, 0.28}, {0.78, 0.42}, {0.30, 0.62}};
    for (int i = 0; i < 5; ++i) {
        cairo_arc(cr, s * kSpots[i][0], s * kSpots[i][1], std::max(1.2, s * 0.08), 0, 2 * M_PI);
        Set(cr, kWells[i]);
        cairo_fill(cr);
    }
    // The brush: a dark handle ending in a steel ferrule and a red tip.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, std::max(1.2, s * 0.07));
    cairo_move_to(cr, s * 0.92, s * 0.96);
    cairo_line_to(cr, s * 0.62, s * 0.62);
    Set(cr, kSteelDark);
    cairo_stroke(cr);
    cairo_move_to(cr, s * 0.62, s * 0.62);
    cairo_line_to(cr, s * 0.54, s * 0.53);
    Set(cr, kSteel);
    cairo_stroke(cr);
    cairo_move_to(cr, s * 0.54, s * 0.53);
    cairo_line_to(cr, s * 0.48, s * 0.46);
    Set(cr, kRed);
    cairo_stroke(cr);
}

// A gear with a plug lead running out of its lower right.
void DrawGearConnection(cairo_t* cr, double w, double h)
{
    double s = std::min(w, h);
    Gear(cr, s * 0.40, s * 0.40, s * 0.36, 8, 0.2, kSteel);
    cairo_set_line_width(cr, std::max(1.2, s * 0.09));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, s * 0.62, s * 0.62);
    cairo_curve_to(cr, s * 0.80, s * 0.70, s * 0.70, s * 0.90, s * 0.90, s * 0.90);
    Set(cr, kGreen);
    cairo_stroke(cr);
    cairo_rectangle(cr, s * 0.80, s * 0.78, s * 0.18, s * 0.18);
    cairo_fill(cr);
}

void Text(cairo_t* cr, const char* text, double x, double baseline, double size, bool bold, const Rgb& colour)
{
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, baseline);
    Set(cr, colour);
    cairo_show_text(cr, text);
}

// The fleet label: a rounded amber badge with the three letters, and the
// word beside it.
void DrawLogoKvx(cairo_t* cr, double w, double h)
{
    double r = h * 0.2;
    double bw = h * 1.6;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r + 2, r + 2, r, M_PI, 1.5 * M_PI);
    cairo_arc(cr, bw - r, r + 2, r, 1.5 * M_PI, 2 * M_PI);
    cairo_arc(cr, bw - r, h - r - 2, r, 0, 0.5 * M_PI);
    cairo_arc(cr, r + 2, h - r - 2, r, 0.5 * M_PI, M_PI);
    cairo_close_path(cr);
    Set(cr, kAmber);
    cairo_fill(cr);
    Text(cr, "KVX", h * 0.16, h * 0.70, h * 0.52, true, kDark);
    Text(cr, "Fleet Diagnostics", bw + h * 0.2, h * 0.66, h * 0.40, false, kLight);
    (void)w;
}

// The program's name beside its gears on the dark background.
void DrawLogoDrivalto(cairo_t* cr, double, double h)
{
    Gear(cr, h * 0.42, h * 0.45, h * 0.34, 10, 0.0, kAmber);
    Gear(cr, h * 0.84, h * 0.78, h * 0.20, 7, 0.3, kSteel);
    Text(cr, "Drivalto", h * 1.2, h * 0.68, h * 0.56, true, kLight);
}

// Twelve spokes fading around the circle, as a spinner's still frame.
void DrawBusy(cairo_t* cr, double w, double h)
{
    double c = w / 2, r = std::min(w, h) * 0.42;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, r * 0.16);
    for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        cairo_move_to(cr, c + r * 0.5 * std::cos(a), h / 2 + r * 0.5 * std::sin(a));
        cairo_line_to(cr, c + r * std::cos(a), h / 2 + r * std::sin(a));
        Set(cr, i == 0 ? kAmber : kLight, 0.25 + 0.75 * (12 - i) / 12.0);
        cairo_stroke(cr);
    }
}

void DrawCheck(cairo_t* cr, double w, double h)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, std::min(w, h) * 0.2);
    cairo_move_to(cr, w * 0.15, h * 0.55);
    cairo_line_to(cr, w * 0.40, h * 0.80);
    cairo_line_to(cr, w * 0.85, h * 0.20);
    Set(cr, kGreen);
    cairo_stroke(cr);
}

void DrawCross(cairo_t* cr, double w, double h)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, std::min(w, h) * 0.2);
    cairo_move_to(cr, w * 0.2, h * 0.2);
    cairo_line_to(cr, w * 0.8, h * 0.8);
    cairo_move_to(cr, w * 0.8, h * 0.2);
    cairo_line_to(cr, w * 0.2, h * 0.8);
    Set(cr, kRed);
    cairo_stroke(cr);
}

void Folder(cairo_t* cr, double s)
{
    cairo_move_to(cr, s * 0.06, s * 0.22);
    cairo_line_to(cr, s * 0.38, s * 0.22);
    cairo_line_to(cr, s * 0.46, s * 0.30);
    cairo_line_to(cr, s * 0.94, s * 0.30);
    cairo_line_to(cr, s * 0.94, s * 0.88);
    cairo_line_to(cr, s * 0.06, s * 0.88);
    cairo_close_path(cr);
    Set(cr, kFolder);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    Set(cr, kSteelDark);
    cairo_stroke(cr);
}

void Document(cairo_t* cr, double x, double y, double w, double h)
{
    double fold = w * 0.3;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w - fold, y);
    cairo_line_to(cr, x + w, y + fold);
    cairo_line_to(cr, x + w, y + h);
    cairo_line_to(cr, x, y + h);
    cairo_close_path(cr);
    Set(cr, kPaper);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    Set(cr, kSteelDark);
    cairo_stroke(cr);
    for (int i = 1; i <= 4; ++i) {
        cairo_move_to(cr, x + w * 0.18, y + h * (0.2 + 0.16 * i));
        cairo_line_to(cr, x + w * 0.82, y + h * (0.2 + 0.16 * i));
    }
    Set(cr, kSteel);
    cairo_stroke(cr);
}

void DrawFolderGear(cairo_t* cr, double w, double)
{
    Folder(cr, w);
    Gear(cr, w * 0.62, w * 0.62, w * 0.22, 8, 0.2, kSteel);
}

void DrawDocument(cairo_t* cr, double w, double h)
{
    Document(cr, w * 0.18, h * 0.06, w * 0.64, h * 0.88);
}

void DrawFolderDocument(cairo_t* cr, double w, double)
{
    Folder(cr, w);
    Document(cr, w * 0.40, w * 0.40, w * 0.40, w * 0.52);
}

// ---- the main menu ----
// Items are light symbols on a rounded tile, 96 x 96; the pressed picture
// lights the tile in the accent colour and sinks the symbol by a pixel.

const Rgb kAccent{0.0, 0.62, 0.92};
const Rgb kAccentDark{0.0, 0.26, 0.42};
const Rgb kTileTop{0.24, 0.27, 0.33};
const Rgb kTileBottom{0.10, 0.11, 0.14};
const Rgb kSymbol{0.92, 0.94, 0.97};

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

// Fills and outlines the current path as a button face: grey-blue at rest,
// the accent colour when pressed.
void FillFace(cairo_t* cr, double h, bool pressed, double edge)
{
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, h);
    const Rgb& top = pressed ? kAccent : kTileTop;
    const Rgb& bottom = pressed ? kAccentDark : kTileBottom;
    cairo_pattern_add_color_stop_rgb(fill, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(fill, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, fill);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    cairo_set_line_width(cr, edge);
    Set(cr, pressed ? kSymbol : Rgb{0.42, 0.46, 0.54}, pressed ? 0.9 : 1.0);
    cairo_stroke(cr);
}

// The tile under a symbol; leaves the origin where the symbol is drawn
// (sunk by a pixel when pressed).
void Tile(cairo_t* cr, double w, double h, bool pressed)
{
    double m = std::max(1.0, std::min(w, h) * 0.04);
    RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, std::min(w, h) * 0.2);
    FillFace(cr, h, pressed, std::max(1.0, m * 0.6));
    if (pressed)
        cairo_translate(cr, 0, 1);
}

void Stroke(cairo_t* cr, double width, const Rgb& colour = kSymbol)
{
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    Set(cr, colour);
    cairo_stroke(cr);
}

// A dial with its scale, a red end and the needle up and to the right.
void SymbolDashboards(cairo_t* cr, double s)
{
    double c = s / 2, r = s * 0.30;
    cairo_arc(cr, c, c + s * 0.04, r, M_PI * 0.75, M_PI * 1.95);
    Stroke(cr, s * 0.06);
    cairo_arc(cr, c, c + s * 0.04, r, M_PI * 1.95, M_PI * 2.25);
    Stroke(cr, s * 0.06, kRed);
    for (int i = 0; i <= 6; ++i) {
        double a = M_PI * (0.75 + 1.5 * i / 6);
        cairo_move_to(cr, c + r * 0.62 * std::cos(a), c + s * 0.04 + r * 0.62 * std::sin(a));
        cairo_line_to(cr, c + r * 0.78 * std::cos(a), c + s * 0.04 + r * 0.78 * std::sin(a));
    }
    Stroke(cr, s * 0.025);
    double a = M_PI * 1.72;
    cairo_move_to(cr, c, c + s * 0.04);
    cairo_line_to(cr, c + r * 0.85 * std::cos(a), c + s * 0.04 + r * 0.85 * std::sin(a));
    Stroke(cr, s * 0.045, kAmber);
    cairo_arc(cr, c, c + s * 0.04, s * 0.05, 0, 2 * M_PI);
    Set(cr, kSymbol);
    cairo_fill(cr);
}

// A magnifying glass over a pulse line.
void SymbolDiagnostics(cairo_t* cr, double s)
{
    cairo_move_to(cr, s * 0.24, s * 0.46);
    cairo_line_to(cr, s * 0.30, s * 0.46);
    cairo_line_to(cr, s * 0.36, s * 0.32);
    cairo_line_to(cr, s * 0.44, s * 0.60);
    cairo_line_to(cr, s * 0.50, s * 0.40);
    cairo_line_to(cr, s * 0.54, s * 0.46);
    cairo_line_to(cr, s * 0.60, s * 0.46);
    Stroke(cr, s * 0.035, kAmber);
    cairo_arc(cr, s * 0.42, s * 0.45, s * 0.22, 0, 2 * M_PI);
    Stroke(cr, s * 0.05);
    cairo_move_to(cr, s * 0.58, s * 0.61);
    cairo_line_to(cr, s * 0.78, s * 0.81);
    Stroke(cr, s * 0.09);
}

// A car seen from the side.
void SymbolVehicles(cairo_t* cr, double s)
{
    cairo_move_to(cr, s * 0.16, s * 0.62);
    cairo_line_to(cr, s * 0.16, s * 0.52);
    cairo_curve_to(cr, s * 0.16, s * 0.47, s * 0.20, s * 0.46, s * 0.28, s * 0.45);
    cairo_line_to(cr, s * 0.36, s * 0.33);
    cairo_curve_to(cr, s * 0.38, s * 0.31, s * 0.40, s * 0.30, s * 0.44, s * 0.30);
    cairo_line_to(cr, s * 0.62, s * 0.30);
    cairo_curve_to(cr, s * 0.66, s * 0.30, s * 0.68, s * 0.31, s * 0.70, s * 0.34);
    cairo_line_to(cr, s * 0.76, s * 0.44);
    cairo_curve_to(cr, s * 0.82, s * 0.45, s * 0.84, s * 0.48, s * 0.84, s * 0.52);
    cairo_line_to(cr, s * 0.84, s * 0.62);
    cairo_close_path(cr);
    Set(cr, kSymbol);
    cairo_fill(cr);
    // windows
    cairo_move_to(cr, s * 0.34, s * 0.44);
    cairo_line_to(cr, s * 0.40, s * 0.35);
    cairo_line_to(cr, s * 0.49, s * 0.35);
    cairo_line_to(cr, s * 0.49, s * 0.44);
    cairo_close_path(cr);
    cairo_move_to(cr, s * 0.53, s * 0.44);
    cairo_line_to(cr, s * 0.53, s * 0.35);
    cairo_line_to(cr, s * 0.64, s * 0.35);
    cairo_line_to(cr, s * 0.70, s * 0.44);
    cairo_close_path(cr);
    Set(cr, kSteelDark);
    cairo_fill(cr);
    for (double x : {0.31, 0.69}) {
        cairo_arc(cr, s * x, s * 0.63, s * 0.09, 0, 2 * M_PI);
        Set(cr, kTileBottom);
        cairo_fill(cr);
        cairo_arc(cr, s * x, s * 0.63, s * 0.065, 0, 2 * M_PI);
        Set(cr, kSymbol);
        cairo_fill(cr);
        cairo_arc(cr, s * x, s * 0.63, s * 0.025, 0, 2 * M_PI);
        Set(cr, kSteelDark);
        cairo_fill(cr);
    }
}

// Axes with bars and a rising trace.
void SymbolDataLogging(cairo_t* cr, double s)
{
    cairo_move_to(cr, s * 0.20, s * 0.22);
    cairo_line_to(cr, s * 0.20, s * 0.78);
    cairo_line_to(cr, s * 0.82, s * 0.78);
    Stroke(cr, s * 0.04);
    const double bars[] = {0.22, 0.34, 0.28, 0.44};
    for (int i = 0; i < 4; ++i) {
        cairo_rectangle(cr, s * (0.28 + i * 0.13), s * (0.74 - bars[i]), s * 0.08, s * bars[i]);
        Set(cr, kSteel, 0.8);
        cairo_fill(cr);
    }
    cairo_move_to(cr, s * 0.26, s * 0.58);
    cairo_line_to(cr, s * 0.42, s * 0.46);
    cairo_line_to(cr, s * 0.56, s * 0.52);
    cairo_line_to(cr, s * 0.78, s * 0.26);
    Stroke(cr, s * 0.045, kAmber);
    cairo_arc(cr, s * 0.78, s * 0.26, s * 0.04, 0, 2 * M_PI);
    Set(cr, kAmber);
    cairo_fill(cr);
}

// A terminal window with a prompt and a cursor.
void SymbolConsole(cairo_t* cr, double s)
{
    RoundedRect(cr, s * 0.18, s * 0.24, s * 0.64, s * 0.52, s * 0.06);
    Set(cr, Rgb{0.02, 0.03, 0.05});
    cairo_fill_preserve(cr);
    Stroke(cr, s * 0.035);
    cairo_move_to(cr, s * 0.18, s * 0.33);
    cairo_line_to(cr, s * 0.82, s * 0.33);
    Stroke(cr, s * 0.02);
    cairo_move_to(cr, s * 0.28, s * 0.44);
    cairo_line_to(cr, s * 0.38, s * 0.52);
    cairo_line_to(cr, s * 0.28, s * 0.60);
    Stroke(cr, s * 0.045, kGreen);
    cairo_move_to(cr, s * 0.44, s * 0.62);
    cairo_line_to(cr, s * 0.58, s * 0.62);
    Stroke(cr, s * 0.045, kGreen);
}

void SymbolSettings(cairo_t* cr, double s)
{
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    GearPath(cr, s * 0.5, s * 0.5, s * 0.32, s * 0.24, 10, 0.12);
    Set(cr, kSymbol);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_arc(cr, s * 0.5, s * 0.5, s * 0.14, 0, 2 * M_PI);
    Stroke(cr, s * 0.03, kAmber);
}

// Page arrows: a chevron in a ring, 32 x 32.
void PageArrow(cairo_t* cr, double w, double h, bool forward, bool pressed)
{
    double s = std::min(w, h), c = s / 2;
    cairo_arc(cr, c, c, s * 0.44, 0, 2 * M_PI);
    Set(cr, pressed ? kAccent : kTileBottom, 0.9);
    cairo_fill_preserve(cr);
    Stroke(cr, std::max(1.0, s * 0.06), pressed ? kSymbol : kSteel);
    double d = forward ? 1 : -1;
    cairo_move_to(cr, c - d * s * 0.08, c - s * 0.18);
    cairo_line_to(cr, c + d * s * 0.12, c);
    cairo_line_to(cr, c - d * s * 0.08, c + s * 0.18);
    Stroke(cr, std::max(1.5, s * 0.1));
}

// The 96 x 32 command buttons: a plug for connecting, a power sign for
// closing.
void CommandButton(cairo_t* cr, double w, double h, bool pressed, void (*symbol)(cairo_t*, double, double, double))
{
    RoundedRect(cr, 1, 1, w - 2, h - 2, (h - 2) / 2);
    FillFace(cr, h, pressed, 1.2);
    symbol(cr, w / 2, h / 2 + (pressed ? 1 : 0), h * 0.30);
}

void PlugSymbol(cairo_t* cr, double cx, double cy, double r)
{
    cairo_move_to(cr, cx - r * 2.2, cy);
    cairo_line_to(cr, cx - r * 0.9, cy);
    Stroke(cr, r * 0.35);
    RoundedRect(cr, cx - r * 0.9, cy - r * 0.7, r * 1.2, r * 1.4, r * 0.3);
    Set(cr, kSymbol);
    cairo_fill(cr);
    cairo_move_to(cr, cx + r * 0.3, cy - r * 0.4);
    cairo_line_to(cr, cx + r * 1.0, cy - r * 0.4);
    cairo_move_to(cr, cx + r * 0.3, cy + r * 0.4);
    cairo_line_to(cr, cx + r * 1.0, cy + r * 0.4);
    Stroke(cr, r * 0.3);
    cairo_move_to(cr, cx + r * 1.5, cy);
    cairo_line_to(cr, cx + r * 2.2, cy);
    Stroke(cr, r * 0.35, kGreen);
}

void PowerSymbol(cairo_t* cr, double cx, double cy, double r)
{
    cairo_arc(cr, cx, cy + r * 0.1, r, -M_PI / 2 + 0.7, 1.5 * M_PI - 0.7);
    Stroke(cr, r * 0.3);
    cairo_move_to(cr, cx, cy - r * 1.1);
    cairo_line_to(cr, cx, cy - r * 0.1);
    Stroke(cr, r * 0.3, kRed);
}

// The menu's background, 320 x 480 and stretched over the view, so it holds
// nothing that a change of shape would spoil: a dark blue-grey fall with a
// soft light high up and faint speed lines.
void DrawMenuBackground(cairo_t* cr, double w, double h)
{
    cairo_pattern_t* fall = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(fall, 0, 0.10, 0.13, 0.18);
    cairo_pattern_add_color_stop_rgb(fall, 0.6, 0.05, 0.06, 0.09);
    cairo_pattern_add_color_stop_rgb(fall, 1, 0.02, 0.02, 0.03);
    cairo_set_source(cr, fall);
    cairo_paint(cr);
    cairo_pattern_destroy(fall);
    cairo_pattern_t* glow = cairo_pattern_create_radial(w * 0.5, h * 0.22, 0, w * 0.5, h * 0.22, w * 0.8);
    cairo_pattern_add_color_stop_rgba(glow, 0, kAccent.r, kAccent.g, kAccent.b, 0.22);
    cairo_pattern_add_color_stop_rgba(glow, 1, kAccent.r, kAccent.g, kAccent.b, 0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 9; ++i) {
        double y = h * (0.52 + 0.05 * i);
        cairo_move_to(cr, -w * 0.1, y + h * 0.06);
        cairo_line_to(cr, w * 1.1, y - h * 0.06);
        cairo_set_line_width(cr, 1 + (i % 3));
        Set(cr, i % 4 == 1 ? kAccent : kSteel, 0.05 + 0.015 * (i % 3));
        cairo_stroke(cr);
    }
    cairo_rectangle(cr, 0, h - 3, w, 3);
    Set(cr, kAccentDark);
    cairo_fill(cr);
}

// "<symbol>" or "<symbol>-pressed" on a tile.
bool DrawMenuPicture(cairo_t* cr, const std::string& drawing, double w, double h)
{
    struct Symbol {
        const char* name;
        void (*draw)(cairo_t*, double);
    };
    static const Symbol kSymbols[] = {
        {"menu-dashboards", SymbolDashboards}, {"menu-diagnostics", SymbolDiagnostics},
        {"menu-vehicles", SymbolVehicles},     {"menu-datalogging", SymbolDataLogging},
        {"menu-console", SymbolConsole},       {"menu-settings", SymbolSettings},
    };
    const std::string suffix = "-pressed";
    bool pressed = drawing.size() > suffix.size() &&
                   drawing.compare(drawing.size() - suffix.size(), suffix.size(), suffix) == 0;
    std::string name = pressed ? drawing.substr(0, drawing.size() - suffix.size()) : drawing;
    for (const Symbol& symbol : kSymbols) {
        if (name == symbol.name) {
            Tile(cr, w, h, pressed);
            symbol.draw(cr, std::min(w, h));
            return true;
        }
    }
    if (name == "page-back" || name == "page-forward") {
        PageArrow(cr, w, h, name == "page-forward", pressed);
        return true;
    }
    if (name == "button-connect" || name == "button-close") {
        CommandButton(cr, w, h, pressed, name == "button-connect" ? PlugSymbol : PowerSymbol);
        return true;
    }
    if (name == "menu-background" && !pressed) {
        DrawMenuBackground(cr, w, h);
        return true;
    }
    return false;
}

// ---- the inclinometer's vehicle ----
// A red off-road vehicle standing on a strip of ground, drawn on a 96-unit
// square: from behind for the roll dial, from its left side (front to the
// left) for the pitch dial. The ground strip and the shadow are the same in
// both, so the two pictures sit alike in their dials.

const Rgb kBody{0.80, 0.10, 0.08};
const Rgb kBodyLight{0.96, 0.36, 0.30};
const Rgb kBodyDark{0.45, 0.04, 0.03};
const Rgb kTyre{0.09, 0.09, 0.10};
const Rgb kRim{0.64, 0.66, 0.69};
const Rgb kGlass{0.14, 0.20, 0.28};
const Rgb kTrim{0.20, 0.20, 0.22};
const Rgb kEarth{0.50, 0.36, 0.21};
const Rgb kEarthDark{0.32, 0.22, 0.12};
const Rgb kGrass{0.32, 0.58, 0.18};

// Fills the current path with the body's paint, lighter at the top, and
// outlines it.
void FillBody(cairo_t* cr, double top, double bottom)
{
    cairo_pattern_t* paint = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgb(paint, 0, kBodyLight.r, kBodyLight.g, kBodyLight.b);
    cairo_pattern_add_color_stop_rgb(paint, 0.35, kBody.r, kBody.g, kBody.b);
    cairo_pattern_add_color_stop_rgb(paint, 1, kBodyDark.r, kBodyDark.g, kBodyDark.b);
    cairo_set_source(cr, paint);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(paint);
    cairo_set_line_width(cr, 1.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    Set(cr, kBodyDark);
    cairo_stroke(cr);
}

// Fills the current path as tinted glass with a pale streak across it.
void FillGlass(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    cairo_save(cr);
    cairo_clip_preserve(cr);
    Set(cr, kGlass);
    cairo_fill(cr);
    cairo_move_to(cr, x0 + (x1 - x0) * 0.15, y1);
    cairo_line_to(cr, x0 + (x1 - x0) * 0.35, y0);
    cairo_line_to(cr, x0 + (x1 - x0) * 0.50, y0);
    cairo_line_to(cr, x0 + (x1 - x0) * 0.30, y1);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_fill(cr);
    cairo_restore(cr);
}

// A wheel seen from the side: tyre, rim with five holes and a hub.
void SideWheel(cairo_t* cr, double cx, double cy, double r)
{
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    Set(cr, kTyre);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r * 0.55, 0, 2 * M_PI);
    Set(cr, kRim);
    cairo_fill(cr);
    for (int i = 0; i < 5; ++i) {
        double a = i * 2 * M_PI / 5 - M_PI / 2;
        cairo_arc(cr, cx + r * 0.34 * std::cos(a), cy + r * 0.34 * std::sin(a), r * 0.09, 0, 2 * M_PI);
        Set(cr, kTrim);
        cairo_fill(cr);
    }
    cairo_arc(cr, cx, cy, r * 0.14, 0, 2 * M_PI);
    Set(cr, kTrim);
    cairo_fill(cr);
}

// The strip of earth with grass along its top and the vehicle's shadow.
void GroundStrip(cairo_t* cr, double shadowHalfWidth)
{
    RoundedRect(cr, 3, 80, 90, 12, 3);
    cairo_pattern_t* earth = cairo_pattern_create_linear(0, 80, 0, 92);
    cairo_pattern_add_color_stop_rgb(earth, 0, kEarth.r, kEarth.g, kEarth.b);
    cairo_pattern_add_color_stop_rgb(earth, 1, kEarthDark.r, kEarthDark.g, kEarthDark.b);
    cairo_set_source(cr, earth);
    cairo_fill(cr);
    cairo_pattern_destroy(earth);
    for (int i = 0; i < 6; ++i) {
        double x = 9 + i * 15.5;
        cairo_arc(cr, x, 85 + (i % 2) * 3, 1.1, 0, 2 * M_PI);
        Set(cr, kEarthDark);
        cairo_fill(cr);
    }
    cairo_rectangle(cr, 4, 79, 88, 2.5);
    Set(cr, kGrass);
    cairo_fill(cr);
    for (int i = 0; i < 15; ++i) {
        double x = 6 + i * 6;
        cairo_move_to(cr, x - 1.5, 80);
        cairo_line_to(cr, x + (i % 3 - 1) * 0.8, 76.5 + (i % 2));
        cairo_line_to(cr, x + 1.5, 80);
        cairo_close_path(cr);
    }
    Set(cr, kGrass);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, 48, 80.5);
    cairo_scale(cr, shadowHalfWidth, 2.5);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);
}

void DrawVehicleRear(cairo_t* cr, double w, double h)
{
    cairo_scale(cr, w / 96, h / 96);
    GroundStrip(cr, 40);
    // Tyres with their tread, the axle and the differential between them.
    for (double x : {12.0, 67.0}) {
        RoundedRect(cr, x, 55, 17, 26, 4);
        Set(cr, kTyre);
        cairo_fill(cr);
        for (int i = 0; i < 5; ++i)
            cairo_rectangle(cr, x + 2, 58 + i * 4.5, 13, 1.2);
        Set(cr, kTrim);
        cairo_fill(cr);
    }
    cairo_rectangle(cr, 29, 66, 38, 4);
    Set(cr, kTrim);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, 48, 68);
    cairo_scale(cr, 7, 5);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    Set(cr, kTyre);
    cairo_fill(cr);
    // Cabin and body.
    cairo_move_to(cr, 19, 32);
    cairo_line_to(cr, 24, 12);
    cairo_line_to(cr, 72, 12);
    cairo_line_to(cr, 77, 32);
    cairo_close_path(cr);
    FillBody(cr, 12, 32);
    RoundedRect(cr, 10, 30, 76, 31, 5);
    FillBody(cr, 30, 61);
    cairo_move_to(cr, 25.5, 29.5);
    cairo_line_to(cr, 28, 15.5);
    cairo_line_to(cr, 68, 15.5);
    cairo_line_to(cr, 70.5, 29.5);
    cairo_close_path(cr);
    FillGlass(cr, 25.5, 15.5, 70.5, 29.5);
    // Roof rack.
    cairo_rectangle(cr, 21, 6.5, 54, 2.5);
    for (double x : {26.0, 47.0, 68.0})
        cairo_rectangle(cr, x, 8.5, 2, 4);
    Set(cr, kTrim);
    cairo_fill(cr);
    // Tail lights: red over amber.
    for (double x : {12.5, 77.5}) {
        RoundedRect(cr, x, 35, 6, 8, 1.5);
        cairo_set_source_rgb(cr, 1.0, 0.16, 0.12);
        cairo_fill(cr);
        RoundedRect(cr, x, 43.5, 6, 4, 1.2);
        cairo_set_source_rgb(cr, 1.0, 0.62, 0.10);
        cairo_fill(cr);
    }
    // The spare wheel on the tailgate.
    cairo_arc(cr, 48, 44, 11.5, 0, 2 * M_PI);
    Set(cr, kTyre);
    cairo_fill(cr);
    cairo_arc(cr, 48, 44, 6.5, 0, 2 * M_PI);
    Set(cr, kRim);
    cairo_fill(cr);
    cairo_arc(cr, 48, 44, 2.2, 0, 2 * M_PI);
    Set(cr, kTrim);
    cairo_fill(cr);
    // Bumper with the number plate and the tow hitch.
    RoundedRect(cr, 8, 59, 80, 6, 2);
    Set(cr, kTrim);
    cairo_fill(cr);
    cairo_rectangle(cr, 40, 60, 16, 4);
    Set(cr, kPaper);
    cairo_fill(cr);
    cairo_rectangle(cr, 45.5, 65, 5, 4);
    Set(cr, kTyre);
    cairo_fill(cr);
}

void DrawVehicleSide(cairo_t* cr, double w, double h)
{
    cairo_scale(cr, w / 96, h / 96);
    GroundStrip(cr, 44);
    // The body: a short bonnet at the front (left), the cabin behind it.
    cairo_move_to(cr, 7, 45);
    cairo_line_to(cr, 35, 42);
    cairo_line_to(cr, 42, 19);
    cairo_line_to(cr, 84, 18);
    cairo_line_to(cr, 88, 22);
    cairo_line_to(cr, 88, 60);
    cairo_line_to(cr, 6, 60);
    cairo_close_path(cr);
    FillBody(cr, 18, 60);
    // Wheel arches, then the wheels in them.
    for (double x : {25.0, 71.0}) {
        cairo_arc(cr, x, 64, 15.5, M_PI, 2 * M_PI);
        cairo_close_path(cr);
        Set(cr, kTyre);
        cairo_fill(cr);
        SideWheel(cr, x, 67, 13);
    }
    // Windows and the door line.
    cairo_move_to(cr, 44.5, 22.5);
    cairo_line_to(cr, 58, 22.5);
    cairo_line_to(cr, 58, 38);
    cairo_line_to(cr, 40, 38);
    cairo_close_path(cr);
    FillGlass(cr, 40, 22.5, 58, 38);
    cairo_rectangle(cr, 61, 22.5, 22, 15.5);
    FillGlass(cr, 61, 22.5, 83, 38);
    cairo_move_to(cr, 59.5, 21);
    cairo_line_to(cr, 59.5, 56);
    cairo_set_line_width(cr, 0.9);
    Set(cr, kBodyDark);
    cairo_stroke(cr);
    cairo_rectangle(cr, 52, 42, 5, 1.6);
    cairo_rectangle(cr, 74, 42, 5, 1.6);
    Set(cr, kTrim);
    cairo_fill(cr);
    // Mirror, roof rack, side step, bumpers and the spare wheel at the back.
    RoundedRect(cr, 38, 31, 4, 4, 1);
    cairo_rectangle(cr, 44, 13.5, 40, 2.5);
    for (double x : {47.0, 64.0, 81.0})
        cairo_rectangle(cr, x, 15.5, 2, 3);
    cairo_rectangle(cr, 39, 58, 20, 3);
    Set(cr, kTrim);
    cairo_fill(cr);
    RoundedRect(cr, 2, 52, 12, 7, 2);
    RoundedRect(cr, 83, 54, 10, 6, 2);
    Set(cr, kTrim);
    cairo_fill(cr);
    RoundedRect(cr, 87.5, 26, 6.5, 26, 3);
    Set(cr, kTyre);
    cairo_fill(cr);
    // Headlight and tail light.
    RoundedRect(cr, 6.5, 45.5, 4.5, 4, 1.2);
    cairo_set_source_rgb(cr, 1.0, 0.93, 0.62);
    cairo_fill(cr);
    cairo_rectangle(cr, 86, 36, 2, 7);
    cairo_set_source_rgb(cr, 1.0, 0.16, 0.12);
    cairo_fill(cr);
}

bool Draw(cairo_t* cr, const std::string& drawing, double w, double h)
{
    struct Entry {
        const char* name;
        void (*draw)(cairo_t*, double, double);
    };
    static const Entry kDrawings[] = {
        {"gauge", DrawGauge},       {"logo-kvx", DrawLogoKvx},         {"gear-connection", DrawGearConnection},
        {"logo-drivalto", DrawLogoDrivalto}, {"busy", DrawBusy},       {"check", DrawCheck},
        {"cross", DrawCross},       {"folder-gear", DrawFolderGear},   {"gears", DrawGears},
        {"document", DrawDocument}, {"folder-document", DrawFolderDocument},
        {"vehicle-rear", DrawVehicleRear}, {"vehicle-side", DrawVehicleSide},
        {"paint-tray", DrawPaintTray},
    };
    for (const Entry& entry : kDrawings) {
        if (drawing == entry.name) {
            entry.draw(cr, w, h);
            return true;
        }
    }
    return DrawMenuPicture(cr, drawing, w, h);
}

bool Render(const fs::path& output, int width, int height, bool alpha, const std::string& drawing, std::string* error)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    if (!alpha) {
        Set(cr, kDark);
        cairo_paint(cr);
    }
    bool known = Draw(cr, drawing, width, height);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    cairo_status_t status = known ? cairo_surface_write_to_png(surface, output.c_str()) : CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!known)
        *error = "unknown drawing '" + drawing + "'";
    else if (status != CAIRO_STATUS_SUCCESS)
        *error = output.string() + ": " + cairo_status_to_string(status);
    return known && status == CAIRO_STATUS_SUCCESS;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return std::cerr << kUsage, 2;
    std::ifstream list(argv[1]);
    if (!list) {
        std::cerr << "uiimages: " << argv[1] << ": cannot read\n";
        return 1;
    }
    std::string line;
    int number = 0;
    while (std::getline(list, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, alpha, method, drawing;
        int width = 0, height = 0;
        if (!(fields >> name >> width >> height >> alpha >> method >> drawing) || width <= 0 || height <= 0 ||
            (alpha != "alpha" && alpha != "opaque") || name.find("..") != std::string::npos || name[0] == '/') {
            std::cerr << "uiimages: " << argv[1] << ":" << number << ": malformed line\n";
            return 1;
        }
        std::string error;
        if (!Render(fs::path(argv[2]) / name, width, height, alpha == "alpha", drawing, &error)) {
            std::cerr << "uiimages: " << argv[1] << ":" << number << ": " << error << "\n";
            return 1;
        }
    }
    // The font caches go back before exit, so a leak check of the build
    // (sanitizer builds run this tool too) sees nothing left.
    cairo_debug_reset_static_data();
    FcFini();
    return 0;
}

#!/usr/bin/env python3
"""Writes the plain-XML dashboard sources of the default skin set and of the
error screen (data/skinset/*.xml, data/errorscreen/error.xml).

The sources are what the build reads (tools/zphtool); this helper only saves
typing the long element layout by hand: run it after changing a layout here
and commit the XML it writes. Geometry is given on a 1600 x 900 grid; a
container scaled by 9/16 across maps it onto the dashboard's 100 x 100 design
space of a 16:9 board, so circles stay round and every dashboard is
letter-boxed on other screen shapes.

    python3 scripts/compose-dashboards.py   # from the repository root
"""

import math
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRID = 9.0  # grid units per design unit (1600 x 900 -> 177.8 x 100)

SANS = "Bitstream Vera Sans"
LCD = "LCD"


def n(v):
    return "%.6f" % v


def g(v):
    """A grid length in the scaled container's units."""
    return v / GRID


def colour(tag, c):
    r, gr, b = c[:3]
    a = c[3] if len(c) > 3 else 255
    return "<%s><red>%d</red><green>%d</green><blue>%d</blue><alpha>%d</alpha></%s>" % (tag, r, gr, b, a, tag)


def point(tag, x, y):
    return "<%s><x>%s</x><y>%s</y></%s>" % (tag, n(x), n(y), tag)


def obj(kind, props, children=""):
    body = "<zeph_object_children>%s</zeph_object_children>" % children if children else "<zeph_object_children />"
    return ("<zeph_object><zeph_object_type>%d</zeph_object_type><zeph_object_properties>%s"
            "</zeph_object_properties>%s</zeph_object>" % (kind, props, body))


def ident(i):
    return "<object_id>%s</object_id>" % i if i else ""


def vis(v=True):
    return "<visible>%s</visible>" % ("yes" if v else "no")


def no_pen(tag):
    return "<%s><style>2</style></%s>" % (tag, tag)


def pen(tag, width, c, cap="butt", join="miter"):
    a = c[3] if len(c) > 3 else 255
    return ("<%s><width>%s</width><uniform_width>yes</uniform_width><dash_sizes><item>0.000000</item>"
            "</dash_sizes><gap_sizes><item>0.000000</item></gap_sizes>%s<opacity>%d</opacity><cap>%s</cap>"
            "<join>%s</join><style>1</style></%s>" % (tag, n(g(width)), colour("color", c), a, cap, join, tag))


def solid(tag, c):
    a = c[3] if len(c) > 3 else 255
    return "<%s><style>2</style>%s<opacity>%d</opacity></%s>" % (tag, colour("color", c), a, tag)


def gradient(tag, p1, p2, stops, radial=False, r1=0.0, r2=0.0):
    """Colour stops as (offset 0-100, colour); points in grid units."""
    first = stops[0][1]
    a = first[3] if len(first) > 3 else 255
    s = "".join("<color_stop><offset>%s</offset>%s<opacity>%d</opacity></color_stop>"
                % (n(o), colour("color", c), c[3] if len(c) > 3 else 255) for o, c in stops)
    return ("<%s><style>3</style>%s<opacity>%d</opacity><gradient_style>%d</gradient_style>%s%s"
            "<gradient_radius_1>%s</gradient_radius_1><gradient_radius_2>%s</gradient_radius_2>"
            "<gradient_color_stops>%s</gradient_color_stops></%s>"
            % (tag, colour("color", first), a, 1 if radial else 2, point("gradient_point_1", g(p1[0]), g(p1[1])),
               point("gradient_point_2", g(p2[0]), g(p2[1])), n(g(r1)), n(g(r2)), s, tag))


def container_props(i="", visible=True, sx=1.0, sy=1.0, clip=False):
    return (vis(visible) + ident(i) + "<offset_x>0.000000</offset_x><offset_y>0.000000</offset_y>"
            "<rotation_angle>0.000000</rotation_angle>" + point("rotation_point", 50, 50) +
            "<scale_x>%s</scale_x><scale_y>%s</scale_y><enable_clipping>%s</enable_clipping>"
            % (n(sx), n(sy), "yes" if clip else "no"))


def layer(children):
    return obj(2, container_props(), children)


def grid_container(children, i=""):
    """Maps the 1600 x 900 grid onto a 16:9 board's design space."""
    return obj(3, container_props(i, sx=9.0 / 16.0), children)


def rect(x, y, w, h, brush, pen_xml=None, i="", visible=True):
    return obj(102, vis(visible) + ident(i) + point("center_point", g(x + w / 2), g(y + h / 2)) +
               point("width_and_height", g(w), g(h)) + (pen_xml or no_pen("rect_pen")) + brush)


def rrect(x, y, w, h, radius, brush, pen_xml=None, i="", visible=True):
    return obj(103, vis(visible) + ident(i) + point("center_point", g(x + w / 2), g(y + h / 2)) +
               point("width_and_height", g(w), g(h)) + (pen_xml or no_pen("rect_pen")) + brush +
               "<round_rect_radius>%s</round_rect_radius><round_rect_uniform_radius>yes"
               "</round_rect_uniform_radius>" % n(g(radius)))


def ellipse(cx, cy, r, brush, pen_xml=None, i=""):
    return obj(101, vis() + ident(i) + point("center_point", g(cx), g(cy)) +
               "<horz_radius>%s</horz_radius><vert_radius>%s</vert_radius>" % (n(g(r)), n(g(r))) +
               (pen_xml or no_pen("ellipse_pen")) + brush)


def arc(cx, cy, r, angle, sweep, width, brush, pen_xml=None):
    return obj(104, vis() + point("center_point", g(cx), g(cy)) +
               "<horz_radius>%s</horz_radius><vert_radius>%s</vert_radius>" % (n(g(r)), n(g(r))) +
               "<angle>%s</angle><sweep>%s</sweep><width>%s</width>" % (n(angle), n(sweep), n(g(width))) +
               (pen_xml or no_pen("arc_pen")) + brush)


def polygon(points, brush, pen_xml=None):
    items = "".join("<item><x>%s</x><y>%s</y></item>" % (n(g(x)), n(g(y))) for x, y in points)
    return obj(105, vis() + "<polygon_points>%s</polygon_points>" % items +
               (pen_xml or no_pen("polygon_pen")) + brush)


def line(x1, y1, x2, y2, w1, w2, c):
    return obj(100, vis() + point("start_point", g(x1), g(y1)) + point("end_point", g(x2), g(y2)) +
               "<width><item>%s</item><item>%s</item></width>" % (n(g(w1)), n(g(w2))) +
               no_pen("line_pen") + solid("line_brush", c))


def binding(tag, pid, value_type=4, smooth=True):
    return ("<%s><pid>%s</pid><value_type>%d</value_type><unit_system>1</unit_system>"
            "<disable_data_smoothing>%s</disable_data_smoothing></%s>"
            % (tag, pid, value_type, "no" if smooth else "yes", tag))


def text(x, y, s, size, c, face=SANS, bold=False, h=5, v=5, pid=None, value_type=4, i="", width=None,
         smooth=True):
    """size is the glyph height on the grid; width defaults to the face's look.
    Read-outs in the LCD face are centred: the text layout aligns by ink width,
    so a right-aligned number starting with the narrow "1" would stick out."""
    w = width if width is not None else size * (0.62 if face == LCD else 0.55)
    bound = ("<use_obdii_value>yes</use_obdii_value>" + binding("obdii_value", pid, value_type, smooth)
             if pid else "<use_obdii_value>no</use_obdii_value>")
    return obj(302, vis() + ident(i) + point("text_position", g(x), g(y)) +
               "<horz_justification>%d</horz_justification><vert_justification>%d</vert_justification>"
               "<text_string>%s</text_string><rotation_angle>0.000000</rotation_angle>" % (h, v, s) + bound +
               "<text_font><face_name>%s</face_name><bold>%s</bold><italic>no</italic>"
               "<font_height>%s</font_height><font_width>%s</font_width><font_layout_method>0"
               "</font_layout_method></text_font>" % (face, "yes" if bold else "no", n(g(size)), n(g(w))) +
               no_pen("text_pen") + solid("text_brush", c))


def ticks(cx, cy, r, angle, sweep, count, length, label_range=None, label_pos=0.0, children=""):
    labels = label_range is not None
    lo, hi = label_range if labels else (0, 0)
    return obj(301, vis() + "<tick_marks_type>1</tick_marks_type><tick_count>%d</tick_count>" % count +
               "<show_tick_labels>%s</show_tick_labels>" % ("yes" if labels else "no") +
               "<label_start_range>%s</label_start_range><label_end_range>%s</label_end_range>" % (n(lo), n(hi)) +
               "<label_start_rotation>0.000000</label_start_rotation><label_end_rotation>0.000000"
               "</label_end_rotation><circular_direction>3</circular_direction>" +
               point("circular_center_point", g(cx), g(cy)) +
               "<circular_horz_radius>%s</circular_horz_radius><circular_vert_radius>%s</circular_vert_radius>"
               % (n(g(r)), n(g(r))) +
               "<circular_angle>%s</circular_angle><circular_sweep>%s</circular_sweep>" % (n(angle), n(sweep)) +
               "<circular_length>%s</circular_length><circular_label_position>%s</circular_label_position>"
               % (n(length), n(label_pos)), children)


def tick_shape(c, w1, w2):
    """The mark each tick repeats: a line across the tick's own 0-100 box."""
    return obj(100, vis() + point("start_point", 10, 10) + point("end_point", 90, 90) +
               "<width><item>%s</item><item>%s</item></width>" % (n(w1), n(w2)) +
               no_pen("line_pen") + solid("line_brush", c))


def tick_label(size, c, fmt="%.0f"):
    return obj(302, vis() + point("text_position", 0, 0) +
               "<horz_justification>5</horz_justification><vert_justification>5</vert_justification>"
               "<text_string>%s</text_string><rotation_angle>0.000000</rotation_angle>"
               "<use_obdii_value>no</use_obdii_value>" % fmt +
               "<text_font><face_name>%s</face_name><bold>yes</bold><italic>no</italic>"
               "<font_height>%s</font_height><font_width>%s</font_width><font_layout_method>0"
               "</font_layout_method></text_font>" % (SANS, n(g(size)), n(g(size * 0.55))) +
               no_pen("text_pen") + solid("text_brush", c))


def circular_needle(cx, cy, sweep, lo, hi, pid, children, i=""):
    return obj(303, vis() + ident(i) + "<needle_type>0</needle_type>" + point("circular_center_point", g(cx), g(cy)) +
               "<circular_sweep>%s</circular_sweep><circular_range_start>%s</circular_range_start>"
               "<circular_range_end>%s</circular_range_end>" % (n(sweep), n(lo), n(hi)) +
               binding("needle_obdii_value", pid), children)


def linear_needle(x1, y1, x2, y2, lo, hi, pid, children, i="", smooth=True):
    return obj(303, vis() + ident(i) + "<needle_type>1</needle_type><linear_type>1</linear_type>" +
               point("linear_start_point", g(x1), g(y1)) + point("linear_end_point", g(x2), g(y2)) +
               "<linear_range_start>%s</linear_range_start><linear_range_end>%s</linear_range_end>" % (n(lo), n(hi)) +
               point("linear_clip_point", g(x1), g(y1)) + binding("needle_obdii_value", pid, smooth=smooth), children)


def condition(pid, value, children):
    """Children drawn only while the value equals value."""
    return obj(304, vis() + "<condition_operator1>1</condition_operator1><condition_value1>%s</condition_value1>"
               "<condition_case_sensitive1>no</condition_case_sensitive1>" % value +
               binding("condition_obdii_value1", pid, smooth=False) +
               "<condition_logic_operator2>1</condition_logic_operator2>", children)


def tracker(i, states, default):
    items = "".join(obj(306, container_props() + "<state_id>%s</state_id>" % name, body) for name, body in states)
    return obj(305, container_props(i) + "<default_state>%s</default_state>" % default, items)


def board(background, layers, aspect=(16, 9), object_id="Dashboard"):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
            "<kvx_zeph_tree><kvx_zephboard major_version=\"1\" minor_version=\"0\" open_password=\"\" "
            "edit_password=\"\"><zephboard_object>" +
            obj(1, vis() + ident(object_id) + "<version>1.0</version><open_password></open_password>"
                "<edit_password></edit_password>" + colour("background_color", background) +
                "<maintain_aspect_ratio>yes</maintain_aspect_ratio><aspect_ratio_x>%s</aspect_ratio_x>"
                "<aspect_ratio_y>%s</aspect_ratio_y>" % (n(aspect[0]), n(aspect[1])),
                "".join(layer(grid_container(l)) for l in layers)) +
            "</zephboard_object></kvx_zephboard></kvx_zeph_tree>\n")


# ---- palette ----

INK = (8, 10, 14)
PANEL = (22, 26, 34)
PANEL_HI = (38, 44, 56)
FRAME = (70, 78, 96)
WHITE = (236, 240, 246)
GREY = (140, 150, 168)
DIM = (90, 98, 114)
ACCENT = (0, 190, 255)
ACCENT_DARK = (0, 70, 110)
RED = (255, 48, 48)
CLEAR = "<rect_brush><style>1</style></rect_brush>"
AMBER = (255, 176, 32)
GREEN = (60, 220, 120)


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.cos(a), cy + r * math.sin(a)


def dial(cx, cy, r, lo, hi, major, minor_per_major, label_div, pid, title, unit, readout_fmt, red_from=None,
         readout_pid=None):
    """A round gauge: a face, a lit scale band, ticks and labels, a needle and
    a digital readout. The scale runs clockwise from 135 to 405 degrees.
    Returns the parts that never change (drawn once into the lower layer's
    cache) and the moving parts (the upper layer, redrawn as values move)."""
    start, sweep = 135.0, 270.0
    parts = []
    parts.append(ellipse(cx, cy, r + 14, gradient("ellipse_brush", (cx, cy - r), (cx, cy + r),
                                                   [(0, (70, 78, 96)), (100, (18, 20, 26))]),
                         pen("ellipse_pen", 3, (110, 120, 140))))
    parts.append(ellipse(cx, cy, r, gradient("ellipse_brush", (cx, cy), (cx, cy), [(0, (30, 36, 48)), (100, INK)],
                                             radial=True, r1=0, r2=r)))
    # the scale band, with the red zone
    parts.append(arc(cx, cy, r - 18, start, sweep, 6, solid("arc_brush", ACCENT_DARK)))
    if red_from is not None:
        f = (red_from - lo) / (hi - lo)
        parts.append(arc(cx, cy, r - 18, start + sweep * f, sweep * (1 - f), 14, solid("arc_brush", (200, 30, 30))))
    majors = int(round((hi - lo) / major))
    parts.append(ticks(cx, cy, r - 12, start, sweep, majors * minor_per_major + 1, 4.0,
                       children=tick_shape(GREY, 0.15, 0.3)))
    parts.append(ticks(cx, cy, r - 10, start, sweep, majors + 1, 9.0, label_range=(lo / label_div, hi / label_div),
                       label_pos=22.0, children=tick_shape(WHITE, 0.3, 0.6) + tick_label(r * 0.12, WHITE)))
    # needle: drawn pointing at the scale start, turned by the value
    tip = polar(cx, cy, r - 16, start)
    left = polar(cx, cy, 9, start - 90)
    right = polar(cx, cy, 9, start + 90)
    tail = polar(cx, cy, 30, start + 180)
    needle_parts = polygon([tip, left, tail, right], solid("polygon_brush", (255, 70, 40)))
    needle_parts += ellipse(cx, cy, 26, gradient("ellipse_brush", (cx, cy - 26), (cx, cy + 26),
                                                 [(0, (90, 96, 110)), (100, (20, 22, 28))]),
                            pen("ellipse_pen", 2, (130, 136, 150)))
    parts.append(text(cx, cy - r * 0.38, title, r * 0.09, GREY, bold=True))
    parts.append(text(cx, cy + r * 0.70, unit, r * 0.075, GREY))
    # the readout's box goes over the needle, so both move up together
    live = (circular_needle(cx, cy, sweep, lo, hi, pid, needle_parts) +
            rrect(cx - r * 0.36, cy + r * 0.30, r * 0.72, r * 0.30, 12, solid("rect_brush", (4, 6, 10)),
                  pen("rect_pen", 2, (50, 58, 74))) +
            text(cx, cy + r * 0.45, readout_fmt, r * 0.17, ACCENT, face=LCD, pid=readout_pid or pid))
    return "".join(parts), live


def bar_meter(x, y, w, title, unit, pid, lo, hi, fmt, warn_from=None):
    """A labelled horizontal meter: track, marker needle and value (fixed and
    moving parts, as for dial)."""
    parts = [text(x, y, title, 22, GREY, bold=True, h=1, v=5),
             rrect(x, y + 28, w, 14, 7, gradient("rect_brush", (x, 0), (x + w, 0),
                                                   [(0, ACCENT_DARK), (100, ACCENT)]))]
    if warn_from is not None:
        f = (warn_from - lo) / (hi - lo)
        parts.append(rrect(x + w * f, y + 28, w * (1 - f), 14, 7, solid("rect_brush", (200, 40, 40))))
    marker = rrect(x - 5, y + 20, 10, 30, 5, solid("rect_brush", WHITE), pen("rect_pen", 2, INK))
    parts.append(text(x + w, y + 62, unit, 18, DIM, h=2, v=5))
    live = (text(x + w - 30, y, fmt, 30, WHITE, face=LCD, h=5, v=5, pid=pid) +
            linear_needle(x, y + 35, x + w, y + 35, lo, hi, pid, marker))
    return "".join(parts), live


def backdrop():
    return (rect(0, 0, 1600, 900, gradient("rect_brush", (0, 0), (0, 900), [(0, (20, 24, 32)), (100, (4, 5, 8))])) +
            rect(0, 0, 1600, 4, solid("rect_brush", ACCENT_DARK)))


def clock():
    """Top right, clear of the program's status bar at the top centre."""
    return text(1470, 44, "%s", 34, WHITE, face=LCD, pid="ZEPHRA.TIME.CLOCK24", value_type=3, smooth=False)


def gauges():
    rpm = dial(380, 430, 300, 0, 8000, 1000, 5, 1000, "SAE.RPM", "x1000 RPM", "r/min", "%.0f", red_from=6500)
    speed = dial(1220, 430, 300, 0, 240, 20, 4, 1, "SAE.VSS", "SPEED", "km/h", "%.0f")
    meters = [bar_meter(730, 380, 140, "THR", "%", "SAE.TP", 0, 100, "%.0f"),
              bar_meter(730, 500, 140, "ECT", "°C", "SAE.ECT", 40, 130, "%.0f", warn_from=110),
              bar_meter(730, 620, 140, "IAT", "°C", "SAE.IAT", -20, 80, "%.0f", warn_from=60)]
    static = (backdrop() + rpm[0] + speed[0] + "".join(m[0] for m in meters) +
              rrect(720, 130, 160, 170, 20, solid("rect_brush", (4, 6, 10)), pen("rect_pen", 3, FRAME)) +
              text(800, 160, "GEAR", 22, GREY, bold=True))
    live = (rpm[1] + speed[1] + "".join(m[1] for m in meters) +
            text(800, 235, "%.0f", 100, AMBER, face=LCD, pid="CALC.GEAR.CURRENT", smooth=False) + clock() +
            # the gear box's touch area, last so that nothing covers it
            rect(720, 130, 160, 170, CLEAR, i="GearBox"))
    return board(INK, [static, live])


def tile(x, y, w, h, title, pid, fmt, unit, c=WHITE, size=80):
    """A read-out tile: its frame and labels, and its moving value."""
    return ((rrect(x, y, w, h, 18, gradient("rect_brush", (x, y), (x, y + h), [(0, PANEL_HI), (100, PANEL)]),
                   pen("rect_pen", 2, (56, 64, 80))) +
             rect(x + 18, y + 16, 6, 30, solid("rect_brush", ACCENT)) +
             text(x + 34, y + 32, title, 24, GREY, bold=True, h=1, v=5) +
             text(x + w - 24, y + h - 24, unit, 22, DIM, h=2, v=5)),
            text(x + w / 2, y + h * 0.56, fmt, size, c, face=LCD, h=5, v=5, pid=pid))


def digital():
    cells = [
        ("BOOST", "CALC.BOOST_PRESSURE", "%.0f", "kPa", ACCENT),
        ("ECONOMY", "CALC.FC.IFC", "%.1f", "L/100 km", GREEN),
        ("AVG ECONOMY", "CALC.FC.AVERAGE", "%.1f", "L/100 km", WHITE),
        ("POWER", "CALC.ENGINE_POWER", "%.0f", "kW", WHITE),
        ("TORQUE", "CALC.ENGINE_TORQUE", "%.0f", "N m", WHITE),
        ("AIR / FUEL", "AUX.ZTX.AFR", "%.1f", "ratio", AMBER),
        ("ACCEL", "CALC.ACCELERATION_G", "%.2f", "g", WHITE),
        ("MANIFOLD", "SAE.MAP", "%.0f", "kPa", WHITE),
        ("AIR FLOW", "SAE.MAF", "%.0f", "g/s", WHITE),
        ("TIMING", "SAE.SPARKADV", "%.1f", "deg", WHITE),
        ("RANGE", "CALC.DTE", "%.0f", "km", GREEN),
        ("FUEL LEVEL", "SAE.FLI", "%.0f", "%", WHITE),
    ]
    # left column: gear, speed and engine speed
    static = (backdrop() +
              rrect(40, 90, 420, 680, 24, gradient("rect_brush", (40, 90), (40, 770), [(0, PANEL_HI), (100, PANEL)]),
                    pen("rect_pen", 2, (56, 64, 80))) +
              text(250, 125, "GEAR", 26, GREY, bold=True) +
              rect(80, 360, 340, 2, solid("rect_brush", (56, 64, 80))) +
              text(250, 530, "km/h", 26, GREY) +
              text(250, 675, "r/min", 24, GREY) +
              rrect(80, 730, 340, 12, 6, solid("rect_brush", ACCENT_DARK)))
    live = (clock() +
            text(250, 250, "%.0f", 170, AMBER, face=LCD, pid="CALC.GEAR.CURRENT", smooth=False) +
            text(250, 450, "%.0f", 110, WHITE, face=LCD, pid="SAE.VSS") +
            text(250, 620, "%.0f", 64, ACCENT, face=LCD, pid="SAE.RPM") +
            linear_needle(80, 736, 420, 736, 0, 8000, "SAE.RPM",
                          rrect(74, 724, 12, 24, 6, solid("rect_brush", WHITE))))
    x0, y0, gap = 484, 90, 20
    cw, ch = (1560 - x0 - 3 * gap) / 4, (770 - y0 - 2 * gap) / 3
    for k, (title, pid, fmt, unit, c) in enumerate(cells):
        col, row = k % 4, k // 4
        frame, value = tile(x0 + col * (cw + gap), y0 + row * (ch + gap), cw, ch, title, pid, fmt, unit, c, size=70)
        static += frame
        live += value
    live += rect(40, 90, 420, 680, CLEAR, i="GearPanel")  # the panel's touch area, over all of it
    return board(INK, [static, live])


def button(i, x, y, w, h, label, c=WHITE, icon=""):
    """A touch button: a state tracker that looks pressed while held."""
    def face(top, bottom, edge):
        return (rrect(x, y, w, h, h / 2, gradient("rect_brush", (x, y), (x, y + h), [(0, top), (100, bottom)]),
                      pen("rect_pen", 2, edge)) + icon + text(x + w / 2 + (14 if icon else 0), y + h / 2, label, 24,
                                                               c, bold=True))
    return tracker(i, [("NotDepressed", face((50, 58, 74), (26, 30, 40), (90, 100, 122))),
                       ("Depressed", face(ACCENT_DARK, (0, 40, 70), ACCENT))], "NotDepressed")


def controls():
    """The bar over every screen: logging, trip reset, screens, brightness."""
    y, h = 806, 64
    bar = rect(0, 790, 1600, 110, gradient("rect_brush", (0, 790), (0, 900), [(0, (16, 18, 24, 235)),
                                                                              (100, (6, 7, 10, 250))]))
    bar += rect(0, 790, 1600, 2, solid("rect_brush", (50, 58, 74)))
    rec_dot = ellipse(70, y + h / 2, 9, solid("ellipse_brush", RED))
    mon_dot = ellipse(250, y + h / 2, 9, solid("ellipse_brush", GREEN))
    trip = polygon([(432, y + 22), (446, y + 32), (432, y + 42)], solid("polygon_brush", AMBER))
    # A ring of the state's colour around the button of the logging state
    # that runs, drawn under the buttons so that it covers none of them.
    lit = (condition("INTERNAL.IS_RECORDING", "1", rrect(34, y - 6, 172, h + 12, (h + 12) / 2, solid("rect_brush", RED))) +
           condition("INTERNAL.IS_MONITORING", "1", rrect(214, y - 6, 172, h + 12, (h + 12) / 2,
                                                         solid("rect_brush", GREEN))))
    items = (button("RecordButton", 40, y, 160, h, "REC", icon=rec_dot) +
             button("MonitorButton", 220, y, 160, h, "LIVE", icon=mon_dot) +
             button("TripResetButton", 400, y, 190, h, "TRIP RESET", icon=trip) +
             button("PrevButton", 640, y, 120, h, "", icon=polygon([(712, y + 18), (688, y + 32), (712, y + 46)],
                                                                   solid("polygon_brush", ACCENT))) +
             button("NextButton", 840, y, 120, h, "", icon=polygon([(888, y + 18), (912, y + 32), (888, y + 46)],
                                                                   solid("polygon_brush", ACCENT))) +
             text(800, y + h / 2, "SCREEN", 18, DIM, bold=True))
    # brightness: the needle shows INTERNAL.BRIGHTNESS, the slider moves it
    sx, sw = 1150, 380
    # The touch area is drawn last, so that neither the track nor the knob
    # covers it: clear until pressed, then an outline.
    pill = (sx - 20, y + 8, sw + 40, h - 16, (h - 16) / 2)
    slider = (text(1040, y + h / 2, "LIGHT", 22, GREY, bold=True, h=1) +
              rrect(*pill, solid("rect_brush", (30, 34, 44)), pen("rect_pen", 2, (70, 78, 96))) +
              rrect(sx, y + h / 2 - 4, sw, 8, 4, gradient("rect_brush", (sx, 0), (sx + sw, 0),
                                                           [(0, (60, 60, 60)), (100, (255, 255, 255))])))
    knob = (linear_needle(sx, y + h / 2, sx + sw, y + h / 2, 40, 100, "INTERNAL.BRIGHTNESS",
                            ellipse(sx, y + h / 2, 18, gradient("ellipse_brush", (sx, y + 14), (sx, y + 50),
                                                                [(0, WHITE), (100, (150, 160, 180))]),
                                    pen("ellipse_pen", 2, INK)), i="BrightnessNeedle", smooth=False) +
              tracker("BrightnessSlider", [
                  ("NotDepressed", rrect(*pill, CLEAR)),
                  ("Depressed", rrect(*pill, CLEAR, pen("rect_pen", 3, ACCENT)))], "NotDepressed"))
    # One layer: the knob moves only while the slider is dragged, and every
    # layer costs a full-screen paint of its cache on each frame.
    return board(INK, [bar + lit + items + slider + knob])


def error_screen():
    panel = (rect(0, 0, 1600, 900, gradient("rect_brush", (0, 0), (0, 900), [(0, (40, 14, 16)), (100, (10, 4, 6))])) +
             rrect(160, 90, 1280, 720, 30, solid("rect_brush", (16, 18, 24, 240)), pen("rect_pen", 3, (200, 60, 50))) +
             polygon([(800, 130), (870, 250), (730, 250)], solid("polygon_brush", AMBER),
                     pen("polygon_pen", 6, AMBER, join="round")) +
             text(800, 205, "!", 80, INK, bold=True) +
             text(800, 300, "Error", 44, WHITE, bold=True))
    message = text(800, 470, "", 34, WHITE, i="%ERROR_MSG_TEXT%", width=17)
    ok = tracker("%OK_BUTTON%", [
        ("NotDepressed", rrect(620, 640, 360, 110, 55, gradient("rect_brush", (0, 640), (0, 750),
                                                                [(0, (70, 80, 100)), (100, (30, 34, 44))]),
                               pen("rect_pen", 3, (140, 150, 170))) + text(800, 695, "OK", 44, WHITE, bold=True)),
        ("Depressed", rrect(620, 640, 360, 110, 55, gradient("rect_brush", (0, 640), (0, 750),
                                                             [(0, ACCENT), (100, ACCENT_DARK)]),
                            pen("rect_pen", 3, WHITE)) + text(800, 695, "OK", 44, WHITE, bold=True))],
        "NotDepressed")
    return board((10, 4, 6), [panel, message + ok], object_id="ErrorScreen")


def write(path, content):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(content)


if __name__ == "__main__":
    write("data/errorscreen/error.xml", error_screen())
    write("data/skinset/gauges.xml", gauges())
    write("data/skinset/digital.xml", digital())
    write("data/skinset/controls.xml", controls())

#pragma once
// Drawing the race-track view's track: segments between the kept fixes, each
// a band shaded from the colour of its start to that of its end, with a disc
// at its end (and at the start of a run). Drawn in the view's percent space,
// on the UI thread like the view.

#include "pgraphics/pgcolor.h"
#include "pgraphics/pgpoint.h"

#include <cairo.h>
#include <cstddef>
#include <vector>

struct TrackSegment {
    PGPoint from;
    PGPoint to;
    PGColor startColor;
    PGColor endColor;
    bool startDisc = false; // the segment begins a run
};

// Draws segments in order. Consecutive segments of one colour are drawn
// together as one stroke with round joins: the same discs and bands as one
// shape, for one fill instead of two per segment (a long track is mostly such
// stretches, where the car holds full throttle or full braking).
class TrackPainter {
public:
    TrackPainter(cairo_t* cr, double lineWidth)
        : m_Cr(cr)
        , m_LineWidth(lineWidth)
    {
    }
    ~TrackPainter() { Flush(); }
    TrackPainter(const TrackPainter&) = delete;
    TrackPainter& operator=(const TrackPainter&) = delete;

    void Segment(const TrackSegment& segment);
    // Draws the stretch of one colour gathered so far.
    void Flush();

private:
    void FillDisc(const PGPoint& centre, const PGColor& color);

    cairo_t* m_Cr;
    double m_LineWidth;
    std::vector<PGPoint> m_Points;
    PGColor m_Color;
    bool m_StartDisc = false;
};

// Draws a whole track, oldest segment first, into a cleared layer whose
// context maps the percent space onto width x height pixels. A car lapping a
// circuit draws its laps over one another: a segment whose every fully
// covered pixel lies fully under newer segments cannot be seen and is left
// out, and the edge pixels it shares with them get the depth of colour the
// stacked edges would have given. The picture matches drawing every segment
// but for those edge pixels' antialiasing. Returns the number of segments
// drawn.
size_t DrawWholeTrack(
    cairo_t* layer, int width, int height, double lineWidth, const std::vector<TrackSegment>& segments);

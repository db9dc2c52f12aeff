#pragma once
// The 61 hatch kinds of hatched brushes: each kind is drawn once into a
// small tile in device pixels and handed out as a repeating pattern. Factors
// above 1 redraw the tile larger (whole pixels), factors below 1 shrink it
// through the pattern matrix, so the lines stay crisp at device resolution.

#include "foundation/pstring.h"
#include "pgraphics/pgcolor.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

constexpr int PGHATCH_KIND_COUNT = 61;
// The brush's default kind.
constexpr int PGHATCH_DIAGONAL_CROSS = 5;

// The display name of a kind ("Horizontal" ... "Carbon Fiber 6"); null
// outside 0-60.
const PChar* PGHatchKindName(int kind);

// A repeating pattern of the kind in the fore colour on the back colour
// (some kinds exchange them) at size factor s, to be set as source under the
// identity matrix; the caller destroys it. cr only supplies the surface type
// for the tile and is not changed. Null for a kind outside 0-60, a factor
// that is not a positive finite number or that shrinks the tile beyond what
// cairo can sample, a tile too large to allocate, or any cairo failure.
cairo_pattern_t* PGHatchPattern(cairo_t* cr, int kind, const PGColor& fore, const PGColor& back, double s);

// The tile drawn at factor f >= 1 as a repeating pattern, or null.
cairo_pattern_t* PGHatchBuildTile(cairo_t* cr, int kind, const PGColor& fore, const PGColor& back, double f);

// A context for drawing a kind's tile: square line caps unless the kind
// wants butt caps, antialiasing only for the kinds drawn smooth. The caller
// destroys it.
cairo_t* PGHatchTileContext(cairo_surface_t* tile, int kind);

// Fills (0, 0, width, height) with the colour.
void PGHatchFillBackground(cairo_t* cr, const PGColor& color, double width, double height);

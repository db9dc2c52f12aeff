#pragma once
// Reading an object's editor rows back by row name. A row that is missing
// from the grid, or holds no value of the kind, reads as false, 0, an empty
// text or (0, 0), so an object reads every one of its rows unconditionally.

#include <wx/string.h>
#include <wx/variant.h>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgimage.h"
#include "pgraphics/pgpoint.h"

class wxPropertyGrid;

// The row's value; a null variant for a missing row.
wxVariant ZephGridGetValue(wxPropertyGrid* grid, const wxString& name);
bool ZephGridGetBool(wxPropertyGrid* grid, const wxString& name);
long ZephGridGetInt(wxPropertyGrid* grid, const wxString& name);
double ZephGridGetReal(wxPropertyGrid* grid, const wxString& name);
PString ZephGridGetText(wxPropertyGrid* grid, const wxString& name);
PGPoint ZephGridGetPoint(wxPropertyGrid* grid, const wxString& name);
PGSize ZephGridGetSize(wxPropertyGrid* grid, const wxString& name);
// The text the row shows for its value, whatever its kind (a choice row's
// label); empty for a missing row.
wxString ZephGridGetRowText(wxPropertyGrid* grid, const wxString& name);
// A colour row's red, green and blue with alpha 255 (colour rows carry no
// alpha); black for a missing row.
PGColor ZephGridGetColour(wxPropertyGrid* grid, const wxString& name);
// A colour shown as a colour row and a separate opacity row: the colour
// row's red, green and blue with the low eight bits of the opacity row as
// alpha, as files keep opacities too.
PGColor ZephGridGetColourAndOpacity(wxPropertyGrid* grid, const wxString& colourName, const wxString& opacityName);
// A copy of a real-list row's list; empty for a missing row.
PArrayFloat64 ZephGridGetRealList(wxPropertyGrid* grid, const wxString& name);
// An image row's picture into image; a row without one (or a missing row)
// empties the image, as every row that holds nothing reads as nothing.
void ZephGridReadImage(wxPropertyGrid* grid, const wxString& name, PGImage& image);

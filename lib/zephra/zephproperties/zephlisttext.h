#pragma once
// The texts of path items and colour stops, shared by the list rows (a line
// of items) and the editor dialogs (one item per list entry), so that both
// write and read them alike.
//
// Path item: "move_to(x, y);", "line_to(x, y);", "curve_to(x1, y1, x2, y2,
// x3, y3);", "close_path();", "arc_to(rx, ry, rotation, large, sweep, x,
// y);" with each flag written "1" (1 or more) or "0"; an item of another
// kind is written ");". Colour stop: "[offset, (r, g, b), alpha]".
//
// Numbers are read in the C locale, as FormatPropertyNumber writes them.

#include <wx/string.h>

#include "zephra/zephcolorstop.h"
#include "zephra/zephpathstruct.h"
#include "zephra/zephproperties/listtokens.h"

// The delimiters between the tokens of a path text and of a colour-stop
// text.
extern const wxChar* const kZephPathDelimiters;
extern const wxChar* const kZephColorStopDelimiters;

// The item's text; numbers through FormatPropertyNumber with the precision,
// the trimming and the format cache (one per text). Points an item lacks
// are written as 0.
void ZephFormatPathItem(wxString& target, const ZephPathStruct& item, int precision, bool trimZeros,
                        wxString* formatCache);

// The next token as a number: an empty token (the text ran out) is 0; false
// for a token that is not a whole number.
bool ReadPathNumber(ZephListTokens& tokens, double& number);
// The next two tokens as x and y, as ReadPathNumber reads them.
bool ReadPathPoint(ZephListTokens& tokens, PGPoint& point);

// The items of a path text, appended to items: a keyword (any letter case)
// starts an item and the numbers its kind carries follow; a token that is
// no keyword is skipped. False at the first number that does not read,
// which ends the reading; the item being read then keeps what it read. Every
// item appended carries its kind's points, (0, 0) for those not read.
bool ZephReadPathText(const wxString& text, ZephPathStructArray& items);

// The stop's text; the offset through FormatPropertyNumber.
void ZephFormatColorStop(wxString& target, const ZephColorStop& stop, int precision, bool trimZeros,
                         wxString* formatCache);

// One stop from the next tokens: the offset, then red, green, blue and
// alpha, each colour number kept as its low eight bits (300 is 44, -1 is
// 255). The stop starts as offset 0, opaque black: what the tokens run out
// before keeps those values. False at the first token that is not a whole
// number (the offset a real, the others integers), which ends the reading;
// the stop keeps what was read before it.
bool ZephReadColorStop(ZephListTokens& tokens, ZephColorStop& stop);

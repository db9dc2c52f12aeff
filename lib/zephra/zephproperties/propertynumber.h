#pragma once
// Number texts of the editor's rows and list dialogs. Numbers are written
// with a decimal point whatever locale the toolkit has set: the rows read
// their texts back with "," as a separator, so a decimal comma would split
// a number in two.

#include <wx/string.h>

// value written with a printf format of one double conversion, in the C
// locale.
wxString FormatPropertyReal(const wxString& format, double value);

// value with "%.<precision>f" (precision 0 or more) or "%f" (below 0) into
// target. With trimZeros and a precision other than 0, trailing zeros and
// then a trailing point are removed (never the first character). A format
// cache, when given, keeps the format built for a precision for the next
// call with the same cache.
void FormatPropertyNumber(wxString& target, double value, int precision, bool trimZeros,
                          wxString* formatCache = nullptr);

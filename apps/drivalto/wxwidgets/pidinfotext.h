#pragma once
// Texts of a parameter descriptor as toolkit strings. The descriptor's
// fields are fixed arrays filled by others: the text ends at its zero or at
// the end of the field, whichever comes first, so a field without its zero
// is never read past.

#include <cstddef>

#include <wx/string.h>

#include "foundation/pstring.h"
#include "foundation/wx/pstringwx.h"

template <size_t Size>
wxString PidInfoText(const PChar (&field)[Size])
{
    size_t length = 0;
    while (length < Size && field[length] != 0)
        ++length;
    return PStringToWx(PString(field, static_cast<int>(length)));
}

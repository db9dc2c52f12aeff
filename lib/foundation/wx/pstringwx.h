#pragma once
// The system's strings as toolkit strings (the other direction is PString's
// own wxString constructor).

#include <wx/string.h>

#include "foundation/pstring.h"

wxString PStringToWx(const PString& text);

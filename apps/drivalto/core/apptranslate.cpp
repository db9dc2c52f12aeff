#include "core/apptranslate.h"

#include <wx/intl.h>

#include "foundation/wx/pstringwx.h"

PString AppTranslate(const PChar* text)
{
    return PString(wxGetTranslation(PStringToWx(PString(text))));
}

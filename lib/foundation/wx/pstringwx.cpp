// Conversions between the system's strings and the toolkit's. Kept out of the
// core foundation library so that only programs with a user interface link
// the toolkit.

#include <wx/string.h>

#include "foundation/parray.h"
#include "foundation/pstring.h"

namespace {

// The offset counts units of the toolkit's wide form, not bytes. One at or past the end gives an
// empty string.
PString FromWx(const wxString& text, size_t offset)
{
    PString out;
    // Held in a named variable because the append below reads through its data pointer.
    const wxWCharBuffer wide = text.wc_str();
    size_t length = wide.length();
    // Tested before the subtraction below: both are unsigned, so a larger offset would wrap to a
    // huge length.
    if (offset >= length)
        return out;
    AppendWchars(out, wide.data() + offset, length - offset);
    return out;
}

}  // namespace

PString::PString(const wxString& text) : PString(FromWx(text, 0)) {}

PString::PString(const wxString& text, size_t offset) : PString(FromWx(text, offset)) {}

PString& PString::Assign(const wxString& text)
{
    return Assign(FromWx(text, 0));
}

PString& PString::Append(const wxString& text)
{
    return Append(FromWx(text, 0));
}

uint32_t PArrayString::Add(const wxString& text)
{
    return Add(PString(text));
}

uint32_t PArrayString::Add(const wxString& text, size_t offset)
{
    return Add(PString(text, offset));
}

wxString PStringToWx(const PString& text)
{
    wxString out;
    out.reserve(text.GetLength());
    const PChar* p = text.GetText();
    for (int i = 0; i < text.GetLength(); ++i) {
        uint32_t u = p[i];
        // A high and a low surrogate become one code point: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. The bounds test comes before p[i + 1] is read, and a surrogate
        // without its partner goes through unchanged.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.GetLength() && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        }
        out.append(1, static_cast<wchar_t>(u));
    }
    return out;
}

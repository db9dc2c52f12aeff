/*
 * Prints real numbers with a decimal point in any locale: FormatPropertyNumber picks the format
 * and trims zeros, FormatPropertyReal does the printing.
 */
#include "zephra/zephproperties/propertynumber.h"

#include <locale.h>

#include <cstdio>
#include <string>

wxString FormatPropertyReal(const wxString& format, double value)
{
    // Created on the first call and kept; uselocale switches the calling thread only, and the
    // previous locale must be put back before returning.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    std::string narrow(format.utf8_str().data());
    locale_t previous = uselocale(cLocale);
    char small[128];
    int length = std::snprintf(small, sizeof small, narrow.c_str(), value);
    std::string text;
    // snprintf returns the length it needed, so a long text is printed again at full size: 1e200
    // with "%f" takes 208 characters.
    if (length >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<size_t>(length) + 1);
        std::snprintf(&text[0], text.size(), narrow.c_str(), value);
        text.resize(static_cast<size_t>(length));
    } else if (length > 0) {
        text.assign(small, static_cast<size_t>(length));
    }
    uselocale(previous);
    return wxString::FromUTF8(text.c_str());
}

void FormatPropertyNumber(wxString& target, double value, int precision, bool trimZeros, wxString* formatCache)
{
    wxString format;
    if (precision >= 0) {
        // A filled cache wins over precision, so one cache must serve one precision only.
        if (formatCache != nullptr && !formatCache->empty()) {
            format = *formatCache;
        } else {
            format = wxString::Format(wxS("%%.%if"), precision);
            if (formatCache != nullptr)
                *formatCache = format;
        }
    } else {
        format = wxS("%f");
    }
    target = FormatPropertyReal(format, value);

    if (!trimZeros || precision == 0)
        return;
    // Every fixed-point text has its point; "inf" and "nan" have none, and
    // no zeros to trim either.
    wxASSERT(target.Find(L'.') != (-1));
    if (target.Find(wxS('.')) == wxNOT_FOUND)
        return;
    // "10.500" becomes "10.5" and "10.000" becomes "10"; the point stops the loop before the whole
    // part's zeros.
    size_t end = target.length();
    while (end > 1 && target[end - 1] == wxS('0'))
        end--;
    if (end > 1 && target[end - 1] == wxS('.'))
        end--;
    target.Truncate(end);
}

#pragma once
// The tokens of a list typed into a list row: runs of the delimiters
// separate tokens (never an empty one), each token is trimmed of blanks,
// and once they run out every further token is empty, so a field the text
// runs out of keeps its default.

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

// A token of typed text that is not the number it should be: the message is
// made for the debug log only; the row simply keeps its value.
inline void ZephLogUnreadToken(const wxString& token, bool wholeNumber)
{
    wxLogDebug(wholeNumber ? _("\"%s\" is not a number.") : _("\"%s\" is not a floating-point number."), token);
}

class ZephListTokens {
public:
    ZephListTokens(const wxString& text, const wxString& delimiters) : m_Tokenizer(text, delimiters, wxTOKEN_STRTOK)
    {
    }
    bool HasMore() const { return m_Tokenizer.HasMoreTokens(); }
    wxString Next()
    {
        if (!m_Tokenizer.HasMoreTokens())
            return wxString();
        wxString token = m_Tokenizer.GetNextToken();
        token.Trim(true).Trim(false);
        return token;
    }
    // The next token as a number read with a decimal point whatever the
    // locale (the rows write them so); an empty token is 0. False for a
    // token that is no number.
    bool NextNumber(double& number)
    {
        wxString token = Next();
        number = 0.0;
        if (token.empty() || token.ToCDouble(&number))
            return true;
        ZephLogUnreadToken(token, false);
        return false;
    }

private:
    wxStringTokenizer m_Tokenizer;
};

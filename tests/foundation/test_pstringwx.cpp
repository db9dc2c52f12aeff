/*
 * Checks that wxString text survives the way into PString and back, and that PString and
 * PArrayString accept wxString directly.
 */
#include <gtest/gtest.h>

#include <wx/string.h>

#include "foundation/parray.h"
#include "foundation/wx/pstringwx.h"

namespace {

TEST(PStringWx, ConvertsBothWaysIncludingAstralCharacters)
{
    wxString wx = wxString::FromUTF8("caf\xC3\xA9 \xF0\x9F\x98\x80");
    PString s(wx);
    EXPECT_EQ(std::u16string(s.GetText()), u"caf\u00E9 \U0001F600");
    EXPECT_EQ(PStringToWx(s), wx);
    // The second argument is a start position: 4 skips "café" and keeps the blank.
    EXPECT_EQ(std::u16string(PString(wx, 4).GetText()), u" \U0001F600");
    EXPECT_TRUE(PString(wxString()).IsSharedEmpty());
    PString t(u"x");
    t += wxString("yz");
    EXPECT_EQ(std::u16string(t.GetText()), u"xyz");
    PArrayString a;
    a.Add(wxString("w"));
    EXPECT_EQ(a.GetAt(0).Compare(u"w"), 0);
}

}  // namespace

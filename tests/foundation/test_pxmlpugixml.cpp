// The read-only document kind: what its parse options keep, its walks over
// every node kind, and its write operations doing nothing.

#include <gtest/gtest.h>

#include "filetesthelpers.h"
#include "xmltesthelpers.h"

using namespace filetest;
using namespace xmltest;

namespace {

// Each test loads short markup into one document object, from a string, UTF-8 bytes or a scratch
// file, and reads it back through node handles that start at GetRootElement and are passed to the
// same object on every further call. A new load replaces the tree, so a test that loads again asks
// for the root again before it reads. Results are compared as UTF-8 text.
TEST(PXmlPugiXml, WhiteSpaceTextIsDroppedButOtherTextIsANode)
{
    PXmlPugiXml x(PXML_TEXT_UTF16);
    ASSERT_TRUE(x.LoadFromString(u"<?xml version=\"1.0\"?>\n<!-- c -->\n<r>\n  <a>1</a>\n  <b>2</b>\n</r>"));
    PXmlElement root = x.GetRootElement();
    EXPECT_EQ(U(x.GetElementName(root)), "r");
    PXmlElement a = x.FirstChildElement(root);
    EXPECT_EQ(U(x.GetElementName(a)), "a");
    EXPECT_EQ(U(x.GetElementName(x.NextSiblingElement(root, a))), "b");

    ASSERT_TRUE(x.LoadFromString(u"<r>lead <a>1</a> middle <b>2</b></r>"));
    // The handle from the first load belongs to the replaced tree, so the root has to be fetched
    // anew.
    root = x.GetRootElement();
    PXmlElement first = x.FirstChildElement(root);
    // The walk stops at the text "lead " itself. Such a node has no name, and its text reads as
    // empty too, because the characters are not inside an element.
    EXPECT_EQ(U(x.GetElementName(first)), "");
    EXPECT_STREQ(x.GetElementTextUtf8(first), "");
    // The four are "lead ", a, " middle " and b.
    EXPECT_EQ(x.CountChildElements(root), 4);
    // The list read takes every node, so each text gives one empty entry.
    ASSERT_TRUE(x.LoadFromString(u"<r><l>x<i>1</i>y<i>2</i></l></r>"));
    PArrayString list = x.GetChildStringList(x.GetRootElement(), u"l");
    ASSERT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(U(list.GetAt(0)), "");
    EXPECT_EQ(U(list.GetAt(1)), "1");
    EXPECT_EQ(U(list.GetAt(2)), "");
    EXPECT_EQ(U(list.GetAt(3)), "2");
    // Named lookups pass text nodes over.
    EXPECT_EQ(U(x.GetChildText(x.FindChildElement(x.GetRootElement(), u"l"), u"i")), "1");
}

TEST(PXmlPugiXml, NamedLookupsMatchWholeNamesExactly)
{
    // At 300 characters, this name would be cut short by a lookup that copied names into a small
    // fixed buffer.
    std::string longName(300, 'n');
    PXmlPugiXml x(PXML_TEXT_UTF16);
    ASSERT_TRUE(x.LoadFromUtf8(PByteString(("<r>text<ab>1</ab><a>2</a><\xC3\xA9t\xC3\xA9>3</\xC3\xA9t\xC3\xA9><a>4</a><" +
                                             longName + ">5</" + longName + "></r>")
                                                .c_str())));
    PXmlElement root = x.GetRootElement();
    // The ab element stands before a, so a prefix match would answer "1". Of the two a elements
    // the first in document order answers, hence "2" and not "4".
    EXPECT_EQ(U(x.GetElementText(x.FindChildElement(root, u"a"))), "2");
    EXPECT_EQ(U(x.GetElementText(x.FindChildElement(root, u"ab"))), "1");
    // The name is three UTF-16 units here but five bytes in the source, so the lookup has to
    // compare across encodings.
    EXPECT_EQ(U(x.GetElementText(x.FindChildElement(root, u"\u00E9t\u00E9"))), "3");
    EXPECT_EQ(U(x.GetElementText(x.FindChildElement(root, P(longName).GetText()))), "5");
    EXPECT_EQ(U(x.GetElementName(x.FindChildElement(root, u"\u00E9t\u00E9"))), "\xC3\xA9t\xC3\xA9");
    // Neither the text node nor a name that is longer, shorter or of
    // another case answers.
    for (const PChar* missing : {u"", u"abc", u"A", u"\u00E9"})
        EXPECT_EQ(x.FindChildElement(root, missing), nullptr);
}

TEST(PXmlPugiXml, EscapesLineEndsAndAttributeWhiteSpaceAreNormalised)
{
    ScratchFolder folder;
    WriteRaw(folder.Path("n.xml"), "\xEF\xBB\xBF<r v=\"  a\r\n  b\t c  \"><t>x &amp; y&#x41;\r\nz</t><c><![CDATA[<k>]]></c></r>");
    PXmlPugiXml x(PXML_TEXT_UTF16);
    ASSERT_TRUE(x.LoadFromPath(P(folder.Path("n.xml"))));
    PXmlElement root = x.GetRootElement();
    // Line ends and tabs count as spaces, runs shrink to one and both ends are trimmed: two
    // spaces, a, CR LF, two spaces, b, tab, space, c, two spaces becomes "a b c".
    EXPECT_EQ(U(x.GetAttributeText(root, u"v")), "a b c");
    // Element text keeps its line break, but CR LF turns into a single LF; the reference &#x41;
    // becomes A.
    EXPECT_EQ(U(x.GetChildText(root, u"t")), "x & yA\nz");
    EXPECT_EQ(U(x.GetChildText(root, u"c")), "<k>");
    PXmlPugiXml direct(PXML_TEXT_UTF16);
    ASSERT_TRUE(direct.LoadFromPathDirect(P(folder.Path("n.xml"))));
    EXPECT_EQ(U(direct.GetChildText(direct.GetRootElement(), u"t")), "x & yA\nz");
}

TEST(PXmlPugiXml, FailedLoadsAndNewDocumentLeaveNoDocument)
{
    ScratchFolder folder;
    PXmlPugiXml x(PXML_TEXT_UTF16);
    ASSERT_TRUE(x.LoadFromString(u"<r/>"));
    // The call reports failure and still discards the tree that was loaded.
    EXPECT_FALSE(x.NewDocument());
    EXPECT_EQ(x.GetRootElement(), nullptr);
    for (const PChar* text : {u"", u"<a><b></a>", u"no markup"}) {
        // Loading a good document first in every round makes the null root below the result of the
        // failed load, not a leftover of the round before.
        ASSERT_TRUE(x.LoadFromString(u"<r/>"));
        EXPECT_FALSE(x.LoadFromString(text)) << U(text);
        EXPECT_EQ(x.GetRootElement(), nullptr);
    }
    EXPECT_FALSE(x.LoadFromPath(P(folder.Path("missing"))));
    EXPECT_FALSE(x.LoadFromPathDirect(P(folder.Path("missing"))));
    EXPECT_FALSE(x.LoadFromFile(nullptr));
    // The first four bytes are the container's magic, so this is not plain markup, yet the 39
    // bytes are fewer than the 64 of a container header.
    WriteRaw(folder.Path("broken"), "KVXF and then nothing a container needs");
    EXPECT_FALSE(x.LoadFromPath(P(folder.Path("broken"))));
}

TEST(PXmlPugiXml, WritesDoNothing)
{
    ScratchFolder folder;
    PXmlPugiXml x(PXML_TEXT_UTF16);
    ASSERT_TRUE(x.LoadFromString(u"<r a=\"1\"><k>v</k><k>w</k></r>"));
    PXmlElement root = x.GetRootElement();
    // The child setters first delete namesakes, which this kind cannot do.
    EXPECT_EQ(x.SetChildText(root, u"k", u"new"), nullptr);
    EXPECT_EQ(x.DeleteChildElements(root, u"k"), 0);
    EXPECT_EQ(x.SetChildBool(root, u"k", true), nullptr);
    EXPECT_FALSE(x.SetChildBlob(root, u"b", nullptr, 0));
    EXPECT_EQ(x.SetAttributeText(root, u"a", u"2"), nullptr);
    EXPECT_EQ(x.SetAttributeInt32(root, u"new", 2), nullptr);
    EXPECT_EQ(x.AddChildElement(root, u"c"), nullptr);
    EXPECT_EQ(x.CreateRootElement(u"c"), nullptr);
    EXPECT_EQ(x.CloneNode(root), nullptr);
    EXPECT_FALSE(x.DeleteNode(root));
    EXPECT_EQ(x.SetElementText(root, u"t"), nullptr);
    // This call returns nothing, so only the attribute read below can show that it had no effect.
    x.RemoveAttribute(root, u"a");
    EXPECT_EQ(U(x.GetAttributeText(root, u"a")), "1");
    // Still two children: neither the deletes nor the adds above touched the tree.
    EXPECT_EQ(x.CountChildElements(root), 2);
    EXPECT_EQ(U(x.GetChildText(root, u"k")), "v");

    PString text;
    PByteString bytes;
    EXPECT_FALSE(x.SaveToString(text));
    EXPECT_FALSE(x.SaveToUtf8(bytes));
    EXPECT_FALSE(x.SaveToPath(P(folder.Path("out")), PXML_SAVE_PLAIN));
    EXPECT_FALSE(x.SaveToPathDirect(P(folder.Path("out"))));
    EXPECT_FALSE(x.SaveToFile(nullptr, PXML_SAVE_PLAIN));
}

}  // namespace

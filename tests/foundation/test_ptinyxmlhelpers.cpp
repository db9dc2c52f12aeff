// The flat TinyXML helpers and the byte streams under every TinyXML load and
// save.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "filetesthelpers.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/ptinyxmlfile.h"
#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxml.h"
#include "xmltesthelpers.h"

using namespace filetest;
using namespace xmltest;

namespace {

// Frees documents through the library's own delete function. unique_ptr skips the deleter for
// null, so a refused parse can be held in the same type.
struct DocumentDeleter {
    void operator()(TiXmlDocument* d) const { TinyXmlDeleteDocument(d); }
};
typedef std::unique_ptr<TiXmlDocument, DocumentDeleter> Document;

// The result is empty when the parser refuses the text, which is what the EXPECT_FALSE checks on
// it rely on.
Document Parse(const char* utf8)
{
    return Document(TinyXmlParseString(Utf8ToWideString(utf8)));
}

std::string Print(TiXmlDocument* document)
{
    PString text;
    // A failed save is recorded without stopping the test, since the fatal ASSERT form cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(TinyXmlSaveDocumentToString(text, document));
    return U(text);
}

// A memory file holding bytes.
std::unique_ptr<PFileMemoryBuffer> MemoryFile(const std::string& bytes)
{
    auto file = std::make_unique<PFileMemoryBuffer>();
    file->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    uint32_t written = 0;
    if (!bytes.empty())
        file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    // Writing leaves the position behind the last byte; without this seek a reader would start at
    // the end and find nothing.
    file->Seek(0, PFILE_SEEK_SET);
    return file;
}

TEST(TinyXmlHelpers, ElementWalksCountElementsOnly)
{
    // The root has five children, of which three are elements. Index 1 is therefore b although a
    // comment stands between a and b.
    Document d = Parse("<r><a>1</a><!-- c --><b>2</b>text<c/></r>");
    ASSERT_TRUE(d);
    TiXmlElement* root = TinyXmlRootElement(d.get());
    EXPECT_EQ(TinyXmlChildElementCount(root), 3);
    EXPECT_EQ(U(TinyXmlElementName(TinyXmlChildElementAt(root, 1))), "b");
    EXPECT_EQ(U(TinyXmlElementName(TinyXmlChildElementAt(root, 2))), "c");
    EXPECT_EQ(TinyXmlChildElementAt(root, 3), nullptr);
    EXPECT_EQ(TinyXmlChildElementAt(root, -1), nullptr);

    Document t = Parse("<r>lead<a/><b/></r>");
    TiXmlElement* r = TinyXmlRootElement(t.get());
    // The very first child is the text "lead", so the result is null even though two elements
    // follow. Code that walks elements has to allow for leading text.
    EXPECT_EQ(TinyXmlFirstChildElement(r), nullptr);
    EXPECT_EQ(TinyXmlChildElementCount(r), 2);
    TiXmlElement* a = TinyXmlFindChildElement(r, u"a");
    EXPECT_EQ(U(TinyXmlElementName(TinyXmlNextSiblingElement(r, a))), "b");
    // The parent is required: without it the answer is null although a does have a sibling.
    EXPECT_EQ(TinyXmlNextSiblingElement(nullptr, a), nullptr);
    // Names are compared with regard to case.
    EXPECT_EQ(TinyXmlFindChildElement(r, u"A"), nullptr);
    EXPECT_EQ(TinyXmlFindChildElement(nullptr, u"a"), nullptr);
}

TEST(TinyXmlHelpers, ChildSettersReplaceNamesakesWithOneLastChild)
{
    Document d(TinyXmlNewDocument());
    TiXmlElement* root = TinyXmlCreateRootElement(d.get(), u"r");
    TinyXmlSetChildElementBool(root, u"flag", true);
    TinyXmlAddChildElementWithText(root, u"flag", u"yes");
    TinyXmlSetChildElementText(root, u"text", u"t\u00fc");
    // Two flag children exist by now, one from the setter and one added by hand. Both go and a
    // single new one is appended, which is why flag prints after text.
    TinyXmlSetChildElementBool(root, u"flag", false);
    TinyXmlSetChildElementUInt(root, u"u", 4294967295u);
    TinyXmlSetChildElementUInt64(root, u"u64", 18446744073709551615ull);
    TinyXmlSetChildElementDouble(root, u"d", -0.25);
    EXPECT_EQ(Print(d.get()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              "<r>\n"
              "    <text>t\u00fc</text>\n"
              "    <flag>no</flag>\n"
              "    <u>4294967295</u>\n"
              "    <u64>18446744073709551615</u64>\n"
              "    <d>-0.250000</d>\n"
              "</r>\n");
    // The text 4294967295 has all 32 bits set, which reads as -1 through the signed getter.
    EXPECT_EQ(TinyXmlChildElementInt(root, u"u"), -1);
    EXPECT_EQ(TinyXmlChildElementInt(root, u"missing"), 0);
    EXPECT_EQ(U(TinyXmlChildElementText(root, u"text")), "t\u00fc");
    EXPECT_EQ(U(TinyXmlSetElementDouble(TinyXmlFindChildElement(root, u"d"), 3)), "3.000000");
    EXPECT_EQ(TinyXmlSetChildElementText(nullptr, u"x", u"y"), nullptr);
    EXPECT_EQ(TinyXmlLinkChild(nullptr, root), nullptr);
    TinyXmlDeleteChildElements(root, u"u");
    EXPECT_TRUE(TinyXmlDeleteChildElement(root, u"u64"));
    EXPECT_FALSE(TinyXmlDeleteChildElement(root, u"u64"));
    // Five distinct children were left after the setters; without u and u64 there remain text,
    // flag and d.
    EXPECT_EQ(TinyXmlChildElementCount(root), 3);
}

TEST(TinyXmlHelpers, AttributesAndBlobs)
{
    Document d(TinyXmlNewDocument());
    TiXmlElement* root = TinyXmlCreateRootElement(d.get(), u"r");
    TinyXmlAddAttribute(root, u"a", u"1");
    TinyXmlSetAttributeText(root, u"b", u"2");
    TinyXmlSetAttributeText(root, u"a", u"3");
    // Linking an attribute whose name is taken replaces the old one: the object found under b
    // afterwards is the one passed in, no longer the one holding 2.
    TiXmlAttribute* linked = TinyXmlLinkAttribute(root, TinyXmlNewAttribute(u"b", u"4"));
    EXPECT_EQ(TinyXmlFindAttribute(root, u"b"), linked);
    EXPECT_EQ(U(TinyXmlAttributeText(root, u"a")), "3");
    EXPECT_EQ(U(TinyXmlAttributeText(root, u"missing")), "");
    EXPECT_EQ(U(TinyXmlSetAttributeValue(linked, u"5")), "5");
    EXPECT_EQ(U(TinyXmlAttributeValue(nullptr)), "");
    EXPECT_EQ(TinyXmlAddAttribute(nullptr, u"a", u"b"), nullptr);

    uint8_t bytes[300];
    // 7 has no factor in common with 256, so the first 256 bytes take every byte value once, zero
    // included, and the blob cannot pass if it is treated as text.
    for (int i = 0; i < 300; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(TinyXmlSetChildElementBlob(root, u"blob", bytes, 300));
    EXPECT_FALSE(TinyXmlSetChildElementBlob(nullptr, u"blob", bytes, 300));
    // The blob reads back through the document interface.
    PXmlPugiXml x(PXML_TEXT_UTF16);
    // The blob was written by the flat helpers on a TinyXML tree and is read by the other document
    // kind, so both must agree on the stored form.
    ASSERT_TRUE(x.LoadFromString(W(Print(d.get()))));
    EXPECT_EQ(U(x.GetAttributeText(x.GetRootElement(), u"b")), "5");
    uint8_t out[300] = {};
    ASSERT_EQ(x.GetChildBlobSize(x.GetRootElement(), u"blob"), 300);
    ASSERT_TRUE(x.GetChildBlob(x.GetRootElement(), u"blob", out));
    EXPECT_EQ(memcmp(out, bytes, 300), 0);
}

TEST(TinyXmlHelpers, NodesRemoveAndDeleteWhetherLinkedOrNot)
{
    Document d = Parse("<r><a/><b/></r>");
    TiXmlElement* root = TinyXmlRootElement(d.get());
    EXPECT_TRUE(TinyXmlRemoveNode(TinyXmlFindChildElement(root, u"a")));
    // This element was created without a parent, so deleting must not depend on there being one to
    // unlink from.
    EXPECT_TRUE(TinyXmlDeleteElement(TinyXmlNewElement(u"loose")));
    EXPECT_FALSE(TinyXmlRemoveNode(nullptr));
    EXPECT_EQ(TinyXmlChildElementCount(root), 1);
    // Deleting a null document counts as success, unlike removing a null node above.
    EXPECT_EQ(TinyXmlDeleteDocument(nullptr), 1);
    // A second root element is linked, but the first stays the root.
    EXPECT_EQ(TinyXmlCreateRootElement(d.get(), u"second"), root);
    EXPECT_EQ(TinyXmlCreateRootElement(nullptr, u"x"), nullptr);
}

TEST(TinyXmlHelpers, LoadingParsesWholeFilesWithLineFeeds)
{
    EXPECT_FALSE(Document(TinyXmlLoadDocument(MemoryFile("").get())));
    EXPECT_FALSE(Parse(""));
    EXPECT_FALSE(Parse("<a><b></a>"));
    EXPECT_FALSE(Document(TinyXmlLoadDecodedDocument(nullptr)));

    Document cr(TinyXmlLoadDocument(MemoryFile("<r><t>one\rtwo</t><u xml:space=\"x\">a\r\nb</u></r>").get()));
    ASSERT_TRUE(cr);
    TiXmlElement* root = TinyXmlRootElement(cr.get());
    // The carriage return counts as white space, and TinyXML condenses white space to one space by
    // default.
    EXPECT_EQ(U(TinyXmlChildElementText(root, u"t")), "one two");

    // Without condensing, the line feeds themselves show.
    TiXmlBase::SetCondenseWhiteSpace(false);
    Document raw(TinyXmlLoadDocument(MemoryFile("<r><t>one\rtwo\r\nthree</t></r>").get()));
    // The setting is global to TinyXML. It is put back before the ASSERT, since a failing ASSERT
    // leaves the function and later tests would run without condensing.
    TiXmlBase::SetCondenseWhiteSpace(true);
    ASSERT_TRUE(raw);
    // A lone carriage return and a CR LF pair each become a single line feed.
    EXPECT_EQ(U(TinyXmlChildElementText(TinyXmlRootElement(raw.get()), u"t")), "one\ntwo\nthree");
}

TEST(TinyXmlHelpers, NestingTooDeepForTheParserIsRefusedBeforeParsing)
{
    // Builds depth copies of the opening tag followed by as many closing tags, so the text is well
    // formed and can be refused for its depth alone.
    auto nested = [](int depth, const std::string& open) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    // Deep enough to overflow the stack inside TinyXML.
    EXPECT_FALSE(Parse(nested(200000, "<a>").c_str()));
    // The limit is inclusive: 1000 levels load and 1001 are refused.
    EXPECT_FALSE(Parse(nested(1001, "<a>").c_str()));
    EXPECT_TRUE(Parse(nested(1000, "<a>").c_str()));
    // Empty elements, comments, CDATA and quoted ">" do not count as levels.
    std::string flat = "<r>";
    // Each round holds several "<a>" that are not tags. With 5000 rounds, counting even one of
    // them as an open level would pass the limit of 1000.
    for (int i = 0; i < 5000; ++i)
        flat += "<e x='>' y=\"<a>\"/><!-- <a> --><![CDATA[<a>]]><?pi <a>?>";
    flat += "</r>";
    EXPECT_TRUE(Parse(flat.c_str()));
    // TinyXML ends these nodes at their first '>', so the tags after them
    // nest; a count that skipped to "?>" or a later "-->" would miss them.
    for (const char* before : {"<?x>", "<?xml >", "<?xml version='1'>", "<!DOCTYPE r>",
                               "<!-- -- -->", "<r><?x></r>", "<r><!x--></r>"}) {
        // 60000 levels are far past the limit, so a document that loads here would mean the prefix
        // had hidden the tags from the count.
        std::string text = std::string(before) + nested(60000, "<a>");
        EXPECT_FALSE(Parse(text.c_str())) << before;
    }
}

// Every text handed to TinyXML ends in padding (the loaders add it).
std::string Padded(const std::string& text)
{
    // The count-and-character constructor is needed because a literal of zero bytes would end at
    // its first one.
    return text + std::string(PXML_TEXT_PADDING, '\0');
}

// Gives the largest number of elements on a path below the node. Texts, comments and declarations
// add nothing, so a document holding "<a><c/>text</a>" has depth 2: one for a and one for c.
int TreeDepth(const TiXmlNode* node)
{
    int deepest = 0;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
        deepest = std::max(deepest, TreeDepth(child) + (child->ToElement() ? 1 : 0));
    return deepest;
}

// The depth count and TinyXML itself agree on random markup built from the
// pieces its rules treat specially: the count is the depth of the tree
// TinyXML builds, also from documents it gives up on half way.
TEST(TinyXmlHelpers, TheNestingCountFollowsTinyXmlsOwnRules)
{
    const char* const pieces[] = {
        "<a>", "</a>", "</a >", "<b x='1'>", "</b>", "<c/>", "<d y=\"&gt;\" z='a>b'>", "</d>", "<?x>", "<?xml ",
        "version='>'", "?>", "<!--", "-->", "<![CDATA[", "]]>", "<!DOCTYPE", "<!", ">", "/>", "&#x41;", "&#x4G;",
        "&amp;", "&", ";", "'", "\"", " ", "\n", "t", "\xC3\xA9", "\xC3", "\xE1\x80", "\xEF\xBB\xBF", "<", "</",
        "=", "x", "<_u>", "</_u>", "<1>", "< a>", "<a\xC3\xA9>", "</a\xC3\xA9>",
    };
    const int kinds = int(sizeof(pieces) / sizeof(pieces[0]));
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a
    // failing text turns up again in each run. Plain modulo keeps it so; the library's
    // distributions may differ between implementations.
    std::mt19937 random(61);
    int deepestSeen = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int length = 1 + int(random() % 40);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % kinds];
        std::string padded = Padded(text);
        TiXmlDocument document;
        // Parse errors are ignored on purpose: the tree built up to the error is what the count is
        // compared with.
        document.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
        int expected = TreeDepth(&document);
        deepestSeen = std::max(deepestSeen, expected);
        // A text has at most 40 pieces with at most one "<" each, so the depth cannot come near
        // 1000 and the count does not stop early.
        ASSERT_EQ(TinyXmlNestingDepth(padded.c_str(), 1000), expected) << text;
    }
    EXPECT_GE(deepestSeen, 5);  // the pieces do build nested documents
    // The count stops once past its limit.
    EXPECT_EQ(TinyXmlNestingDepth(Padded("<a><a><a><a>").c_str(), 2), 3);
}

TEST(TinyXmlHelpers, TextsEndingInsideAUtf8SequenceLoadWithinTheirBuffer)
{
    // TinyXML steps over a whole sequence by its lead byte: a text whose last
    // byte is a lead would be read past its end without the loader's padding
    // and repair (the sanitizer build and valgrind see such a read).
    struct Case {
        const char* text;
        bool loads;
    } cases[] = {
        {"<a>x\xE1", false}, {"<a>x\xF0\x9F", false}, {"<a x='\xE1", false},
        {"<a>&#x\xE1", false}, {"<!--\xE1", true},  // TinyXML takes an unended comment
    };
    // E1 announces a sequence of three bytes and F0 one of four, but each text ends before the
    // sequence does. Apart from the unended comment, the texts also leave an element open, so they
    // must fail.
    for (const Case& c : cases) {
        Document d(TinyXmlLoadDocument(MemoryFile(c.text).get()));
        EXPECT_EQ(bool(d), c.loads) << c.text;
    }
    Document whole(TinyXmlLoadDocument(MemoryFile("<a>x\xE1</a>").get()));
    ASSERT_TRUE(whole);
    // Stepping over three bytes from E1 would swallow the "</" behind it. The lone lead byte is
    // replaced instead, so the closing tag is still seen.
    EXPECT_EQ(U(TinyXmlElementText(TinyXmlRootElement(whole.get()))), "x\uFFFD");
}

std::string SavedUtf8(TiXmlDocument* document)
{
    PByteString bytes;
    EXPECT_TRUE(TinyXmlSaveDocumentToUtf8(bytes, document));
    return bytes.GetText();
}

TEST(TinyXmlHelpers, WhatLoadsSavesToADocumentThatLoadsTheSame)
{
    struct Case {
        const char* loaded;
        const char* saved;
    } cases[] = {
        // A quote in a declaration value would end it early when printed as it is.
        {"<?xml version='1\"0' encoding=\"UTF-8\"?><r/>", "<?xml version=\"1&quot;0\" encoding=\"UTF-8\" ?>\n<r />\n"},
        {"<?xml version=\"a&amp;b\"?><r/>", "<?xml version=\"a&amp;b\" ?>\n<r />\n"},
        // Ill-formed UTF-8 loads as U+FFFD, so the printed text reads back.
        {"<r>x\xE1</r>", "<r>x\xEF\xBF\xBD</r>\n"},
        {"<r a='\xC3'>\x9Et</r>", "<r a=\"\xEF\xBF\xBD\">\xEF\xBF\xBDt</r>\n"},
        {"<r>\xED\xA0\xBD\xED\xB8\x80</r>", "<r>\xED\xA0\xBD\xED\xB8\x80</r>\n"},  // the older 3+3 form stays
    };
    // Each text is loaded, saved, loaded again and saved again; the second save must equal the
    // first. In the last case ED A0 BD and ED B8 80 are the surrogates D83D and DE00, each coded
    // in three bytes, and they pass through unchanged.
    for (const Case& c : cases) {
        Document first(TinyXmlParseUtf8(c.loaded, uint32_t(std::strlen(c.loaded))));
        ASSERT_TRUE(first) << c.loaded;
        std::string saved = SavedUtf8(first.get());
        EXPECT_EQ(saved, c.saved);
        Document second(TinyXmlParseUtf8(saved.c_str(), uint32_t(saved.size())));
        ASSERT_TRUE(second) << saved;
        EXPECT_EQ(SavedUtf8(second.get()), saved);
    }
    Document quoted(TinyXmlParseUtf8(cases[0].saved, uint32_t(std::strlen(cases[0].saved))));
    ASSERT_TRUE(quoted);
    // The entity is undone on loading, so the value in memory holds a real quote again.
    EXPECT_STREQ(quoted->FirstChild()->ToDeclaration()->Version(), "1\"0");

    // Bytes set through the UTF-8 interface are mended when printed.
    Document built(TinyXmlNewDocument());
    TiXmlElement* root = TinyXmlCreateRootElement(built.get(), u"r");
    // These bytes do not pass through a loader, so its repair cannot help and the printer has to
    // do it. The cut-off pair F0 9F becomes one replacement character, not two.
    TinyXmlSetElementTextUtf8(TinyXmlAddChildElementUtf8(root, "k"), "x\xE1");
    TinyXmlAddAttributeUtf8(root, "a", "\xF0\x9F");
    std::string saved = SavedUtf8(built.get());
    EXPECT_NE(saved.find("<r a=\"\xEF\xBF\xBD\">"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<k>x\xEF\xBF\xBD</k>"), std::string::npos) << saved;
}

TEST(TinyXmlHelpers, AByteOrderMarkIsKeptOnlyWhenItWasRead)
{
    const std::string bom = "\xEF\xBB\xBF";
    Document withBom(TinyXmlLoadDocument(MemoryFile(bom + "<r>\xC3\xBC</r>").get()));
    ASSERT_TRUE(withBom);
    auto out = MemoryFile("");
    ASSERT_TRUE(TinyXmlSaveDocument(out.get(), withBom.get()));
    int64_t size = 0;
    out->GetSize(&size);
    // The length comes from the file, as its bytes need not end in a zero. Saving adds the mark at
    // the front and a line feed at the end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->GetBytes()), size), bom + "<r>\xC3\xBC</r>\n");

    Document fresh(TinyXmlNewDocument());
    TinyXmlCreateRootElement(fresh.get(), u"r");
    EXPECT_EQ(Print(fresh.get()).compare(0, 5, "<?xml"), 0);
}

TEST(TinyXmlHelpers, DocumentsSaveInEveryFormAndDecodeOnLoad)
{
    ScratchFolder folder;
    Document d(TinyXmlNewDocument());
    TiXmlElement* root = TinyXmlCreateRootElement(d.get(), u"kvx_zeph_tree");
    // The name mixes characters that take one, two, three and four bytes in UTF-8; the last also
    // needs a surrogate pair in UTF-16.
    TinyXmlSetChildElementText(root, u"name", u"\u00c4rger \u2192 \U0001F697");
    for (uint8_t encoding : {0, 1, 2}) {
        std::string path = folder.Path("d" + std::to_string(encoding));
        ASSERT_TRUE(TinyXmlSaveDocumentToPath(P(path), d.get(), encoding));
        std::unique_ptr<PFileStdio> file(PFileOpenByPath(P(path), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING));
        ASSERT_TRUE(file);
        // The loader is not told which encoding was used for saving; it has to recognise the form
        // from the bytes.
        Document back(TinyXmlLoadDecodedDocument(file.get()));
        ASSERT_TRUE(back) << int(encoding);
        EXPECT_EQ(U(TinyXmlChildElementText(TinyXmlRootElement(back.get()), u"name")), "\u00c4rger \u2192 \U0001F697");
        // The caller's file stays open.
        EXPECT_TRUE(file->IsOpen());

        auto memory = MemoryFile("");
        ASSERT_TRUE(TinyXmlSaveDocumentToFile(memory.get(), d.get(), encoding));
        int64_t size = 0;
        memory->GetSize(&size);
        // What was saved to the open file must also parse directly as UTF-8, without the decoding
        // loader, for each of the three values.
        Document fromBytes(TinyXmlParseUtf8(reinterpret_cast<const char*>(memory->GetBytes()), size));
        EXPECT_TRUE(fromBytes) << int(encoding);
    }
    EXPECT_FALSE(TinyXmlSaveDocumentToPath(P(folder.Path("x")), nullptr, 0));
    EXPECT_FALSE(TinyXmlSaveDocumentToFile(nullptr, d.get(), 0));
    PString text;
    EXPECT_FALSE(TinyXmlSaveDocumentToString(text, nullptr));
}

// ---- byte streams ----

TEST(TiXmlFileStreams, PFileStreamAnswersLikeTheFile)
{
    auto file = MemoryFile("0123456789");
    TiXmlPFileIo io(file.get());
    EXPECT_TRUE(io.Open(false));
    EXPECT_EQ(io.Length(), 10);
    // This stream answers a seek with the new position; the C stream tested below answers 0, as
    // fseek does.
    EXPECT_EQ(io.Seek(4, PFILE_SEEK_SET), 4);
    EXPECT_EQ(io.Tell(), 4);
    char buffer[8] = {};
    // Six bytes from position 4 reach exactly the end of the ten. The zeroed buffer supplies the
    // terminator for the string comparison, and one more byte then cannot be read.
    EXPECT_TRUE(io.Read(buffer, 6));
    EXPECT_STREQ(buffer, "456789");
    EXPECT_FALSE(io.Read(buffer, 1));
    EXPECT_EQ(io.Seek(-1, PFILE_SEEK_SET), -1);
    EXPECT_TRUE(io.Write("ab", 2));

    // Without a file the calls still answer: a length of 0, a position of -1 and failure for
    // opening and writing.
    TiXmlPFileIo none(nullptr);
    EXPECT_FALSE(none.Open(true));
    EXPECT_EQ(none.Length(), 0);
    EXPECT_EQ(none.Tell(), -1);
    EXPECT_FALSE(none.Write("x", 1));
}

TEST(TiXmlFileStreams, CStreamOpensItsOwnFileOrUsesTheCallers)
{
    ScratchFolder folder;
    std::string path = folder.Path("c.xml");
    {
        C_TiXmlFile owned(path.c_str());
        // Opening for reading fails as the file does not exist yet. Opening for writing creates
        // it, and a second open is refused while the first is in force.
        EXPECT_FALSE(owned.Open(false));
        ASSERT_TRUE(owned.Open(true));
        EXPECT_FALSE(owned.Open(true));
        EXPECT_TRUE(owned.Write("<r/>", 4));
        // Buffered output may fail as late as the close, so the result is asked for after it.
        owned.Close();
        EXPECT_TRUE(owned.ClosedCleanly());
    }
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(stream);
    {
        C_TiXmlFile borrowed(stream);
        EXPECT_TRUE(borrowed.Open(false));
        EXPECT_EQ(borrowed.Seek(1, SEEK_SET), 0);
        EXPECT_EQ(borrowed.Length(), 4);
        // Measuring the length must put the position back: it is still 1, where the seek left it.
        EXPECT_EQ(borrowed.Tell(), 1);
        TiXmlDocument document;
        // The checks above left the position at 1, which would cut off the opening bracket.
        EXPECT_EQ(borrowed.Seek(0, SEEK_SET), 0);
        EXPECT_TRUE(TinyXmlLoadFromTiXmlFile(&document, &borrowed, TIXML_ENCODING_UTF8));
    }
    // The caller's stream is still open.
    EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
    std::fclose(stream);

    C_TiXmlFile missing(folder.Path("missing").c_str());
    TiXmlDocument document;
    EXPECT_FALSE(TinyXmlLoadFromTiXmlFile(&document, &missing, TIXML_ENCODING_UTF8));
    // The failed open is also recorded in the document, where callers look for the reason.
    EXPECT_EQ(document.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
}

}  // namespace

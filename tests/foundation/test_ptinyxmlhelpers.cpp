// The flat TinyXML helpers and the byte streams under every TinyXML load and
// save.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "filetesthelpers.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/ptinyxmlfile.h"
#include "foundation/ptinyxmlhelpers.h"
#include "xmltesthelpers.h"

using namespace filetest;
using namespace xmltest;

namespace {

struct DocumentDeleter {
    void operator()(TiXmlDocument* d) const { TinyXmlDeleteDocument(d); }
};
typedef std::unique_ptr<TiXmlDocument, DocumentDeleter> Document;

Document Parse(const char* utf8)
{
    return Document(TinyXmlParseString(Utf8ToWideString(utf8)));
}

std::string Print(TiXmlDocument* document)
{
    PString text;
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
    file->Seek(0, PFILE_SEEK_SET);
    return file;
}

TEST(TinyXmlHelpers, ElementWalksCountElementsOnly)
{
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
    EXPECT_EQ(TinyXmlFirstChildElement(r), nullptr);
    EXPECT_EQ(TinyXmlChildElementCount(r), 2);
    TiXmlElement* a = TinyXmlFindChildElement(r, u"a");
    EXPECT_EQ(U(TinyXmlElementName(TinyXmlNextSiblingElement(r, a))), "b");
    EXPECT_EQ(TinyXmlNextSiblingElement(nullptr, a), nullptr);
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
    EXPECT_EQ(TinyXmlChildElementInt(root, u"u"), -1);
    EXPECT_EQ(TinyXmlChildElementInt(root, u"missing"), 0);
    EXPECT_EQ(U(TinyXmlChildElementText(root, u"text")), "t\u00fc");
    EXPECT_EQ(U(TinyXmlSetElementDouble(TinyXmlFindChildElement(root, u"d"), 3)), "3.000000");
    EXPECT_EQ(TinyXmlSetChildElementText(nullptr, u"x", u"y"), nullptr);
    EXPECT_EQ(TinyXmlLinkChild(nullptr, root), nullptr);
    TinyXmlDeleteChildElements(root, u"u");
    EXPECT_TRUE(TinyXmlDeleteChildElement(root, u"u64"));
    EXPECT_FALSE(TinyXmlDeleteChildElement(root, u"u64"));
    EXPECT_EQ(TinyXmlChildElementCount(root), 3);
}

TEST(TinyXmlHelpers, AttributesAndBlobs)
{
    Document d(TinyXmlNewDocument());
    TiXmlElement* root = TinyXmlCreateRootElement(d.get(), u"r");
    TinyXmlAddAttribute(root, u"a", u"1");
    TinyXmlSetAttributeText(root, u"b", u"2");
    TinyXmlSetAttributeText(root, u"a", u"3");
    TiXmlAttribute* linked = TinyXmlLinkAttribute(root, TinyXmlNewAttribute(u"b", u"4"));
    EXPECT_EQ(TinyXmlFindAttribute(root, u"b"), linked);
    EXPECT_EQ(U(TinyXmlAttributeText(root, u"a")), "3");
    EXPECT_EQ(U(TinyXmlAttributeText(root, u"missing")), "");
    EXPECT_EQ(U(TinyXmlSetAttributeValue(linked, u"5")), "5");
    EXPECT_EQ(U(TinyXmlAttributeValue(nullptr)), "");
    EXPECT_EQ(TinyXmlAddAttribute(nullptr, u"a", u"b"), nullptr);

    uint8_t bytes[300];
    for (int i = 0; i < 300; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(TinyXmlSetChildElementBlob(root, u"blob", bytes, 300));
    EXPECT_FALSE(TinyXmlSetChildElementBlob(nullptr, u"blob", bytes, 300));
    // The blob reads back through the document interface.
    PXmlPugiXml x(PXML_TEXT_UTF16);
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
    EXPECT_TRUE(TinyXmlDeleteElement(TinyXmlNewElement(u"loose")));
    EXPECT_FALSE(TinyXmlRemoveNode(nullptr));
    EXPECT_EQ(TinyXmlChildElementCount(root), 1);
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
    EXPECT_EQ(U(TinyXmlChildElementText(root, u"t")), "one two");

    // Without condensing, the line feeds themselves show.
    TiXmlBase::SetCondenseWhiteSpace(false);
    Document raw(TinyXmlLoadDocument(MemoryFile("<r><t>one\rtwo\r\nthree</t></r>").get()));
    TiXmlBase::SetCondenseWhiteSpace(true);
    ASSERT_TRUE(raw);
    EXPECT_EQ(U(TinyXmlChildElementText(TinyXmlRootElement(raw.get()), u"t")), "one\ntwo\nthree");
}

TEST(TinyXmlHelpers, NestingTooDeepForTheParserIsRefusedBeforeParsing)
{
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
    EXPECT_FALSE(Parse(nested(1001, "<a>").c_str()));
    EXPECT_TRUE(Parse(nested(1000, "<a>").c_str()));
    // Empty elements, comments, CDATA and quoted ">" do not count as levels.
    std::string flat = "<r>";
    for (int i = 0; i < 5000; ++i)
        flat += "<e x='>' y=\"<a>\"/><!-- <a> --><![CDATA[<a>]]><?pi <a>?>";
    flat += "</r>";
    EXPECT_TRUE(Parse(flat.c_str()));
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
    TinyXmlSetChildElementText(root, u"name", u"\u00c4rger \u2192 \U0001F697");
    for (uint8_t encoding : {0, 1, 2}) {
        std::string path = folder.Path("d" + std::to_string(encoding));
        ASSERT_TRUE(TinyXmlSaveDocumentToPath(P(path), d.get(), encoding));
        std::unique_ptr<PFileStdio> file(PFileOpenByPath(P(path), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING));
        ASSERT_TRUE(file);
        Document back(TinyXmlLoadDecodedDocument(file.get()));
        ASSERT_TRUE(back) << int(encoding);
        EXPECT_EQ(U(TinyXmlChildElementText(TinyXmlRootElement(back.get()), u"name")), "\u00c4rger \u2192 \U0001F697");
        // The caller's file stays open.
        EXPECT_TRUE(file->IsOpen());

        auto memory = MemoryFile("");
        ASSERT_TRUE(TinyXmlSaveDocumentToFile(memory.get(), d.get(), encoding));
        int64_t size = 0;
        memory->GetSize(&size);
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
    EXPECT_EQ(io.Seek(4, PFILE_SEEK_SET), 4);
    EXPECT_EQ(io.Tell(), 4);
    char buffer[8] = {};
    EXPECT_TRUE(io.Read(buffer, 6));
    EXPECT_STREQ(buffer, "456789");
    EXPECT_FALSE(io.Read(buffer, 1));
    EXPECT_EQ(io.Seek(-1, PFILE_SEEK_SET), -1);
    EXPECT_TRUE(io.Write("ab", 2));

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
        EXPECT_FALSE(owned.Open(false));
        ASSERT_TRUE(owned.Open(true));
        EXPECT_FALSE(owned.Open(true));
        EXPECT_TRUE(owned.Write("<r/>", 4));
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
        EXPECT_EQ(borrowed.Tell(), 1);
        TiXmlDocument document;
        EXPECT_EQ(borrowed.Seek(0, SEEK_SET), 0);
        EXPECT_TRUE(TinyXmlLoadFromTiXmlFile(&document, &borrowed, TIXML_ENCODING_UTF8));
    }
    // The caller's stream is still open.
    EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
    std::fclose(stream);

    C_TiXmlFile missing(folder.Path("missing").c_str());
    TiXmlDocument document;
    EXPECT_FALSE(TinyXmlLoadFromTiXmlFile(&document, &missing, TIXML_ENCODING_UTF8));
    EXPECT_EQ(document.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
}

}  // namespace

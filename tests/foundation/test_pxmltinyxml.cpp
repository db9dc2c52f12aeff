// The writing document kind: its printed form, its stored forms on disk and
// in memory, the walks TinyXML gives, and saves that never lose the old file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "filetesthelpers.h"
#include "foundation/pencoder.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/platform/pfilereplacement.h"
#include "xmltesthelpers.h"

using namespace filetest;
using namespace xmltest;

namespace {

// The tests compare whole files byte for byte, so the blank before "?>" and the closing line feed
// both count. A document started with NewDocument prints this line; one parsed from text without a
// declaration prints none, as NodesCloneDeleteAndRelink shows.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";

// The last byte, 250, lies above 127, so handling that only works for small or signed values shows
// up when EveryStoredFormLoadsInBothKinds reads blob[3] back.
const uint8_t kSampleBlob[] = {0, 1, 2, 250};

// A small document with every value kind, nesting and text needing escapes.
void BuildSample(PXml& x)
{
    // A failed ASSERT here only returns from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. NewDocument drops what the object held
    // before, which lets a test build the sample again in a used object.
    ASSERT_TRUE(x.NewDocument());
    PXmlElement root = x.CreateRootElement(u"kvx_zeph_tree");
    PXmlElement gauge = x.AddChildElement(root, u"gauge");
    x.AddAttribute(gauge, u"id", u"rpm");
    // The quotation marks in the value make TinyXML put single quotes around the attribute, and
    // they are still written as &quot; inside it.
    x.AddAttribute(gauge, u"label", u"say \"hi\"");
    x.SetChildDouble(gauge, u"angle", -135);
    x.SetChildText(gauge, u"title", u"A < B & C > D\u00e9\u20ac");
    // A raw tab would count as white space. It is stored as the reference &#x09;, and so comes
    // back as a tab in both document kinds.
    x.SetChildText(gauge, u"control", u"tab\there");
    x.SetChildBool(root, u"visible", true);
    x.SetChildBlob(root, u"blob", kSampleBlob, 4);
    x.AddChildElement(root, u"empty");
}

// Gives the exact bytes BuildSample must print, so the two functions have to change together.
// Doubles get six decimals (-135 becomes -135.000000), true becomes yes, each level is indented by
// four blanks, and the two characters after D are spelled out as UTF-8 bytes.
std::string SamplePrinted()
{
    // The blob text comes from the library's own encoder, so the comparison checks the element,
    // its size and its type number, but not the encoding itself. The round trips in
    // EveryStoredFormLoadsInBothKinds cover that.
    char* blob = PXmlEncodeBlobText(kSampleBlob, 4);
    std::string text = std::string(kDeclaration) +
    "<kvx_zeph_tree>\n"
    "    <gauge id=\"rpm\" label='say &quot;hi&quot;'>\n"
    "        <angle>-135.000000</angle>\n"
    "        <title>A &lt; B &amp; C &gt; D\xC3\xA9\xE2\x82\xAC</title>\n"
    "        <control>tab&#x09;here</control>\n"
    "    </gauge>\n"
    "    <visible>yes</visible>\n"
    "    <blob data_blob_size=\"4\" encoding_type=\"104\">" + blob + "</blob>\n"
    "    <empty />\n"
    "</kvx_zeph_tree>\n";
    // The encoder's buffer is released only now because the concatenation above reads it; text
    // holds its own copy.
    FreeEncodedBuffer(blob);
    return text;
}

TEST(PXmlTinyXml, PrintsTinyXmlsFormWithTheDeclarationFirst)
{
    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_TRUE(x.NewDocument());
    x.CreateRootElement(u"a");
    PString text;
    ASSERT_TRUE(x.SaveToString(text));
    EXPECT_EQ(U(text), std::string(kDeclaration) + "<a />\n");

    // The same object still holds the root "a" here. The printed sample must show no trace of it.
    ASSERT_NO_FATAL_FAILURE(BuildSample(x));
    PByteString bytes;
    ASSERT_TRUE(x.SaveToUtf8(bytes));
    EXPECT_EQ(std::string(bytes.GetText()), SamplePrinted());
}

TEST(PXmlTinyXml, APlainSaveIsWellFormedXml)
{
    // The shell returns a nonzero status when the program cannot be run, which skips the test
    // instead of failing it.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    ScratchFolder folder;
    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_NO_FATAL_FAILURE(BuildSample(x));
    ASSERT_TRUE(x.SaveToPath(P(folder.Path("plain.xml")), PXML_SAVE_PLAIN));
    // The single quotes keep the path one word for the shell. With --noout the tool prints no
    // document, so only its exit status tells whether the file is well formed.
    std::string command = "xmllint --noout '" + folder.Path("plain.xml") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(*ReadRaw(folder.Path("plain.xml")), SamplePrinted());
}

TEST(PXmlTinyXml, EveryStoredFormLoadsInBothKinds)
{
    ScratchFolder folder;
    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_NO_FATAL_FAILURE(BuildSample(x));
    // Pairs each save encoding with whether the file must begin with the container mark "KVXF". A
    // new encoding only needs a row here to go through both readers.
    struct Form {
        uint8_t encoding;
        bool container;
    } forms[] = {{PXML_SAVE_PLAIN, false}, {PXML_SAVE_CONTAINER_ZLIB, true}, {PXML_SAVE_CONTAINER, true}};
    for (const Form& form : forms) {
        std::string path = folder.Path("doc" + std::to_string(form.encoding));
        ASSERT_TRUE(x.SaveToPath(P(path), form.encoding));
        // compare gives 0 on a match, so the left side is true exactly for containers. The
        // encoding is a uint8_t, which a stream would print as a character without the cast to
        // int.
        EXPECT_EQ(ReadRaw(path)->compare(0, 4, "KVXF") == 0, form.container) << int(form.encoding);
        for (Kind kind : {Kind::TinyXml, Kind::PugiXml}) {
            auto read = MakeXml(kind);
            // The reader is not told which encoding was used; it has to find that out from the
            // file.
            ASSERT_TRUE(read->LoadFromPath(P(path))) << KindName(kind) << int(form.encoding);
            PXmlElement gauge = read->FindChildElement(read->GetRootElement(), u"gauge");
            EXPECT_EQ(U(read->GetChildText(gauge, u"title")), "A < B & C > D\u00e9\u20ac");
            EXPECT_EQ(U(read->GetChildText(gauge, u"control")), "tab\there");
            EXPECT_EQ(read->GetChildDouble(gauge, u"angle"), -135.0);
            EXPECT_EQ(U(read->GetAttributeText(gauge, u"label")), "say \"hi\"");
            // GetChildBlob is handed no buffer length, so this array must be as large as the four
            // bytes BuildSample stored.
            uint8_t blob[4] = {};
            EXPECT_TRUE(read->GetChildBlob(read->GetRootElement(), u"blob", blob));
            EXPECT_EQ(blob[3], 250);
        }
    }
}

TEST(PXmlTinyXml, ContainerBytesDecodeFromMemoryToo)
{
    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_NO_FATAL_FAILURE(BuildSample(x));
    PFileMemoryBuffer memory;
    ASSERT_EQ(memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), PFILE_OK);
    ASSERT_TRUE(x.SaveToFile(&memory, PXML_SAVE_CONTAINER));
    int64_t size = 0;
    memory.GetSize(&size);
    // The length is passed explicitly because container bytes may include zeros, which would
    // otherwise end the text early.
    PByteString container(reinterpret_cast<const char*>(memory.GetBytes()), static_cast<int>(size));
    ASSERT_EQ(container.Mid(0, 4), PByteString("KVXF"));

    PXmlTinyXml tiny(PXML_TEXT_UTF16);
    EXPECT_TRUE(tiny.LoadFromUtf8(container));
    EXPECT_TRUE(tiny.GetChildBool(tiny.GetRootElement(), u"visible"));
    // The reading kind parses bytes as they are, but decodes a file.
    PXmlPugiXml pugi(PXML_TEXT_UTF16);
    EXPECT_FALSE(pugi.LoadFromUtf8(container));
    // Puts the position back to the start of the container, where the "KVXF" mark stands, before
    // the file is read.
    memory.Seek(0, PFILE_SEEK_SET);
    EXPECT_TRUE(pugi.LoadFromFile(&memory));
    EXPECT_TRUE(pugi.GetChildBool(pugi.GetRootElement(), u"visible"));
}

TEST(PXmlTinyXml, FailedLoadsLeaveNoDocument)
{
    ScratchFolder folder;
    PXmlTinyXml x(PXML_TEXT_UTF16);
    // The object is filled first so that the null root below proves the failed load removed a
    // document, not that there never was one.
    ASSERT_NO_FATAL_FAILURE(BuildSample(x));
    EXPECT_FALSE(x.LoadFromString(PString()));
    EXPECT_EQ(x.GetRootElement(), nullptr);
    PString text;
    EXPECT_FALSE(x.SaveToString(text));

    ASSERT_NO_FATAL_FAILURE(BuildSample(x));
    // The end tag of b is missing, so parsing fails after elements have already been read. Even
    // then no partial tree may remain.
    EXPECT_FALSE(x.LoadFromString(u"<a><b></a>"));
    EXPECT_EQ(x.GetRootElement(), nullptr);
    EXPECT_FALSE(x.LoadFromPath(P(folder.Path("missing.xml"))));
    // The first four bytes are a valid container mark, so this gets past the recognition of the
    // format and must be refused by the decoding behind it.
    WriteRaw(folder.Path("broken"), "KVXF and then nothing a container needs");
    EXPECT_FALSE(x.LoadFromPath(P(folder.Path("broken"))));
    EXPECT_FALSE(x.LoadFromFile(nullptr));
    // After a failed load the object has no document to add to, so even creating a root gives null
    // until NewDocument or a successful load. The save that follows fails for the same reason and
    // must not leave an empty file behind.
    EXPECT_EQ(x.CreateRootElement(u"r"), nullptr);
    EXPECT_FALSE(x.SaveToPath(P(folder.Path("nothing")), PXML_SAVE_PLAIN));
    EXPECT_FALSE(std::filesystem::exists(folder.Path("nothing")));
}

TEST(PXmlTinyXml, LineEndsBecomeLineFeeds)
{
    ScratchFolder folder;
    // The text has both a CR LF pair and a lone CR. They turn into "one\ntwo\nthree" first, and
    // condensing then gives "one two three".
    WriteRaw(folder.Path("crlf.xml"), "<r>\r\n<t>one\r\ntwo\rthree</t>\r\n</r>\r\n");
    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_TRUE(x.LoadFromPath(P(folder.Path("crlf.xml"))));
    // TinyXML condenses white space inside texts: each line feed becomes a blank.
    EXPECT_EQ(U(x.GetChildText(x.GetRootElement(), u"t")), "one two three");
    // The direct path reads the file by another route, so the same line end handling is checked
    // there separately.
    PXmlTinyXml direct(PXML_TEXT_UTF16);
    ASSERT_TRUE(direct.LoadFromPathDirect(P(folder.Path("crlf.xml"))));
    EXPECT_EQ(U(direct.GetChildText(direct.GetRootElement(), u"t")), "one two three");
}

TEST(PXmlTinyXml, WalksSeeOnlyElementsAndStopAtALeadingComment)
{
    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_TRUE(x.LoadFromString(u"<r><!-- note --><a>1</a><!-- x --><b>2</b></r>"));
    PXmlElement root = x.GetRootElement();
    // Only the very first child node is looked at. Here it is a comment, so the result is null
    // although two elements follow; FindChildElement and NextSiblingElement do step over comments.
    EXPECT_EQ(x.FirstChildElement(root), nullptr);
    PXmlElement a = x.FindChildElement(root, u"a");
    ASSERT_NE(a, nullptr);
    PXmlElement b = x.NextSiblingElement(root, a);
    EXPECT_EQ(U(x.GetElementName(b)), "b");
    EXPECT_EQ(x.NextSiblingElement(root, b), nullptr);
    // The parent is required: with null the answer is null, even though b follows a.
    EXPECT_EQ(x.NextSiblingElement(nullptr, a), nullptr);
    // The count is 0 for the same reason FirstChildElement gives null, so it cannot be used to
    // tell that an element has no child elements.
    EXPECT_EQ(x.CountChildElements(root), 0);
}

TEST(PXmlTinyXml, NodesCloneDeleteAndRelink)
{
    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_TRUE(x.LoadFromString(u"<r><a k=\"v\"><c>t</c></a><b/></r>"));
    PXmlElement root = x.GetRootElement();
    PXmlElement a = x.FindChildElement(root, u"a");
    // The copy brings its attributes and children along but has no parent until AppendChild links
    // it. It is renamed first so that deleting "a" by name further down can only meet the
    // original.
    PXmlNode copy = x.CloneNode(a);
    EXPECT_EQ(U(x.SetElementName(copy, u"a2")), "a2");
    // A refused append leaves the copy unlinked and usable, which is why the next line can still
    // link it.
    EXPECT_EQ(x.AppendChild(nullptr, copy), nullptr);
    EXPECT_EQ(x.AppendChild(root, copy), copy);
    EXPECT_TRUE(x.DeleteChildElement(root, u"a"));
    EXPECT_TRUE(x.DeleteElement(x.FindChildElement(root, u"b")));
    EXPECT_FALSE(x.DeleteNode(nullptr));
    PXmlElement loose = x.CreateElement(u"loose");
    EXPECT_TRUE(x.DeleteNode(loose));
    PString text;
    ASSERT_TRUE(x.SaveToString(text));
    EXPECT_EQ(U(text), "<r>\n    <a2 k=\"v\">\n        <c>t</c>\n    </a2>\n</r>\n");
    // A second root is linked, but the first stays the root.
    EXPECT_EQ(x.CreateRootElement(u"second"), root);
}

TEST(PXmlTinyXml, AnAttributeNameNeverAppearsTwice)
{
    // TinyXML refuses to read an element with a repeated attribute, so adding
    // or linking a namesake replaces the first one instead.
    PXmlTinyXml x(PXML_TEXT_UTF16);
    x.NewDocument();
    PXmlElement root = x.CreateRootElement(u"r");
    PXmlAttribute first = x.AddAttribute(root, u"k", u"1");
    // The same attribute object comes back with its value changed from 1 to 2, so a pointer taken
    // earlier stays usable after adding a namesake.
    EXPECT_EQ(x.AddAttribute(root, u"k", u"2"), first);
    EXPECT_EQ(x.GetAttributeCount(root), 1);
    EXPECT_EQ(U(x.GetAttributeValue(x.FindAttribute(root, u"k"))), "2");

    PXmlAttribute made = x.NewAttribute(u"k", u"3");
    x.AddAttribute(root, u"z", u"last");
    // Linking behaves differently from adding: the list goes from k, z to z, k, because the old k
    // leaves and the new one is put at the end. That gives a count of 2 with made at index 1. The
    // pointer in first must not be used after this.
    EXPECT_EQ(x.LinkAttribute(root, made), made);
    EXPECT_EQ(x.GetAttributeCount(root), 2);
    EXPECT_EQ(x.FindAttribute(root, u"k"), made);
    EXPECT_EQ(x.GetAttributeAt(root, 1), made);
    EXPECT_EQ(x.LinkAttribute(nullptr, made), nullptr);
    // An attribute that was never linked belongs to no element, and DeleteAttribute accepts it all
    // the same.
    EXPECT_TRUE(x.DeleteAttribute(x.NewAttribute(u"unlinked", u"")));
    EXPECT_FALSE(x.DeleteAttribute(nullptr));
    EXPECT_EQ(U(x.SetAttributeName(made, u"renamed")), "renamed");

    PString text;
    ASSERT_TRUE(x.SaveToString(text));
    PXmlTinyXml again(PXML_TEXT_UTF16);
    EXPECT_TRUE(again.LoadFromString(text)) << U(text);
}

TEST(PXmlTinyXml, DirectFilesArePlainOnly)
{
    ScratchFolder folder;
    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_NO_FATAL_FAILURE(BuildSample(x));
    // A direct save must give the same bytes as a plain SaveToPath, so both are held against
    // SamplePrinted.
    ASSERT_TRUE(x.SaveToPathDirect(P(folder.Path("direct.xml"))));
    EXPECT_EQ(*ReadRaw(folder.Path("direct.xml")), SamplePrinted());
    PXmlTinyXml read(PXML_TEXT_UTF16);
    EXPECT_TRUE(read.LoadFromPathDirect(P(folder.Path("direct.xml"))));
    ASSERT_TRUE(x.SaveToPath(P(folder.Path("container")), PXML_SAVE_CONTAINER));
    EXPECT_FALSE(read.LoadFromPathDirect(P(folder.Path("container"))));
    EXPECT_EQ(read.GetRootElement(), nullptr);
    // The refused container left read without a document, so there is nothing to save.
    EXPECT_FALSE(read.SaveToPathDirect(P(folder.Path("none"))));
}

// ---- saves replace the old file only when the new one is complete ----

TEST(PXmlTinyXml, AFailedSaveLeavesTheOldFileWhole)
{
    ScratchFolder folder;
    std::string path = folder.Path("drivalto.cfg");
    PXmlTinyXml old(PXML_TEXT_UTF16);
    ASSERT_NO_FATAL_FAILURE(BuildSample(old));
    ASSERT_TRUE(old.SaveToPath(P(path), PXML_SAVE_PLAIN));
    std::string before = *ReadRaw(path);

    // A document far larger than the disk allows.
    PXmlTinyXml big(PXML_TEXT_UTF16);
    big.NewDocument();
    PXmlElement root = big.CreateRootElement(u"big");
    // The texts alone take 20000 times 37 bytes, or 740000, far beyond the limit of the old file's
    // size plus 1000.
    for (int i = 0; i < 20000; ++i)
        big.AddChildElementWithText(root, u"entry", u"some text that takes room on the disk");
    for (uint8_t encoding : {PXML_SAVE_PLAIN, PXML_SAVE_CONTAINER}) {
        // The limit lets the old file's size through but not the new document. The result is 1 for
        // a save that reports success and 0 for one that returns false, so the save has to notice
        // the failed write and report it.
        int result = RunWithFileSizeLimit(before.size() + 1000, [&] {
            return big.SaveToPath(P(path), encoding) ? 1 : 0;
        });
        EXPECT_EQ(result, 0) << int(encoding);
        EXPECT_EQ(*ReadRaw(path), before);
    }
    int result = RunWithFileSizeLimit(before.size() + 1000, [&] { return big.SaveToPathDirect(P(path)) ? 1 : 0; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(*ReadRaw(path), before);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    // After three failed saves, a second regular file here would be a temporary one that was not
    // removed.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Root()))
        entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

TEST(PXmlTinyXml, ASaveRemovesWhatAKilledSaveOfTheSameFileLeftAndNothingElse)
{
    ScratchFolder folder;
    std::string path = folder.Path("drivalto.cfg");
    auto touch = [&](const std::string& name) {
        std::ofstream(folder.Path(name)) << "partial";
        return folder.Path(name);
    };
    // What a save killed before its rename leaves, and look-alikes that are
    // not ours: another file's, other lengths, other characters.
    const std::string leftovers[] = {".drivalto.cfg.Ab3dE9xZ.tmp", ".drivalto.cfg.00000000.tmp"};
    // A leftover is a dot, the file's name, a dot, exactly eight letters or digits, and ".tmp".
    // Each name here breaks one part of that: another file name, seven characters, text after
    // ".tmp", a dash, no leading dot, nine characters.
    const std::string others[] = {".other.cfg.Ab3dE9xZ.tmp", ".drivalto.cfg.Ab3dE9x.tmp",
                                  ".drivalto.cfg.Ab3dE9xZ.tmp.keep", ".drivalto.cfg.Ab3d-9xZ.tmp",
                                  "drivalto.cfg.Ab3dE9xZ.tmp", ".drivalto.cfg.Ab3dE9xZ9.tmp"};
    for (const std::string& name : leftovers)
        touch(name);
    for (const std::string& name : others)
        touch(name);
    // One that a save running now holds stays too.
    PFileReplacement running(P(path));
    // Begin creates the temporary file and keeps hold of it, so its name fits the leftover pattern
    // while the save is still under way. The save below must tell it from an abandoned one.
    ASSERT_TRUE(running.Begin());

    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_NO_FATAL_FAILURE(BuildSample(x));
    ASSERT_TRUE(x.SaveToPath(P(path), PXML_SAVE_CONTAINER));
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(folder.Path(name))) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(std::filesystem::exists(folder.Path(name))) << name;
    EXPECT_TRUE(std::filesystem::exists(WideToUtf8String(running.GetTemporaryPath().GetText()).GetText()));
    // Ends the held replacement only after its file was checked, without touching the saved
    // document.
    running.Abandon();
}

TEST(PXmlTinyXml, ASaveKeepsTheFilesPermissionsAndLinks)
{
    ScratchFolder folder;
    std::string path = folder.Path("settings.cfg");
    std::string link = folder.Path("link.cfg");
    PXmlTinyXml x(PXML_TEXT_UTF16);
    ASSERT_NO_FATAL_FAILURE(BuildSample(x));
    ASSERT_TRUE(x.SaveToPath(P(path), PXML_SAVE_PLAIN));
    // The mode is set by hand so that a replacement file created with default permissions would
    // not match it by luck.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);

    x.SetChildText(x.GetRootElement(), u"more", u"x");
    // Saving through the link must replace the file it points to. The encoding changes from plain
    // to container, so the "KVXF" check on the real path shows that the new content arrived there.
    ASSERT_TRUE(x.SaveToPath(P(link), PXML_SAVE_CONTAINER));
    struct stat info;
    // lstat describes the link itself, whereas stat further down follows it to the file. A rename
    // onto the link's own path would turn it into a regular file and fail here.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadRaw(path)->compare(0, 4, "KVXF"), 0);

    // A folder that does not exist fails cleanly.
    EXPECT_FALSE(x.SaveToPath(P(folder.Path("no/such/file")), PXML_SAVE_PLAIN));
}

}  // namespace

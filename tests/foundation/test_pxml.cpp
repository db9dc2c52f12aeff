// The typed accessors, blobs, double text and conversion rings of PXml, run
// over both document kinds where both read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/pfilememorybuffer.h"
#include "foundation/pmemorybuffer.h"
#include "xmltesthelpers.h"

using namespace xmltest;

namespace {

// Loads the same fixture file for each test and each document kind, so one set of expectations
// binds both implementations.
class PXmlTypedRead : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        m_Xml = MakeXml(GetParam());
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // document and its root without checking them.
        ASSERT_TRUE(m_Xml->LoadFromPath(W(Fixture("typed.xml"))));
        m_Root = m_Xml->GetRootElement();
        ASSERT_NE(m_Root, nullptr);
    }

    std::unique_ptr<PXml> m_Xml;
    // Points into the tree held by m_Xml, so it is usable for as long as that document stays
    // loaded.
    PXmlElement m_Root = nullptr;
};

TEST_P(PXmlTypedRead, IntegersKeepTheLowBitsOfASigned64BitDecimal)
{
    // The text is read as a 64-bit number and then cut to the wanted width. 300 is 0x12C, whose
    // low byte 0x2C is 44. The value -1 has all bits set and so gives 255, 65535 or 0xFFFFFFFF by
    // width.
    PXml& x = *m_Xml;
    EXPECT_EQ(x.GetChildInt8(m_Root, u"wide8"), 44);
    EXPECT_EQ(x.GetChildUInt8(m_Root, u"wide8"), 44);
    EXPECT_EQ(x.GetChildInt16(m_Root, u"wide8"), 300);
    EXPECT_EQ(x.GetChildUInt8(m_Root, u"minus"), 255);
    EXPECT_EQ(x.GetChildUInt16(m_Root, u"minus"), 65535);
    EXPECT_EQ(x.GetChildUInt32(m_Root, u"minus"), 0xFFFFFFFFu);
    EXPECT_EQ(x.GetChildInt32(m_Root, u"prefixed"), 12);
    EXPECT_EQ(x.GetChildInt32(m_Root, u"letters"), 0);
    EXPECT_EQ(x.GetChildInt64(m_Root, u"big"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(x.GetChildUInt64(m_Root, u"huge"), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(x.GetChildInt32(m_Root, u"missing"), 0);
    EXPECT_EQ(x.GetChildInt32(nullptr, u"wide8"), 0);

    int8_t i8 = 7;
    EXPECT_TRUE(x.TryGetChildInt8(m_Root, u"wide8", i8));
    EXPECT_EQ(i8, 44);
    uint64_t u64 = 7;
    // A missing child leaves the output as it was, so a caller can preset a default.
    EXPECT_FALSE(x.TryGetChildUInt64(m_Root, u"missing", u64));
    EXPECT_EQ(u64, 7u);
    int32_t i32 = 7;
    // Success means that the child exists, not that its text is a number: letters give true and
    // the value 0.
    EXPECT_TRUE(x.TryGetChildInt32(m_Root, u"letters", i32));
    EXPECT_EQ(i32, 0);
}

TEST_P(PXmlTypedRead, FlagsAreTrueOnlyForExactlyYes)
{
    PXml& x = *m_Xml;
    EXPECT_TRUE(x.GetChildBool(m_Root, u"yes"));
    for (const PChar* name : {u"capital", u"true", u"one", u"empty", u"missing"})
        EXPECT_FALSE(x.GetChildBool(m_Root, name)) << U(name);
    // The flag starts with the value opposite to the one expected, so the check fails if the call
    // does not write it. Any text other than "yes" still counts as found.
    bool flag = true;
    EXPECT_TRUE(x.TryGetChildBool(m_Root, u"capital", flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_FALSE(x.TryGetChildBool(m_Root, u"missing", flag));
    EXPECT_TRUE(flag);
}

TEST_P(PXmlTypedRead, TextsDoublesAndLists)
{
    PXml& x = *m_Xml;
    EXPECT_EQ(U(x.GetChildText(m_Root, u"amp")), "fish & chips");
    EXPECT_EQ(U(x.GetChildText(m_Root, u"cdata")), "<raw> & text");
    EXPECT_EQ(U(x.GetChildText(m_Root, u"unicode")), "Überdruck 5 °C");
    EXPECT_EQ(U(x.GetChildText(m_Root, u"empty")), "");
    EXPECT_EQ(U(x.GetChildText(m_Root, u"missing")), "");
    PString text(u"untouched");
    EXPECT_FALSE(x.TryGetChildText(m_Root, u"missing", text));
    EXPECT_EQ(U(text), "untouched");

    EXPECT_EQ(x.GetChildDouble(m_Root, u"half"), 2.5);
    EXPECT_EQ(x.GetChildDouble(m_Root, u"thousand"), 1000.0);
    EXPECT_EQ(x.GetChildDouble(m_Root, u"negative"), -0.5);
    EXPECT_EQ(x.GetChildDouble(m_Root, u"missing"), 0.0);

    PArrayString list = x.GetChildStringList(m_Root, u"list");
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(U(list.GetAt(0)), "first");
    EXPECT_EQ(U(list.GetAt(1)), "second");
    EXPECT_EQ(U(list.GetAt(2)), "third");
    // Lists differ from the scalar getters: a missing child empties the output instead of leaving
    // it alone.
    list.Add(u"stale");
    EXPECT_FALSE(x.TryGetChildStringList(m_Root, u"missing", list));
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(x.CountChildElements(x.FindChildElement(m_Root, u"list")), 3);
}

TEST_P(PXmlTypedRead, AttributesReadLikeChildren)
{
    PXml& x = *m_Xml;
    PXmlElement attrs = x.FindChildElement(m_Root, u"attrs");
    EXPECT_EQ(x.GetAttributeInt8(attrs, u"small"), 44);
    EXPECT_EQ(x.GetAttributeUInt8(attrs, u"minus"), 255);
    EXPECT_TRUE(x.GetAttributeBool(attrs, u"flag"));
    EXPECT_FALSE(x.GetAttributeBool(attrs, u"other"));
    EXPECT_EQ(x.GetAttributeDouble(attrs, u"dbl"), -0.5);
    EXPECT_EQ(U(x.GetAttributeText(attrs, u"text")), "a & b");
    EXPECT_EQ(U(x.GetAttributeText(attrs, u"missing")), "");
    // Six attributes make 5 the last valid index; index 6 answers null.
    EXPECT_EQ(x.GetAttributeCount(attrs), 6);
    EXPECT_EQ(U(x.GetAttributeName(x.GetAttributeAt(attrs, 2))), "flag");
    EXPECT_EQ(U(x.GetAttributeValueAt(attrs, 5)), "a & b");
    EXPECT_EQ(x.GetAttributeAt(attrs, 6), nullptr);
    EXPECT_EQ(U(x.GetAttributeValueByName(attrs, u"flag")), "yes");

    uint32_t u32 = 7;
    EXPECT_FALSE(x.TryGetAttributeUInt32(attrs, u"missing", u32));
    EXPECT_EQ(u32, 7u);
    // The output still holds 7 from the failed call, so the new value must come from this one.
    EXPECT_TRUE(x.TryGetAttributeUInt32(attrs, u"minus", u32));
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_EQ(x.GetAttributeInt32(nullptr, u"small"), 0);
}

TEST_P(PXmlTypedRead, BufferCopiesNeverWritePastTheBuffer)
{
    PXml& x = *m_Xml;
    PXmlElement attrs = x.FindChildElement(m_Root, u"attrs");
    // The buffer is filled with a marker, so a write past the stated size shows up as a changed
    // unit.
    PChar buffer[8];
    for (PChar& c : buffer)
        c = u'#';
    // Three digits and the terminator fill the four units exactly.
    EXPECT_TRUE(x.TryGetChildText(m_Root, u"wide8", buffer, 4));
    EXPECT_EQ(U(buffer), "300");
    // "a & b" and its terminator need 6 units.
    EXPECT_FALSE(x.TryGetAttributeText(attrs, u"text", buffer, 5));
    // A text that does not fit leaves an empty string and no cut-off part. Index 5 lies just
    // outside the five units that were offered and must keep its marker.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[5], u'#');
    EXPECT_TRUE(x.TryGetAttributeText(attrs, u"text", buffer, 6));
    EXPECT_EQ(U(buffer), "a & b");
    // A missing child does not touch the buffer, whereas a text too long for it empties the
    // buffer.
    EXPECT_FALSE(x.TryGetChildText(m_Root, u"missing", buffer, 8));
    EXPECT_EQ(U(buffer), "a & b");
}

TEST_P(PXmlTypedRead, ReturnedTextsLiveForNineteenFurtherTexts)
{
    // The twentieth further text takes the first one's buffer again.
    PXml& x = *m_Xml;
    // The pointer refers to one of twenty buffers used in turn. This call and the 19 in the loop
    // use each of them once, so a caller that needs the text for longer has to copy it.
    const PChar* first = x.GetChildText(m_Root, u"amp");
    for (int i = 0; i < 19; ++i)
        x.GetChildText(m_Root, u"letters");
    EXPECT_EQ(U(first), "fish & chips");
    const PChar* twentieth = x.GetChildText(m_Root, u"unicode");
    EXPECT_EQ(U(twentieth), "Überdruck 5 °C");
}

// GoogleTest requires the generated test names to be unique and made of letters, digits and
// underscores, so KindName has to give such a name for each kind.
INSTANTIATE_TEST_SUITE_P(BothKinds, PXmlTypedRead, ::testing::Values(Kind::TinyXml, Kind::PugiXml),
                         [](const ::testing::TestParamInfo<Kind>& info) { return KindName(info.param); });

// ---- load limits ----

// A memory file that claims a size of its own choosing.
class ClaimingFile : public PFileMemoryBuffer {
public:
    // The claimed size is returned by GetSize alone. Reads still end where the real bytes do, and
    // that gap is what the loaders are tested with.
    ClaimingFile(const std::string& bytes, int64_t claimed) : m_Claimed(claimed)
    {
        Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
        uint32_t written = 0;
        Write(bytes.data(), uint32_t(bytes.size()), &written);
        Seek(0, PFILE_SEEK_SET);
    }
    uint32_t GetSize(int64_t* size) override
    {
        *size = m_Claimed;
        return PFILE_OK;
    }
    // The reader's buffer shows in how much it asks for at once.
    uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override
    {
        // Records the size of the request, not the bytes delivered, since a large request reveals
        // a large buffer even when little arrives.
        largestRead = std::max(largestRead, count);
        return PFileMemoryBuffer::Read(buffer, count, got);
    }
    uint32_t largestRead = 0;

private:
    int64_t m_Claimed;
};

// The encoded container's header and trailer around one stray byte, the
// trailer declaring a total the file does not hold.
std::string LyingContainer(uint64_t total)
{
    // 129 bytes are 64 of header, one of data at index 64 and 64 of trailer from index 65.
    std::string bytes(129, '\0');
    std::memcpy(&bytes[0], "KVXF", 4);
    bytes[4] = 2;
    bytes[64] = 'x';
    // The total is stored in eight bytes, lowest first, at offset 48 of the trailer: 0x7FFFFFF0
    // becomes F0 FF FF 7F and four zeros.
    for (int i = 0; i < 8; ++i)
        bytes[65 + 48 + i] = char(total >> (8 * i));
    bytes[65 + 56] = 1;
    std::memcpy(&bytes[65 + 60], "KVXZ", 4);
    return bytes;
}

class PXmlLoadLimits : public ::testing::TestWithParam<Kind> {
protected:
    // The limit is global. Resetting it here also covers tests that end early on a failed ASSERT,
    // which would otherwise leave a small limit for the tests that follow.
    void TearDown() override { PXmlSetDocumentSizeLimit(kPXmlDefaultDocumentSizeLimit); }
};

TEST_P(PXmlLoadLimits, TheTextIsReadUntilItsDataEndsWhateverSizeTheFileClaims)
{
    const std::string text = "<r><v>5</v></r>";
    // The text has 15 bytes. The claims are far too large, too small and negative, and none of
    // them may change what is loaded.
    for (int64_t claimed : {int64_t(0x7FFFFFF0), int64_t(0xFFFFFFFF), int64_t(3), int64_t(-1)}) {
        auto xml = MakeXml(GetParam());
        ClaimingFile file(text, claimed);
        ASSERT_TRUE(xml->LoadFromFile(&file)) << claimed;
        EXPECT_EQ(xml->GetChildInt32(xml->GetRootElement(), u"v"), 5);
    }
    // A container whose trailer declares gigabytes holds one byte: refused
    // without allocating what it declares.
    for (uint64_t total : {uint64_t(0x7FFFFFF0), uint64_t(0xFFFFFFFF)}) {
        auto xml = MakeXml(GetParam());
        // The file's own size is honest here; the false figure stands in the trailer.
        ClaimingFile file(LyingContainer(total), 129);
        EXPECT_FALSE(xml->LoadFromFile(&file)) << total;
        EXPECT_EQ(xml->GetRootElement(), nullptr);
    }
}

TEST_P(PXmlLoadLimits, ADeclaredSizeIsNotAllocatedBeforeItsBytesArrive)
{
    // A 259-byte document in a file that claims 48 MiB, under the limit.
    std::string text = "<r><v>5</v>";
    // Filled with spaces to 255 bytes; the closing tag brings it to 259.
    while (text.size() < 255)
        text += ' ';
    text += "</r>";
    auto xml = MakeXml(GetParam());
    // The claim stays under the document size limit, so the load is not refused for size and the
    // request sizes can be observed.
    ClaimingFile file(text, 48ll << 20);
    ASSERT_TRUE(xml->LoadFromFile(&file));
    EXPECT_EQ(xml->GetChildInt32(xml->GetRootElement(), u"v"), 5);
    EXPECT_LE(file.largestRead, kPXmlFirstReadBuffer);
}

TEST(PXmlReadDocumentText, TheBufferGrowsWithTheBytesAndEndsExactOnAnHonestHint)
{
    struct Source {
        std::string text;
        size_t at = 0;
        // The two numbers added give the size of the buffer in use at that call, which the check
        // on growth below depends on.
        std::vector<std::pair<size_t, uint32_t>> reads;  // bytes arrived before, room asked
    };
    // Captures nothing and gets its state through the source pointer. It returns the number of
    // bytes delivered, which is 0 once the text is used up.
    auto read = [](void* source, void* buffer, uint32_t room) -> int64_t {
        Source* s = static_cast<Source*>(source);
        s->reads.emplace_back(s->at, room);
        // At most 10000 bytes are handed out per call, so a short read does not mean the end. A
        // reader that stopped at one would return 10000 of the 300000 bytes.
        size_t n = std::min<size_t>(room, std::min<size_t>(s->text.size() - s->at, 10000));
        std::memcpy(buffer, s->text.data() + s->at, n);
        s->at += n;
        return int64_t(n);
    };
    struct Case {
        size_t size;
        int64_t hint;
    } cases[] = {{300000, 300000}, {300000, -1}, {300000, 5}, {259, 48ll << 20}};
    // The hints are exact, unknown, far too small and far too large; the text must come back whole
    // for each of them.
    for (const Case& c : cases) {
        Source source;
        for (size_t i = 0; i < c.size; ++i)
            source.text += char('a' + i % 26);
        size_t length = 0;
        char* text = PXmlReadDocumentText(read, &source, c.hint, &length);
        ASSERT_NE(text, nullptr) << c.hint;
        EXPECT_EQ(std::string(text, length), source.text);
        // The text comes from the C allocator and belongs to the caller.
        free(text);
        // No buffer is ever much larger than what has arrived.
        for (const auto& r : source.reads)
            EXPECT_LE(r.first + r.second, std::max<size_t>(2 * r.first, kPXmlFirstReadBuffer)) << c.hint;
        // With a true hint the buffer has room for the text and one byte more. After 300000 bytes
        // the last call asks for that one byte, receives nothing and ends the reading without
        // another growth.
        if (c.hint == int64_t(c.size)) {
            EXPECT_EQ(source.reads.back().second, 1u);  // the end is found in the buffer's last byte
        }
    }
}

TEST_P(PXmlLoadLimits, DocumentsOverTheSizeLimitAreRefused)
{
    std::string text = "<r>";
    // Three bytes and 248 elements of four make 995; with the closing tag the text has 999.
    while (text.size() < 995)
        text += "<e/>";
    text += "</r>";
    auto xml = MakeXml(GetParam());
    // The limit is inclusive: the text loads at a limit of 999 and is refused at 998.
    PXmlSetDocumentSizeLimit(text.size());
    ClaimingFile exact(text, int64_t(text.size()));
    EXPECT_TRUE(xml->LoadFromFile(&exact));
    PXmlSetDocumentSizeLimit(text.size() - 1);
    // The claim of 10 shows that the bytes actually read are held against the limit as well, not
    // just the size reported.
    for (int64_t claimed : {int64_t(text.size()), int64_t(10)}) {
        ClaimingFile over(text, claimed);
        EXPECT_FALSE(xml->LoadFromFile(&over)) << claimed;
    }
    // Loading from memory obeys the same limit.
    EXPECT_FALSE(xml->LoadFromUtf8(PByteString(text.c_str())));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PXmlLoadLimits, ::testing::Values(Kind::TinyXml, Kind::PugiXml),
                         [](const ::testing::TestParamInfo<Kind>& info) { return KindName(info.param); });

// ---- double text ----

std::string DoubleText(double value)
{
    PChar buffer[PXML_DOUBLE_TEXT_SIZE];
    // The returned length leaves out the terminator.
    int length = PXmlDoubleToText(value, buffer);
    EXPECT_EQ(length, PString::TextLength(buffer));
    return U(buffer);
}

TEST(PXmlDoubleText, WritesSixTruncatedDigitsAfterRounding)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1.500000"},
        {-2, "-2.000000"},
        {0, "0.000000"},
        {-0.0, "0.000000"},
        {0.0000004, "0.000000"},
        {1.9999996, "2.000000"},
        {0.1, "0.100000"},
        {-123.456789, "-123.456789"},
        {4294967295.0, "4294967295.000000"},
        {1e20, "100000000000000000000"},
        {HUGE_VAL, "Inf"},
        {-HUGE_VAL, "-Inf"},
        {std::nan(""), "NaN"},
    };
    // The results are as if half a millionth were added before cutting: 1.9999996 becomes
    // 2.0000001 and prints 2.000000, while 0.0000004 becomes 0.0000009 and prints zero. Negative
    // zero loses its sign, and 1e20 is written without a fraction.
    for (const Case& c : cases)
        EXPECT_EQ(DoubleText(c.value), c.text) << c.value;
}

TEST(PXmlDoubleText, TheLargestDoublesFitTheBuffer)
{
    std::string text = DoubleText(-std::numeric_limits<double>::max());
    // The largest double has 309 digits before the point; with the minus sign that makes 310.
    EXPECT_EQ(text.size(), 310u);
    EXPECT_EQ(text.substr(0, 8), "-1797693");
    double big = PXmlTextToDouble(W(DoubleText(1e300)).GetText());
    // The ratio is compared, because at 1e300 even a tiny relative error is an enormous absolute
    // one.
    EXPECT_NEAR(big / 1e300, 1.0, 1e-14);
}

TEST(PXmlDoubleText, ParsesDecimalAndExponentForms)
{
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1e3", 1000},
        {"-.5", -0.5},
        {"  +2.5", 2.5},
        {"\t\n7", 7},
        {"1.5x", 1.5},
        {"2.5e-3", 0.0025},
        {"2.5E+2", 250},
        {"1e", 1},
        {"0.000001234", 0.000001234},
        {"000123", 123},
        {"1.2.3", 1.2},
        {"abc", 0},
        {"-", 0},
        {".e5", 0},
        {"", 0},
        {"inf", 0},
        {"nan", 0},
        {"0x10", 0},
        {"1e999", HUGE_VAL},
        {"1e-999", 0},
    };
    // Reading takes the longest leading part that forms a number, so "1.5x" gives 1.5, "1e" gives
    // 1 and "0x10" gives 0. Words such as "inf" are not understood. An exponent too large gives
    // infinity and one too small gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(PXmlTextToDouble(W(c.text).GetText()), c.value) << c.text;
    EXPECT_EQ(PXmlTextToDouble(nullptr), 0.0);
}

TEST(PXmlDoubleText, DigitsBeyondTwentyOnlyShiftTheExponent)
{
    // 25 digits before the point: the last five count as zeros.
    double value = PXmlTextToDouble(u"1234567890123456789012345.678");
    // Neighbouring doubles near 1.23e24 lie 2^28, about 2.7e8, apart, so the tolerance allows a
    // few steps of rounding.
    EXPECT_NEAR(value, 1.2345678901234567890e24, 1e9);
    // With 23 digits the last three are ignored, so 999 and 000 in those places give the same
    // double. Further digits of a fraction, as in the next check, add nothing at all.
    EXPECT_EQ(PXmlTextToDouble(u"12345678901234567890999"), PXmlTextToDouble(u"12345678901234567890000"));
    EXPECT_EQ(PXmlTextToDouble(u"0.12345678901234567890999"), PXmlTextToDouble(u"0.1234567890123456789"));
}

TEST(PXmlDoubleText, WrittenTextReadsBackWithinTheLastDigit)
{
    // Six decimals leave an error of at most half a millionth: 3.141592653589793 is written as
    // 3.141593.
    for (double value : {0.0, 1.0, -1.25, 3.141592653589793, 1234567.5, -0.000123, 98765.4321})
        EXPECT_NEAR(PXmlTextToDouble(W(DoubleText(value)).GetText()), value, 1e-6) << value;
}

// ---- setters (the writing kind) ----

class PXmlWrite : public ::testing::Test {
protected:
    // Each test starts with a new document that holds an empty root, so the printed text shows
    // that test's calls and nothing else.
    void SetUp() override
    {
        ASSERT_TRUE(m_Xml.NewDocument());
        m_Root = m_Xml.CreateRootElement(u"root");
        ASSERT_NE(m_Root, nullptr);
    }

    std::string Printed()
    {
        PByteString bytes;
        EXPECT_TRUE(m_Xml.SaveToUtf8(bytes));
        std::string text = bytes.GetText();
        size_t start = text.find("<root");
        // The text before the root is cut off, so the expectations do not depend on the
        // declaration. Without a root the whole text is returned, which makes a failure readable.
        return start == std::string::npos ? text : text.substr(start);
    }

    PXmlTinyXml m_Xml{PXML_TEXT_UTF16};
    PXmlElement m_Root = nullptr;
};

TEST_F(PXmlWrite, TypedChildSettersWriteTheStoredForms)
{
    // None of these names exists yet, so each setter appends and the printed order is the order of
    // the calls. The extreme values check that neither sign nor width is lost on the way to text.
    m_Xml.SetChildInt16(m_Root, u"i16", -5);
    m_Xml.SetChildUInt32(m_Root, u"u32", 0xFFFFFFFFu);
    m_Xml.SetChildInt64(m_Root, u"i64", std::numeric_limits<int64_t>::min());
    m_Xml.SetChildUInt64(m_Root, u"u64", std::numeric_limits<uint64_t>::max());
    m_Xml.SetChildInt8(m_Root, u"i8", -128);
    m_Xml.SetChildBool(m_Root, u"on", true);
    m_Xml.SetChildBool(m_Root, u"off", false);
    m_Xml.SetChildDouble(m_Root, u"dbl", 2.5);
    EXPECT_EQ(Printed(),
              "<root>\n"
              "    <i16>-5</i16>\n"
              "    <u32>4294967295</u32>\n"
              "    <i64>-9223372036854775808</i64>\n"
              "    <u64>18446744073709551615</u64>\n"
              "    <i8>-128</i8>\n"
              "    <on>yes</on>\n"
              "    <off>no</off>\n"
              "    <dbl>2.500000</dbl>\n"
              "</root>\n");
    EXPECT_EQ(m_Xml.SetChildText(nullptr, u"x", u"y"), nullptr);
}

TEST_F(PXmlWrite, SettingAChildAgainReplacesEveryNamesakeAtTheEnd)
{
    m_Xml.AddChildElementWithText(m_Root, u"k", u"one");
    m_Xml.AddChildElementWithText(m_Root, u"other", u"x");
    m_Xml.AddChildElementWithText(m_Root, u"k", u"two");
    // Both k elements are removed before the new one is appended, so it ends up behind other
    // although a k came first.
    PXmlElement set = m_Xml.SetChildText(m_Root, u"k", u"three");
    EXPECT_EQ(Printed(), "<root>\n    <other>x</other>\n    <k>three</k>\n</root>\n");
    EXPECT_EQ(set, m_Xml.FindChildElement(m_Root, u"k"));
    // The result is 0 although a k was there to delete, so it must not be read as the number of
    // elements removed.
    EXPECT_EQ(m_Xml.DeleteChildElements(m_Root, u"k"), 0);
    EXPECT_EQ(m_Xml.FindChildElement(m_Root, u"k"), nullptr);
}

TEST_F(PXmlWrite, StringListsWriteItemsAndReadAnyChildNames)
{
    PArrayString list;
    // An empty list still writes its element. Reading it then succeeds with no items, while a
    // missing child makes the read fail.
    m_Xml.SetChildStringList(m_Root, u"none", list);
    list.Add(u"a");
    list.Add(u"b & c");
    m_Xml.SetChildStringList(m_Root, u"two", list);
    EXPECT_EQ(Printed(),
              "<root>\n"
              "    <none />\n"
              "    <two>\n"
              "        <item>a</item>\n"
              "        <item>b &amp; c</item>\n"
              "    </two>\n"
              "</root>\n");
    PArrayString read;
    EXPECT_TRUE(m_Xml.TryGetChildStringList(m_Root, u"none", read));
    EXPECT_EQ(read.GetCount(), 0u);
    read = m_Xml.GetChildStringList(m_Root, u"two");
    ASSERT_EQ(read.GetCount(), 2u);
    EXPECT_EQ(U(read.GetAt(1)), "b & c");
}

TEST_F(PXmlWrite, AttributeSettersKeepThePlaceOfAnExistingAttribute)
{
    PXmlElement e = m_Xml.AddChildElement(m_Root, u"e");
    EXPECT_EQ(U(m_Xml.SetAttributeDouble(e, u"d", 2.5)), "2.500000");
    EXPECT_EQ(U(m_Xml.SetAttributeBool(e, u"b", true)), "yes");
    EXPECT_EQ(U(m_Xml.SetAttributeInt32(e, u"i", -7)), "-7");
    // The name d exists already, so its value is replaced where it stands and it still prints
    // first. Each setter returns the text it stored.
    EXPECT_EQ(U(m_Xml.SetAttributeUInt8(e, u"d", 200)), "200");
    EXPECT_EQ(U(m_Xml.SetAttributeText(e, u"t", u"x\"y")), "x\"y");
    EXPECT_EQ(m_Xml.SetAttributeText(nullptr, u"t", u"v"), nullptr);
    // A value that holds a double quote is printed between single quotes, with the quote itself
    // also written as an entity.
    EXPECT_EQ(Printed(), "<root>\n    <e d=\"200\" b=\"yes\" i=\"-7\" t='x&quot;y' />\n</root>\n");
    m_Xml.RemoveAttribute(e, u"b");
    EXPECT_EQ(m_Xml.GetAttributeCount(e), 3);
    EXPECT_EQ(m_Xml.FindAttribute(e, u"b"), nullptr);
}

// ---- blobs ----

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    // Multiplying by 131 runs through all byte values in each 256 bytes, and the shifted index
    // alters every such run: byte 0 is 0 and byte 256 is 2. The pattern repeats after 32768 bytes,
    // so most lost or swapped blocks would be noticed.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 7));
    return bytes;
}

TEST_F(PXmlWrite, BlobsRoundTripThroughEveryForm)
{
    std::vector<uint8_t> bytes = Pattern(100000);
    PMemoryBuffer source;
    // The buffer borrows the vector's bytes, so the vector must stay alive and unchanged while it
    // is in use.
    source.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(m_Xml.SetChildBlob(m_Root, u"mem", source));
    PFileMemoryBuffer file;
    ASSERT_EQ(file.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), PFILE_OK);
    uint32_t written = 0;
    ASSERT_EQ(file.Write(bytes.data(), 1000, &written), PFILE_OK);
    // The position stands behind the 1000 bytes just written, yet the whole file is stored: the
    // setter does not begin at the current position.
    ASSERT_TRUE(m_Xml.SetChildBlob(m_Root, u"file", &file));
    ASSERT_TRUE(m_Xml.SetChildBlob(m_Root, u"raw", bytes.data(), 10));

    PXmlElement blob = m_Xml.FindChildElement(m_Root, u"mem");
    EXPECT_EQ(U(m_Xml.GetAttributeName(m_Xml.GetAttributeAt(blob, 0))), "data_blob_size");
    EXPECT_EQ(U(m_Xml.GetAttributeValueAt(blob, 0)), "100000");
    EXPECT_EQ(U(m_Xml.GetAttributeValueAt(blob, 1)), "104");

    // The stored text reads back in both kinds.
    PByteString text;
    ASSERT_TRUE(m_Xml.SaveToUtf8(text));
    // The text was saved once by the TinyXML kind, and both kinds must decode it to the same
    // bytes.
    for (Kind kind : {Kind::TinyXml, Kind::PugiXml}) {
        auto x = MakeXml(kind);
        ASSERT_TRUE(x->LoadFromUtf8(text)) << KindName(kind);
        PXmlElement root = x->GetRootElement();
        EXPECT_EQ(x->GetChildBlobSize(root, u"mem"), 100000);
        PMemoryBuffer mem;
        ASSERT_TRUE(x->GetChildBlob(root, u"mem", mem));
        ASSERT_EQ(mem.GetSize(), 100000u);
        EXPECT_EQ(std::memcmp(mem.GetData(), bytes.data(), bytes.size()), 0);

        PFileMemoryBuffer out;
        ASSERT_TRUE(x->GetChildBlob(root, u"file", &out));
        // The position starts at -1 so that a call that writes nothing is noticed. The file must
        // come back rewound to 0, ready for the caller to read.
        int64_t size = 0, position = -1;
        out.GetSize(&size);
        out.Tell(&position);
        EXPECT_EQ(size, 1000);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(std::memcmp(out.GetBytes(), bytes.data(), 1000), 0);

        // This form takes no buffer size, so the caller has to provide room for the number of
        // bytes GetChildBlobSize reports, here 10.
        uint8_t raw[10] = {};
        ASSERT_TRUE(x->GetChildBlob(root, u"raw", raw));
        EXPECT_EQ(std::memcmp(raw, bytes.data(), 10), 0);
    }
}

TEST_F(PXmlWrite, EmptyAndMissingBlobsReadAsZeroBytes)
{
    // Null data is accepted together with a size of 0; the last check refuses a negative size.
    ASSERT_TRUE(m_Xml.SetChildBlob(m_Root, u"empty", nullptr, 0));
    EXPECT_EQ(U(m_Xml.GetAttributeText(m_Xml.FindChildElement(m_Root, u"empty"), u"data_blob_size")), "0");
    PMemoryBuffer buffer;
    EXPECT_TRUE(m_Xml.GetChildBlob(m_Root, u"empty", buffer));
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(m_Xml.GetChildBlobSize(m_Root, u"missing"), 0);
    // A missing blob under a valid parent reads as success with no bytes, so true does not prove
    // that the child exists. A null parent does give false.
    EXPECT_TRUE(m_Xml.GetChildBlob(m_Root, u"missing", buffer));
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_FALSE(m_Xml.GetChildBlob(nullptr, u"empty", buffer));
    EXPECT_FALSE(m_Xml.SetChildBlob(nullptr, u"x", nullptr, 0));
    EXPECT_FALSE(m_Xml.SetChildBlob(m_Root, u"x", nullptr, -1));
}

TEST_F(PXmlWrite, SettingABlobAgainAppendsASecondOne)
{
    uint8_t a[] = {1, 2, 3};
    uint8_t b[] = {9};
    m_Xml.SetChildBlob(m_Root, u"blob", a, 3);
    m_Xml.SetChildBlob(m_Root, u"blob", b, 1);
    // Two elements remain, unlike with the text setters, which replace. Reading finds the first,
    // with its 3 bytes, so a caller who wants to replace a blob has to delete the old one before.
    EXPECT_EQ(m_Xml.CountChildElements(m_Root), 2);
    EXPECT_EQ(m_Xml.GetChildBlobSize(m_Root, u"blob"), 3);
}

TEST_F(PXmlWrite, ABlobWhoseSizeDisagreesWithItsDataReadsAsFalse)
{
    std::vector<uint8_t> bytes = Pattern(64);
    m_Xml.SetChildBlob(m_Root, u"blob", bytes.data(), 64);
    PXmlElement blob = m_Xml.FindChildElement(m_Root, u"blob");
    PMemoryBuffer buffer;
    // The stored size must equal the 64 decoded bytes exactly. One less, one more, zero and a
    // number beyond the signed 32-bit range are all refused.
    for (const PChar* size : {u"63", u"65", u"4000000000", u"0"}) {
        m_Xml.SetAttributeText(blob, u"data_blob_size", size);
        EXPECT_FALSE(m_Xml.GetChildBlob(m_Root, u"blob", buffer)) << U(size);
    }
    // Damaged text.
    m_Xml.SetAttributeText(blob, u"data_blob_size", u"64");
    m_Xml.SetElementText(blob, u"!!!!");
    EXPECT_FALSE(m_Xml.GetChildBlob(m_Root, u"blob", buffer));
    // Another stored encoder type is honoured: 8 is hex.
    m_Xml.SetAttributeText(blob, u"data_blob_size", u"2");
    m_Xml.SetAttributeText(blob, u"encoding_type", u"8");
    // Two hex digits make one byte, so "41ff" is 0x41 and 0xFF. The size attribute was set to 2
    // beforehand, as the read would otherwise fail on the size check.
    m_Xml.SetElementText(blob, u"41ff");
    uint8_t out[2] = {};
    ASSERT_TRUE(m_Xml.GetChildBlob(m_Root, u"blob", out));
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(out[1], 0xFF);
}

// ---- client text modes ----

TEST(PXmlTextModes, EightBitModesCarryOneClientBytePerUnit)
{
    // "é" is E9 in Latin-1 and in the ANSI code page, C3 A9 in UTF-8.
    const PChar latin[] = {u'x', 0xE9, 0};
    // Each unit stands for one byte in the client's code page. The tree stores UTF-8, so E9
    // becomes C3 A9 on the way in and a single E9 unit again on the way out.
    for (uint8_t mode : {PXML_TEXT_LATIN1, PXML_TEXT_ANSI}) {
        PXmlTinyXml x(mode);
        x.NewDocument();
        PXmlElement root = x.CreateRootElement(u"r");
        x.SetChildText(root, u"t", latin);
        EXPECT_STREQ(x.GetElementTextUtf8(x.FindChildElement(root, u"t")), "x\xC3\xA9") << int(mode);
        EXPECT_EQ(PString(x.GetChildText(root, u"t")), PString(latin));
    }
    PXmlTinyXml utf8(PXML_TEXT_UTF8);
    utf8.NewDocument();
    PXmlElement root = utf8.CreateRootElement(u"r");
    // The two units are already the UTF-8 bytes of one letter and must be stored as they are.
    // Treating them as characters would encode them again, as C3 83 C2 A9.
    const PChar bytes[] = {u'x', 0xC3, 0xA9, 0};
    utf8.SetChildText(root, u"t", bytes);
    EXPECT_STREQ(utf8.GetElementTextUtf8(utf8.FindChildElement(root, u"t")), "x\xC3\xA9");
    EXPECT_EQ(PString(utf8.GetChildText(root, u"t")), PString(bytes));
}

}  // namespace

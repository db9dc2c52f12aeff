// The dashboard file encodings, written with TinyXML and read back with
// pugixml as dashboards are loaded; damaged elements read to the missing
// values.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxmlpugixml.h"
#include "zephra/zephxml.h"

namespace {

std::string U8(const PChar* text)
{
    // The converted text belongs to a temporary, so it is copied into the std::string before the
    // temporary ends.
    return WideToUtf8String(text).GetText();
}

// A properties element to write into, then the same document as pugixml
// reads it.
class Written {
public:
    // m_Root is created from m_Doc, so m_Doc must stay declared before it: members are initialised
    // in the order of declaration.
    Written() : m_Doc(TinyXmlNewDocument()), m_Root(TinyXmlCreateRootElement(m_Doc, u"properties")) {}
    ~Written() { TinyXmlDeleteDocument(m_Doc); }
    TiXmlElement* Root() { return m_Root; }

    // Saves the document to UTF-8 and parses that text, so a test checks what a file would hold
    // and not the tree in memory. Elements written later show up only after another call. The
    // result belongs to this object and must not outlive it.
    PXml* Read()
    {
        PByteString utf8;
        EXPECT_TRUE(TinyXmlSaveDocumentToUtf8(utf8, m_Doc));
        EXPECT_TRUE(m_Xml.LoadFromUtf8(utf8));
        return &m_Xml;
    }
    PXmlElement ReadRoot() { return Read()->GetRootElement(); }

private:
    TiXmlDocument* m_Doc;
    TiXmlElement* m_Root;
    PXmlPugiXml m_Xml{PXML_TEXT_UTF16};
};

// A document given as text, for damaged and hand-made elements.
struct Parsed {
    // The xml member is initialised before this body runs, although it is declared further down.
    // The check is an EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow; a text that fails to load is reported and the test goes on.
    explicit Parsed(const char* text) { EXPECT_TRUE(xml.LoadFromUtf8(PByteString(text))); }
    PXmlElement Root() { return xml.GetRootElement(); }
    PXmlPugiXml xml{PXML_TEXT_UTF16};
};

TEST(ZephXml, RealsUseTheDoubleTextAndReadBackAsWritten)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const PChar* name;
        double value;
        const char* text;
    } cases[] = {
        {u"a", 50, "50.000000"},   {u"b", 0.25, "0.250000"}, {u"c", 1.23456789, "1.234568"},
        {u"d", -2.5, "-2.500000"}, {u"e", inf, "Inf"},       {u"f", -inf, "-Inf"},
        {u"g", std::nan(""), "NaN"},
    };
    Written w;
    for (const Case& c : cases)
        ZephXmlWriteReal(w.Root(), c.name, c.value);
    PXml* xml = w.Read();
    PXmlElement root = xml->GetRootElement();
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.name));
        EXPECT_EQ(U8(xml->GetChildText(root, c.name)), c.text);
        double read = ZephXmlReadReal(xml, root, c.name);
        // NaN equals nothing, itself included, and the difference of two equal infinities is NaN,
        // which would fail the tolerance check. Both therefore get a branch of their own.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(read));
        else if (std::isinf(c.value))
            EXPECT_EQ(read, c.value);
        else
            EXPECT_NEAR(read, c.value, 1e-6);
    }
    EXPECT_EQ(ZephXmlReadReal(xml, root, u"missing"), 0.0);
}

// Every text reads as the C runtime reads it in the C locale, the writer's
// plain decimals (taken on a shorter road) as much as any other form.
TEST(ZephXml, RealsReadAsTheCRuntimeReadsThem)
{
    // Besides plain decimals the list has more digits than a double can hold, exponents, a leading
    // space, hexadecimal, and texts that are numbers only at the start: "12abc" must give 12 and
    // "1.5.5" must give 1.5, while "abc" gives 0.
    const char* texts[] = {"0",          "-0",         "50.000000",  "0.100000",       "1.234568",
                           "123456789012345678901234567890.5", "0.0000000000000000000000001",
                           "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.000000",
                           "4.9e-324",   "1e5",        " 7.5",       "5.",             ".5",
                           "+3",         "0x10",       "12abc",      "abc",            "-",
                           "1.5.5",      "Inf",        "-Inf",       "NaN",            ""};
    // An explicit C locale keeps the expected values independent of the locale the process runs
    // in, where the decimal sign could be a comma.
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    for (const char* text : texts) {
        Parsed parsed(("<p><v>" + std::string(text) + "</v></p>").c_str());
        double read = ZephXmlReadReal(&parsed.xml, parsed.Root(), u"v");
        double expected = strtod_l(text, nullptr, c);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(read)) << text;
        else
            EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text << " " << read << " " << expected;
    }
    freelocale(c);
}

TEST(ZephXml, ScalarsReplaceNamesakesAndStructuredValuesAppend)
{
    Written w;
    ZephXmlWriteUint(w.Root(), u"count", 1);
    // Written twice under one name: the second scalar must take the place of the first, leaving
    // one element with the value 2.
    ZephXmlWriteUint(w.Root(), u"count", 2);
    ZephXmlWriteText(w.Root(), u"name", u"first");
    ZephXmlWriteText(w.Root(), u"name", u"second");
    ZephXmlWriteBool(w.Root(), u"flag", true);
    ZephXmlWritePoint(w.Root(), u"point", PGPoint(1, 2));
    ZephXmlWritePoint(w.Root(), u"point", PGPoint(3, 4));
    PXml* xml = w.Read();
    PXmlElement root = xml->GetRootElement();
    int counts = 0, names = 0, points = 0;
    // Counts the elements by name directly, since the read functions return a single value and
    // would not reveal a duplicate. Each comparison adds 0 or 1.
    for (PXmlElement e = xml->FirstChildElement(root); e; e = xml->NextSiblingElement(root, e)) {
        std::string name = U8(xml->GetElementName(e));
        counts += name == "count";
        names += name == "name";
        points += name == "point";
    }
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(names, 1);
    EXPECT_EQ(points, 2);
    EXPECT_EQ(ZephXmlReadUint(xml, root, u"count"), 2u);
    EXPECT_EQ(U8(ZephXmlReadText(xml, root, u"name").GetText()), "second");
    EXPECT_TRUE(ZephXmlReadBool(xml, root, u"flag"));
    EXPECT_EQ(ZephXmlReadPoint(xml, root, u"point"), PGPoint(1, 2));  // the first of the name
}

TEST(ZephXml, StructuredValuesRoundTrip)
{
    PArrayUint32 uints;
    uints.Add(0);
    uints.Add(7);
    // The largest unsigned 32-bit value, which a reader going through a signed type would not
    // return.
    uints.Add(4294967295u);
    PArrayFloat64 reals;
    // The fractions used here, such as 0.5, -12.25 and 15.5, are exact both in binary and in six
    // decimals, so the lists and points can be compared for equality without a tolerance.
    reals.Add(0.5);
    reals.Add(-12.25);
    wxArrayPGPoint points;
    points.AppendCopy(PGPoint(10, 10));
    points.AppendCopy(PGPoint(15.5, -5));
    ZephPathStructArray path;
    ZephPathStruct move(ZEPH_PATH_MOVE_TO);
    move.m_Points.AppendCopy(PGPoint(50, 30));
    path.AppendCopy(move);
    // Closing a path needs no points. The item must still come back as an item, with an empty
    // point list.
    path.AppendCopy(ZephPathStruct(ZEPH_PATH_CLOSE_PATH));
    ZephColorStopArray stops;
    stops.AddCopy(ZephColorStop(50, PGColor(255, 0, 0, 128)));
    stops.AddCopy(ZephColorStop(100, PGColor(0, 0, 0, 255)));

    Written w;
    // Four different channel values, so that two channels swapped on the way would be noticed.
    ZephXmlWriteColor(w.Root(), u"color", PGColor(1, 2, 3, 4));
    ZephXmlWriteSize(w.Root(), u"size", PGSize(30, 4));
    ZephXmlWriteUintList(w.Root(), u"uints", uints);
    ZephXmlWriteFloatList(w.Root(), u"reals", reals);
    ZephXmlWritePointList(w.Root(), u"points", points);
    ZephXmlWritePathItems(w.Root(), u"path", path);
    ZephXmlWriteColorStops(w.Root(), u"stops", stops);
    PXml* xml = w.Read();
    PXmlElement root = xml->GetRootElement();

    EXPECT_EQ(ZephXmlReadColor(xml, root, u"color"), PGColor(1, 2, 3, 4));
    EXPECT_EQ(ZephXmlReadSize(xml, root, u"size"), PGSize(30, 4));
    EXPECT_TRUE(ZephXmlReadUintList(xml, root, u"uints").IsEqual(uints));
    EXPECT_TRUE(ZephXmlReadFloatList(xml, root, u"reals").IsEqual(reals));
    wxArrayPGPoint readPoints = ZephXmlReadPointList(xml, root, u"points");
    ASSERT_EQ(readPoints.GetCount(), 2u);
    EXPECT_EQ(*readPoints.GetItem(1), PGPoint(15.5, -5));
    ZephPathStructArray readPath = ZephXmlReadPathItems(xml, root, u"path");
    ASSERT_EQ(readPath.GetCount(), 2u);
    EXPECT_EQ(readPath.GetItem(0)->m_Type, static_cast<uint32_t>(ZEPH_PATH_MOVE_TO));
    EXPECT_EQ(*readPath.GetItem(0)->m_Points.GetItem(0), PGPoint(50, 30));
    EXPECT_EQ(readPath.GetItem(1)->m_Type, static_cast<uint32_t>(ZEPH_PATH_CLOSE_PATH));
    EXPECT_EQ(readPath.GetItem(1)->m_Points.GetCount(), 0u);
    ZephColorStopArray readStops = ZephXmlReadColorStops(xml, root, u"stops");
    ASSERT_EQ(readStops.GetCount(), 2u);
    EXPECT_EQ(readStops.GetItem(0)->m_Offset, 50.0);
    EXPECT_EQ(readStops.GetItem(0)->m_Color, PGColor(255, 0, 0, 128));

    // Element names as files store them.
    PXmlElement stop = xml->FirstChildElement(xml->FindChildElement(root, u"stops"));
    EXPECT_EQ(U8(xml->GetElementName(stop)), "color_stop");
    EXPECT_EQ(U8(xml->GetChildText(stop, u"opacity")), "128");
    PXmlElement item = xml->FirstChildElement(xml->FindChildElement(root, u"path"));
    EXPECT_EQ(U8(xml->GetElementName(item)), "path_item");
    EXPECT_EQ(U8(xml->GetChildText(item, u"path_type")), "1");
    // Goes from the path item to its point list, to the first point in it, and expects that point
    // to have an x element.
    EXPECT_NE(xml->FindChildElement(xml->FirstChildElement(xml->FindChildElement(item, u"path_points")), u"x"),
              nullptr);
}

TEST(ZephXml, MissingElementsReadAsZeroAndEmpty)
{
    // An empty root: every reader must cope with an element that is not there. A missing colour
    // has alpha 0 as well, so it is fully transparent and not black.
    Parsed p("<properties/>");
    PXml* xml = &p.xml;
    EXPECT_EQ(ZephXmlReadColor(xml, p.Root(), u"color"), PGColor(0, 0, 0, 0));
    EXPECT_EQ(ZephXmlReadPoint(xml, p.Root(), u"point"), PGPoint(0, 0));
    EXPECT_EQ(ZephXmlReadSize(xml, p.Root(), u"size"), PGSize(0, 0));
    EXPECT_EQ(ZephXmlReadUint(xml, p.Root(), u"n"), 0u);
    EXPECT_FALSE(ZephXmlReadBool(xml, p.Root(), u"flag"));
    EXPECT_TRUE(ZephXmlReadText(xml, p.Root(), u"text").IsEmpty());
    EXPECT_EQ(ZephXmlReadUintList(xml, p.Root(), u"list").GetCount(), 0u);
    EXPECT_EQ(ZephXmlReadFloatList(xml, p.Root(), u"list").GetCount(), 0u);
    EXPECT_EQ(ZephXmlReadPointList(xml, p.Root(), u"list").GetCount(), 0u);
    EXPECT_EQ(ZephXmlReadPathItems(xml, p.Root(), u"list").GetCount(), 0u);
    EXPECT_EQ(ZephXmlReadColorStops(xml, p.Root(), u"list").GetCount(), 0u);
}

TEST(ZephXml, DamagedElementsReadToTheMissingValues)
{
    Parsed p(
        "<properties>"
        "<color><red>300</red><green>abc</green><alpha>-1</alpha></color>"
        "<point><y>2.5</y></point>"
        "<flag>YES</flag>"
        "<real>twelve</real>"
        "<uints><item>5</item><value>6</value><item>x</item></uints>"
        "<points><item><y>1</y></item><corner><x>2</x><y>3</y></corner><item/></points>"
        "<path><path_item><path_points><item><x>1</x><y>1</y></item></path_points></path_item></path>"
        "<stops><color_stop><offset>25</offset><color><red>10</red><alpha>99</alpha></color></color_stop></stops>"
        "</properties>");
    PXml* xml = &p.xml;
    PXmlElement root = p.Root();
    // Channels keep the low 8 bits of the number: 300 - 256 = 44, and -1 becomes 255. The text
    // "abc" and the missing blue both give 0.
    EXPECT_EQ(ZephXmlReadColor(xml, root, u"color"), PGColor(44, 0, 0, 255));
    // Only the missing x falls back to 0; the y that is present is kept.
    EXPECT_EQ(ZephXmlReadPoint(xml, root, u"point"), PGPoint(0, 2.5));
    // The upper-case spelling does not count as true.
    EXPECT_FALSE(ZephXmlReadBool(xml, root, u"flag"));
    EXPECT_EQ(ZephXmlReadReal(xml, root, u"real"), 0.0);

    PArrayUint32 uints = ZephXmlReadUintList(xml, root, u"uints");
    // Every child is an entry whatever its name, so the one called value counts too. The
    // unreadable x becomes 0 and is not dropped, which keeps the later entries at their places.
    ASSERT_EQ(uints.GetCount(), 3u);
    EXPECT_EQ(uints[1], 6u);
    EXPECT_EQ(uints[2], 0u);

    wxArrayPGPoint points = ZephXmlReadPointList(xml, root, u"points");
    // The same holds for points: corner is taken like item, and the empty item yields (0, 0)
    // instead of being left out.
    ASSERT_EQ(points.GetCount(), 3u);
    EXPECT_EQ(*points.GetItem(0), PGPoint(0, 1));
    EXPECT_EQ(*points.GetItem(1), PGPoint(2, 3));
    EXPECT_EQ(*points.GetItem(2), PGPoint(0, 0));

    ZephPathStructArray path = ZephXmlReadPathItems(xml, root, u"path");
    ASSERT_EQ(path.GetCount(), 1u);
    // Without a path_type the type reads as 0, but the item and its one point are kept.
    EXPECT_EQ(path.GetItem(0)->m_Type, 0u);
    EXPECT_EQ(path.GetItem(0)->m_Points.GetCount(), 1u);

    // No "opacity": the stop's alpha is 0, whatever the colour's said.
    ZephColorStopArray stops = ZephXmlReadColorStops(xml, root, u"stops");
    ASSERT_EQ(stops.GetCount(), 1u);
    EXPECT_EQ(stops.GetItem(0)->m_Offset, 25.0);
    EXPECT_EQ(stops.GetItem(0)->m_Color, PGColor(10, 0, 0, 0));
}

TEST(ZephXml, LongListsReadCompletely)
{
    std::string text = "<properties><points>";
    // Each x carries its own index, so checking the last point proves the order as well as the
    // count.
    for (int i = 0; i < 5000; i++)
        text += "<item><x>" + std::to_string(i) + "</x><y>1</y></item>";
    text += "</points></properties>";
    Parsed p(text.c_str());
    wxArrayPGPoint points = ZephXmlReadPointList(&p.xml, p.Root(), u"points");
    ASSERT_EQ(points.GetCount(), 5000u);
    EXPECT_EQ(*points.GetItem(4999), PGPoint(4999, 1));
}

}  // namespace

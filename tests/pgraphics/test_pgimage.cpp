/*
 * Checks PGImage against small pixel buffers whose results can be worked out by hand: conversions
 * between byte layouts, copying, sizing, PNG loading, cairo drawing, XML storage and exchange with
 * wxImage. Helpers turn raw bytes or colour words into an image and read its buffer back, so a
 * whole result is compared at once. Drawing tests paint on a Canvas and look at single pixels,
 * where 0 means that nothing was painted. The XML tests write with TinyXML and read the same text
 * back through both document classes. Writing to XML and converting to wxImage both leave the
 * source image itself in straight ARGB, and the tests pin that down.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <wx/image.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxml.h"
#include "foundation/pxmlpugixml.h"
#include "foundation/pxmltinyxml.h"
#include "foundation/pencoder.h"
#include "pgraphics/pgimage.h"
#include "canvas.h"
#include "pngtesthelpers.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Returns a copy of the buffer at four bytes per pixel with no padding between rows. The cast
// comes before the multiplications, so they are done in size_t and not in int.
Bytes PixelBytes(const PGImage& image)
{
    size_t n = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 4;
    return Bytes(image.GetPixels(), image.GetPixels() + n);
}

// CopyPixels brings in the bytes and SetLayout then only labels them; nothing is converted. The
// conversion tests depend on this, since their input must arrive unchanged under the chosen
// layout. The check is EXPECT and not ASSERT because googletest allows ASSERT only in functions
// returning void.
PGImage MakeImage(int width, int height, int layout, const Bytes& bytes)
{
    PGImage image;
    EXPECT_TRUE(image.CopyPixels(bytes.data(), width, height));
    image.SetLayout(layout);
    return image;
}

void ExpectColor(const PGColor& c, int r, int g, int b, int a)
{
    EXPECT_EQ(c.m_Red, r);
    EXPECT_EQ(c.m_Green, g);
    EXPECT_EQ(c.m_Blue, b);
    EXPECT_EQ(c.m_Alpha, a);
}

using pgtest::Canvas;

const uint32_t kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// Pixels of layout 4 from native words.
PGImage FromWords(int width, int height, const std::vector<uint32_t>& words)
{
    Bytes bytes(words.size() * 4);
    // On a little-endian machine the word 0xFFFF0000 lies in memory as 0, 0, 255, 255, which is
    // opaque red in B,G,R,A order. The copied words therefore match the layout given below.
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return MakeImage(width, height, PGIMAGE_LAYOUT_BGRA_PREMUL, bytes);
}

// Each case converts one pixel. From the cases, 1 is straight A,R,G,B, 2 its premultiplied form, 3
// straight B,G,R,A and 4 its premultiplied form. A refused conversion must leave both the bytes
// and the recorded layout as they were.
TEST(PGImage, LayoutConversions)
{
    struct Case {
        const char* name;
        int from, to;
        Bytes in;
        bool ok;
        Bytes out;
    };
    // The first two cases show that a round trip loses precision. With alpha 128, blue 1
    // premultiplies to 128 / 255 = 0.502 and rounds to 1; going back, 1 x 255 / 128 = 1.99 gives
    // 2. In the saturating case, 200 x 255 / 10 = 5100 is clamped to 255. Alpha 0 has no colour to
    // recover, so the result is all zeros.
    std::vector<Case> cases = {
        {"premultiply into B,G,R,A", 1, 4, {128, 255, 0, 1}, true, {1, 0, 128, 128}},
        {"un-premultiply into A,R,G,B", 4, 1, {1, 0, 128, 128}, true, {128, 255, 0, 2}},
        {"premultiply keeps A,R,G,B order", 3, 2, {30, 20, 10, 0}, true, {0, 0, 0, 0}},
        {"opaque pixels keep their colour", 1, 4, {255, 9, 8, 7}, true, {7, 8, 9, 255}},
        {"un-premultiply of alpha 0", 2, 3, {0, 5, 6, 7}, true, {0, 0, 0, 0}},
        {"reorder A,R,G,B to B,G,R,A", 1, 3, {1, 2, 3, 4}, true, {4, 3, 2, 1}},
        {"reorder B,G,R,A to A,R,G,B", 3, 1, {4, 3, 2, 1}, true, {1, 2, 3, 4}},
        {"invalid premultiplied colour saturates", 2, 1, {10, 200, 0, 0}, true, {10, 255, 0, 0}},
        {"same layout", 4, 4, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
        {"from none only records", 0, 4, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
        {"premultiplied to premultiplied", 2, 4, {1, 2, 3, 4}, false, {1, 2, 3, 4}},
        {"premultiplied to premultiplied", 4, 2, {1, 2, 3, 4}, false, {1, 2, 3, 4}},
        {"to none", 1, 0, {1, 2, 3, 4}, false, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PGImage image = MakeImage(1, 1, c.from, c.in);
        EXPECT_EQ(image.ConvertTo(c.to), c.ok);
        EXPECT_EQ(image.GetLayout(), c.ok ? c.to : c.from);
        EXPECT_EQ(PixelBytes(image), c.out);
    }
}

// GetPixel undoes premultiplication and the byte order for a single pixel. In the first one, 64 x
// 255 / 128 = 127.5 rounds up to 128. Fully transparent pixels and coordinates outside the image
// both come back as four zeros, so a caller can't tell them apart by the colour.
TEST(PGImage, GetPixelGivesStraightColourOrNothing)
{
    PGImage image = MakeImage(2, 1, PGIMAGE_LAYOUT_BGRA_PREMUL, {64, 64, 64, 128, 9, 9, 9, 0});
    ExpectColor(image.GetPixel(0, 0), 128, 128, 128, 128);
    ExpectColor(image.GetPixel(1, 0), 0, 0, 0, 0);
    ExpectColor(image.GetPixel(2, 0), 0, 0, 0, 0);
    ExpectColor(image.GetPixel(0, 1), 0, 0, 0, 0);
    ExpectColor(image.GetPixel(-1, 0), 0, 0, 0, 0);

    ExpectColor(MakeImage(1, 1, PGIMAGE_LAYOUT_ARGB, {7, 1, 2, 3}).GetPixel(0, 0), 1, 2, 3, 7);
    ExpectColor(MakeImage(1, 1, PGIMAGE_LAYOUT_BGRA, {3, 2, 1, 7}).GetPixel(0, 0), 1, 2, 3, 7);
    // In A,R,G,B order this is alpha 128, red 64, green 0 and blue 128, so red becomes 128 and
    // blue 255 once the alpha is divided out.
    ExpectColor(MakeImage(1, 1, PGIMAGE_LAYOUT_ARGB_PREMUL, {128, 64, 0, 128}).GetPixel(0, 0), 128, 0, 255, 128);
    // The buffer holds bytes here, but without a layout their order is unknown and the answer is
    // zeros, the same as for an image with no pixels.
    ExpectColor(MakeImage(1, 1, PGIMAGE_LAYOUT_NONE, {1, 2, 3, 4}).GetPixel(0, 0), 0, 0, 0, 0);
    ExpectColor(PGImage().GetPixel(0, 0), 0, 0, 0, 0);
}

TEST(PGImage, CopiesAreDeepAndSelfAssignmentKeepsThePixels)
{
    PGImage a = MakeImage(2, 1, PGIMAGE_LAYOUT_ARGB, {1, 2, 3, 4, 5, 6, 7, 8});
    PGImage b(a);
    PGImage c;
    c = a;
    // Changed after both copies were made: if either copy shared the buffer with a, its first byte
    // would now read 99 and not 1.
    a.GetPixels()[0] = 99;
    for (PGImage* copy : {&b, &c}) {
        EXPECT_EQ(copy->GetWidth(), 2);
        EXPECT_EQ(copy->GetLayout(), PGIMAGE_LAYOUT_ARGB);
        EXPECT_EQ(PixelBytes(*copy), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    }
    // Assigning through a reference to the same object is still self-assignment. An assignment
    // that released its own buffer before copying would lose the 99 written above.
    PGImage& self = a;
    a = self;
    EXPECT_EQ(a.GetPixels()[0], 99);

    // Assigning an empty image has to drop the old pixels and the layout too, not just the size.
    c = PGImage();
    EXPECT_FALSE(c.IsOk());
    EXPECT_EQ(c.GetLayout(), PGIMAGE_LAYOUT_NONE);
}

// Separates three outcomes of Create: a usable image, a zero side that succeeds but holds no
// pixels, and a refused size that returns false and leaves the image empty.
TEST(PGImage, CreateSetSizeAndTheirLimits)
{
    PGImage image;
    EXPECT_TRUE(image.Create(10, 10, PGIMAGE_LAYOUT_ARGB));
    EXPECT_TRUE(image.IsOk());

    image.SetSize(20, 10);  // only one side changes: left alone
    EXPECT_EQ(image.GetWidth(), 10);
    // Both sides differ from 10 x 10, so the new size is taken, and the layout survives it.
    image.SetSize(20, 30);
    EXPECT_EQ(image.GetWidth(), 20);
    EXPECT_EQ(image.GetHeight(), 30);
    EXPECT_EQ(image.GetLayout(), PGIMAGE_LAYOUT_ARGB);

    EXPECT_TRUE(image.Create(0, 5, PGIMAGE_LAYOUT_ARGB));
    EXPECT_FALSE(image.IsOk());

    // Refused are negative sides, a side one above the limit, and 20000 x 20000, whose 400 million
    // pixels would need 1.6 billion bytes. The image enters the loop with the ARGB layout from
    // Create(0, 5), so the first refusal has to reset it.
    for (auto size : {std::make_pair(-1, 5), std::make_pair(5, -1),
                      std::make_pair(int(PGIMAGE_MAX_SIDE) + 1, 1), std::make_pair(20000, 20000)}) {
        EXPECT_FALSE(image.Create(size.first, size.second, PGIMAGE_LAYOUT_ARGB));
        EXPECT_FALSE(image.IsOk());
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetLayout(), PGIMAGE_LAYOUT_NONE);
    }
}

// Colour and alpha arrive in two separate arrays and are interleaved with alpha first. The colours
// are not multiplied: red 1 stays 1 beside alpha 10.
TEST(PGImage, SetFromRgbAlphaWritesStraightArgb)
{
    PGImage image;
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    const uint8_t alpha[] = {10, 20};
    ASSERT_TRUE(image.SetFromRgbAlpha(rgb, alpha, 2, 1));
    EXPECT_EQ(image.GetLayout(), PGIMAGE_LAYOUT_ARGB);
    EXPECT_EQ(PixelBytes(image), Bytes({10, 1, 2, 3, 20, 4, 5, 6}));
    // A null alpha array means opaque, so 255 is written for each pixel. The same six colour bytes
    // now form two rows of one pixel, and the image takes the new shape.
    ASSERT_TRUE(image.SetFromRgbAlpha(rgb, nullptr, 1, 2));
    EXPECT_EQ(PixelBytes(image), Bytes({255, 1, 2, 3, 255, 4, 5, 6}));
}

// A load has to succeed completely before it replaces anything. The 1 x 1 image made here must
// outlive both a refused kind and damaged data.
TEST(PGImage, LoadFromMemoryTakesPngOnlyAndKeepsPixelsOnFailure)
{
    Bytes png = pngtest::EncodeRgb(2, 1, {255, 0, 0, 0, 0, 255}, false);
    PGImage image = MakeImage(1, 1, PGIMAGE_LAYOUT_ARGB, {1, 2, 3, 4});

    // The bytes are a valid PNG, so this fails purely because of the kind argument.
    EXPECT_FALSE(image.LoadFromMemory(png.data(), static_cast<uint32_t>(png.size()), 2));
    // The end chunk of a PNG takes 12 bytes, so cutting 30 also removes 18 bytes in front of it.
    Bytes broken(png.begin(), png.end() - 30);
    EXPECT_FALSE(image.LoadFromMemory(broken.data(), static_cast<uint32_t>(broken.size()), PGIMAGE_KIND_PNG));
    EXPECT_EQ(image.GetWidth(), 1);
    EXPECT_EQ(PixelBytes(image), Bytes({1, 2, 3, 4}));

    ASSERT_TRUE(image.LoadFromMemory(png.data(), static_cast<uint32_t>(png.size()), PGIMAGE_KIND_PNG));
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetHeight(), 1);
    EXPECT_EQ(image.GetLayout(), PGIMAGE_LAYOUT_BGRA_PREMUL);
    ExpectColor(image.GetPixel(1, 0), 0, 0, 255, 255);

    PGImage constructed(png.data(), static_cast<uint32_t>(png.size()), PGIMAGE_KIND_PNG);
    EXPECT_TRUE(constructed.IsOk());
    // A constructor has no return value, so a refused kind shows up as an image that is not ok.
    PGImage refused(png.data(), static_cast<uint32_t>(png.size()), 0);
    EXPECT_FALSE(refused.IsOk());
}

TEST(PGImage, EmptyImageDrawsDashedPlaceholder)
{
    Canvas canvas(130, 80);
    PGImage().Draw(canvas.cr(), 10, 10, 100, 50, 255);
    EXPECT_EQ(canvas.At(50, 30), kWhite);
    EXPECT_EQ(canvas.At(15, 9), kRed);   // first dash, outer half of the line
    EXPECT_EQ(canvas.At(15, 10), kRed);  // inner half
    EXPECT_EQ(canvas.At(15, 8), 0u);     // the line is 2 wide
    EXPECT_EQ(canvas.At(15, 11), kWhite);
    EXPECT_EQ(canvas.At(22, 9), 0u);     // the gap from 20 to 24
    EXPECT_EQ(canvas.At(22, 10), kWhite);
    EXPECT_EQ(canvas.At(25, 9), kRed);   // the next dash
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);

    // The outline follows the mean scale: twice as wide, dashes twice as long.
    Canvas scaled(130, 80);
    cairo_scale(scaled.cr(), 2, 2);
    // In device pixels the box starts at (10, 10) again. The line now covers rows 8 to 11, and
    // dashes of 20 with gaps of 8 run from 10 to 30 and start again at 38. Column 28 is therefore
    // still red, 33 lies in the gap and 40 in the second dash.
    PGImage().Draw(scaled.cr(), 5, 5, 50, 25, 255);
    EXPECT_EQ(scaled.At(15, 8), kRed);
    EXPECT_EQ(scaled.At(15, 7), 0u);
    EXPECT_EQ(scaled.At(28, 8), kRed);
    EXPECT_EQ(scaled.At(33, 8), 0u);
    EXPECT_EQ(scaled.At(40, 8), kRed);
}

// The opacity is reduced to its low 8 bits: 256 becomes 0 and draws nothing, and 128 + 512 = 640
// becomes 128. Opaque red at 128 gives the premultiplied word 0x80800000, with 128 in both alpha
// and red.
TEST(PGImage, OpacityUsesOnlyTheLowByte)
{
    PGImage red = FromWords(1, 1, {kRed});
    struct {
        int opacity;
        uint32_t expected;
    } cases[] = {{255, kRed}, {256, 0u}, {0, 0u}, {128 + 512, 0x80800000u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        Canvas canvas(1, 1);
        red.Draw(canvas.cr(), 0, 0, 1, 1, c.opacity);
        EXPECT_EQ(canvas.At(0, 0), c.expected);
    }
}

TEST(PGImage, StretchCentreAndTilePlacement)
{
    PGImage quad = FromWords(2, 2, {kRed, kGreen, kBlue, kWhite});
    {
        Canvas canvas(4, 4);
        // Every source pixel grows to a 2 x 2 block, so the point (1, 3) falls in the block of
        // source pixel (0, 1), which is blue.
        quad.DrawEx(canvas.cr(), 0, 0, 4, 4, PGIMAGE_DRAW_STRETCH, 4, 255);
        EXPECT_EQ(canvas.At(0, 0), kRed);
        EXPECT_EQ(canvas.At(3, 0), kGreen);
        EXPECT_EQ(canvas.At(1, 3), kBlue);
        EXPECT_EQ(canvas.At(3, 3), kWhite);
    }
    {
        Canvas canvas(6, 6);
        // The 2 x 2 image keeps its size and starts at (6 - 2) / 2 = 2, covering 2 and 3 on both
        // axes.
        quad.DrawEx(canvas.cr(), 0, 0, 6, 6, PGIMAGE_DRAW_CENTER, 4, 255);
        EXPECT_EQ(canvas.At(1, 1), 0u);
        EXPECT_EQ(canvas.At(2, 2), kRed);
        EXPECT_EQ(canvas.At(3, 3), kWhite);
        EXPECT_EQ(canvas.At(4, 4), 0u);
    }
    {
        PGImage pair = FromWords(2, 1, {kRed, kBlue});
        Canvas canvas(8, 2);
        // Tiling starts at the left edge of the box and not at the canvas origin: column 1 is red,
        // whereas a pattern counted from column 0 would put blue there. The box is 6 wide and
        // holds three copies.
        pair.DrawEx(canvas.cr(), 1, 0, 6, 1, PGIMAGE_DRAW_TILE, 4, 255);
        std::vector<uint32_t> row;
        for (int x = 0; x < 8; x++)
            row.push_back(canvas.At(x, 0));
        EXPECT_EQ(row, std::vector<uint32_t>({0u, kRed, kBlue, kRed, kBlue, kRed, kBlue, 0u}));
        EXPECT_EQ(canvas.At(1, 1), 0u);  // clipped to the box
    }
    EXPECT_EQ(quad.GetLayout(), PGIMAGE_LAYOUT_BGRA_PREMUL);
}

// Scaling to a side of 0 would give cairo a matrix it can't invert. That puts the context into an
// error state which lasts, and later drawing on it is ignored. The status check and the last draw
// show that empty boxes don't get that far.
TEST(PGImage, BoxWithoutAreaLeavesTheContextUsable)
{
    PGImage red = FromWords(1, 1, {kRed});
    Canvas canvas(2, 2);
    red.Draw(canvas.cr(), 0, 0, 0, 2, 255);
    red.Draw(canvas.cr(), 0, 0, 2, 0, 255);
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(canvas.At(0, 0), 0u);
    red.DrawEx(canvas.cr(), 0, 0, 2, 2, PGIMAGE_DRAW_STRETCH, 4, 255);
    EXPECT_EQ(canvas.At(1, 1), kRed);
}

TEST(PGImage, ResizeNeedsBothSidesToChange)
{
    // One single colour everywhere makes the result independent of how pixels are interpolated, so
    // the checks below are about size and coverage.
    PGImage image = FromWords(2, 2, {kGreen, kGreen, kGreen, kGreen});
    PGImage big;
    ASSERT_TRUE(big.Create(100, 100, PGIMAGE_LAYOUT_BGRA_PREMUL));
    std::vector<uint32_t> green(100 * 100, kGreen);
    std::memcpy(big.GetPixels(), green.data(), green.size() * 4);

    // The height stays 100, so the call changes nothing, the same rule SetSize follows.
    big.Resize(200, 100, 0);
    EXPECT_EQ(big.GetWidth(), 100);
    EXPECT_EQ(big.GetHeight(), 100);

    big.Resize(200, 50, 4);
    EXPECT_EQ(big.GetWidth(), 200);
    EXPECT_EQ(big.GetHeight(), 50);
    EXPECT_EQ(big.GetLayout(), PGIMAGE_LAYOUT_BGRA_PREMUL);
    ExpectColor(big.GetPixel(100, 25), 0, 255, 0, 255);
    // The last column and row are where a resampler would mix in transparency from outside the
    // image, so the corner must still be fully opaque green.
    ExpectColor(big.GetPixel(199, 49), 0, 255, 0, 255);

    image.Resize(6, 3, 4);
    ExpectColor(image.GetPixel(5, 2), 0, 255, 0, 255);
}

// Keeps writing and reading apart: Document produces UTF-8 text from a live TinyXML tree, and
// ReadBoth parses any such text. Tests can therefore also feed in hand-written XML that WriteXml
// would not produce.
class XmlImage : public ::testing::Test {
protected:
    // The document text of root "r" holding what write puts under it.
    template <class Write>
    std::string Document(Write write)
    {
        TiXmlDocument* doc = TinyXmlNewDocument();
        TiXmlElement* root = TinyXmlCreateRootElement(doc, u"r");
        // The root belongs to doc, so write may use the pointer only during this call. The text is
        // saved before the document is deleted.
        write(root);
        PString text;
        TinyXmlSaveDocumentToString(text, doc);
        TinyXmlDeleteDocument(doc);
        return WideToUtf8String(text.GetText()).GetText();
    }

    // Reads element "img" under the root with both document kinds.
    std::vector<PGImage> ReadBoth(const std::string& xml)
    {
        std::vector<PGImage> images;
        PXmlTinyXml tiny(PXML_TEXT_UTF16);
        PXmlPugiXml pugi(PXML_TEXT_UTF16);
        for (PXml* doc : std::initializer_list<PXml*>{&tiny, &pugi}) {
            EXPECT_TRUE(doc->LoadFromString(Utf8ToWideString(xml.c_str())));
            // The target starts as a valid 1 x 1 image on purpose. If ReadXml left it alone on bad
            // or absent input, the tests expecting an empty image would notice. The result of
            // ReadXml is ignored, so callers judge by the image.
            PGImage image = MakeImage(1, 1, PGIMAGE_LAYOUT_BGRA, {1, 1, 1, 1});
            image.ReadXml(doc, doc->GetRootElement(), u"img");
            images.push_back(image);
        }
        return images;
    }
};

// WriteXml converts the image before storing it. The first pixel has red 128 at alpha 128, which
// becomes 255, stored as 128, 255, 0, 0. The opaque second pixel is merely reordered from 10, 20,
// 30, 255 to 255, 30, 20, 10. The blob size is 2 x 1 x 4 = 8.
TEST_F(XmlImage, RoundTripRestoresArgbBytes)
{
    PGImage image = MakeImage(2, 1, PGIMAGE_LAYOUT_BGRA_PREMUL, {0, 0, 128, 128, 10, 20, 30, 255});
    std::string xml = Document([&](TiXmlElement* root) { EXPECT_TRUE(image.WriteXml(root, u"img")); });
    EXPECT_EQ(image.GetLayout(), PGIMAGE_LAYOUT_ARGB);
    EXPECT_NE(xml.find("<img width=\"2\" height=\"1\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<image_rgba_data data_blob_size=\"8\" encoding_type=\"104\">"), std::string::npos) << xml;

    for (const PGImage& read : ReadBoth(xml)) {
        EXPECT_EQ(read.GetWidth(), 2);
        EXPECT_EQ(read.GetHeight(), 1);
        EXPECT_EQ(read.GetLayout(), PGIMAGE_LAYOUT_ARGB);
        EXPECT_EQ(PixelBytes(read), Bytes({128, 255, 0, 0, 255, 30, 20, 10}));
    }
}

// Writing adds no element at all, so the reader finds no "img" and has to clear the image it was
// given.
TEST_F(XmlImage, NothingIsWrittenForAnImageWithoutSize)
{
    PGImage flat;
    flat.Create(0, 5, PGIMAGE_LAYOUT_ARGB);
    std::string xml = Document([&](TiXmlElement* root) {
        EXPECT_FALSE(flat.WriteXml(root, u"img"));
        EXPECT_EQ(TinyXmlChildElementCount(root), 0);
    });
    for (const PGImage& read : ReadBoth(xml)) {
        EXPECT_FALSE(read.IsOk());
        EXPECT_EQ(read.GetLayout(), PGIMAGE_LAYOUT_NONE);
    }
}

// A 2 x 1 image needs 8 bytes but the blob decodes to 4. The size attributes still count: the
// image is created, its pixels stay zero and nothing is copied from the blob.
TEST_F(XmlImage, BlobOfAnotherSizeIsNotCopied)
{
    uint8_t four[4] = {9, 9, 9, 9};
    char* blob = PXmlEncodeBlobText(four, 4);
    std::string xml = std::string("<r><img width=\"2\" height=\"1\"><image_rgba_data data_blob_size=\"4\" "
                                  "encoding_type=\"104\">") + blob + "</image_rgba_data></img></r>";
    // The blob was allocated by the encoder and is given back only after its text has been copied
    // into xml.
    FreeEncodedBuffer(reinterpret_cast<uint8_t*>(blob));
    for (const PGImage& read : ReadBoth(xml)) {
        EXPECT_EQ(read.GetWidth(), 2);
        EXPECT_EQ(read.GetLayout(), PGIMAGE_LAYOUT_ARGB);
        EXPECT_EQ(PixelBytes(read), Bytes(8, 0));
    }
}

// Sizes from a document go through the same limits as any other. 100000 x 100000 pixels would need
// 40 billion bytes, far past what 32 bits can count.
TEST_F(XmlImage, HostileSizesGiveAnEmptyImage)
{
    for (const char* size : {"width=\"100000\" height=\"100000\"", "width=\"-4\" height=\"2\""}) {
        SCOPED_TRACE(size);
        std::string xml = std::string("<r><img ") + size + "/></r>";
        for (const PGImage& read : ReadBoth(xml))
            EXPECT_FALSE(read.IsOk());
    }
}

TEST(PGImageWx, ToolkitImagesInBothDirections)
{
    wxImage withAlpha(2, 1);
    withAlpha.SetRGB(0, 0, 1, 2, 3);
    withAlpha.SetRGB(1, 0, 4, 5, 6);
    // Called without arguments, this gives the image an alpha channel; wxImage needs one before
    // single alpha values can be set.
    withAlpha.SetAlpha();
    withAlpha.SetAlpha(0, 0, 10);
    withAlpha.SetAlpha(1, 0, 20);
    PGImage a(withAlpha);
    EXPECT_EQ(a.GetLayout(), PGIMAGE_LAYOUT_ARGB);
    EXPECT_EQ(PixelBytes(a), Bytes({10, 1, 2, 3, 20, 4, 5, 6}));

    wxImage opaque(1, 1);
    opaque.SetRGB(0, 0, 7, 8, 9);
    EXPECT_EQ(PixelBytes(PGImage(opaque)), Bytes({255, 7, 8, 9}));

    // The magenta pixel matches the mask colour, so it must come out with alpha 0 and its
    // neighbour with 255. In A,R,G,B order those are bytes 0 and 4.
    wxImage masked(2, 1);
    masked.SetRGB(0, 0, 255, 0, 255);
    masked.SetRGB(1, 0, 1, 2, 3);
    masked.SetMaskColour(255, 0, 255);
    PGImage m(masked);
    EXPECT_EQ(m.GetPixels()[0], 0);
    EXPECT_EQ(m.GetPixels()[4], 255);
    EXPECT_TRUE(masked.HasMask());  // the caller's image keeps its mask
    EXPECT_FALSE(masked.HasAlpha());

    PGImage kept = MakeImage(1, 1, PGIMAGE_LAYOUT_ARGB, {1, 2, 3, 4});
    // An invalid wxImage leaves the target's pixels alone on assignment, while a constructor given
    // one has nothing to keep and yields an empty image.
    kept.AssignFromWxImage(wxImage());
    EXPECT_EQ(PixelBytes(kept), Bytes({1, 2, 3, 4}));
    EXPECT_FALSE(PGImage(wxImage()).IsOk());

    PGImage premultiplied = MakeImage(1, 1, PGIMAGE_LAYOUT_BGRA_PREMUL, {0, 0, 128, 128});
    wxImage out = premultiplied.ToWxImage();
    ASSERT_TRUE(out.IsOk());
    ASSERT_TRUE(out.HasAlpha());
    EXPECT_EQ(out.GetRed(0, 0), 255);
    EXPECT_EQ(out.GetAlpha(0, 0), 128);
    // ToWxImage converts its source in place to get straight colours, so the image no longer has
    // the premultiplied layout it was made with.
    EXPECT_EQ(premultiplied.GetLayout(), PGIMAGE_LAYOUT_ARGB);
    EXPECT_FALSE(PGImage().ToWxImage().IsOk());
}

}  // namespace

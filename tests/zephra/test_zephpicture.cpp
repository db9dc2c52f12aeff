// Pictures: the stretched image, opacity, the placeholder, the filter
// words, and the rectangle outline.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "pgraphics/canvas.h"
#include "shapetesthelpers.h"
#include "zephra/zephpicture.h"

namespace {

using pgtest::Canvas;
using zephtest::ObjectOutline;
using zephtest::OutlineEnds;
using zephtest::OutlineKinds;
using zephtest::ReadElements;
using zephtest::WrittenElements;

// Alpha fills the top byte, then red, green and blue, which is why the opacity cases shift right
// by 24 to read alpha alone. The value 0 is a pixel with no paint on it.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// w x h pixels, the left half opaque red and the right half opaque blue.
void MakeRedBlueImage(PGImage& image, int w, int h)
{
    // A fatal assertion returns only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(image.Create(w, h, PGIMAGE_LAYOUT_ARGB));
    // The pointer runs straight through all rows, which relies on each row being exactly w * 4
    // bytes with no padding.
    uint8_t* p = image.GetPixels();
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++, p += 4) {
            // The bytes of a pixel are alpha, red, green, blue in memory order. With w = 4,
            // columns 0 and 1 become red and columns 2 and 3 blue.
            p[0] = 255;
            p[1] = x < w / 2 ? 255 : 0;
            p[2] = 0;
            p[3] = x < w / 2 ? 0 : 255;
        }
    }
}

// The picture drawn at 10 pixels a unit on 600 x 600.
struct Drawn {
    Canvas canvas{600, 600};
    explicit Drawn(ZephPicture& picture)
    {
        // Unit (20, 20) lands on pixel (200, 200), so the probes below are ten times the picture's
        // own coordinates.
        cairo_scale(canvas.cr(), 10, 10);
        ZephRenderInfo info(canvas.cr(), 600, 600);
        picture.Render(&info);
        // A cairo context keeps its first error, so one check at the end covers the scaling and
        // the whole render.
        EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    }
};

TEST(ZephPictureRender, PlaceholderWhateverItsOwnPenAndBrush)
{
    ZephPicture picture;
    // Green appears in no expected pixel, so a placeholder that used the object's own brush or pen
    // would fail.
    picture.GetBrush().SetColor(PGColor(0, 255, 0, 255));
    picture.GetPen().SetColor(PGColor(0, 255, 0, 255));
    Drawn drawn(picture);
    EXPECT_EQ(drawn.canvas.At(300, 300), kWhite) << "white inside (20, 20)-(40, 40)";
    EXPECT_EQ(drawn.canvas.At(150, 300), 0u);
    // The frame is 3 pixels wide on the top edge (y = 200), dashed 10 on, 5
    // off from the top-left corner.
    EXPECT_EQ(drawn.canvas.At(205, 200), kRed);
    // From x = 200 the dashes cover 200 to 210 and 215 to 225, so 212 falls in the gap and 220 in
    // the second dash.
    EXPECT_EQ(drawn.canvas.At(212, 200), kWhite) << "a gap shows the white box";
    EXPECT_EQ(drawn.canvas.At(220, 200), kRed);
    // Centred on y = 200, the line covers 198.5 to 201.5. Row 199 is fully covered, while rows 197
    // and 203 are clear of it.
    EXPECT_EQ(drawn.canvas.At(205, 199), kRed) << "half the width lies outside";
    EXPECT_EQ(drawn.canvas.At(205, 197), 0u);
    EXPECT_EQ(drawn.canvas.At(205, 203), kWhite);
}

TEST(ZephPictureRender, ImageSqueezedIntoTheRectangleAtItsOpacity)
{
    ZephPicture picture;
    ASSERT_NO_FATAL_FAILURE(MakeRedBlueImage(picture.m_PictureImage, 200, 100));
    {
        Drawn drawn(picture);
        // Keeping the 2:1 shape would fill only rows 250 to 350, so red at 205 and 395 proves that
        // the image is stretched.
        EXPECT_EQ(drawn.canvas.At(250, 205), kRed);
        EXPECT_EQ(drawn.canvas.At(250, 395), kRed) << "100 rows stretched over 20 units";
        EXPECT_EQ(drawn.canvas.At(350, 300), kBlue) << "200 columns squeezed into 20 units";
        EXPECT_EQ(drawn.canvas.At(195, 300), 0u) << "nothing beyond the rectangle";
        EXPECT_EQ(drawn.canvas.At(300, 405), 0u);
    }
    struct Case {
        int32_t opacity;
        uint32_t alpha;
    };
    // Opacity runs from 0 to 255 and is clamped at both ends: -4 draws as 0 and 300 as 255.
    for (Case c : {Case{128, 128}, Case{0, 0}, Case{-4, 0}, Case{300, 255}}) {
        picture.m_Opacity = c.opacity;
        Drawn drawn(picture);
        EXPECT_NEAR(drawn.canvas.At(250, 300) >> 24, c.alpha, 1) << c.opacity;
    }
    // A file without "opacity" reads 0: nothing visible.
    ZephPicture read;
    ASSERT_NO_FATAL_FAILURE(ReadElements(&read, "<center_point><x>30</x><y>30</y></center_point>"
                                                "<width_and_height><x>20</x><y>20</y></width_and_height>"));
    EXPECT_EQ(read.m_Opacity, 0);
    // Without an image the white placeholder would be drawn, so this copy makes the zero opacity
    // the only reason for an empty pixel.
    read.m_PictureImage = picture.m_PictureImage;
    Drawn drawn(read);
    EXPECT_EQ(drawn.canvas.At(250, 300), 0u);
}

TEST(ZephPictureObject, FilterWordsAndTheImageElement)
{
    ZephPicture picture;
    // 7 is outside the known codes 0 to 4 and is written as "good".
    picture.m_Filter = 7;
    std::string written = WrittenElements(&picture);
    EXPECT_NE(written.find("<filter>good</filter>"), std::string::npos);
    EXPECT_EQ(written.find("picture_image"), std::string::npos) << "no image, no element";
    EXPECT_LT(written.find("<width_and_height>"), written.find("<opacity>"));

    struct Case {
        const char* word;
        int32_t code;
    };
    // The codes match the order of cairo_filter_t. Words are case-sensitive, and unknown or empty
    // ones give 1, "good".
    const Case cases[] = {{"fast", 0}, {"good", 1}, {"best", 2}, {"nearest", 3},
                          {"bilinear", 4}, {"Best", 1}, {"", 1}};
    for (const Case& c : cases) {
        ZephPicture read;
        // 99 is no expected result, so the read itself must set the field.
        read.m_Filter = 99;
        ASSERT_NO_FATAL_FAILURE(ReadElements(&read, std::string("<filter>") + c.word + "</filter>"));
        EXPECT_EQ(read.m_Filter, c.code) << c.word;
        // "Best" and the empty word load as 1 and are written back as "good", so they can't
        // round-trip.
        if (c.code != 1) {
            EXPECT_NE(WrittenElements(&read).find(std::string("<filter>") + c.word), std::string::npos);
        }
    }

    // The image travels in the file; one saved without an image loads as the
    // placeholder.
    ASSERT_NO_FATAL_FAILURE(MakeRedBlueImage(picture.m_PictureImage, 4, 2));
    ZephPicture read;
    // The substr drops 12 characters in front and 13 at the end, leaving the inner elements for
    // ReadElements.
    ASSERT_NO_FATAL_FAILURE(
        ReadElements(&read, WrittenElements(&picture).substr(12, WrittenElements(&picture).size() - 25)));
    EXPECT_EQ(read.m_PictureImage.GetWidth(), 4);
    EXPECT_EQ(read.m_PictureImage.GetPixel(3, 1), PGColor(0, 0, 255, 255));
    ZephPicture empty;
    ASSERT_NO_FATAL_FAILURE(
        ReadElements(&read, WrittenElements(&empty).substr(12, WrittenElements(&empty).size() - 25)));
    EXPECT_EQ(read.m_PictureImage.GetWidth(), 0) << "the old image is dropped";
    Drawn drawn(read);
    EXPECT_EQ(drawn.canvas.At(300, 300), kWhite);
}

TEST(ZephPictureObject, OutlineTransformAndClone)
{
    ZephPicture picture;
    ASSERT_NO_FATAL_FAILURE(MakeRedBlueImage(picture.m_PictureImage, 2, 2));
    // Byte 0 is the alpha of pixel (0, 0). The outline must stay the full rectangle whatever the
    // pixels hold.
    picture.m_PictureImage.GetPixels()[0] = 0;  // a transparent pixel
    auto items = ObjectOutline(&picture);
    EXPECT_EQ(OutlineKinds(items).substr(0, 5), "MLLLZ");
    auto ends = OutlineEnds(items);
    EXPECT_EQ(ends[0], PGPoint(20, 20));
    EXPECT_EQ(ends[2], PGPoint(40, 40));

    std::unique_ptr<ZephObject> clone(picture.Clone());
    cairo_matrix_t m;
    // The matrix maps x to 2x + 5 and keeps y, so the centre (30, 30) moves to (65, 30). The size
    // follows the separate factors 2 and 0.5 instead: 20 x 20 becomes 40 x 10.
    cairo_matrix_init(&m, 2, 0, 0, 1, 5, 0);
    picture.ApplyTransform(&m, 2, 0.5);
    EXPECT_EQ(picture.m_CenterPoint, PGPoint(65, 30));
    EXPECT_EQ(picture.m_WidthAndHeight, PGSize(40, 10));
    picture.m_PictureImage.Clear();
    auto* copy = dynamic_cast<ZephPicture*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_PictureImage.GetWidth(), 2) << "the clone owns its pixels";
    EXPECT_EQ(copy->m_PictureImage.GetPixel(1, 0), PGColor(0, 0, 255, 255));
}

}  // namespace

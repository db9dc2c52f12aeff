// Layers and their caches: which layers a change redraws (counted by the
// test shapes' render counters), what each cache image holds (by pixels),
// transparent and direct drawing, and copies.
#include <gtest/gtest.h>

#include <memory>

#include "boardtesthelpers.h"
#include "pgraphics/canvas.h"

namespace {

using namespace zephtest;

const PGColor kRed(255, 0, 0, 255);
const PGColor kGreen(0, 255, 0, 255);
const PGColor kBlue(0, 0, 255, 255);

// Three layers over a grey background, each with one shape: a red band on
// the left (bottom layer), a green band in the middle (middle layer) and a
// blue square overlapping both (top layer).
class LayerCaches : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Board.AppendChild(new ZephLayer);
        m_Bottom = AddShape(LayerAt(m_Board, 0), 0, 0, 40, 100, kRed);
        m_Middle = AddShape(LayerAt(m_Board, 1), 40, 0, 30, 100, kGreen);
        m_Top = AddShape(LayerAt(m_Board, 2), 30, 40, 20, 20, kBlue);
    }

    void Draw(int width = 100, int height = 50)
    {
        m_Canvas = std::make_unique<pgtest::Canvas>(width, height);
        m_Board.RenderToSurface(m_Canvas->surface(), width, height);
    }
    void ExpectRenders(int bottom, int middle, int top)
    {
        EXPECT_EQ(m_Bottom->m_Renders, bottom);
        EXPECT_EQ(m_Middle->m_Renders, middle);
        EXPECT_EQ(m_Top->m_Renders, top);
    }
    // Across the middle row of a 100 x 50 target: red, green, blue where the
    // square covers the band edge, grey at the right.
    void ExpectFullPicture()
    {
        EXPECT_TRUE(PixelIs(m_Canvas->At(10, 25), 255, 0, 0));
        EXPECT_TRUE(PixelIs(m_Canvas->At(60, 25), 0, 255, 0));
        EXPECT_TRUE(PixelIs(m_Canvas->At(35, 25), 0, 0, 255));
        EXPECT_TRUE(PixelIs(m_Canvas->At(45, 25), 0, 0, 255));
        EXPECT_TRUE(PixelIs(m_Canvas->At(90, 25), 128, 128, 128));
    }

    Zephboard m_Board;
    TestShape* m_Bottom = nullptr;
    TestShape* m_Middle = nullptr;
    TestShape* m_Top = nullptr;
    std::unique_ptr<pgtest::Canvas> m_Canvas;
};

TEST_F(LayerCaches, AChangeRedrawsItsLayerAndTheLayersAbove)
{
    Draw();
    ExpectRenders(1, 1, 1);
    ExpectFullPicture();
    EXPECT_FALSE(m_Board.IsModified());

    // Nothing changed: nothing is drawn, the top image is shown again.
    Draw();
    ExpectRenders(1, 1, 1);
    ExpectFullPicture();

    m_Top->SetModified(true);
    Draw();
    ExpectRenders(1, 1, 2);
    ExpectFullPicture();

    m_Middle->SetModified(true);
    Draw();
    ExpectRenders(1, 2, 3);

    m_Bottom->GetBrush().m_Color = PGColor(200, 0, 200, 255);
    m_Bottom->SetModified(true);
    Draw();
    ExpectRenders(2, 3, 4);
    EXPECT_TRUE(PixelIs(m_Canvas->At(10, 25), 200, 0, 200));

    // A dashboard-level change alone redraws the top layer over the images
    // below.
    m_Board.SetModified(true);
    Draw();
    ExpectRenders(2, 3, 5);
    EXPECT_TRUE(PixelIs(m_Canvas->At(10, 25), 200, 0, 200));
    EXPECT_TRUE(PixelIs(m_Canvas->At(60, 25), 0, 255, 0));

    // A new size makes every image invalid: all are rebuilt in one pass.
    Draw(200, 100);
    ExpectRenders(3, 4, 6);
    EXPECT_EQ(LayerAt(m_Board, 0)->GetCache()->GetWidth(), 200);
    EXPECT_TRUE(PixelIs(m_Canvas->At(120, 50), 0, 255, 0));
}

TEST_F(LayerCaches, LetterBoxedAtPartPixelsTheCachesStayValid)
{
    // A 16:9 dashboard on car screens, some with bars or an offset that is
    // no whole pixel: a new size rebuilds every image once, after that only
    // what changed is drawn.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&m_Board, "<p><visible>yes</visible><maintain_aspect_ratio>yes</maintain_aspect_ratio>"
                                 "<aspect_ratio_x>16</aspect_ratio_x><aspect_ratio_y>9</aspect_ratio_y></p>"));
    const struct {
        int width, height;
    } sizes[] = {{1366, 768}, {1365, 768}, {1024, 600}, {801, 481}, {1280, 800}};
    int full = 0, top = 0;
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        Draw(size.width, size.height);
        ++full;
        ++top;
        ExpectRenders(full, full, top);
        Draw(size.width, size.height);
        ExpectRenders(full, full, top);
        m_Top->SetModified(true);
        Draw(size.width, size.height);
        ++top;
        ExpectRenders(full, full, top);
    }
}

TEST_F(LayerCaches, MarkingALayerMarksTheLayersAboveOnly)
{
    Draw();
    LayerAt(m_Board, 1)->SetModified(true);
    EXPECT_FALSE(LayerAt(m_Board, 0)->IsModified());
    EXPECT_TRUE(LayerAt(m_Board, 2)->IsModified());
    EXPECT_TRUE(m_Board.IsModified());
    // Clearing touches the layer alone.
    LayerAt(m_Board, 1)->SetModified(false);
    EXPECT_TRUE(LayerAt(m_Board, 2)->IsModified());

    ZephRenderInfo info(m_Canvas->cr(), 100, 50);
    EXPECT_EQ(m_Board.GetFirstLayerToRedraw(&info), LayerAt(m_Board, 2));
    EXPECT_FALSE(LayerAt(m_Board, 0)->GetCache()->IsInvalid(&info, LayerAt(m_Board, 0)));
    ZephRenderInfo resized(m_Canvas->cr(), 101, 50);
    EXPECT_TRUE(LayerAt(m_Board, 0)->GetCache()->IsInvalid(&resized, LayerAt(m_Board, 0)));
    EXPECT_EQ(m_Board.GetFirstLayerToRedraw(&resized), LayerAt(m_Board, 0));
}

TEST_F(LayerCaches, AHiddenLayerIsSkippedAndUnmarked)
{
    Draw();
    LayerAt(m_Board, 1)->SetVisible(false);
    Draw();
    ExpectRenders(1, 1, 2);
    // Below the first layer redrawn it keeps its mark; inside the pass it is
    // unmarked without being drawn.
    m_Bottom->SetModified(true);
    Draw();
    ExpectRenders(2, 1, 3);
    EXPECT_FALSE(LayerAt(m_Board, 1)->IsModified());
    // The top image is composed over the bottom one: no green band.
    EXPECT_TRUE(PixelIs(m_Canvas->At(60, 25), 128, 128, 128));
    EXPECT_TRUE(PixelIs(m_Canvas->At(10, 25), 255, 0, 0));
    EXPECT_TRUE(PixelIs(m_Canvas->At(45, 25), 0, 0, 255));
    EXPECT_EQ(m_Board.GetTopVisibleLayer(), LayerAt(m_Board, 2));
    EXPECT_EQ(m_Board.GetNextVisibleLayer(LayerAt(m_Board, 0)), LayerAt(m_Board, 2));

    // The hidden top layer: the middle one is shown.
    LayerAt(m_Board, 1)->SetVisible(true);
    LayerAt(m_Board, 2)->SetVisible(false);
    Draw();
    ExpectRenders(2, 2, 3);
    EXPECT_TRUE(PixelIs(m_Canvas->At(45, 25), 0, 255, 0));
    EXPECT_EQ(m_Board.GetTopVisibleLayer(), LayerAt(m_Board, 1));
}

TEST_F(LayerCaches, TransparentDashboardsNeverPaintTheBackground)
{
    m_Board.SetRenderFlags(ZEPH_RENDER_TRANSPARENT);
    m_Canvas = std::make_unique<pgtest::Canvas>(100, 50);
    cairo_set_source_rgb(m_Canvas->cr(), 1, 1, 0);
    cairo_paint(m_Canvas->cr());
    m_Board.RenderToSurface(m_Canvas->surface(), 100, 50);
    // The target shows through where no layer drew.
    EXPECT_TRUE(PixelIs(m_Canvas->At(90, 25), 255, 255, 0));
    EXPECT_TRUE(PixelIs(m_Canvas->At(10, 25), 255, 0, 0));
    EXPECT_TRUE(PixelIs(m_Canvas->At(45, 25), 0, 0, 255));
    cairo_surface_t* bottom = LayerAt(m_Board, 0)->GetCache()->GetSurface();
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(cairo_surface_get_content(bottom), CAIRO_CONTENT_COLOR_ALPHA);
    EXPECT_EQ(pgtest::Canvas::WordAt(bottom, 90, 25) >> 24, 0u);

    // Back to opaque: the caches are rebuilt with the background.
    m_Board.SetRenderFlags(0);
    Draw();
    ExpectRenders(2, 2, 2);
    EXPECT_EQ(cairo_surface_get_content(LayerAt(m_Board, 0)->GetCache()->GetSurface()), CAIRO_CONTENT_COLOR);
    ExpectFullPicture();
}

TEST_F(LayerCaches, DirectModeDrawsEveryLayerEveryTimeWithoutCaches)
{
    m_Board.SetRenderFlags(ZEPH_RENDER_DIRECT);
    Draw();
    Draw();
    ExpectRenders(2, 2, 2);
    ExpectFullPicture();
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(LayerAt(m_Board, i)->GetCache()->GetSurface(), nullptr);

    // Images left from cached drawing are not shown over direct drawing.
    m_Board.SetRenderFlags(0);
    Draw();
    m_Board.SetRenderFlags(ZEPH_RENDER_DIRECT);
    m_Top->m_X = 70;
    Draw();
    EXPECT_TRUE(PixelIs(m_Canvas->At(45, 25), 0, 255, 0));
    EXPECT_TRUE(PixelIs(m_Canvas->At(75, 25), 0, 0, 255));

    // Direct and transparent: drawn over the target as it is.
    m_Board.SetRenderFlags(ZEPH_RENDER_DIRECT | ZEPH_RENDER_TRANSPARENT);
    m_Canvas = std::make_unique<pgtest::Canvas>(100, 50);
    m_Board.RenderToSurface(m_Canvas->surface(), 100, 50);
    EXPECT_EQ(m_Canvas->At(95, 25), 0u);
    EXPECT_TRUE(PixelIs(m_Canvas->At(10, 25), 255, 0, 0));
}

TEST_F(LayerCaches, CopiesStartWithEmptyCachesAndDrawInFull)
{
    Draw();
    ZephLayer copy(*LayerAt(m_Board, 2));
    EXPECT_EQ(copy.GetCache()->GetSurface(), nullptr);
    EXPECT_NE(copy.GetCache(), LayerAt(m_Board, 2)->GetCache());
    ZephLayer assigned;
    assigned = *LayerAt(m_Board, 2);
    EXPECT_EQ(assigned.GetChildCount(), 1u);
    EXPECT_TRUE(assigned.IsModified());

    Zephboard board(m_Board);
    auto* shape = static_cast<TestShape*>(board.GetChildAt(2)->GetFirstChild());
    EXPECT_EQ(shape->m_Renders, 0);
    pgtest::Canvas canvas(100, 50);
    board.RenderToSurface(canvas.surface(), 100, 50);
    EXPECT_EQ(shape->m_Renders, 1);
    EXPECT_TRUE(PixelIs(canvas.At(45, 25), 0, 0, 255));
    ExpectRenders(1, 1, 1);
}

}  // namespace

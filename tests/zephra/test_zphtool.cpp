// The authoring kit: the sample dashboard built at build time loads and
// draws, and zphtool builds, refuses, dumps and renders dashboards.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "boardtesthelpers.h"
#include "foundation/filetesthelpers.h"
#include "pgraphics/canvas.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephxmlfile.h"

namespace {

using namespace zephtest;
using filetest::P;

// The build passes in the path of the tool as a macro, so the tests run the program that was just
// built.
const std::string kTool = DRIVALTO_ZPHTOOL;

std::string Quoted(const std::string& path)
{
    // Keeps spaces in a path from splitting it into several arguments in the shell. The path must
    // not contain a single quote itself.
    return "'" + path + "'";
}

TEST(SampleDashboard, BuiltSampleLoadsAndDraws)
{
    Zephboard board;
    ZephXmlFile file;
    // Both passwords are asked for, yet this test installs nothing that could answer. The load
    // succeeds only because the sample sets no password.
    ASSERT_EQ(file.LoadFromFile(P(std::string(DRIVALTO_DASHBOARDS_DIR) + "/sample.zph"), &board, true, true),
              ZEPH_FILE_OK);
    board.RebuildObjectIds();
    ASSERT_EQ(board.GetChildCount(), 2u);
    EXPECT_EQ(board.FindObjectById(u"face"), board.GetChildAt(0));
    PArrayPointer dials;
    board.FindObjectsById(u"dial", dials);
    // Two objects share this id, which is allowed; a lookup for a single object would give just
    // one of them.
    EXPECT_EQ(dials.GetCount(), 2u);
    auto* pivot = dynamic_cast<ZephContainer*>(board.FindObjectById(u"Needle_Pivot"));
    ASSERT_NE(pivot, nullptr);
    EXPECT_EQ(pivot->GetRotationAngle(), 45);
    EXPECT_FALSE(board.FindObjectById(u"warning")->IsVisible(false));
    EXPECT_TRUE(board.IsMaintainAspectRatio());

    // The first and the last pixel of the surface must both show the background, so the drawing
    // reaches opposite corners.
    pgtest::Canvas canvas(160, 90);
    board.RenderToSurface(canvas.surface(), 160, 90);
    EXPECT_TRUE(PixelIs(canvas.At(0, 0), 24, 28, 36));
    EXPECT_TRUE(PixelIs(canvas.At(159, 89), 24, 28, 36));
}

// ---- the tool ----

const char kPlacement[] =
    "<visible>yes</visible><offset_x>1</offset_x><offset_y>2</offset_y><rotation_angle>0</rotation_angle>"
    "<rotation_point><x>50</x><y>50</y></rotation_point><scale_x>1</scale_x><scale_y>1</scale_y>"
    "<enable_clipping>no</enable_clipping>";

// The extra text follows the container inside the layer, so an object given there is the layer's
// second child, zeph_object[2] in the messages.
std::string Source(const std::string& containerProperties, const std::string& extra = "")
{
    auto object = [](int type, const std::string& properties, const std::string& children) {
        return "<zeph_object><zeph_object_type>" + std::to_string(type) +
               "</zeph_object_type><zeph_object_properties>" + properties +
               "</zeph_object_properties><zeph_object_children>" + children + "</zeph_object_children></zeph_object>";
    };
    // The root carries its full set of properties, since the tool refuses a source in which an
    // expected element is missing. The loader itself is content with far less.
    std::string root = "<visible>yes</visible><version>1</version><open_password/><edit_password/>"
                       "<background_color><red>1</red><green>2</green><blue>3</blue><alpha>255</alpha>"
                       "</background_color><maintain_aspect_ratio>no</maintain_aspect_ratio>"
                       "<aspect_ratio_x>1</aspect_ratio_x><aspect_ratio_y>1</aspect_ratio_y>";
    return "<kvx_zeph_tree><kvx_zephboard major_version=\"1\" minor_version=\"0\"><zephboard_object>" +
           object(1, root, object(2, kPlacement, object(3, containerProperties, "") + extra)) +
           "</zephboard_object></kvx_zephboard></kvx_zeph_tree>";
}

std::string Without(std::string text, const std::string& piece)
{
    // Removes only the first occurrence. The cases that drop a property therefore cut it from
    // kPlacement before Source uses it; in the finished text the first match would belong to the
    // root or the layer and not to the container.
    size_t at = text.find(piece);
    if (at != std::string::npos)
        text.erase(at, piece.size());
    return text;
}

TEST(Zphtool, BuildRefusesSourcesTheProgramWouldMisread)
{
    filetest::ScratchFolder folder;
    // The message is a piece that must occur in the output. The major version case removes the
    // attribute altogether, so it expects code 2 for a missing one and not the code for a wrong
    // version.
    struct Case {
        const char* what;
        std::string source;
        const char* message;
    } cases[] = {
        {"no scale_x", Source(Without(kPlacement, "<scale_x>1</scale_x>")),
         "missing element /kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object/zeph_object_children/"
         "zeph_object[1]/zeph_object_children/zeph_object[1]/zeph_object_properties/scale_x"},
        {"no visible", Source(Without(kPlacement, "<visible>yes</visible>")), "zeph_object_properties/visible"},
        {"no y of a point", Source(Without(kPlacement, "<y>50</y>")), "zeph_object_properties/rotation_point/y"},
        {"unknown type", Source(kPlacement, "<zeph_object><zeph_object_type>999</zeph_object_type>"
                                            "<zeph_object_properties/><zeph_object_children/></zeph_object>"),
         "an object has an unknown type id (code 7) at /kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object/"
         "zeph_object_children/zeph_object[1]/zeph_object_children/zeph_object[2]"},
        {"major version", Without(Source(kPlacement), "major_version=\"1\""), "(code 2) at /kvx_zeph_tree/kvx_zephboard"},
        {"not XML", "no dashboard", "(code 1)"},
    };
    // All cases share one output path. It must stay absent throughout, so a refused build may not
    // leave even a partial file.
    std::string out = folder.Path("out.zph");
    for (const Case& c : cases) {
        filetest::WriteRaw(folder.Path("source.xml"), c.source);
        filetest::CommandResult result =
            filetest::RunCommand(Quoted(kTool) + " build " + Quoted(folder.Path("source.xml")) + " " + Quoted(out));
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.what << ": " << result.output;
        EXPECT_FALSE(filetest::ReadRaw(out).has_value()) << c.what;
    }
}

TEST(Zphtool, BuildDumpAndRenderRoundTrip)
{
    filetest::ScratchFolder folder;
    filetest::WriteRaw(folder.Path("source.xml"), Source(kPlacement));
    std::string built = folder.Path("built.zph"), rebuilt = folder.Path("rebuilt.zph");
    auto run = [](const std::string& command) { return filetest::RunCommand(Quoted(kTool) + " " + command); };
    ASSERT_EQ(run("build " + Quoted(folder.Path("source.xml")) + " " + Quoted(built)).status, 0);
    Zephboard board;
    ZephXmlFile file;
    ASSERT_EQ(file.LoadFromFile(P(built), &board, false, false), ZEPH_FILE_OK);
    // This colour occurs only in the source, so the check shows that the built file carries its
    // content and not the defaults of a new dashboard.
    EXPECT_EQ(board.GetBackgroundColour(), PGColor(1, 2, 3, 255));

    // The dump is a source that builds into the same bytes.
    filetest::CommandResult dump = run("dump " + Quoted(built));
    ASSERT_EQ(dump.status, 0);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output begins with the declaration.
    EXPECT_EQ(dump.output.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>", 0), 0u);
    filetest::WriteRaw(folder.Path("dumped.xml"), dump.output);
    ASSERT_EQ(run("build " + Quoted(folder.Path("dumped.xml")) + " " + Quoted(rebuilt)).status, 0);
    EXPECT_EQ(filetest::ReadRaw(built), filetest::ReadRaw(rebuilt));

    std::string png = folder.Path("picture.png");
    // After the size come values in the form NAME=number. A dot in the name, a minus sign and a
    // fraction are all accepted.
    ASSERT_EQ(run("render " + Quoted(built) + " " + Quoted(png) + " 64 48 SAE.RPM=3000 speed=-2.5").status, 0);
    // Cairo returns a surface object even when reading fails, so the status is checked and not the
    // pointer.
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 64);
    EXPECT_EQ(cairo_image_surface_get_height(image), 48);
    EXPECT_TRUE(PixelIs(pgtest::Canvas::WordAt(image, 10, 10), 1, 2, 3));
    cairo_surface_destroy(image);

    // Status 2 stands for wrong usage: no command, too few arguments, a width of zero, a value
    // without "=" and one that is no number. No file named a exists here, so the arguments are
    // judged before any file is opened.
    for (const char* wrong : {"", "build one", "render a b 0 10", "render a b 10 10 NAME", "render a b 10 10 N=five"})
        EXPECT_EQ(run(wrong).status, 2) << wrong;
    // This command is well formed and fails only in its work, so the status is 1.
    EXPECT_EQ(run("dump " + Quoted(folder.Path("missing.zph"))).status, 1);
}

}  // namespace

// The number-list, image and colour rows, and every object's rows checked
// against the names, labels and row classes the editor expects of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include <wx/log.h>

#include "propertytest.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/zepharc.h"
#include "zephra/zephboard.h"
#include "zephra/zephbrush.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephcurve.h"
#include "zephra/zephellipse.h"
#include "zephra/zephlayer.h"
#include "zephra/zephline.h"
#include "zephra/zephneedle.h"
#include "zephra/zephpath.h"
#include "zephra/zephpen.h"
#include "zephra/zephpicture.h"
#include "zephra/zephpolygon.h"
#include "zephra/zephproperties/parrayproperty.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephproperties/wxarraypgpointproperty.h"
#include "zephra/zephproperties/zephcolorstoparrayproperty.h"
#include "zephra/zephproperties/zephpathstructarrayproperty.h"
#include "zephra/zephproperties/wximageproperty.h"
#include "zephra/zephproperties/zephracolourproperty.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephroundrectangle.h"
#include "zephra/zephstatetracker.h"
#include "zephra/zephtext.h"
#include "zephra/zephtickmarks.h"
#include "zephra/zephwedge.h"

namespace {

using namespace zephtest;

// Checks the rows for number lists, colours and images, then the rows that the drawing objects put
// into a grid. The list and colour tests type text into a row and compare what it shows
// afterwards. The image tests save a picture to a file, load it through the row's button with the
// file chooser answered by the test, and look at the object that received it. The object tests
// fill one grid from one source after another and compare names, labels and row classes with a
// table. Image handlers must be registered before a format is saved, loaded or listed in the file
// filter.
class PArrayUint32Property : public RowTest {};
class PArrayFloat64Property : public RowTest {};
class ZephraColourProperty : public RowTest {};

// The text the row shows after the text is given to it as typed text.
std::string Typed(wxPropertyGrid* grid, wxPGProperty* row, const char* text)
{
    wxVariant value;
    // StringToValue returns false when the text brings no change. The row then keeps its value,
    // and the text returned below is the one it already had.
    if (row->StringToValue(value, wxString::FromUTF8(text)))
        grid->ChangePropertyValue(row, value);
    return Utf8(row->GetValueAsString());
}

TEST_F(PArrayUint32Property, AnyTextGivesNumbers)
{
    PArrayUint32 skip;
    skip.Add(1);
    // The leading :: names the row class; inside the test the plain name means the fixture.
    auto* row = m_Grid->Append(new ::PArrayUint32Property(wxS("Skip Tick List"), wxS("skip"), skip));
    // Separators in a row add no empty entries, so "1, 2,,3" gives three numbers. -1 wraps to 2^32
    // - 1 = 4294967295. 7.9 loses its fraction instead of splitting into 7 and 9, a word without
    // digits counts as 0, and 08 is read as decimal 8, not as octal. Empty text gives an empty
    // list.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"1, 2,,3", "1,2,3"}, {"1 2 3", "1,2,3"}, {"-1", "4294967295"}, {"7.9", "7"}, {"abc", "0"}, {"+5x 08", "5,8"},
        {"", ""},
    };
    // The cases share one row, so each starts from the value the case before it left.
    for (const auto& c : cases)
        EXPECT_EQ(Typed(m_Grid, row, c.typed), c.shown) << c.typed;
    Typed(m_Grid, row, "4,5");
    wxVariant value;
    EXPECT_FALSE(row->StringToValue(value, row->GetValueAsString())) << "the shown text is no change";
    // The full text equals the shown one: this row does not shorten its list for display.
    EXPECT_EQ(Utf8(row->GetValueAsString(wxPG_FULL_VALUE)), "4,5");
    EXPECT_EQ(row->GetEditorClass(), wxPGEditor_TextCtrl);
}

TEST_F(PArrayFloat64Property, AnyTextGivesNumbers)
{
    // Built without a list, so the first typed text starts from the row's default value.
    auto* row = m_Grid->Append(new ::PArrayFloat64Property(wxS("Dash Sizes"), wxS("dashes")));
    // A number is read as far as it goes, so 1.5abc gives 1.5 and x gives 0. The text shows six
    // significant digits, as 1.2345678 becoming 1.23457 tells. 1e999 does not fit a double and
    // becomes 0, while -2.5 beside it is kept.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"0.5, 2", "0.5,2"},   {"1.5abc", "1.5"}, {"x", "0"},       {"1e3", "1000"},
        {"0.0001", "0.0001"}, {"1.2345678", "1.23457"}, {"-2.5 1e999", "-2.5,0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Typed(m_Grid, row, c.typed), c.shown) << c.typed;
    wxVariant value;
    // The last case left -2.5 and 0 in the row. The added space changes the text but not the
    // numbers, so no change is reported.
    EXPECT_FALSE(row->StringToValue(value, wxS("-2.5, 0")));
    // A named variant is needed because DoSetAttribute takes it by non-const reference. The false
    // result means that this row does not take the Precision attribute for itself.
    wxVariant precision(2L);
    EXPECT_FALSE(row->DoSetAttribute(wxS("Precision"), precision));
}

TEST_F(ZephraColourProperty, ShowsAndReadsRgb)
{
    auto* row = m_Grid->Append(new ::ZephraColourProperty(wxS("Color"), wxS("colour"), wxColour(255, 0, 0)));
    EXPECT_EQ(Utf8(row->GetValueAsString()), "(255,0,0)");
    // A hand-typed colour is read by the toolkit's own parser.
    EXPECT_EQ(Typed(m_Grid, row, "(10,20,30)"), "(10,20,30)");
    wxColour colour;
    colour << row->GetValue();
    EXPECT_EQ(colour, wxColour(10, 20, 30));
    // Black is a valid colour with all parts zero and must not be confused with an unset one,
    // which the next row shows as white.
    auto* black = m_Grid->Append(new ::ZephraColourProperty(wxS("Black"), wxS("black"), *wxBLACK));
    EXPECT_EQ(Utf8(black->GetValueAsString()), "(0,0,0)");
    auto* invalid = m_Grid->Append(new ::ZephraColourProperty(wxS("None"), wxS("none"), wxColour()));
    EXPECT_EQ(Utf8(invalid->GetValueAsString()), "(255,255,255)");
}

// ---- the image row ----

class wxImageProperty : public PickTest {
protected:
    // A 640 x 480 picture, red on the left and blue on the right, saved in
    // the format; its path.
    std::string SavePicture(const char* name, wxBitmapType type)
    {
        // Two flat halves let a reader check one pixel on each side and notice a swapped colour
        // channel or a mirrored picture.
        wxImage picture(640, 480);
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                x < 320 ? picture.SetRGB(x, y, 255, 0, 0) : picture.SetRGB(x, y, 0, 0, 255);
        // The toolkit writes a GIF only from a picture with a palette.
        unsigned char red[] = {255, 0}, green[] = {0, 0}, blue[] = {0, 255};
        // Entry 0 is red and entry 1 is blue, exactly the two colours used above, so the palette
        // covers the whole picture.
        picture.SetPalette(wxPalette(2, red, green, blue));
        const std::string path = Temp(name);
        // The format comes from the type, not from the file name, and its handler must already be
        // registered. EXPECT is used because ASSERT cannot return from a function that has a
        // result.
        EXPECT_TRUE(picture.SaveFile(wxString::FromUTF8(path), type)) << name;
        return path;
    }
    // A picture in the first layer, selected: its rows are in the property
    // window.
    ZephPicture* AddSelectedPicture()
    {
        auto* picture = new ZephPicture;
        // The new picture goes under the tree item of the board's first child, and has to be in
        // the tree before it is selected.
        Frame()->GetObjectTree()->AddObject(Frame()->GetObjectTree()->FindItem(Board()->GetFirstChild()), picture);
        SelectObject(picture);
        return picture;
    }
    void LoadThroughTheButton(const std::string& path)
    {
        // The chooser is modal and would wait for a user, so the hook around the press answers it
        // with the path.
        wxTEST_DIALOG(PressRowButton(Grid(), Grid()->GetPropertyByName(wxS("Picture_Picture"))),
                      ExpectFile(wxString::FromUTF8(path)));
    }
};

// The row with its thumbnail in view.
class ThumbnailRow : public ::wxImageProperty {
public:
    using ::wxImageProperty::wxImageProperty;
    // The thumbnail is a member inherited from the row class, and a derived class is what lets the
    // test read it.
    const wxImage& Thumbnail() const { return m_Thumbnail; }
};

TEST_F(wxImageProperty, FileFilterFollowsTheImageHandlers)
{
    // The handler list is global to the toolkit, and the exact filter texts below hold only for
    // these two handlers in this order. A handler left over from elsewhere stops the test here.
    ASSERT_EQ(wxImage::GetHandlers().GetCount(), 2u) << "the tests add the PNG handler to the toolkit's BMP one";
    // The filter opens with one entry joining all patterns, goes on with one entry for each
    // handler in list order, and ends with all files.
    EXPECT_EQ(Utf8(ZephImageFileFilter()),
              "All Image Files|*.bmp;*.png;|BMP files (*.BMP)|*.bmp|PNG files (*.PNG)|*.png|All Files (*.*)|*.*");
    // The toolkit takes ownership of the handler. The filter must follow at once, which shows that
    // it is built from the current list and not kept from an earlier call.
    wxImage::AddHandler(new wxJPEGHandler);
    EXPECT_EQ(Utf8(ZephImageFileFilter()), "All Image Files|*.bmp;*.png;*.jpg;|BMP files (*.BMP)|*.bmp|PNG files "
                                           "(*.PNG)|*.png|JPG files (*.JPG)|*.jpg|All Files (*.*)|*.*");

    // Copied out while the dialog is open, because it no longer exists when the checks run.
    wxString message, filter;
    long style = 0;
    ASSERT_NO_FATAL_FAILURE(SelectObject(Board()));
    auto* row = Grid()->Append(new ::wxImageProperty(wxS("Picture"), wxS("picture")));
    // The button exists only while its row is selected, so this has to come before its id is asked
    // for.
    Grid()->SelectProperty(row, true);
    wxCommandEvent click(wxEVT_BUTTON, Grid()->GetEditorControlSecondary()->GetId());
    // Starts as true, so that the false checked below must have come from OnEvent.
    bool changed = true;
    // The event is given straight to the row, because the test needs the return value of OnEvent.
    wxTEST_DIALOG(changed = row->OnEvent(Grid(), nullptr, click),
                  ExpectDialog<wxFileDialog>([&](wxFileDialog* dialog) {
                      message = dialog->GetMessage();
                      filter = dialog->GetWildcard();
                      style = dialog->GetWindowStyle();
                      return wxID_CANCEL;
                  }));
    EXPECT_FALSE(changed) << "a cancelled chooser changes nothing";
    EXPECT_EQ(Utf8(message), "Load Image File");
    // Compared with a fresh call, so the chooser must offer the JPG entry added above as well.
    EXPECT_EQ(filter, ZephImageFileFilter());
    EXPECT_TRUE(style & wxFD_OPEN);
    EXPECT_TRUE(style & wxFD_FILE_MUST_EXIST);
}

TEST_F(wxImageProperty, LoadedFilesBecomeThePicture)
{
    // The handlers serve both ways: SavePicture writes with them and the row reads with them. PNG
    // needs no line here because it is already registered.
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);
    wxImage::AddHandler(new wxXPMHandler);
    ZephPicture* picture = AddSelectedPicture();
    const struct {
        const char* name;
        wxBitmapType type;
    } files[] = {{"p.png", wxBITMAP_TYPE_PNG}, {"p.jpg", wxBITMAP_TYPE_JPEG}, {"p.gif", wxBITMAP_TYPE_GIF},
                 {"p.xpm", wxBITMAP_TYPE_XPM}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
#if defined(__SANITIZE_ADDRESS__)
        // The toolkit's XPM reader strips comments with an overlapping
        // strncpy (its own fault), which the address sanitizer stops.
        if (f.type == wxBITMAP_TYPE_XPM)
            continue;
#endif
        // Emptied before each load, so a load that fails cannot pass with the picture of the
        // format before.
        picture->m_PictureImage.Clear();
        LoadThroughTheButton(SavePicture(f.name, f.type));
        // Stops here when nothing was loaded, since the pixel checks below need a valid picture.
        ASSERT_TRUE(picture->m_PictureImage.IsOk());
        wxImage back = picture->m_PictureImage.ToWxImage();
        EXPECT_EQ(back.GetSize(), wxSize(640, 480));
        // JPEG is lossy, so a strong red is enough instead of exactly 255. Both sampled pixels lie
        // far from the colour edge at x = 320, where the two halves can blend.
        EXPECT_GT(back.GetRed(10, 10), 200);
        EXPECT_GT(back.GetBlue(630, 470), 200);
        // The row gives no text for a picture, even when one is loaded.
        EXPECT_EQ(Grid()->GetPropertyByName(wxS("Picture_Picture"))->GetValueAsString(), wxString());
    }
}

TEST_F(wxImageProperty, AFileThatIsNoImageLeavesNoPicture)
{
    ZephPicture* picture = AddSelectedPicture();
    // A real picture is loaded first, so that the empty one at the end must be the work of the
    // second load.
    LoadThroughTheButton(SavePicture("p.png", wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(picture->m_PictureImage.IsOk());
    const std::string notAnImage = Temp("notes.png");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the row opens it. The name ends in .png although the content is plain text.
    std::ofstream(notAnImage) << "these are no pixels";
    {
        wxLogNull quiet;  // the toolkit reports the file through its log
        LoadThroughTheButton(notAnImage);
    }
    EXPECT_FALSE(picture->m_PictureImage.IsOk()) << "the object has no picture, and draws its placeholder";
    wxImage value;
    // The row must agree with the object: it holds an invalid image too, not the earlier picture.
    value << Grid()->GetPropertyValue(wxS("Picture_Picture"));
    EXPECT_FALSE(value.IsOk());
}

TEST_F(wxImageProperty, ThumbnailOfSixtyFourPixelsOrAWhiteBox)
{
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxS("rows"));
    wxPropertyGrid* grid = new wxPropertyGrid(frame);
    // Append returns the base type. The cast back is sound because the object was created as a
    // ThumbnailRow in the same expression.
    auto* row = static_cast<ThumbnailRow*>(grid->Append(new ThumbnailRow(wxS("Picture"), wxS("picture"))));
    EXPECT_FALSE(row->Thumbnail().IsOk());
    wxVariant value;
    value << wxImage(640, 480);
    // Sets the value from code, without a button press or a chooser; the thumbnail has to follow
    // from the value alone.
    grid->SetPropertyValue(row, value);
    // The thumbnail is square although the picture is 4 to 3.
    EXPECT_EQ(row->Thumbnail().GetSize(), wxSize(64, 64));
    // Destroying the frame takes its child grid and the rows in it along.
    frame->Destroy();
}

// ---- every object's rows as the editor expects them ----

struct RowSource {
    // Joins the two tables of the test: it is compared with the source text of each expected row.
    const char* what;
    std::function<void(wxPropertyGrid*)> fill;
};

TEST(ZephObjectRows, NamesLabelsAndRowClasses)
{
    ASSERT_TRUE(StartToolkit());
    // std::function needs a callable that can be copied, so the object is held by a shared
    // pointer. It lives as long as a copy of the lambda does.
    auto objectRows = [](ZephObject* object) {
        std::shared_ptr<ZephObject> owned(object);
        return [owned](wxPropertyGrid* grid) { owned->FillPropertyGrid(grid); };
    };
    // Brush and pen are temporaries that are gone once their rows are filled in, so those rows
    // cannot rely on the object that made them.
    const RowSource sources[] = {
        {"text", objectRows(new ZephText)},           {"brush", [](wxPropertyGrid* g) { ZephBrush().FillPropertyGrid(g); }},
        {"needle", objectRows(new ZephNeedle)},       {"tick marks", objectRows(new ZephTickMarks)},
        {"picture", objectRows(new ZephPicture)},     {"wedge", objectRows(new ZephWedge)},
        {"curve", objectRows(new ZephCurve)},         {"arc", objectRows(new ZephArc)},
        {"rectangle", objectRows(new ZephRectangle)}, {"rounded rectangle", objectRows(new ZephRoundRectangle)},
        {"ellipse", objectRows(new ZephEllipse)},     {"line", objectRows(new ZephLine)},
        {"container", objectRows(new ZephContainer)}, {"layer", objectRows(new ZephLayer)},
        {"state item", objectRows(new ZephStateItem)}, {"polygon", objectRows(new ZephPolygon)},
        {"path", objectRows(new ZephPath)},           {"pen", [](wxPropertyGrid* g) { ZephPen().FillPropertyGrid(g); }},
        {"dashboard", objectRows(new Zephboard)},
    };
    // The source must be spelled exactly as in the table above, because a row is checked only
    // where the two texts match. The rounded rectangle uses the rectangle's names, and the layer
    // and the state item use the container's. Rows that an object adds beyond this list are not
    // looked at.
    const struct {
        const char* source;
        const char* name;
        const char* label;
        const char* rowClass;
    } rows[] = {
        {"text", "Text_Position", "Position", "PGPointProperty"},
        {"brush", "Brush_GradientPoint1", "Gradient Point 1", "PGPointProperty"},
        {"brush", "Brush_GradientPoint2", "Gradient Point 2", "PGPointProperty"},
        {"brush", "Brush_GradientColorStops", "Gradient Color Stops", "ZephColorStopArrayProperty"},
        {"brush", "Brush_ImagePattern", "Image Pattern", "wxImageProperty"},
        {"brush", "Brush_Color", "Color", "ZephraColourProperty"},
        {"brush", "Brush_HatchColor", "Hatch Color", "ZephraColourProperty"},
        {"needle", "Needle_CircularCenterPoint", "Center Point", "PGPointProperty"},
        {"needle", "Needle_LinearStartPoint", "Start Point", "PGPointProperty"},
        {"needle", "Needle_LinearEndPoint", "End Point", "PGPointProperty"},
        {"needle", "Needle_LinearClipPoint", "Clip Point", "PGPointProperty"},
        {"tick marks", "TickMarks_Circular_CenterPoint", "Center Point", "PGPointProperty"},
        {"tick marks", "TickMarks_Straight_StartPoint", "Start Point", "PGPointProperty"},
        {"tick marks", "TickMarks_Straight_EndPoint", "End Point", "PGPointProperty"},
        {"tick marks", "TickMarks_SkipTickList", "Skip Tick List", "PArrayUint32Property"},
        {"picture", "Picture_CenterPoint", "Center Point", "PGPointProperty"},
        {"picture", "Picture_Size", "Size", "PGSizeProperty"},
        {"picture", "Picture_Picture", "Picture", "wxImageProperty"},
        {"wedge", "Wedge_CenterPoint", "Center Point", "PGPointProperty"},
        {"curve", "Curve_StartPoint", "Start Point", "PGPointProperty"},
        {"curve", "Curve_FirstControlPoint", "First Control Point", "PGPointProperty"},
        {"curve", "Curve_SecondControlPoint", "Second Control Point", "PGPointProperty"},
        {"curve", "Curve_EndPoint", "End Point", "PGPointProperty"},
        {"arc", "Arc_CenterPoint", "Center Point", "PGPointProperty"},
        {"rectangle", "Rectangle_CenterPoint", "Center Point", "PGPointProperty"},
        {"rectangle", "Rectangle_Size", "Size", "PGSizeProperty"},
        {"rounded rectangle", "Rectangle_CenterPoint", "Center Point", "PGPointProperty"},
        {"rounded rectangle", "Rectangle_Size", "Size", "PGSizeProperty"},
        {"ellipse", "Ellipse_CenterPoint", "Center Point", "PGPointProperty"},
        {"line", "Line_StartPoint", "Start Point", "PGPointProperty"},
        {"line", "Line_EndPoint", "End Point", "PGPointProperty"},
        {"line", "Line_Width", "Width", "PArrayFloat64Property"},
        {"line", "Line_DashList", "Dash Sizes", "PArrayFloat64Property"},
        {"line", "Line_GapList", "Gap Sizes", "PArrayFloat64Property"},
        {"container", "Container_RotationPoint", "Rotation Point", "PGPointProperty"},
        {"layer", "Container_RotationPoint", "Rotation Point", "PGPointProperty"},
        {"state item", "Container_RotationPoint", "Rotation Point", "PGPointProperty"},
        {"polygon", "Polygon_Points", "Points", "wxArrayPGPointProperty"},
        {"path", "Path_Path", "Path", "ZephPathStructArrayProperty"},
        {"pen", "Pen_DashSize", "Dash Sizes", "PArrayFloat64Property"},
        {"pen", "Pen_GapSizes", "Gap Sizes", "PArrayFloat64Property"},
        {"pen", "Pen_Color", "Color", "ZephraColourProperty"},
        {"dashboard", "Dashboard_BackgroundColor", "Background Color", "ZephraColourProperty"},
    };
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxS("rows"));
    wxPropertyGrid* grid = new wxPropertyGrid(frame);
    for (const RowSource& source : sources) {
        // Several sources share row names, such as Rectangle_CenterPoint, so a row left from the
        // source before could otherwise be found in place of a missing one.
        grid->Clear();
        source.fill(grid);
        for (const auto& row : rows) {
            // Made a std::string so that the characters are compared and not two pointers.
            if (std::string(row.source) != source.what)
                continue;
            SCOPED_TRACE(std::string(source.what) + " " + row.name);
            wxPGProperty* property = grid->GetPropertyByName(wxString::FromUTF8(row.name));
            // Ends the test when the row is missing, as the next lines use the pointer.
            ASSERT_NE(property, nullptr);
            EXPECT_EQ(Utf8(property->GetLabel()), row.label);
            // The name comes from the toolkit's class information, so a row class without its own
            // declaration there would report the name of its base.
            EXPECT_EQ(Utf8(property->GetClassInfo()->GetClassName()), row.rowClass);
        }
    }
    frame->Destroy();
}

// Every kind of row in one grid, to be looked at.
TEST(ZephObjectRows, EveryKindOfRowOnScreen)
{
    ASSERT_TRUE(StartToolkit());
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxS("rows"), wxDefaultPosition, wxSize(480, 560));
    wxPropertyGrid* grid = new wxPropertyGrid(frame, wxID_ANY, wxDefaultPosition, wxSize(480, 560));
    // The :: on some rows below is needed where a fixture of this file has the same name, as with
    // wxImageProperty and ZephraColourProperty.
    grid->Append(new PGPointProperty(wxS("Center Point"), wxS("point"), PGPoint(30, 50)));
    grid->Append(new PGSizeProperty(wxS("Size"), wxS("size"), PGSize(30, 20)));
    grid->Append(new PGRectProperty(wxS("Bounds"), wxS("rect"), PGRect(1, 2, 30, 4.5)));
    // Polygon, path and brush are created just for the default contents that their rows show.
    ZephPolygon polygon;
    grid->Append(new ::wxArrayPGPointProperty(wxS("Points"), wxS("points"), polygon.m_PolygonPoints));
    ZephPath path;
    grid->Append(new ::ZephPathStructArrayProperty(wxS("Path"), wxS("path"), path.m_Path));
    ZephBrush brush;
    grid->Append(new ::ZephColorStopArrayProperty(wxS("Gradient Color Stops"), wxS("stops"), brush.m_GradientColorStops));
    PArrayUint32 skip;
    skip.Add(1);
    skip.Add(5);
    skip.Add(9);
    grid->Append(new ::PArrayUint32Property(wxS("Skip Tick List"), wxS("skip"), skip));
    PArrayFloat64 dashes;
    dashes.Add(0.5);
    dashes.Add(2);
    grid->Append(new ::PArrayFloat64Property(wxS("Dash Sizes"), wxS("dashes"), dashes));
    // Red grows from left to right and blue from top to bottom, so a turned or mirrored thumbnail
    // can be seen. Multiplying before dividing keeps the steps in whole numbers: x = 320 gives
    // 127, and the last column gives 254.
    wxImage picture(640, 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            picture.SetRGB(x, y, static_cast<unsigned char>(x * 255 / 640), 80, static_cast<unsigned char>(y * 255 / 480));
    grid->Append(new ::wxImageProperty(wxS("Picture"), wxS("picture"), picture));
    // Given no image, so that the look of an empty row is on screen beside a filled one.
    grid->Append(new ::wxImageProperty(wxS("Image Pattern"), wxS("pattern")));
    grid->Append(new ::ZephraColourProperty(wxS("Color"), wxS("colour"), wxColour(255, 0, 0)));
    // Opens the rows that have children, so their fields are in the screenshot too.
    grid->ExpandAll();
    frame->Show();
    // The points row selected: its text field and editor button show.
    grid->SelectProperty(wxS("points"), true);
    // Taken last, when the frame is shown and the selected row has its editor. The test compares
    // nothing; the saved picture is its result.
    SaveWindowScreenshot(frame, wxS("ZephraPropertyRows"));
    frame->Destroy();
}

}  // namespace

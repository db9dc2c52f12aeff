// The editor rows of the object base, containers and the dashboard, filled
// into a real grid and read back by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardtesthelpers.h"
#include "foundation/pxmlpugixml.h"
#include "foundation/wx/pstringwx.h"
#include "gridfixture.h"
#include "pgraphics/canvas.h"
#include "testobjects.h"
#include "zephra/zephboard.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephproperties/pgpointproperty.h"

namespace {

using zephtest::GridTest;
using zephtest::TestRoot;
using zephtest::TestShape;

using zephtest::Rows;
using zephtest::S;

// Follows one object through the whole cycle: XML attributes into the object, object into the
// grid, edits in the grid, and the grid back into the object through OnPropertyChanged. The grid
// rows are looked up by name, so a renamed row breaks the reading side as well as the filling
// side.
TEST_F(GridTest, ObjectRowsFillAndReadBack)
{
    ZephObject object;
    PXmlPugiXml xml(PXML_TEXT_UTF16);
    ASSERT_TRUE(xml.LoadFromUtf8(PByteString(
        "<p><visible>yes</visible><object_id>Gauge</object_id><description>Left</description></p>")));
    object.ReadXmlAttributes(&xml, xml.GetRootElement());

    object.FillPropertyGrid(m_Grid);
    // The list fixes the order too, with the category row first and shown in brackets. A new row
    // in the object base has to be added here and in the container tests, whose grids start with
    // the same four rows.
    EXPECT_EQ(Rows(m_Grid), (std::vector<std::string>{"[Object]", "Object_Visible", "Object_Id", "Object_Description"}));
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Object_Id"))->GetLabel()), "Object ID");
    EXPECT_TRUE(m_Grid->GetPropertyValueAsBool(wxS("Object_Visible")));
    EXPECT_EQ(S(m_Grid->GetPropertyValueAsString(wxS("Object_Description"))), "Left");

    m_Grid->SetPropertyValue(wxS("Object_Visible"), false);
    m_Grid->SetPropertyValue(wxS("Object_Id"), wxS("Gauge2"));
    m_Grid->SetPropertyValue(wxS("Object_Description"), wxS(""));
    // Clears the flag so that the IsModified check below can only be satisfied by
    // OnPropertyChanged, not by the earlier attribute reading.
    object.SetModified(false);
    object.OnPropertyChanged(m_Grid);
    EXPECT_FALSE(object.IsVisible(true));
    EXPECT_EQ(S(PStringToWx(object.GetId())), "Gauge2");
    EXPECT_TRUE(object.GetDescription().IsEmpty());
    EXPECT_TRUE(object.IsModified());

    // Rows the grid does not hold read as false and empty.
    m_Grid->Clear();
    // Sets the flag to true first, so that the false read afterwards must come from the missing
    // row and not from the value left by the edit above.
    object.SetVisible(true);
    object.OnPropertyChanged(m_Grid);
    EXPECT_FALSE(object.IsVisible(true));
    EXPECT_TRUE(object.GetId().IsEmpty());
}

// A change of the root's visibility has to reach its first child only, and only when the value
// really differs. The loop first writes back the value the root already has, then the opposite
// one.
TEST_F(GridTest, RootVisibilityChangeMarksTheLowestLayer)
{
    TestRoot root;
    ZephObject* lowest = new ZephObject;
    ZephObject* upper = new ZephObject;
    // The order of appending matters: the first child appended is the one expected to be marked,
    // the second must stay unmarked in both passes.
    root.AppendChild(lowest);
    root.AppendChild(upper);
    root.FillPropertyGrid(m_Grid);
    for (bool changed : {false, true}) {
        // Both flags are cleared in each pass, because appending or the previous pass may have set
        // them.
        lowest->SetModified(false);
        upper->SetModified(false);
        m_Grid->SetPropertyValue(wxS("Object_Visible"), changed ? !root.IsVisible(true) : root.IsVisible(true));
        root.OnPropertyChanged(m_Grid);
        EXPECT_EQ(lowest->IsModified(), changed);
        EXPECT_FALSE(upper->IsModified());
        EXPECT_TRUE(root.IsModified());
    }
    // The second pass stored the opposite of the starting value, so ending at false also shows
    // that the root began visible.
    EXPECT_FALSE(root.IsVisible(true));

    // Another object changing its flag marks no child.
    ZephObject group;
    ZephObject* child = new ZephObject;
    group.AppendChild(child);
    // The grid still holds the root's rows, and the group is about to add rows of the same names.
    m_Grid->Clear();
    group.FillPropertyGrid(m_Grid);
    m_Grid->SetPropertyValue(wxS("Object_Visible"), false);
    // Cleared after the append and just before the call, so a flag found afterwards would come
    // from the group's own OnPropertyChanged.
    child->SetModified(false);
    group.OnPropertyChanged(m_Grid);
    EXPECT_FALSE(child->IsModified());
}

TEST_F(GridTest, ContainerRowsFillAndReadBack)
{
    ZephContainer container;
    // An angle set before filling shows that the row takes the object's value; the scale of 1 and
    // the point (50, 50) checked below were not set here and are the defaults.
    container.SetRotationAngle(30);
    container.FillPropertyGrid(m_Grid);
    EXPECT_EQ(Rows(m_Grid), (std::vector<std::string>{
                                "[Object]", "Object_Visible", "Object_Id", "Object_Description", "[Container]",
                                "Container_OffsetX", "Container_OffsetY", "Container_RotationAngle",
                                "Container_RotationPoint", "Container_ScaleX", "Container_ScaleY",
                                "Container_EnableClipping"}));
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Container_ScaleY"))->GetLabel()), "Scale Factor Y");
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Container_EnableClipping"))->GetLabel()), "Clip To First Child");
    EXPECT_EQ(m_Grid->GetPropertyValueAsDouble(wxS("Container_RotationAngle")), 30.0);
    EXPECT_EQ(m_Grid->GetPropertyValueAsDouble(wxS("Container_ScaleX")), 1.0);
    EXPECT_EQ(PGPointRefFromVariant(m_Grid->GetPropertyValue(wxS("Container_RotationPoint"))), PGPoint(50, 50));
    m_Grid->Expand(wxS("Container_RotationPoint"));
    SaveScreenshot(wxS("zephra_container_rows"));

    m_Grid->SetPropertyValue(wxS("Container_OffsetX"), 10.0);
    m_Grid->SetPropertyValue(wxS("Container_OffsetY"), 5.0);
    m_Grid->SetPropertyValue(wxS("Container_RotationAngle"), 90.0);
    // Changes only the X part of the composite row. The parent row must take up the new part and
    // keep the other, so (50, 50) becomes (0, 50), which is checked after the read-back.
    ASSERT_TRUE(m_Grid->ChangePropertyValue(wxS("Container_RotationPoint.X"), wxVariant(0.0)));
    m_Grid->SetPropertyValue(wxS("Container_ScaleX"), 2.0);
    m_Grid->SetPropertyValue(wxS("Container_ScaleY"), 3.0);
    m_Grid->SetPropertyValue(wxS("Container_EnableClipping"), true);
    container.SetModified(false);
    container.OnPropertyChanged(m_Grid);
    EXPECT_TRUE(container.IsModified());
    EXPECT_EQ(container.GetRotationPoint(), PGPoint(0, 50));
    EXPECT_TRUE(container.IsClippingEnabled());
    cairo_matrix_t m;
    // Checks the order scale, offset, rotation with one point. (1, 1) scales to (2, 3) and moves
    // by (10, 5) to (12, 8). Relative to (0, 50) that is (12, -42); a turn of 90 degrees makes it
    // (42, 12), and adding the rotation point back gives (42, 62). Any other order of the steps
    // would end elsewhere.
    container.GetTransform(&m, false);
    double x = 1, y = 1;  // scaled to (2, 3), moved to (12, 8), turned about (0, 50)
    cairo_matrix_transform_point(&m, &x, &y);
    EXPECT_NEAR(x, 42, 1e-9);
    EXPECT_NEAR(y, 62, 1e-9);
}

// The caller names the category, while the row names keep their Container_ prefix, so code reading
// the rows by name works the same for both.
TEST_F(GridTest, LayersShareTheContainerRowsUnderTheirOwnCategory)
{
    ZephContainer container;
    container.FillContainerProperties(m_Grid, wxS("Layer"));
    std::vector<std::string> rows = Rows(m_Grid);
    // Four object rows, one category and seven container rows make 12. The assertion also protects
    // the indexing below, where index 4 is the first row after the object's own.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[4], "[Layer]");
    EXPECT_EQ(rows[5], "Container_OffsetX");
}

TEST_F(GridTest, DashboardRowsMaskPasswordsAndKeepTheColourAlpha)
{
    Zephboard board;
    // A fatal failure inside a helper only returns from that helper; the wrapper stops the test
    // here instead of letting it go on with a half-read board.
    ASSERT_NO_FATAL_FAILURE(
        zephtest::ReadAttributes(
            &board, "<p><visible>yes</visible><object_id>Main</object_id><version>3</version><open_password>Opn</open_password>"
                    "<edit_password>Edt</edit_password><background_color><red>10</red><green>20</green><blue>30</blue>"
                    "<alpha>77</alpha></background_color><maintain_aspect_ratio>yes</maintain_aspect_ratio>"
                    "<aspect_ratio_x>4</aspect_ratio_x><aspect_ratio_y>3</aspect_ratio_y></p>"));
    board.FillPropertyGrid(m_Grid);
    // Unlike the other objects, the board shows no [Object] category, so its visibility and id
    // cannot be edited here and must survive the read-back untouched.
    EXPECT_EQ(Rows(m_Grid), (std::vector<std::string>{
                                "[Dashboard]", "Dashboard_Version", "Dashboard_OpenPassword", "Dashboard_EditPassword",
                                "Dashboard_BackgroundColor", "Dashboard_MaintainAspectRatio", "Dashboard_AspectRatioX",
                                "Dashboard_AspectRatioY"}));
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Dashboard_OpenPassword"))->GetLabel()), "Open Password");
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Dashboard_BackgroundColor"))->GetLabel()), "Background Color");
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Dashboard_MaintainAspectRatio"))->GetLabel()), "Maintain Aspect Ratio");
    // The passwords are shown masked; the version is not.
    for (const char* name : {"Dashboard_OpenPassword", "Dashboard_EditPassword"}) {
        wxPGProperty* row = m_Grid->GetPropertyByName(wxString::FromUTF8(name));
        EXPECT_TRUE(row->HasFlag(wxPG_PROP_PASSWORD)) << name;
        // Both rows are searched for both passwords, so a mix-up of the two rows would be noticed
        // as well. Only the displayed text is masked; the stored value is still the plain
        // password, as the check on Dashboard_OpenPassword shows.
        EXPECT_EQ(S(row->GetValueAsString(0)).find("Opn"), std::string::npos) << name;
        EXPECT_EQ(S(row->GetValueAsString(0)).find("Edt"), std::string::npos) << name;
    }
    EXPECT_FALSE(m_Grid->GetPropertyByName(wxS("Dashboard_Version"))->HasFlag(wxPG_PROP_PASSWORD));
    EXPECT_EQ(S(m_Grid->GetPropertyValueAsString(wxS("Dashboard_OpenPassword"))), "Opn");
    wxColour shown;
    shown << m_Grid->GetPropertyValue(wxS("Dashboard_BackgroundColor"));
    // The board's alpha is 77, but the row shows the colour as opaque. The alpha therefore has to
    // be kept by the board itself when the colour is read back.
    EXPECT_EQ(shown, wxColour(10, 20, 30, 255));
    EXPECT_EQ(m_Grid->GetPropertyValueAsDouble(wxS("Dashboard_AspectRatioX")), 4.0);
    SaveScreenshot(wxS("zephra_dashboard_rows"));

    pgtest::Canvas canvas(20, 20);
    // Drawing clears the modified flags, so the flags found on the layers at the end come from the
    // property change.
    board.RenderToSurface(canvas.surface(), 20, 20);
    m_Grid->SetPropertyValue(wxS("Dashboard_Version"), wxS("4"));
    m_Grid->SetPropertyValue(wxS("Dashboard_EditPassword"), wxS(""));
    // This colour carries no alpha of its own, and wxColour fills in 255. The board must take red,
    // green and blue from it and keep its 77.
    m_Grid->SetPropertyValue(wxS("Dashboard_BackgroundColor"), WXVARIANT(wxColour(200, 100, 50)));
    m_Grid->SetPropertyValue(wxS("Dashboard_MaintainAspectRatio"), false);
    m_Grid->SetPropertyValue(wxS("Dashboard_AspectRatioY"), 9.0);
    board.OnPropertyChanged(m_Grid);
    EXPECT_EQ(board.GetBackgroundColour(), PGColor(200, 100, 50, 77));
    EXPECT_EQ(zephtest::WrittenText(board, u"version"), "4");
    // The row for the open password was not edited, so its value passes through the masked row and
    // back unchanged, while the emptied edit password really becomes empty.
    EXPECT_EQ(S(PStringToWx(board.GetOpenPassword())), "Opn");
    EXPECT_TRUE(board.GetEditPassword().IsEmpty());
    EXPECT_FALSE(board.IsMaintainAspectRatio());
    EXPECT_EQ(zephtest::WrittenText(board, u"aspect_ratio_y"), "9.000000");
    // The background lies under every layer: all are redrawn. The root's
    // own settings, which have no rows, stay.
    EXPECT_TRUE(board.GetFirstChild()->IsModified());
    EXPECT_TRUE(board.GetLastChild()->IsModified());
    EXPECT_EQ(zephtest::WrittenText(board, u"visible"), "yes");
    board.RebuildObjectIds();
    // The id was read as "Main" and is searched as "main", so the lookup ignores case. It also
    // shows that the board itself is among the objects found and that its id outlived the
    // read-back.
    EXPECT_EQ(board.FindObjectById(u"main"), &board);
}

}  // namespace

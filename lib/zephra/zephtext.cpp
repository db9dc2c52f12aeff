/*
 * Draws text that is either a fixed label or a format string filled with a live value, and gives
 * the matching outline for hit tests. Render and GetHitPath pick the content by the same rules,
 * small helpers format it, and RenderString or GetStringPath places it by position and angle. The
 * value comes in through RefreshValue, SetValueNumber or SetValueText, which mark the object
 * modified when the value object reports true. For numbers, a test value takes precedence over the
 * live one. The grid methods and the XML methods form pairs that must agree on their names.
 */
#include "zephra/zephtext.h"

#include <wx/fontenum.h>
#include <wx/intl.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/pnumber.h"
#include "foundation/wx/pstringwx.h"
#include "pgraphics/pgfontcache.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephboard.h"
#include "zephra/zephchoicelist.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephshape.h"
#include "zephra/zephtextformat.h"
#include "zephra/zephxml.h"

namespace {

// Marks that no test value is set. Setting it as a test value therefore brings the live value
// back.
constexpr double kNoTestValue = -1.0;

ZephChoiceList& HorzChoices()
{
    static ZephChoiceList list({{wxTRANSLATE("Left"), PGTEXT_ALIGN_LEFT},
                                {wxTRANSLATE("Right"), PGTEXT_ALIGN_RIGHT},
                                {wxTRANSLATE("Center"), PGTEXT_ALIGN_CENTER}},
                               PGTEXT_ALIGN_CENTER);
    return list;
}

ZephChoiceList& VertChoices()
{
    static ZephChoiceList list({{wxTRANSLATE("Top"), PGTEXT_ALIGN_TOP},
                                {wxTRANSLATE("Bottom"), PGTEXT_ALIGN_BOTTOM},
                                {wxTRANSLATE("Center"), PGTEXT_ALIGN_CENTER}},
                               PGTEXT_ALIGN_CENTER);
    return list;
}

ZephChoiceList& LayoutChoices()
{
    static ZephChoiceList list(
        {{wxTRANSLATE("Character Size"), PGFONT_LAYOUT_PLAIN}, {wxTRANSLATE("Rectangle Size"), PGFONT_LAYOUT_FIT}},
        PGFONT_LAYOUT_PLAIN);
    return list;
}

// The fonts are listed once, on the first call, so one installed later does not appear until the
// program restarts. The caller gets the shared list itself, and FillPropertyGrid adds to it.
wxArrayString& FaceNames()
{
    static wxArrayString names;
    static bool built = false;
    if (!built) {
        built = true;
        names = wxFontEnumerator::GetFacenames(wxFONTENCODING_SYSTEM, false);
        PArrayString builtIn;
        PGGetBuiltInFontNames(builtIn);
        for (uint32_t i = 0; i < builtIn.GetCount(); i++) {
            wxString name = PStringToWx(builtIn[i]);
            if (names.Index(name) == wxNOT_FOUND)
                names.Add(name);
        }
        names.Sort();
    }
    return names;
}

// A text placed at position cairo can use: a finite place whose
// translation keeps the context usable, and a finite angle.
bool IsUsablePlace(cairo_t* cr, const PGPoint& position, double angle)
{
    if (!ZephAllFinite({position.x, position.y, angle}))
        return false;
    cairo_matrix_t move;
    cairo_matrix_init_translate(&move, position.x, position.y);
    return PGTransformIsUsable(cr, &move);
}

void RotatePath(cairo_t* cr, double angle)
{
    // The path is turned rather than the context, so the fill and stroke that follow run under a
    // matrix without this rotation.
    cairo_path_t* copy = cairo_copy_path(cr);
    cairo_matrix_t rotation;
    // The factor is pi / 180, as cairo takes radians: 90 becomes about 1.5708.
    cairo_matrix_init_rotate(&rotation, angle * 0.017453292519943295);
    PGTransformPath(copy, &rotation);
    // cairo_append_path adds to the current path, so the unrotated outline has to go first or both
    // would be drawn.
    cairo_new_path(cr);
    if (copy->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(cr, copy);
    cairo_path_destroy(copy);
}

}  // namespace

ZephText::ZephText()
    : m_TextPosition(30, 30),
      m_HorzJustification(PGTEXT_ALIGN_CENTER),
      m_VertJustification(PGTEXT_ALIGN_CENTER),
      m_TextString(u"Text String"),
      m_RotationAngle(0),
      m_UseObdiiValue(false),
      m_TestValue(kNoTestValue)
{
    GetPen().SetWidth(0.1);
    GetPen().SetStyle(ZEPH_PEN_TRANSPARENT);
    GetBrush().SetColor(PGColor(0, 0, 0, 255));
}

ZephText::ZephText(const ZephText& other) : ZephObject(other)
{
    CopyFrom(other);
}

ZephText& ZephText::operator=(const ZephText& other)
{
    if (this != &other) {
        ZephObject::operator=(other);
        CopyFrom(other);
    }
    return *this;
}

// The copy constructor and the assignment both come through here, so a field added to the class
// needs a line here as well.
void ZephText::CopyFrom(const ZephText& other)
{
    m_TextPosition = other.m_TextPosition;
    m_HorzJustification = other.m_HorzJustification;
    m_VertJustification = other.m_VertJustification;
    m_TextString = other.m_TextString;
    m_RotationAngle = other.m_RotationAngle;
    m_UseObdiiValue = other.m_UseObdiiValue;
    m_ObdiiValue = other.m_ObdiiValue;
    // Not copied: a copy starts without a test value and so shows its live value.
    m_TestValue = kNoTestValue;
    m_TextFont = other.m_TextFont;
}

ZephText::~ZephText() = default;

int32_t ZephText::GetTypeId() const
{
    return ZEPH_TYPE_TEXT;
}

PString ZephText::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_TEXT);
}

ZephObject* ZephText::Clone() const
{
    return new ZephText(*this);
}

void ZephText::RefreshValue(Zephboard* dashboard)
{
    // For a fixed label the && stops before UpdateValue, so the value is not even looked up and
    // the object stays unmodified.
    if (m_UseObdiiValue && m_ObdiiValue.UpdateValue(dashboard))
        SetModified(true);
}

void ZephText::SetValueNumber(double value)
{
    if (m_UseObdiiValue && m_ObdiiValue.SetNumber(value, true))
        SetModified(true);
}

void ZephText::SetValueText(const PString& text)
{
    if (m_UseObdiiValue && m_ObdiiValue.SetText(text))
        SetModified(true);
}

void ZephText::SetDataSmoothing(bool enable, int32_t unused, bool interpolation, uint64_t maxIntervalMs)
{
    m_ObdiiValue.SetDataSmoothing(enable, unused, interpolation, maxIntervalMs);
}

PArrayString ZephText::GetValueNames() const
{
    PArrayString names;
    // A fixed label reports no names, even when its value object still holds one from earlier use.
    if (m_UseObdiiValue)
        m_ObdiiValue.AddValueNames(names);
    return names;
}

void ZephText::SetTestValue(Zephboard* dashboard, double value)
{
    // A repeated value, within 2 units in the last place, does not mark the object modified again.
    // It falls through, as a text value does, to the check below, which refreshes an internal
    // value; RefreshValue does nothing for a fixed label.
    if (m_UseObdiiValue && m_ObdiiValue.IsNumericType() && !DoubleAlmostEqualUlps(value, m_TestValue, 2)) {
        m_TestValue = value;
        SetModified(true);
        return;
    }
    if (ZephObdiiValue::IsInternalValue(m_ObdiiValue.GetValueName()))
        RefreshValue(dashboard);
}

ZephObdiiValue* ZephText::GetObdiiValue()
{
    return &m_ObdiiValue;
}

bool ZephText::HasNoTestValue() const
{
    return DoubleAlmostEqualUlps(m_TestValue, kNoTestValue, 2);
}

// Picks the content in a fixed order: label, text value, placeholder for a missing number, number.
// A test value is used only for numbers and wins over the live one; with 50 set, 50 is drawn even
// if no value has arrived.
void ZephText::Render(ZephRenderInfo* info)
{
    if (!m_UseObdiiValue)
        RenderLabelAt(info, m_TextPosition);
    else if (m_ObdiiValue.IsTextType())
        RenderTextAt(info, m_TextPosition, m_ObdiiValue.GetTextValue());
    else if (ShowsMissingNumber())
        RenderString(info, m_TextPosition, ZephFormatMissingNumber(m_TextString), m_RotationAngle);
    else
        RenderNumberAt(info, m_TextPosition, HasNoTestValue() ? m_ObdiiValue.GetNumericValue() : m_TestValue,
                       m_RotationAngle);
}

bool ZephText::ShowsMissingNumber() const
{
    return HasNoTestValue() && !m_ObdiiValue.HasValue();
}

// Repeats the choices of Render in the same order; a change to one needs the same change in the
// other, or clicks would be tested against an outline that is not drawn. The caller frees the
// returned path.
cairo_path_t* ZephText::GetHitPath(ZephRenderInfo* info)
{
    if (!m_UseObdiiValue)
        return GetLabelPathAt(info, m_TextPosition);
    if (m_ObdiiValue.IsTextType())
        return GetTextPathAt(info, m_TextPosition, m_ObdiiValue.GetTextValue());
    if (ShowsMissingNumber())
        return GetStringPath(info, m_TextPosition, ZephFormatMissingNumber(m_TextString), m_RotationAngle);
    return GetNumberPathAt(info, m_TextPosition, HasNoTestValue() ? m_ObdiiValue.GetNumericValue() : m_TestValue,
                           m_RotationAngle);
}

void ZephText::RenderTextAt(ZephRenderInfo* info, const PGPoint& position, const PString& text)
{
    RenderString(info, position, ZephFormatText(m_TextString, text), m_RotationAngle);
}

void ZephText::RenderNumberAt(ZephRenderInfo* info, const PGPoint& position, double number, double angle)
{
    RenderString(info, position, ZephFormatNumber(m_TextString, number), angle);
}

void ZephText::RenderLabelAt(ZephRenderInfo* info, const PGPoint& position)
{
    RenderString(info, position, m_TextString, m_RotationAngle);
}

cairo_path_t* ZephText::GetTextPathAt(ZephRenderInfo* info, const PGPoint& position, const PString& text)
{
    return GetStringPath(info, position, ZephFormatText(m_TextString, text), m_RotationAngle);
}

cairo_path_t* ZephText::GetNumberPathAt(ZephRenderInfo* info, const PGPoint& position, double number, double angle)
{
    return GetStringPath(info, position, ZephFormatNumber(m_TextString, number), angle);
}

cairo_path_t* ZephText::GetLabelPathAt(ZephRenderInfo* info, const PGPoint& position)
{
    return GetStringPath(info, position, m_TextString, m_RotationAngle);
}

// Adds the outline about the user-space origin, unrotated; the callers move and turn it. The
// matrix is read at the time of the call, so a translation made before it is included.
void ZephText::AddTextOutline(ZephRenderInfo* info, const PString& text)
{
    cairo_matrix_t matrix;
    cairo_get_matrix(info->m_Context, &matrix);
    m_TextFont.AddTextPath(info->m_Context, &matrix, text, static_cast<int>(m_HorzJustification),
                           static_cast<int>(m_VertJustification));
}

void ZephText::RenderString(ZephRenderInfo* info, const PGPoint& position, const PString& text, double angle)
{
    cairo_t* cr = info->m_Context;
    // An unusable place leaves out the text only. The children are still drawn and the base Render
    // still runs.
    if (IsUsablePlace(cr, position, angle)) {
        cairo_save(cr);
        cairo_translate(cr, position.x, position.y);
        AddTextOutline(info, text);
        if (angle != 0.0)
            RotatePath(cr, angle);
        GetBrush().Fill(info);
        GetPen().Stroke(info);
        // cairo_restore does not bring back the earlier path, which is not part of the saved
        // state, so the outline is cleared here or the children would start with it.
        cairo_new_path(cr);
        cairo_restore(cr);
    }
    RenderChildren(info, false);
    ZephObject::Render(info);
}

cairo_path_t* ZephText::GetStringPath(ZephRenderInfo* info, const PGPoint& position, const PString& text,
                                      double angle)
{
    cairo_t* cr = info->m_Context;
    if (!IsUsablePlace(cr, position, angle)) {
        // Gives an empty path instead of null, so the caller has a path to free in both cases.
        cairo_new_path(cr);
        return cairo_copy_path(cr);
    }
    cairo_save(cr);
    AddTextOutline(info, text);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_matrix_t place;
    // The cairo_matrix_rotate below acts on the points before this translation. At position (30,
    // 30) and 90 degrees, the point (10, 0) turns to (0, 10) and then moves to (30, 40), which
    // matches RenderString.
    cairo_matrix_init_translate(&place, position.x, position.y);
    if (angle != 0.0)
        cairo_matrix_rotate(&place, angle * 0.017453292519943295);
    PGTransformPath(path, &place);
    cairo_restore(cr);
    return path;
}

void ZephText::SetTextString(const PString& text)
{
    if (text == m_TextString)
        return;
    m_TextString = text;
    SetModified(true);
}

void ZephText::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    cairo_matrix_transform_point(matrix, &m_TextPosition.x, &m_TextPosition.y);
    // SetSize takes the height first, hence scaleY before scaleX: a height of 10 and a width of 4,
    // with scaleX 2 and scaleY 3, become 30 and 8. m_RotationAngle is not changed here, so a
    // rotating matrix moves the text without turning it.
    m_TextFont.SetSize(m_TextFont.GetHeight() * scaleY, m_TextFont.GetWidth() * scaleX);
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

const wxArrayString& ZephText::GetFaceNames()
{
    return FaceNames();
}

void ZephText::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    // OnPropertyChanged reads the rows back by name, so the two methods must change together.
    grid->Append(new PGPointProperty(_("Position"), wxS("Text_Position"), m_TextPosition));
    HorzChoices().AppendRow(grid, _("Horz Justify"), wxS("Text_HorzJustification"),
                            static_cast<int32_t>(m_HorzJustification));
    VertChoices().AppendRow(grid, _("Vert Justify"), wxS("Text_VertJustification"),
                            static_cast<int32_t>(m_VertJustification));
    grid->Append(new wxLongStringProperty(_("Format String"), wxS("Text_FormatString"), PStringToWx(m_TextString)));
    grid->Append(new wxFloatProperty(_("Rotation Angle"), wxS("Text_RotationAngle"), m_RotationAngle));
    grid->Append(new wxBoolProperty(_("Use OBD-II Value"), wxS("Text_UseObdiiValue"), m_UseObdiiValue));
    m_ObdiiValue.FillPropertyGrid(grid);

    grid->Append(new wxPropertyCategory(_("Font")));
    wxArrayString& faces = FaceNames();
    wxString face = PStringToWx(m_TextFont.GetFaceName());
    // A face that is not in the list is added, so that Index below finds a position for it and
    // applying the grid does not replace it. It stays in the shared list, at the end and out of
    // sorted order.
    if (!face.empty() && faces.Index(face) == wxNOT_FOUND)
        faces.Add(face);
    wxPGProperty* faceRow = grid->Append(new wxEnumProperty(_("Face Name"), wxS("Font_FaceName"), faces));
    // Without this an empty face name would show as the first face in the list, and the next edit
    // would store that face.
    if (face.empty())
        faceRow->SetValueToUnspecified();
    else
        faceRow->SetValue(faces.Index(face));
    grid->Append(new wxBoolProperty(_("Bold"), wxS("Font_Bold"), m_TextFont.IsBold()));
    grid->Append(new wxBoolProperty(_("Italic"), wxS("Font_Italic"), m_TextFont.IsItalic()));
    grid->Append(new wxFloatProperty(_("Height"), wxS("Font_Height"), m_TextFont.GetHeight()));
    grid->Append(new wxFloatProperty(_("Width"), wxS("Font_Width"), m_TextFont.GetWidth()));
    LayoutChoices().AppendRow(grid, _("Layout Method"), wxS("Font_LayoutMethod"), m_TextFont.GetLayoutMethod());
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephText::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_TextPosition = ZephGridGetPoint(grid, wxS("Text_Position"));
    m_HorzJustification = static_cast<uint32_t>(HorzChoices().ReadRow(grid, wxS("Text_HorzJustification")));
    m_VertJustification = static_cast<uint32_t>(VertChoices().ReadRow(grid, wxS("Text_VertJustification")));
    PString text = ZephGridGetText(grid, wxS("Text_FormatString"));
    // The typed pairs backslash-n and backslash-t become a real newline and tab, so the four typed
    // characters a, backslash, n, b are stored as three.
    text.ReplaceAll(u"\\n", u"\n");
    text.ReplaceAll(u"\\t", u"\t");
    m_TextString = text;
    m_RotationAngle = ZephGridGetReal(grid, wxS("Text_RotationAngle"));
    m_UseObdiiValue = ZephGridGetBool(grid, wxS("Text_UseObdiiValue"));
    m_ObdiiValue.OnPropertyChanged(grid);

    m_TextFont.SetFaceName(PString(ZephGridGetRowText(grid, wxS("Font_FaceName"))));
    m_TextFont.SetBold(ZephGridGetBool(grid, wxS("Font_Bold")));
    m_TextFont.SetItalic(ZephGridGetBool(grid, wxS("Font_Italic")));
    m_TextFont.SetSize(ZephGridGetReal(grid, wxS("Font_Height")), ZephGridGetReal(grid, wxS("Font_Width")));
    m_TextFont.SetLayoutMethod(LayoutChoices().ReadRow(grid, wxS("Font_LayoutMethod")));

    // A clock shows its value at once rather than at the next refresh.
    if (ZephObdiiValue::IsInternalValue(m_ObdiiValue.GetValueName())) {
        ZephObject* root = this;
        while (root->GetParent() != nullptr)
            root = root->GetParent();
        // Only a dashboard at the top allows the static_cast; a text outside one is not refreshed
        // here. The flag and the value settings were read above, as RefreshValue depends on both.
        if (root->GetTypeId() == ZEPH_TYPE_DASHBOARD)
            RefreshValue(static_cast<Zephboard*>(root));
    }
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

void ZephText::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWritePoint(properties, u"text_position", m_TextPosition);
    // Stored as the numeric constants, so renumbering the PGTEXT_ALIGN values would change how
    // saved files are read.
    ZephXmlWriteUint(properties, u"horz_justification", m_HorzJustification);
    ZephXmlWriteUint(properties, u"vert_justification", m_VertJustification);
    ZephXmlWriteText(properties, u"text_string", m_TextString.GetText());
    ZephXmlWriteReal(properties, u"rotation_angle", m_RotationAngle);
    ZephXmlWriteBool(properties, u"use_obdii_value", m_UseObdiiValue);
    // ReadXmlAttributes looks for this element under the same condition. The value settings of a
    // fixed label are not saved.
    if (m_UseObdiiValue)
        m_ObdiiValue.WriteXml(properties, u"obdii_value");
    TiXmlElement* font = ZephXmlWriteText(properties, u"text_font", u"");
    ZephXmlWriteText(font, u"face_name", m_TextFont.GetFaceName().GetText());
    ZephXmlWriteBool(font, u"bold", m_TextFont.IsBold());
    ZephXmlWriteBool(font, u"italic", m_TextFont.IsItalic());
    ZephXmlWriteReal(font, u"font_height", m_TextFont.GetHeight());
    ZephXmlWriteReal(font, u"font_width", m_TextFont.GetWidth());
    ZephXmlWriteUint(font, u"font_layout_method", static_cast<uint32_t>(m_TextFont.GetLayoutMethod()));
    GetPen().WriteXml(properties, u"text_pen");
    GetBrush().WriteXml(properties, u"text_brush");
}

void ZephText::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_TextPosition = ZephXmlReadPoint(doc, properties, u"text_position");
    m_HorzJustification = ZephXmlReadUint(doc, properties, u"horz_justification");
    m_VertJustification = ZephXmlReadUint(doc, properties, u"vert_justification");
    m_TextString = ZephXmlReadText(doc, properties, u"text_string");
    m_RotationAngle = ZephXmlReadReal(doc, properties, u"rotation_angle");
    m_UseObdiiValue = ZephXmlReadBool(doc, properties, u"use_obdii_value");
    // The flag has to be read before this test. When it is false, m_ObdiiValue keeps what it held.
    if (m_UseObdiiValue)
        m_ObdiiValue.ReadXml(doc, properties, u"obdii_value");
    PXmlElement font = doc->FindChildElement(properties, u"text_font");
    m_TextFont.SetFaceName(ZephXmlReadText(doc, font, u"face_name"));
    m_TextFont.SetBold(ZephXmlReadBool(doc, font, u"bold"));
    m_TextFont.SetItalic(ZephXmlReadBool(doc, font, u"italic"));
    m_TextFont.SetSize(ZephXmlReadReal(doc, font, u"font_height"), ZephXmlReadReal(doc, font, u"font_width"));
    m_TextFont.SetLayoutMethod(static_cast<int>(ZephXmlReadUint(doc, font, u"font_layout_method")));
    GetPen().ReadXml(doc, properties, u"text_pen");
    GetBrush().ReadXml(doc, properties, u"text_brush");
}

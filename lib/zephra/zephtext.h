#pragma once
// One text on a dashboard: a fixed label, or a live value put through the
// text string as a printf-style format (see zephtextformat.h for the forms
// accepted). The glyph outlines are filled with the brush and stroked with
// the pen. Tick marks stamp their labels with a text's number form.

#include <wx/arrstr.h>

#include "pgraphics/pgfont.h"
#include "zephra/zephobdiivalue.h"
#include "zephra/zephobject.h"

class ZephText : public ZephObject {
public:
    // "Text String" in solid black, centred on (30, 30), without outline.
    ZephText();
    // Everything but the test value, which starts unset (-1).
    ZephText(const ZephText& other);
    ZephText& operator=(const ZephText& other);
    ~ZephText() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // The value operations act on the binding only while the text shows
    // the bound value; smoothing settings always reach it.
    void RefreshValue(Zephboard* dashboard) override;
    void SetValueNumber(double value) override;
    void SetValueText(const PString& text) override;
    void SetDataSmoothing(bool enable, int32_t unused, bool interpolation, uint64_t maxIntervalMs) override;
    PArrayString GetValueNames() const override;
    // A numeric bound value other than the stored test value replaces the
    // live number until set back to -1; a clock binding refreshes instead.
    void SetTestValue(Zephboard* dashboard, double value) override;
    ZephObdiiValue* GetObdiiValue() override;
    // The label, the bound text, the live number or the test value.
    void Render(ZephRenderInfo* info) override;
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps the position; the font's width scales by scaleX and its height
    // by scaleY; the angle stays.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    void RenderTextAt(ZephRenderInfo* info, const PGPoint& position, const PString& text) override;
    void RenderNumberAt(ZephRenderInfo* info, const PGPoint& position, double number, double angle) override;
    void RenderLabelAt(ZephRenderInfo* info, const PGPoint& position) override;
    cairo_path_t* GetTextPathAt(ZephRenderInfo* info, const PGPoint& position, const PString& text) override;
    cairo_path_t* GetNumberPathAt(ZephRenderInfo* info, const PGPoint& position, double number,
                                  double angle) override;
    cairo_path_t* GetLabelPathAt(ZephRenderInfo* info, const PGPoint& position) override;
    // The "Text" rows, the binding's, the "Font" rows, then pen and brush.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    // "\n" and "\t" typed into "Format String" become a line feed and a tab.
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "text_position", "horz_justification", "vert_justification",
    // "text_string", "rotation_angle", "use_obdii_value", "obdii_value"
    // (only while used), "text_font", "text_pen", "text_brush".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    // Draws text at position turned by angle degrees about it, then the
    // children; clears the modified flag. A place or angle cairo cannot use
    // draws no text.
    virtual void RenderString(ZephRenderInfo* info, const PGPoint& position, const PString& text, double angle);
    // The outline RenderString fills, as a new path (empty for a place or
    // angle cairo cannot use).
    cairo_path_t* GetStringPath(ZephRenderInfo* info, const PGPoint& position, const PString& text, double angle);
    // Replaces the text string and marks the object modified when it
    // differs (letter case counts).
    void SetTextString(const PString& text);

    // The face names the font row offers: the system's faces and the four
    // built-in ones, sorted, shared by every text of the process. A face
    // not in it is appended when a text shows its rows.
    static const wxArrayString& GetFaceNames();

    PGPoint m_TextPosition;
    uint32_t m_HorzJustification;
    uint32_t m_VertJustification;
    PString m_TextString;
    double m_RotationAngle;
    bool m_UseObdiiValue;
    ZephObdiiValue m_ObdiiValue;
    double m_TestValue;
    PGFont m_TextFont;

private:
    void CopyFrom(const ZephText& other);
    bool HasNoTestValue() const;
    // A bound number the host does not have: the format draws dashes in
    // its place (a test value from the editor still shows).
    bool ShowsMissingNumber() const;
    void AddTextOutline(ZephRenderInfo* info, const PString& text);
};

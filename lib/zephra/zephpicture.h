#pragma once
// A bitmap stretched into a rectangle of the dashboard, with an opacity and
// a resampling filter. The image lives inside the dashboard file. Without
// an image a placeholder frame keeps the object visible and selectable in
// the editor. The picture ignores its own pen and brush.

#include "pgraphics/pgimage.h"
#include "zephra/zephobject.h"

// Resampling filters (cairo's pattern filter codes).
enum ZephPictureFilter : int32_t {
    ZEPH_FILTER_FAST = 0,
    ZEPH_FILTER_GOOD = 1,  // also for every code outside the table
    ZEPH_FILTER_BEST = 2,
    ZEPH_FILTER_NEAREST = 3,
    ZEPH_FILTER_BILINEAR = 4,
};

class ZephPicture : public ZephObject {
public:
    ZephPicture();
    // The image's pixels, size and layout are copied.
    ZephPicture(const ZephPicture& other) = default;
    ZephPicture& operator=(const ZephPicture& other) = default;
    ~ZephPicture() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // The image stretched over the rectangle (the aspect ratio is not kept)
    // at opacity / 255; without an image a white box with a red dashed
    // frame 0.3 wide. A placement cairo cannot draw (a rectangle of no size,
    // values that are no finite number, an image far finer than the target)
    // draws nothing.
    void Render(ZephRenderInfo* info) override;
    // The rectangle, with or without an image.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps the centre; the width scales by scaleX, the height by scaleY.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // "Picture_CenterPoint", "Picture_Size", "Picture_Picture",
    // "Picture_Opacity", "Picture_Filter"; no pen or brush rows.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "center_point", "width_and_height", "picture_image" (only with an
    // image), "opacity", "filter" (a word: "fast", "good", "best",
    // "nearest", "bilinear"; "good" for codes outside the table).
    void WriteXmlAttributes(TiXmlElement* properties) override;
    // A "filter" word that is not one of the five exactly (letter case
    // counts) reads as good.
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    PGPoint m_CenterPoint;
    PGSize m_WidthAndHeight;
    PGImage m_PictureImage;
    int32_t m_Opacity;
    int32_t m_Filter;

private:
    void AddRectangle(cairo_t* cr) const;
    void DrawImage(cairo_t* cr);
    void DrawPlaceholder(ZephRenderInfo* info);
};

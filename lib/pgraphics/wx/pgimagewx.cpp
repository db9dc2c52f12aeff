// The toolkit image conversions of PGImage, apart from the rest so that only
// code that already uses the toolkit links it.
#include <wx/image.h>

#include "pgraphics/pgimage.h"

PGImage::PGImage(const wxImage& image) : PGImage()
{
    AssignFromWxImage(image);
}

void PGImage::AssignFromWxImage(const wxImage& image)
{
    if (!image.IsOk())
        return;
    if (image.HasAlpha() || !image.HasMask()) {
        SetFromRgbAlpha(image.GetData(), image.GetAlpha(), image.GetWidth(), image.GetHeight());
        return;
    }
    // The copy shares the data until InitAlpha makes it its own, so the
    // caller's image keeps its mask.
    wxImage masked(image);
    masked.InitAlpha();
    SetFromRgbAlpha(masked.GetData(), masked.GetAlpha(), masked.GetWidth(), masked.GetHeight());
}

wxImage PGImage::ToWxImage()
{
    if (m_Width == 0 || m_Height == 0 || m_Pixels == nullptr || !ConvertTo(PGIMAGE_LAYOUT_ARGB))
        return wxImage();
    wxImage image(m_Width, m_Height, false);
    if (!image.IsOk())
        return wxImage();
    image.SetAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    size_t count = static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height);
    const uint8_t* p = m_Pixels;
    for (size_t i = 0; i < count; i++, p += 4, rgb += 3) {
        alpha[i] = p[0];
        rgb[0] = p[1];
        rgb[1] = p[2];
        rgb[2] = p[3];
    }
    return image;
}

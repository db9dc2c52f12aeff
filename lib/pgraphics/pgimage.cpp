/*
 * Every route into an image (blank, raw bytes, RGB planes, PNG, XML, another image) ends with one
 * malloc'd buffer owned by the object and a layout code saying how to read it. Drawing and saving
 * convert that buffer in place to the layout they need, so both can change the pixels and the code
 * the object holds. Drawing wraps the buffer in a short-lived cairo surface, and resizing draws
 * the image into a second image and swaps buffers. Code that fills an uninitialised buffer must
 * set its layout before the pixels are drawn, converted or read.
 */
#include "pgraphics/pgimage.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxml.h"
#include "pgraphics/pgbrush.h"
#include "pgraphics/pgpen.h"
#include "pgraphics/pgpng.h"

namespace {

constexpr double kByteToUnit = 0.00392156862745098;
// Shared by WriteXml and ReadXml: under another name, already stored pixels would not be found and
// would read as transparent black.
const PChar kBlobName[] = u"image_rgba_data";

// Byte offsets of A, R, G, B within one pixel of a layout.
struct ChannelOrder {
    int a, r, g, b;
};

// Any code that is not a BGRA one, including 0, falls through to the A-first order, so callers
// check IsKnownLayout first.
ChannelOrder OrderOf(int layout)
{
    if (layout == PGIMAGE_LAYOUT_BGRA || layout == PGIMAGE_LAYOUT_BGRA_PREMUL)
        return {3, 2, 1, 0};
    return {0, 1, 2, 3};
}

bool IsPremultiplied(int layout)
{
    return layout == PGIMAGE_LAYOUT_ARGB_PREMUL || layout == PGIMAGE_LAYOUT_BGRA_PREMUL;
}

// Relies on the four layout codes being consecutive; 0 is not a known layout.
bool IsKnownLayout(int layout)
{
    return layout >= PGIMAGE_LAYOUT_ARGB && layout <= PGIMAGE_LAYOUT_BGRA_PREMUL;
}

// Rounded c * a / 255 without a division. For c = 200, a = 128: t = 25728, t >> 8 = 100, and
// (25728 + 100) >> 8 = 100. Full colour keeps the alpha exactly: 255 at alpha 128 gives 128.
inline uint8_t Premultiply(uint32_t c, uint32_t a)
{
    uint32_t t = c * a + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// a must not be 0. A colour above its alpha (not a valid premultiplied
// pixel) saturates instead of wrapping.
inline uint8_t Unpremultiply(uint32_t c, uint32_t a)
{
    // Adding a / 2 rounds to nearest. Precision lost by premultiplying does not return: 200 at
    // alpha 128 was stored as 100, and (64 + 25500) / 128 gives 199.
    uint32_t v = (a / 2 + c * 255) / a;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// A white box with a red outline 2 wide, dashed 10 on and 4 off, both
// following the mean scale of the user space so the outline is equally thick
// in every direction.
void DrawPlaceholder(cairo_t* cr, double x, double y, double w, double h)
{
    // cairo_save does not cover the path, so whatever path the caller had pending is discarded
    // here. The box is built once for both fill and outline, and the final stroke consumes it.
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_close_path(cr);
    PGBrush().Fill(cr, true);

    PGPen pen;
    pen.SetWidth(2.0);
    pen.SetColor(PGColor(255, 0, 0, 255));
    PArrayFloat64 dashes, gaps;
    dashes.Add(10.0);
    gaps.Add(4.0);
    pen.SetDashes(dashes, gaps);
    pen.Stroke(cr, false);
}

}  // namespace

bool PGImageSizeAllowed(int64_t width, int64_t height)
{
    // Bounding the sides first keeps the product far from overflow. 32768 x 2048 is exactly the
    // pixel limit and passes, 32768 x 2049 does not; a zero side passes.
    if (width < 0 || height < 0 || width > PGIMAGE_MAX_SIDE || height > PGIMAGE_MAX_SIDE)
        return false;
    return width * height <= PGIMAGE_MAX_PIXELS;
}

uint8_t* PGAllocPixels(size_t bytes)
{
    // malloc(0) may return null, which callers would take for out of memory, so an image without
    // area still gets a real buffer.
    return static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
}

void PGFreePixels(uint8_t* pixels)
{
    std::free(pixels);
}

bool PGConvertPixels(uint8_t* pixels, int width, int height, int from, int to)
{
    // Raw bytes of layout 0 have no known order, so they stay as they are and the call succeeds;
    // ConvertTo then merely labels them with the requested layout.
    if (from == to || from == PGIMAGE_LAYOUT_NONE)
        return true;
    if (!IsKnownLayout(from) || !IsKnownLayout(to))
        return false;
    bool premultiply = !IsPremultiplied(from) && IsPremultiplied(to);
    bool unpremultiply = IsPremultiplied(from) && !IsPremultiplied(to);
    if (IsPremultiplied(from) && IsPremultiplied(to))
        return false;

    ChannelOrder src = OrderOf(from), dst = OrderOf(to);
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; i++, pixels += 4) {
        // All four channels are read before any is written, because source and destination are the
        // same four bytes in a different order.
        uint8_t a = pixels[src.a], r = pixels[src.r], g = pixels[src.g], b = pixels[src.b];
        if (premultiply) {
            if (a == 0) {
                r = g = b = 0;
            } else if (a != 255) {
                r = Premultiply(r, a);
                g = Premultiply(g, a);
                b = Premultiply(b, a);
            }
        } else if (unpremultiply) {
            // Alpha 0 would divide by zero. The colour under it was already dropped when
            // premultiplying, so black is all that can be given back.
            if (a == 0) {
                r = g = b = 0;
            } else {
                r = Unpremultiply(r, a);
                g = Unpremultiply(g, a);
                b = Unpremultiply(b, a);
            }
        }
        pixels[dst.a] = a;
        pixels[dst.r] = r;
        pixels[dst.g] = g;
        pixels[dst.b] = b;
    }
    return true;
}

PGImage::PGImage() : m_Pixels(nullptr), m_Layout(PGIMAGE_LAYOUT_NONE), m_Width(0), m_Height(0) {}

PGImage::PGImage(const uint8_t* data, uint32_t size, int kind) : PGImage()
{
    LoadFromMemory(data, size, kind);
}

// Starts empty because the assignment frees the current buffer, which must be null by then.
PGImage::PGImage(const PGImage& other) : PGImage()
{
    *this = other;
}

PGImage& PGImage::operator=(const PGImage& other)
{
    // Without this check Clear would free the very pixels about to be copied.
    if (this == &other)
        return *this;
    Clear();
    if (other.m_Pixels != nullptr) {
        uint8_t* copy = PGAllocPixels(other.GetByteCount());
        // The old image is already gone here, so running out of memory leaves this one empty
        // rather than half copied.
        if (copy == nullptr)
            return *this;
        std::memcpy(copy, other.m_Pixels, other.GetByteCount());
        m_Pixels = copy;
    }
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    m_Layout = other.m_Layout;
    return *this;
}

PGImage::~PGImage()
{
    PGFreePixels(m_Pixels);
}

void PGImage::Clear()
{
    PGFreePixels(m_Pixels);
    m_Pixels = nullptr;
    m_Layout = PGIMAGE_LAYOUT_NONE;
    m_Width = 0;
    m_Height = 0;
}

// Ownership passes to the image, which releases the buffer with PGFreePixels. It must not be the
// image's current buffer, since that is freed first.
void PGImage::Adopt(uint8_t* pixels, int width, int height, int layout)
{
    PGFreePixels(m_Pixels);
    m_Pixels = pixels;
    m_Width = width;
    m_Height = height;
    m_Layout = layout;
}

bool PGImage::Create(int width, int height, int layout)
{
    Clear();
    if (!PGImageSizeAllowed(width, height))
        return false;
    // The size check caps this at 256 MiB. The previous image has been cleared by now and is lost
    // even if the allocation fails.
    uint8_t* pixels = PGAllocPixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (pixels == nullptr)
        return false;
    Adopt(pixels, width, height, layout);
    return true;
}

void PGImage::SetSize(int width, int height)
{
    if (width != m_Width && height != m_Height)
        Create(width, height, m_Layout);
}

bool PGImage::CopyPixels(const uint8_t* src, int width, int height)
{
    // Create frees the old buffer, so src must not point into this image.
    if (!Create(width, height, PGIMAGE_LAYOUT_NONE))
        return false;
    std::memcpy(m_Pixels, src, GetByteCount());
    return true;
}

bool PGImage::SetFromRgbAlpha(const uint8_t* rgb, const uint8_t* alpha, int width, int height)
{
    if (!Create(width, height, PGIMAGE_LAYOUT_NONE))
        return false;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t* out = m_Pixels;
    // rgb advances three bytes a pixel while alpha, one byte a pixel, is indexed by i.
    for (size_t i = 0; i < count; i++, out += 4, rgb += 3) {
        out[0] = alpha ? alpha[i] : 255;
        out[1] = rgb[0];
        out[2] = rgb[1];
        out[3] = rgb[2];
    }
    m_Layout = PGIMAGE_LAYOUT_ARGB;
    return true;
}

bool PGImage::ConvertTo(int layout)
{
    if (!PGConvertPixels(m_Pixels, m_Width, m_Height, m_Layout, layout))
        return false;
    m_Layout = layout;
    return true;
}

PGColor PGImage::GetPixel(int x, int y) const
{
    if (!IsOk() || x < 0 || y < 0 || x >= m_Width || y >= m_Height || !IsKnownLayout(m_Layout))
        return PGColor(0, 0, 0, 0);
    // Rows have no padding: in an image 10 wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 =
    // 92.
    const uint8_t* p = m_Pixels + (static_cast<size_t>(y) * m_Width + x) * 4;
    ChannelOrder order = OrderOf(m_Layout);
    uint8_t a = p[order.a], r = p[order.r], g = p[order.g], b = p[order.b];
    if (IsPremultiplied(m_Layout)) {
        if (a == 0)
            return PGColor(0, 0, 0, 0);
        r = Unpremultiply(r, a);
        g = Unpremultiply(g, a);
        b = Unpremultiply(b, a);
    }
    return PGColor(r, g, b, a);
}

bool PGImage::LoadFromMemory(const uint8_t* data, uint32_t size, int kind)
{
    if (kind != PGIMAGE_KIND_PNG)
        return false;
    int width = 0, height = 0;
    uint8_t* pixels = PGDecodePngFromMemory(&width, &height, data, size);
    if (pixels == nullptr)
        return false;
    // The decoder allocates with PGAllocPixels, so its buffer can be adopted without a copy.
    // Adopting only after success keeps the old image when decoding fails.
    Adopt(pixels, width, height, PGIMAGE_LAYOUT_BGRA_PREMUL);
    return true;
}

cairo_surface_t* PGImage::CreateCairoSurface()
{
    if (!IsOk() || !ConvertTo(PGIMAGE_LAYOUT_BGRA_PREMUL))
        return nullptr;
    // The stride is plain width * 4, which matches the unpadded rows and cairo's 4-byte alignment
    // for this format.
    return cairo_image_surface_create_for_data(m_Pixels, CAIRO_FORMAT_ARGB32, m_Width, m_Height, m_Width * 4);
}

void PGImage::Draw(cairo_t* cr, double x, double y, double w, double h, int opacity)
{
    DrawEx(cr, x, y, w, h, 0, 0, opacity);
}

void PGImage::DrawEx(cairo_t* cr, double x, double y, double w, double h, int mode, int filter, int opacity)
{
    // Clip, translation and source set below are undone by the restore, which both exits must
    // reach.
    cairo_save(cr);
    cairo_surface_t* surface = CreateCairoSurface();
    if (surface == nullptr) {
        DrawPlaceholder(cr, x, y, w, h);
        cairo_restore(cr);
        return;
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    if (filter >= 1 && filter <= 6)
        cairo_pattern_set_filter(pattern, static_cast<cairo_filter_t>(filter - 1));

    cairo_matrix_t matrix;
    bool paint = true;
    if (mode == PGIMAGE_DRAW_TILE) {
        // The clip limits the endless repeat to the box, and the translation puts a tile's corner
        // at (x, y). Under the identity pattern matrix one image pixel covers one user unit.
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_matrix_init_identity(&matrix);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    } else if (mode == PGIMAGE_DRAW_CENTER) {
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        double iw = m_Width, ih = m_Height;
        cairo_device_to_user_distance(cr, &iw, &ih);
        cairo_translate(cr, x + w * 0.5 - iw * 0.5, y + h * 0.5 - ih * 0.5);
        cairo_matrix_init_identity(&matrix);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    } else if (w != 0.0 && h != 0.0 && std::isfinite(w) && std::isfinite(h)) {
        cairo_translate(cr, x, y);
        // A pattern matrix maps user space to image pixels, hence size over box: 200 pixels in a
        // box 50 wide gives 4, so user x = 50 reaches pixel 200. Outside the image the pattern is
        // transparent, so no clip is needed.
        cairo_matrix_init_scale(&matrix, m_Width / w, m_Height / h);
        cairo_pattern_set_matrix(pattern, &matrix);
    } else {
        // A box without area shows nothing; its singular matrix would put
        // the whole context into cairo's error state.
        paint = false;
    }
    if (paint) {
        cairo_set_source(cr, pattern);
        // 255 gives full opacity; 300 wraps to 44, about 0.17.
        cairo_paint_with_alpha(cr, (opacity & 255) * kByteToUnit);
    }
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
    cairo_restore(cr);
}

void PGImage::Resize(int width, int height, int filter)
{
    if (width == m_Width || height == m_Height)
        return;
    PGImage resized;
    if (!resized.Create(width, height, PGIMAGE_LAYOUT_BGRA_PREMUL))
        return;
    // Painting blends over what is there, and Create leaves the buffer uninitialised.
    std::memset(resized.m_Pixels, 0, resized.GetByteCount());
    cairo_surface_t* surface = resized.CreateCairoSurface();
    if (surface != nullptr) {
        cairo_t* cr = cairo_create(surface);
        DrawEx(cr, 0, 0, width, height, PGIMAGE_DRAW_STRETCH, filter, 255);
        cairo_destroy(cr);
        // Pending drawing must reach the pixel buffer before the surface goes and the buffer is
        // used directly.
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    // The old buffer moves into the local image, whose destructor frees it.
    std::swap(m_Pixels, resized.m_Pixels);
    std::swap(m_Width, resized.m_Width);
    std::swap(m_Height, resized.m_Height);
    std::swap(m_Layout, resized.m_Layout);
}

bool PGImage::WriteXml(TiXmlElement* parent, const PChar* name)
{
    if (parent == nullptr || m_Width == 0 || m_Height == 0 || m_Pixels == nullptr)
        return false;
    // Converts this image itself, so the next draw has to convert it back.
    if (!ConvertTo(PGIMAGE_LAYOUT_ARGB))
        return false;
    // The element stays detached until its pixels are stored, so a failure leaves parent
    // untouched.
    TiXmlElement* element = TinyXmlNewElement(name);
    if (element == nullptr)
        return false;
    PString number;
    TinyXmlAddAttribute(element, u"width", number.SetUnsigned(static_cast<uint32_t>(m_Width)).GetText());
    TinyXmlAddAttribute(element, u"height", number.SetUnsigned(static_cast<uint32_t>(m_Height)).GetText());
    // An element without its pixels would read back as an image of garbage.
    if (!TinyXmlSetChildElementBlob(element, kBlobName, m_Pixels, static_cast<int>(GetByteCount()))) {
        TinyXmlDeleteElement(element);
        return false;
    }
    TinyXmlLinkChild(parent, element);
    return true;
}

void PGImage::ReadXml(PXml* doc, PXmlNodeHandle* parent, const PChar* name)
{
    Clear();
    if (doc == nullptr)
        return;
    PXmlElement element = doc->FindChildElement(parent, name);
    if (element == nullptr)
        return;
    int width = doc->GetAttributeInt32(element, u"width");
    int height = doc->GetAttributeInt32(element, u"height");
    if (!Create(width, height, PGIMAGE_LAYOUT_NONE))
        return;
    size_t bytes = GetByteCount();
    if (bytes > 0) {
        // The blob is copied straight into a buffer of exactly this many bytes, so its size is
        // compared first: a 2 x 2 image accepts 16 bytes and nothing else. A failed copy is
        // cleared too, as it may have left the buffer unset.
        int declared = doc->GetChildBlobSize(element, kBlobName);
        bool copied = declared >= 0 && static_cast<size_t>(declared) == bytes &&
                      doc->GetChildBlob(element, kBlobName, m_Pixels);
        if (!copied)
            std::memset(m_Pixels, 0, bytes);
    }
    m_Layout = PGIMAGE_LAYOUT_ARGB;
}

#pragma once
// An owned 32-bit pixel buffer kept in one of four memory layouts and
// converted in place to the one its consumer needs: cairo draws premultiplied
// B,G,R,A words (layout 4), the toolkit and the XML form take straight
// A,R,G,B bytes (layout 1). Rows run top to bottom without padding.

#include <cstddef>
#include <cstdint>

#include "foundation/pstring.h"
#include "pgraphics/pgcolor.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
class PXml;
struct PXmlNodeHandle;
class TiXmlElement;
class wxImage;

// Pixel layouts: the bytes of one pixel in memory.
enum : int {
    PGIMAGE_LAYOUT_NONE = 0,           // empty, or raw bytes whose layout comes next
    PGIMAGE_LAYOUT_ARGB = 1,           // A, R, G, B straight
    PGIMAGE_LAYOUT_ARGB_PREMUL = 2,    // A, R, G, B premultiplied
    PGIMAGE_LAYOUT_BGRA = 3,           // B, G, R, A straight
    PGIMAGE_LAYOUT_BGRA_PREMUL = 4,    // B, G, R, A premultiplied: cairo's ARGB32 word
};

// Kinds of PGImage::LoadFromMemory.
enum : int {
    PGIMAGE_KIND_PNG = 1,
};

// Modes of PGImage::DrawEx.
enum : int {
    PGIMAGE_DRAW_STRETCH = 1,  // 0 stretches too
    PGIMAGE_DRAW_CENTER = 2,
    PGIMAGE_DRAW_TILE = 3,
};

// The largest image made from outside data (PNG files, XML, the toolkit):
// each side at most this many pixels and at most PGIMAGE_MAX_PIXELS in all.
// Larger sizes are refused before anything is allocated.
constexpr int64_t PGIMAGE_MAX_SIDE = 32768;
constexpr int64_t PGIMAGE_MAX_PIXELS = 64 * 1024 * 1024;

// True for a size with non-negative sides within the limits above.
bool PGImageSizeAllowed(int64_t width, int64_t height);
// The one allocator of pixel buffers; null when out of memory. Freeing null
// does nothing.
uint8_t* PGAllocPixels(size_t bytes);
void PGFreePixels(uint8_t* pixels);

// Converts width x height pixels in place from one layout to another; false
// (nothing changed) for a pair without a conversion: 2 and 4 between each
// other, and any layout to 0.
bool PGConvertPixels(uint8_t* pixels, int width, int height, int from, int to);

class PGImage {
public:
    PGImage();
    // Empty, then LoadFromMemory.
    PGImage(const uint8_t* data, uint32_t size, int kind);
    PGImage(const PGImage& other);
    // The toolkit's image (pgraphics_wx); an invalid one gives an empty image.
    explicit PGImage(const wxImage& image);
    PGImage& operator=(const PGImage& other);
    virtual ~PGImage();

    // Frees the buffer: layout 0, 0 x 0.
    void Clear();
    // A new buffer of width x height x 4 bytes, not initialised. False (and
    // the image empty) for a negative size or one beyond the limits.
    bool Create(int width, int height, int layout);
    // Re-creates the buffer in the current layout only when both the width
    // and the height change.
    void SetSize(int width, int height);
    // Create (width, height, 0) and a copy of width x height x 4 bytes; the
    // caller sets the layout next.
    bool CopyPixels(const uint8_t* src, int width, int height);
    // Straight A,R,G,B (layout 1) from 3-byte RGB data and an optional alpha
    // plane (null: opaque).
    bool SetFromRgbAlpha(const uint8_t* rgb, const uint8_t* alpha, int width, int height);
    bool ConvertTo(int layout);
    void SetLayout(int layout) { m_Layout = layout; }

    bool IsOk() const { return m_Pixels != nullptr && m_Width != 0 && m_Height != 0; }
    uint8_t* GetPixels() const { return m_Pixels; }
    int GetLayout() const { return m_Layout; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    // The pixel as a straight-alpha colour; (0, 0, 0, 0) outside the image,
    // for an unusable image and for layout 0.
    PGColor GetPixel(int x, int y) const;

    // Kind 1 (PNG) only. On success the image holds the decoded pixels in
    // layout 4; on failure it is unchanged.
    bool LoadFromMemory(const uint8_t* data, uint32_t size, int kind);

    // The toolkit conversions (pgraphics_wx). An invalid image is ignored;
    // a mask colour without an alpha plane becomes transparency.
    void AssignFromWxImage(const wxImage& image);
    // Converts to layout 1 first; an image without size gives an invalid one.
    wxImage ToWxImage();

    // Converts to layout 4 and wraps the buffer (no copy) in an ARGB32 image
    // surface that the caller destroys. The image must outlive the surface
    // and stay unconverted while it exists. Null for an unusable image.
    cairo_surface_t* CreateCairoSurface();

    // Stretches the image into the box (x, y, w, h) of the user space.
    void Draw(cairo_t* cr, double x, double y, double w, double h, int opacity);
    // Mode 0/1 stretch, 2 centre, 3 tile; filter 1-6 picks cairo's FAST,
    // GOOD, BEST, NEAREST, BILINEAR, GAUSSIAN (other codes: cairo's default);
    // only the low byte of opacity counts. An unusable image draws a white
    // box with a dashed red outline.
    void DrawEx(cairo_t* cr, double x, double y, double w, double h, int mode, int filter, int opacity);
    // Rescales to width x height (layout 4) when both sides change.
    void Resize(int width, int height, int filter);

    // An element named name under parent with "width", "height" and the
    // A,R,G,B bytes in the blob child "image_rgba_data"; converts to layout
    // 1. Nothing is written for an image without size.
    bool WriteXml(TiXmlElement* parent, const PChar* name);
    // The image of the element named name under parent (layout 1); empty
    // when there is none. Pixels whose blob is missing or of another size
    // read as transparent black.
    void ReadXml(PXml* doc, PXmlNodeHandle* parent, const PChar* name);

private:
    // Takes over a buffer from PGAllocPixels.
    void Adopt(uint8_t* pixels, int width, int height, int layout);
    size_t GetByteCount() const { return static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height) * 4; }

    uint8_t* m_Pixels;
    int m_Layout;
    int m_Width;
    int m_Height;
};

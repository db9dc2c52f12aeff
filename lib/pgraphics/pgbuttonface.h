#pragma once
// The pictures of the full-screen menu's buttons: a rounded frame with a
// shaded fill and outline, and the entry's text centred on it, bold, fitted
// to 85 % of the inner area.

#include "foundation/pstring.h"

class PGImage;

// Flags of PGRenderButtonFace.
enum : int {
    PGBUTTON_HIGHLIGHTED = 1,  // reversed fill, dark text with a light outline
    PGBUTTON_TEXT_OUTLINE = 2,  // the text is outlined with the pen, not only filled
    PGBUTTON_KEEP_PIXELS = 4,  // draw over the image's pixels instead of clearing them
    PGBUTTON_NO_FRAME = 8,     // the text only
    PGBUTTON_FLAT = 16,        // flat frame colours instead of gradients
};

// Draws the button into the image (which ends in cairo's layout). The image
// is given the size only when both its width and its height differ from it
// (PGImage::SetSize); an image of another size keeps its own. The frame is
// inset 6 pixels on every side; sizes below 12 x 12 are not meaningful.
void PGRenderButtonFace(int width, int height, const PString& text, PGImage& image, int flags);

#include "zephra/zephshape.h"

#include <cmath>

#include "zephra/zephobject.h"

void ZephFillAndStroke(ZephObject* shape, ZephRenderInfo* info)
{
    shape->GetBrush().Fill(info);
    shape->GetPen().Stroke(info);
    shape->RenderChildren(info, false);
    shape->ZephObject::Render(info);
}

bool ZephSetOutline(cairo_t* cr, cairo_path_t* outline)
{
    cairo_new_path(cr);
    if (outline == nullptr)
        return false;
    if (outline->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(cr, outline);
    cairo_path_destroy(outline);
    return true;
}

bool ZephAllFinite(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

#pragma once
// Small dashboard objects for the tests of the model: a rectangle that fills
// itself in its brush colour, gives its rectangle as outline, maps it in
// ApplyTransform, and records what the tree asked of it; and a stand-in for
// the dashboard root (type 1).

#include <cairo.h>

#include <vector>

#include "zephra/zephobject.h"

namespace zephtest {

class TestShape : public ZephObject {
public:
    TestShape(double x, double y, double w, double h) : m_X(x), m_Y(y), m_W(w), m_H(h) { s_Live++; }
    TestShape(const TestShape& other) : ZephObject(other), m_X(other.m_X), m_Y(other.m_Y), m_W(other.m_W), m_H(other.m_H)
    {
        s_Live++;
    }
    ~TestShape() override { s_Live--; }

    int32_t GetTypeId() const override { return ZEPH_TYPE_RECTANGLE; }
    ZephObject* Clone() const override { return new TestShape(*this); }
    bool CanAddChild(const ZephObject*) const override { return true; }

    void Render(ZephRenderInfo* info) override
    {
        cairo_t* cr = info->m_Context;
        m_Renders++;
        cairo_get_matrix(cr, &m_LastMatrix);
        if (m_LineWidthToLeave > 0)
            cairo_set_line_width(cr, m_LineWidthToLeave);
        cairo_rectangle(cr, m_X, m_Y, m_W, m_H);
        GetBrush().m_Color.SetCairoSource(cr);
        cairo_fill(cr);
        RenderChildren(info, false);
        ZephObject::Render(info);
    }

    cairo_path_t* GetHitPath(ZephRenderInfo* info) override
    {
        cairo_t* cr = info->m_Context;
        cairo_new_path(cr);
        cairo_rectangle(cr, m_X, m_Y, m_W, m_H);
        cairo_path_t* path = cairo_copy_path(cr);
        cairo_new_path(cr);
        return path;
    }

    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override
    {
        cairo_matrix_transform_point(matrix, &m_X, &m_Y);
        m_W *= scaleX;
        m_H *= scaleY;
        ZephObject::ApplyTransform(matrix, scaleX, scaleY);
    }

    double m_X, m_Y, m_W, m_H;
    int m_Renders = 0;
    cairo_matrix_t m_LastMatrix{};
    // When above 0, Render leaves this line width set on the context, so a
    // test sees whether the caller restored the state around it.
    double m_LineWidthToLeave = 0;

    static int s_Live;
};

// Every point of a path in order, closing moves included.
inline std::vector<PGPoint> PathPoints(const cairo_path_t* path)
{
    std::vector<PGPoint> points;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        for (int p = 1; p < path->data[i].header.length; p++)
            points.emplace_back(path->data[i + p].point.x, path->data[i + p].point.y);
    }
    return points;
}

class TestRoot : public ZephObject {
public:
    int32_t GetTypeId() const override { return ZEPH_TYPE_DASHBOARD; }
};

}  // namespace zephtest

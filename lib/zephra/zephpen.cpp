#include "zephra/zephpen.h"

ZephPen::ZephPen()
    : m_Width(0.5), m_UniformWidth(true), m_Color(0, 0, 0, 255), m_Cap(ZEPH_LINE_CAP_BUTT),
      m_Join(ZEPH_LINE_JOIN_MITER), m_Style(ZEPH_PEN_SOLID)
{
    m_DashSizes.Add(0.0);
    m_GapSizes.Add(0.0);
}

ZephPen::~ZephPen() = default;

void ZephPen::ApplyTransform(const cairo_matrix_t*, double sx, double sy)
{
    double m = (sx + sy) * 0.5;
    m_Width *= m;
    for (uint32_t i = 0; i < m_DashSizes.GetCount(); i++)
        m_DashSizes[i] *= m;
    for (uint32_t i = 0; i < m_GapSizes.GetCount(); i++)
        m_GapSizes[i] *= m;
}

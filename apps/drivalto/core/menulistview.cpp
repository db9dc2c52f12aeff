#include "core/menulistview.h"

void MenuListView::AddItem(const PString& label, uint32_t code)
{
    m_Items.push_back(Item{label, code});
}

void MenuListView::AddExtraButton(uint32_t code)
{
    m_ExtraButtons.push_back(code);
}

void MenuListView::RemoveAll()
{
    m_Items.clear();
    m_ExtraButtons.clear();
    ClearSelection();
}

const MenuListView::Item* MenuListView::GetItem(uint32_t index) const
{
    return index < m_Items.size() ? &m_Items[index] : nullptr;
}

uint32_t MenuListView::GetExtraButtonCode(uint32_t index) const
{
    return index < m_ExtraButtons.size() ? m_ExtraButtons[index] : 0;
}

void MenuListView::SetExtraButtonSize(uint32_t width, uint32_t height)
{
    m_ExtraButtonWidth = width;
    m_ExtraButtonHeight = height;
}

bool MenuListView::GetSelection(uint32_t* code) const
{
    if (m_HasSelection && code)
        *code = m_SelectedCode;
    return m_HasSelection;
}

void MenuListView::SetSelection(uint32_t code)
{
    m_HasSelection = true;
    m_SelectedCode = code;
}

void MenuListView::ClearSelection()
{
    m_HasSelection = false;
    m_SelectedCode = 0;
}

void MenuListView::RenderBackground(cairo_t* context, int width, int height)
{
    cairo_save(context);
    if (m_BackgroundImage.IsOk()) {
        m_BackgroundImage.Draw(context, 0, 0, width, height, 255);
    } else {
        m_BackgroundColour.SetCairoSource(context);
        cairo_rectangle(context, 0, 0, width, height);
        cairo_fill(context);
    }
    for (PGText& text : m_Texts)
        text.Draw(context);
    cairo_restore(context);
}

#pragma once
// The touch list of picture buttons: the main menu, and the list inside the
// on-screen menu. It keeps its items (label and command code), its extra
// buttons along the bottom, the user's selection and its background (a
// picture scaled over the view, else a colour, with texts over it); the
// items' drawing, paging and touch input arrive with the menu's pages.

#include <cstdint>
#include <vector>

#include <cairo.h>

#include "foundation/pstring.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgimage.h"
#include "pgraphics/pgtext.h"

class MenuListView {
public:
    struct Item {
        PString label;
        uint32_t code = 0;
    };

    void AddItem(const PString& label, uint32_t code);
    void AddExtraButton(uint32_t code);
    void RemoveAll();
    uint32_t GetItemCount() const { return static_cast<uint32_t>(m_Items.size()); }
    const Item* GetItem(uint32_t index) const;
    uint32_t GetExtraButtonCount() const { return static_cast<uint32_t>(m_ExtraButtons.size()); }
    uint32_t GetExtraButtonCode(uint32_t index) const;

    void SetExtraButtonSize(uint32_t width, uint32_t height);
    uint32_t GetExtraButtonWidth() const { return m_ExtraButtonWidth; }
    uint32_t GetExtraButtonHeight() const { return m_ExtraButtonHeight; }
    void SetSpreadExtraButtons(bool spread) { m_SpreadExtraButtons = spread; }
    bool GetSpreadExtraButtons() const { return m_SpreadExtraButtons; }
    // Items on one page; 0 lets the page hold as many as fit.
    void SetMaxItems(uint32_t count) { m_MaxItems = count; }
    uint32_t GetMaxItems() const { return m_MaxItems; }

    // The command code of the item or extra button the user chose, if any.
    bool GetSelection(uint32_t* code) const;
    void SetSelection(uint32_t code);
    void ClearSelection();

    // An empty picture leaves the colour.
    void SetBackgroundImage(const PGImage& image) { m_BackgroundImage = image; }
    const PGImage& GetBackgroundImage() const { return m_BackgroundImage; }
    void SetBackgroundColour(const PGColor& colour) { m_BackgroundColour = colour; }
    const PGColor& GetBackgroundColour() const { return m_BackgroundColour; }
    // Texts drawn over the background, in the order added (copies).
    void AddText(const PGText& text) { m_Texts.push_back(text); }
    void RemoveAllTexts() { m_Texts.clear(); }
    uint32_t GetTextCount() const { return static_cast<uint32_t>(m_Texts.size()); }
    PGText* GetText(uint32_t index) { return index < m_Texts.size() ? &m_Texts[index] : nullptr; }
    // The background over the whole area, then the texts.
    void RenderBackground(cairo_t* context, int width, int height);

private:
    PGImage m_BackgroundImage;
    PGColor m_BackgroundColour{0, 0, 192, 255};
    std::vector<PGText> m_Texts;
    std::vector<Item> m_Items;
    std::vector<uint32_t> m_ExtraButtons;
    uint32_t m_ExtraButtonWidth = 32;
    uint32_t m_ExtraButtonHeight = 32;
    bool m_SpreadExtraButtons = true;
    uint32_t m_MaxItems = 0;
    bool m_HasSelection = false;
    uint32_t m_SelectedCode = 0;
};

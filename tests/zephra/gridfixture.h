#pragma once
// A real property grid in a frame on the virtual display, for the tests of
// the editor rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/propgrid/propgrid.h>

#include "wxtestapp.h"

namespace zephtest {

inline std::string S(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

// Names of the grid's rows in order, categories shown as "[label]"; the
// children of a point or size row are left out.
inline std::vector<std::string> Rows(wxPropertyGrid* grid)
{
    std::vector<std::string> rows;
    for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        wxPGProperty* p = *it;
        if (p->GetParent() != nullptr && !p->GetParent()->IsRoot() && !p->GetParent()->IsCategory())
            continue;
        rows.push_back(p->IsCategory() ? "[" + S(p->GetLabel()) + "]" : S(p->GetName()));
    }
    return rows;
}

// The text the row shows in its cell; "(missing)" without the row.
inline std::string Shown(wxPropertyGrid* grid, const char* name)
{
    wxPGProperty* row = grid->GetPropertyByName(wxString::FromUTF8(name));
    return row != nullptr ? S(row->GetValueAsString()) : "(missing)";
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartToolkit()) << "the toolkit needs a display: run under xvfb-run";
        m_Frame = new wxFrame(nullptr, wxID_ANY, wxS("rows"), wxDefaultPosition, wxSize(400, 600));
        m_Grid = new wxPropertyGrid(m_Frame, wxID_ANY, wxDefaultPosition, wxSize(400, 600));
        m_Frame->Show();
    }
    void TearDown() override
    {
        if (m_Frame != nullptr)
            m_Frame->Destroy();
    }

    // Lets the frame draw, then saves what the display shows of it as
    // <build>/screenshots/<name>.png, to be looked at.
    void SaveScreenshot(const wxString& name)
    {
        SaveWindowScreenshot(m_Frame, name);
    }

    wxFrame* m_Frame = nullptr;
    wxPropertyGrid* m_Grid = nullptr;
};

}  // namespace zephtest

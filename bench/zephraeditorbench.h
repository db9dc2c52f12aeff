#pragma once
// The dashboard editor inside a benchmark, opened as its program opens it:
// a home of its own (the editor keeps its geometry in the user's
// configuration), the toolkit, then the editor's windows.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "zephedit/editorwindows.h"
#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/zephboardview.h"
#include "zephra/zephboard.h"

class EditorBench {
public:
    // Null frame when there is no display or the toolkit did not start.
    EditorBench(int argc, char** argv)
    {
        if (!getenv("DISPLAY")) {
            fprintf(stderr, "needs a display: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
            return;
        }
        m_Home = (std::filesystem::temp_directory_path() / "zephra-bench-XXXXXX").string();
        if (!mkdtemp(&m_Home[0]))
            return;
        setenv("HOME", m_Home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_Home + "/.config").c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 0);
        wxApp::SetInstance(new wxApp);
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
            fprintf(stderr, "the toolkit did not start\n");
            return;
        }
        m_Started = true;
        m_Frame = ZephOpenEditorWindows();
        Settle();
    }
    ~EditorBench()
    {
        if (m_Frame != nullptr) {
            m_Frame->SetModified(false);
            m_Frame->Close(true);
            Settle();
        }
        if (m_Started)
            wxEntryCleanup();
        std::error_code error;
        if (!m_Home.empty())
            std::filesystem::remove_all(m_Home, error);
    }
    EditorBench(const EditorBench&) = delete;
    EditorBench& operator=(const EditorBench&) = delete;

    DashEditFrame* Frame() const { return m_Frame; }
    // The editor's view at the size in pixels (the frame around it grown to
    // fit); null without an editor.
    ZephboardView* SizeView(int width, int height)
    {
        if (m_Frame == nullptr)
            return nullptr;
        m_Frame->SetClientSize(width, height);
        Settle();
        m_Frame->GetView()->SetSize(width, height);
        return m_Frame->GetView();
    }
    // Lets the toolkit map, lay out and paint what changed.
    static void Settle()
    {
        for (int i = 0; i < 20; i++)
            wxTheApp->Yield(true);
    }

private:
    std::string m_Home;
    bool m_Started = false;
    DashEditFrame* m_Frame = nullptr;
};

inline double BenchMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The first object of the type below the object, depth first.
inline ZephObject* BenchFindType(ZephObject* top, int32_t type)
{
    for (ZephObject* object = top; object != nullptr; object = ZephNextInPreOrder(object, top)) {
        if (object->GetTypeId() == type)
            return object;
    }
    return nullptr;
}

#pragma once
// What the editor lends the property rows of zephproperties, which sit in
// the dashboard library below it: the point pick (ZephPickEditorPoint), the
// object selected in the object tree, and the list dialogs behind the list
// rows' buttons. The module installs them as the rows' ZephPropertyEditors
// when the toolkit starts and removes them when it ends. The editor frame
// links this file in, so every program that holds the editor has them.
//
// UI thread only.

#include <wx/module.h>

class ZephPropertyEditorsModule : public wxModule {
public:
    bool OnInit() override;
    void OnExit() override;

private:
    wxDECLARE_DYNAMIC_CLASS(ZephPropertyEditorsModule);
};

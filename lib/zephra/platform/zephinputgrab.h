#pragma once
// Input for one window while a modal dialog holds the toolkit's grab: the
// editor picks a point from inside a property editor's dialog, and GTK hands
// every click and key of the application to the modal dialog unless the
// picking window is on top of its grab stack. For the life of the object the
// window is there; it is taken off again when the object goes.
//
// UI thread only.

class wxWindow;

class ZephInputGrab {
public:
    explicit ZephInputGrab(wxWindow* window);
    ~ZephInputGrab();
    ZephInputGrab(const ZephInputGrab&) = delete;
    ZephInputGrab& operator=(const ZephInputGrab&) = delete;

private:
    void* m_Widget;
};

#pragma once
// The menu laid over the current view; its entries and drawing arrive with
// the dashboard panel's views. It knows the controller that carries out its
// commands, and the view and panel size its entries were built for, so a
// change of either rebuilds them.

#include <atomic>
#include <cstdint>

class AppController;

class OnScreenMenu {
public:
    explicit OnScreenMenu(AppController* controller) : m_Controller(controller) {}
    AppController* GetController() const { return m_Controller; }

    // Forces a rebuild of the entries at the next paint. Any thread: the
    // core calls it when the logging state changes or a log is loaded,
    // which changes the entries offered.
    void Reset()
    {
        m_BuiltView = -1;
        m_BuiltWidth = -1;
        m_BuiltHeight = -1;
    }
    // Whether the entries were built for this view and size.
    bool IsBuiltFor(int32_t view, int32_t width, int32_t height) const
    {
        return m_BuiltView == view && m_BuiltWidth == width && m_BuiltHeight == height;
    }
    void SetBuiltFor(int32_t view, int32_t width, int32_t height)
    {
        m_BuiltView = view;
        m_BuiltWidth = width;
        m_BuiltHeight = height;
    }

private:
    AppController* m_Controller;
    std::atomic<int32_t> m_BuiltView{-1};
    std::atomic<int32_t> m_BuiltWidth{-1};
    std::atomic<int32_t> m_BuiltHeight{-1};
};

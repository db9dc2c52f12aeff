#pragma once
// The menu laid over the current view; its entries and drawing arrive with
// the dashboard panel's views. It knows the controller that carries out its
// commands.

class AppController;

class OnScreenMenu {
public:
    explicit OnScreenMenu(AppController* controller) : m_Controller(controller) {}
    AppController* GetController() const { return m_Controller; }

private:
    AppController* m_Controller;
};

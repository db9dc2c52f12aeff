#pragma once
// The X display as a user meets it: the pointer and the keyboard driven
// through the X server's test extension, and the screen's pixels read back
// as they are shown, to probe what the program draws itself.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct _XDisplay;

// A copy of a screen rectangle, pixels as 0xRRGGBB.
struct E2eImage {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int px, int py) const { return pixels[static_cast<size_t>(py - y) * width + (px - x)]; }
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    // Writes the image as an 8-bit RGB PNG; false on failure.
    bool SavePng(const std::string& path) const;
};

inline int E2eRed(uint32_t p) { return (p >> 16) & 0xFF; }
inline int E2eGreen(uint32_t p) { return (p >> 8) & 0xFF; }
inline int E2eBlue(uint32_t p) { return p & 0xFF; }

class E2eScreen {
public:
    E2eScreen();
    ~E2eScreen();
    E2eScreen(const E2eScreen&) = delete;
    E2eScreen& operator=(const E2eScreen&) = delete;

    // False without a display or without the test extension.
    bool IsUsable() const { return m_Display && m_HasTest; }
    int GetWidth() const;
    int GetHeight() const;

    // A tap at the point with the button (1 left, 3 right).
    void Tap(int x, int y, int button = 1);
    void MovePointer(int x, int y);
    // A left-button drag from one point to the other at a hand's pace.
    void Drag(int fromX, int fromY, int toX, int toY);
    // A key by its keysym name ("Return", "r", "F4"), with Alt held when asked.
    void Key(const char* keysymName, bool alt = false);
    // A key with a modifier held ("Control_L", "s").
    void KeyWith(const char* modifierName, const char* keysymName);
    // The printable ASCII text typed key by key, Shift held where the
    // keyboard map puts the character on the shifted level.
    void Type(const std::string& text);
    E2eImage Grab(int x, int y, int width, int height);
    E2eImage GrabAll() { return Grab(0, 0, GetWidth(), GetHeight()); }

    // The mapped top-level window of the process with the title, or 0.
    unsigned long FindWindow(pid_t pid, const std::string& title);
    // Any mapped top-level window of the process other than except, or 0.
    unsigned long FindOtherWindow(pid_t pid, unsigned long except);
    // The mapped top-level windows of the process, bottom to top in the
    // display's stacking order (under a window manager, by its frames).
    std::vector<unsigned long> GetWindowStack(pid_t pid);
    std::string GetWindowTitle(unsigned long window);
    // The window's rectangle on the screen; false when it is gone.
    bool GetWindowRect(unsigned long window, int* x, int* y, int* width, int* height);
    // The rectangle the window takes on the screen with what a window
    // manager put around it (its frame and title bar); false when gone.
    bool GetFrameRect(unsigned long window, int* x, int* y, int* width, int* height);
    // Whether the keys go to the window (or a window inside it): it holds
    // the input focus, or the focus follows the pointer and the pointer is
    // over it.
    bool HasKeyboardFocus(unsigned long window);
    // The window manager's close request (the close box).
    void RequestClose(unsigned long window);

private:
    _XDisplay* m_Display = nullptr;
    bool m_HasTest = false;
};

// The status bar the program draws at the top of its dashboard view, found
// in a copy of the view's top rows: a bar centred on the view, framed in
// grey 128, the connection LED in its leftmost cell and the logging icon
// in its rightmost.
struct E2eStatusBar {
    bool found = false;
    int top = 0, left = 0, right = 0, thickness = 0;
    uint32_t led = 0;   // the LED's own colour, away from its shading
    uint32_t icon = 0;  // the glyph's fill at its centre
};
E2eStatusBar E2eFindStatusBar(const E2eImage& top);

// The dashboard view's rectangle in the main window: the status bar's top
// is the view's, and the frame keeps the same border on every side; false
// when no bar is drawn, the window is gone or the bar is off the view's
// centre.
bool E2eFindView(E2eScreen& screen, unsigned long mainWindow, int* x, int* y, int* width, int* height);

// A point of the view as fractions of its size, and the buttons of the
// default skin set's control bar where its screens put them (the boards
// keep their shape and fill a 16:9 view).
struct E2eViewPoint {
    double x, y;
};
constexpr E2eViewPoint kE2eRecButton{0.086, 0.93}, kE2eLiveButton{0.19, 0.93}, kE2eNextScreenButton{0.56, 0.93};
// A tap at the point of the view; false when the view is not found.
bool E2eTapView(E2eScreen& screen, unsigned long mainWindow, E2eViewPoint point);

// The rows of a property grid (the settings' OBD-II page) found in a copy
// of the screen: the property rows in order (their centres), the grid's
// left and right edges and where the value column begins. Found from the
// grid's own colours: grey category bands, white property rows, a grey
// margin and splitter.
struct E2ePropertyGrid {
    bool found = false;
    int left = 0, splitter = 0, right = 0;
    std::vector<int> rows;
};
// view is the rectangle the grid fills most of (the settings view); the
// grid's right part is scanned from top to bottom.
E2ePropertyGrid E2eFindPropertyGrid(const E2eImage& view);

// The data-logging grid found in a copy of the screen: white cells parted
// by light grid lines under a grey row of column labels. A cell's inside
// (clear of its lines) shows only its text, so two cells of one width that
// hold the same text are the same pixels.
struct E2eDataGrid {
    bool found = false;
    int firstRowTop = 0, rowHeight = 0;
    std::vector<int> lines;  // x of the grid line right of each column
    // The inside of the cell; false for a column the grid does not have.
    bool CellRect(int row, int column, int* x, int* y, int* width, int* height) const;
};
// The grid is looked for in the left part of screen, where it begins.
E2eDataGrid E2eFindDataGrid(const E2eImage& screen);

enum E2eColour { E2E_OTHER, E2E_RED, E2E_GREEN, E2E_GREY };
E2eColour E2eClassify(uint32_t pixel);
const char* E2eColourName(E2eColour colour);

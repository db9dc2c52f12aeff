/*
 * Drives and inspects an X display for the tests. It injects pointer and key events through the
 * XTEST extension, finds the visible windows of a process through their properties, and copies
 * screen pixels into an E2eImage. The free functions at the end work on such images: they walk
 * along rows and columns of pixels and compare colours to locate the status bar, the view, the
 * property grid and the data grid, giving positions in screen coordinates that can be tapped. The
 * methods need a display that the constructor managed to open.
 */
#include "e2e/e2escreen.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>

// Last: Xlib's macros (None, Status, Bool) must not reach our headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

// Windows of the program come and go while we look at them; a query on one
// that has just gone is no error of ours.
int IgnoreXError(Display*, XErrorEvent*)
{
    // Xlib ignores this value. What counts is returning at all: the default handler would end the
    // process, while now the failed query reports its failure to the caller.
    return 0;
}

std::string TextProperty(Display* display, Window window, const char* name, const char* type)
{
    Atom typeAtom = XInternAtom(display, type, False);
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts units of 32 bits, so 1024 reads at most 4096 bytes. A missing property, or
    // one of another type, leaves the text empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, typeAtom, &actual,
                           &format, &count, &after, &data) == Success &&
        data) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

long WindowPid(Display* display, Window window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands out items of format 32 as longs, even where a long has 64 bits, so the value
        // must be read as a long and not as a 32-bit integer.
        if (count == 1 && format == 32)
            pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

// The window of a program that a top-level window of the display holds: the
// window itself, or under a window manager the program's window inside the
// manager's frame (the one with the window manager's state on it); 0 when
// none is a program's.
Window ClientWindow(Display* display, Window window, int depth = 0)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // A length of 0 asks just whether the property exists: type stays None when it does not. Data
    // may be allocated even then and has to be freed.
    if (XGetWindowProperty(display, window, XInternAtom(display, "WM_STATE", False), 0, 0, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success) {
        if (data)
            XFree(data);
        if (type != None)
            return window;
    }
    // Without a window manager nothing sets WM_STATE, so a top-level window with a process id
    // counts as the program's own. Deeper down the id is not enough, and the state is required.
    if (depth == 0 && WindowPid(display, window) != 0)
        return window;
    // The top-level window has depth 0. Windows down to depth 3 are tested, but the children of
    // those at depth 3 are not, which bounds the number of queries.
    if (depth >= 3)
        return 0;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &n))
        for (unsigned int i = 0; i < n && found == 0; ++i)
            found = ClientWindow(display, children[i], depth + 1);
    if (children)
        XFree(children);
    return found;
}

// The mapped top-level windows of the process, bottom to top (the display's
// stacking order, a window manager's frames included).
std::vector<Window> ProcessWindows(Display* display, pid_t pid)
{
    std::vector<Window> found;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        // The structure is used twice: first for the top-level window, which may be a frame, then
        // for the client inside it. Both must be viewable, as a visible frame does not prove that
        // its client is mapped.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        const Window client = ClientWindow(display, children[i]);
        if (client != 0 && WindowPid(display, client) == pid && XGetWindowAttributes(display, client, &attributes) &&
            attributes.map_state == IsViewable)
            found.push_back(client);
    }
    if (children)
        XFree(children);
    return found;
}

}  // namespace

bool E2eImage::SavePng(const std::string& path) const
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero. That
    // makes ok false, skips the writing and goes on to the clean-up below.
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // One row of three bytes a pixel, filled again for each line, since the image keeps its
        // pixels as packed 32-bit values.
        std::vector<png_byte> row(static_cast<size_t>(width) * 3);
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                uint32_t p = pixels[static_cast<size_t>(j) * width + i];
                row[i * 3] = static_cast<png_byte>(E2eRed(p));
                row[i * 3 + 1] = static_cast<png_byte>(E2eGreen(p));
                row[i * 3 + 2] = static_cast<png_byte>(E2eBlue(p));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // The file is closed first, whatever ok says. Closing writes out what is still buffered, so a
    // full disk may show up here and must count as a failure.
    return std::fclose(file) == 0 && ok;
}

E2eScreen::E2eScreen()
{
    m_Display = XOpenDisplay(nullptr);
    if (!m_Display)
        return;
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(IgnoreXError);
    int event, error, major, minor;
    m_HasTest = XTestQueryExtension(m_Display, &event, &error, &major, &minor);
}

E2eScreen::~E2eScreen()
{
    if (m_Display)
        XCloseDisplay(m_Display);
}

int E2eScreen::GetWidth() const
{
    return DisplayWidth(m_Display, DefaultScreen(m_Display));
}

int E2eScreen::GetHeight() const
{
    return DisplayHeight(m_Display, DefaultScreen(m_Display));
}

void E2eScreen::Tap(int x, int y, int button)
{
    // A finger's pace: the toolkit sees the pointer arrive, then the press,
    // then the release (widgets that track the pointer miss a tap whose
    // events all come at once).
    XTestFakeMotionEvent(m_Display, -1, x, y, CurrentTime);
    // XSync waits until the server has handled the event. Without it the requests could sit in the
    // buffer during the pauses and arrive together.
    XSync(m_Display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    XTestFakeButtonEvent(m_Display, button, True, CurrentTime);
    XSync(m_Display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    XTestFakeButtonEvent(m_Display, button, False, CurrentTime);
    XSync(m_Display, False);
}

void E2eScreen::Drag(int fromX, int fromY, int toX, int toY)
{
    MovePointer(fromX, fromY);
    XTestFakeButtonEvent(m_Display, 1, True, CurrentTime);
    XSync(m_Display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target: from 100 to
        // 125 the steps go 102, 105 and so on to 125, while 25 / 10 * 10 would stop at 120.
        XTestFakeMotionEvent(m_Display, -1, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps,
                             CurrentTime);
        XSync(m_Display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(m_Display, 1, False, CurrentTime);
    XSync(m_Display, False);
}

void E2eScreen::MovePointer(int x, int y)
{
    XTestFakeMotionEvent(m_Display, -1, x, y, CurrentTime);
    XSync(m_Display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

void E2eScreen::Key(const char* keysymName, bool alt)
{
    if (alt) {
        KeyWith("Alt_L", keysymName);
        return;
    }
    KeyCode code = XKeysymToKeycode(m_Display, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(m_Display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, code, False, CurrentTime);
    XSync(m_Display, False);
}

void E2eScreen::KeyWith(const char* modifierName, const char* keysymName)
{
    KeyCode modifier = XKeysymToKeycode(m_Display, XStringToKeysym(modifierName));
    KeyCode code = XKeysymToKeycode(m_Display, XStringToKeysym(keysymName));
    // The modifier goes down first and comes up last, so that both events of the key carry it.
    XTestFakeKeyEvent(m_Display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, code, False, CurrentTime);
    XTestFakeKeyEvent(m_Display, modifier, False, CurrentTime);
    XSync(m_Display, False);
}

void E2eScreen::Type(const std::string& text)
{
    KeyCode shift = XKeysymToKeycode(m_Display, XK_Shift_L);
    for (char c : text) {
        // Printable ASCII characters are their own keysyms.
        const KeySym keysym = static_cast<unsigned char>(c);
        KeyCode code = XKeysymToKeycode(m_Display, keysym);
        // The keyboard layout has no key for this character; it is left out without an error.
        if (code == 0)
            continue;
        // Level 0 is what the key gives without Shift. For 'A' that is 'a', which differs, so
        // Shift is held; for 'a' it is the same and no Shift is sent.
        const bool shifted = XkbKeycodeToKeysym(m_Display, code, 0, 0) != keysym;
        if (shifted)
            XTestFakeKeyEvent(m_Display, shift, True, CurrentTime);
        XTestFakeKeyEvent(m_Display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_Display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(m_Display, shift, False, CurrentTime);
        XSync(m_Display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

E2eImage E2eScreen::Grab(int x, int y, int width, int height)
{
    E2eImage image;
    // The rectangle must lie wholly on the screen, or the server refuses the request. The error
    // handler swallows that error, and the caller gets the image as it was constructed, without
    // pixels.
    XImage* shot = XGetImage(m_Display, DefaultRootWindow(m_Display), x, y, width, height, AllPlanes, ZPixmap);
    if (!shot)
        return image;
    image.x = x;
    image.y = y;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            unsigned long p = XGetPixel(shot, i, j);
            // A 24-bit true-colour visual: the masks place the channels.
            auto channel = [p](unsigned long mask) {
                // Counts the zero bits below the mask: 0xFF0000 gives 16, so a pixel 0x123456
                // yields 0x12 for red. The three channels are then packed as 0xRRGGBB, the form
                // that IsWhite compares with. A mask of 0 ends the loop at once.
                int shift = 0;
                while (mask && !(mask & 1)) {
                    mask >>= 1;
                    ++shift;
                }
                return static_cast<uint32_t>((p >> shift) & 0xFF);
            };
            image.pixels[static_cast<size_t>(j) * width + i] =
                (channel(shot->red_mask) << 16) | (channel(shot->green_mask) << 8) | channel(shot->blue_mask);
        }
    XDestroyImage(shot);
    return image;
}

unsigned long E2eScreen::FindWindow(pid_t pid, const std::string& title)
{
    for (Window window : ProcessWindows(m_Display, pid))
        if (TextProperty(m_Display, window, "_NET_WM_NAME", "UTF8_STRING") == title)
            return window;
    return 0;
}

unsigned long E2eScreen::FindOtherWindow(pid_t pid, unsigned long except)
{
    std::vector<Window> windows = ProcessWindows(m_Display, pid);
    // ProcessWindows lists from bottom to top, so going backwards finds the topmost window, such
    // as a dialog in front of the excepted one.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (*it != except)
            return *it;
    return 0;
}

std::vector<unsigned long> E2eScreen::GetWindowStack(pid_t pid)
{
    const std::vector<Window> windows = ProcessWindows(m_Display, pid);
    return std::vector<unsigned long>(windows.begin(), windows.end());
}

std::string E2eScreen::GetWindowTitle(unsigned long window)
{
    return TextProperty(m_Display, window, "_NET_WM_NAME", "UTF8_STRING");
}

bool E2eScreen::GetWindowRect(unsigned long window, int* x, int* y, int* width, int* height)
{
    XWindowAttributes attributes;
    Window child;
    // The position in the attributes is relative to the parent, which may be a window manager's
    // frame. Translating the window's own corner (0, 0) to the root gives the place on the screen.
    if (!XGetWindowAttributes(m_Display, window, &attributes) ||
        !XTranslateCoordinates(m_Display, window, DefaultRootWindow(m_Display), 0, 0, x, y, &child))
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

bool E2eScreen::GetFrameRect(unsigned long window, int* x, int* y, int* width, int* height)
{
    // The window's ancestor just below the root.
    Window top = window;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_Display, top, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        // A parent of 0 means that top is the root itself. Without a window manager the loop ends
        // in its first round, and the frame is the window itself.
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    return GetWindowRect(top, x, y, width, height);
}

bool E2eScreen::HasKeyboardFocus(unsigned long window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_Display, &focus, &revert);
    if (focus == PointerRoot) {
        // The keys go where the pointer is.
        Window root = 0, child = 0;
        int rootX, rootY, x, y;
        unsigned int mask;
        if (!XQueryPointer(m_Display, DefaultRootWindow(m_Display), &root, &child, &rootX, &rootY, &x, &y, &mask))
            return false;
        // The child is the top-level window under the pointer, or None when there is none; the
        // loop below then does not run and the answer is false.
        focus = child;
    }
    // The window itself or one of its descendants.
    while (focus != 0 && focus != None) {
        if (focus == window)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_Display, focus, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        // At the root there are no more ancestors to compare, so the focus lies in another window
        // tree.
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

void E2eScreen::RequestClose(unsigned long window)
{
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_Display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // This is the message a window manager sends for its close button. The program decides what to
    // do with it, so the window may still be there afterwards, for example with a question to the
    // user.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_Display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_Display, window, False, NoEventMask, &event);
    // Flushing sends the message but does not wait for the server, let alone for the program;
    // callers have to poll for the effect.
    XFlush(m_Display);
}

namespace {

bool IsFrameGrey(uint32_t p)
{
    // An exact match without tolerance: a smoothed edge of 127 or 129 does not count as frame.
    return E2eRed(p) == 128 && E2eGreen(p) == 128 && E2eBlue(p) == 128;
}

}  // namespace

E2eStatusBar E2eFindStatusBar(const E2eImage& top)
{
    E2eStatusBar bar;
    if (top.width < 3 || top.height < 3)
        return bar;
    // The frame's top edge in the middle column, then its second row, which
    // lies inside the frame: from the middle outwards to the frame's sides
    // (the text never reaches that row).
    int middle = top.x + top.width / 2, edge = top.y;
    // Stopping two rows above the image's end keeps the next row inside it: with 80 rows from 0,
    // edge reaches 78 at most and row 79. The test is repeated below because the loop may also end
    // without finding grey.
    while (edge < top.y + top.height - 2 && !IsFrameGrey(top.At(middle, edge)))
        ++edge;
    int row = edge + 1;
    if (!IsFrameGrey(top.At(middle, edge)))
        return bar;
    int left = middle, right = middle;
    while (left > top.x && !IsFrameGrey(top.At(left, row)))
        --left;
    while (right < top.x + top.width - 1 && !IsFrameGrey(top.At(right, row)))
        ++right;
    if (!IsFrameGrey(top.At(left, row)) || !IsFrameGrey(top.At(right, row)))
        return bar;
    // Down the frame's left side, which is grey from its top to its bottom edge, so the count is
    // the height of the whole bar.
    int thickness = 0;
    while (edge + thickness < top.y + top.height && IsFrameGrey(top.At(left, edge + thickness)))
        ++thickness;
    if (thickness < 16)
        return bar;
    bar.found = true;
    bar.top = edge;
    bar.left = left;
    bar.right = right;
    bar.thickness = thickness;
    // The LED's gradient keeps its pure colour around a point a third of the
    // radius up and left of the centre.
    double radius = (thickness - 6) * 0.5;
    int ledX = static_cast<int>(left + thickness / 2.0 - radius / 3);
    int ledY = static_cast<int>(edge + thickness / 2.0 - radius / 3);
    bar.led = top.At(ledX, ledY);
    // The larger formula wins: a thickness of 30 gives max(19, 21) = 21, one of 50 gives max(32,
    // 30) = 32. The sample is taken half that width in from the right side.
    int iconWidth = std::max(static_cast<int>(thickness * 0.65), static_cast<int>(thickness * 0.45 + 8));
    bar.icon = top.At(right + 1 - iconWidth / 2, edge + thickness / 2);
    return bar;
}

bool E2eFindView(E2eScreen& screen, unsigned long mainWindow, int* x, int* y, int* width, int* height)
{
    E2eStatusBar bar = E2eFindStatusBar(screen.Grab(0, 0, screen.GetWidth(), 80));
    int fx, fy, fw, fh;
    if (!bar.found || !screen.GetWindowRect(mainWindow, &fx, &fy, &fw, &fh))
        return false;
    // The gap between the window's top and the bar is taken as the border on all four sides. A
    // window of 1280 x 800 at (0, 0) with the bar at 4 gives a view of 1272 x 792 at (4, 4).
    int border = bar.top - fy;
    *x = fx + border;
    *y = fy + border;
    *width = fw - 2 * border;
    *height = fh - 2 * border;
    // The bar has to be centred over the view to within a pixel, otherwise the grey found belongs
    // to something else. The results are already written when this fails, so callers must heed the
    // return value.
    return std::abs((bar.left + bar.right) / 2 - (*x + *width / 2)) <= 1;
}

bool E2eTapView(E2eScreen& screen, unsigned long mainWindow, E2eViewPoint point)
{
    int x, y, width, height;
    if (!E2eFindView(screen, mainWindow, &x, &y, &width, &height))
        return false;
    // The point holds fractions of the view, which keeps it independent of the window's size: 0.5
    // of a width of 1272 is 636 pixels from the view's left.
    screen.Tap(x + static_cast<int>(point.x * width), y + static_cast<int>(point.y * height));
    return true;
}

namespace {

bool IsCategoryGrey(uint32_t p)
{
    // A light, nearly neutral grey: 0xE8E8E8 (232) passes, while white (255) is above the range.
    // Blue may stray further from red than green may.
    return E2eRed(p) >= 226 && E2eRed(p) <= 236 && std::abs(E2eRed(p) - E2eBlue(p)) <= 4 &&
           std::abs(E2eRed(p) - E2eGreen(p)) <= 2;
}

bool IsWhite(uint32_t p)
{
    return p == 0xFFFFFF;
}

}  // namespace

E2ePropertyGrid E2eFindPropertyGrid(const E2eImage& view)
{
    E2ePropertyGrid grid;
    if (view.width < 100 || view.height < 100)
        return grid;
    // Down a column near the right edge: category bands and property rows
    // alternate; the last row runs into the white below the grid.
    const int column = view.x + view.width - 40;
    int y = view.y + 20;
    const int bottom = view.y + view.height;
    int firstRowTop = 0;
    while (y < bottom && !IsCategoryGrey(view.At(column, y)))
        ++y;
    while (y < bottom) {
        int band = y;
        while (y < bottom && IsCategoryGrey(view.At(column, y)))
            ++y;
        const int bandHeight = y - band;
        const int rowTop = y;
        while (y < bottom && IsWhite(view.At(column, y)))
            ++y;
        // Bands and rows under 10 pixels are no real ones; this also ends the search when the
        // column runs out.
        if (bandHeight < 10 || y - rowTop < 10)
            break;
        if (grid.rows.empty())
            firstRowTop = rowTop;
        // The middle of the row, as a place to tap. The last row merges with the white below, so
        // its height is capped by the band's: with a band of 20 and 300 white pixels the point is
        // 10 below the row's top, not 150.
        grid.rows.push_back(rowTop + std::min(y - rowTop, bandHeight) / 2);
        if (y - rowTop > 2 * bandHeight)
            break;  // the white below the last row
        // A grid line may part the row from the next band.
        while (y < bottom && !IsCategoryGrey(view.At(column, y)) && !IsWhite(view.At(column, y)))
            ++y;
    }
    if (grid.rows.empty())
        return grid;
    // Along the first property row's top line, clear of its text: leftwards
    // over the white value column to the splitter, the white label column
    // and the grey margin to the border; rightwards to the border.
    const int line = firstRowTop + 2;
    const int right = view.x + view.width - 1;
    // A third of the width is expected to lie in the white value column. The walks below depend on
    // one another, each starting where the one before it stopped.
    int x = view.x + view.width / 3;
    while (x > view.x && IsWhite(view.At(x, line)))
        --x;
    grid.splitter = x;
    while (x > view.x && IsCategoryGrey(view.At(x, line)))
        --x;
    const int labelEnd = x;
    while (x > view.x && IsWhite(view.At(x, line)))
        --x;
    while (x > view.x && IsCategoryGrey(view.At(x, line)))
        --x;
    grid.left = x;
    x = column;
    while (x < right && (IsWhite(view.At(x, line)) || IsCategoryGrey(view.At(x, line))))
        ++x;
    grid.right = x;
    // The strict order proves that the walks found their parts. Without grey at the splitter, for
    // instance, labelEnd equals splitter and the grid is not accepted.
    grid.found = grid.left < labelEnd && labelEnd < grid.splitter && grid.splitter < grid.right;
    return grid;
}

E2eDataGrid E2eFindDataGrid(const E2eImage& screen)
{
    E2eDataGrid grid;
    // The grid's seven columns take 745 pixels from its left edge; the
    // status bar in the title strip lies right of them.
    const int width = std::min(screen.width, 800);
    // Counts the white pixels of one line over the columns' width.
    auto whites = [&](int y) {
        int n = 0;
        for (int x = screen.x; x < screen.x + width; ++x)
            n += IsWhite(screen.At(x, y));
        return n;
    };
    // The first row begins where the cells' white follows the grey labels.
    int y = screen.y + 1;
    const int bottom = screen.y + screen.height / 2;
    // At a width of 800 the line needs more than 640 white pixels and the one above it fewer than
    // 80. Starting one line down keeps y - 1 inside the image.
    while (y < bottom && !(whites(y) > width * 4 / 5 && whites(y - 1) < width / 10))
        ++y;
    if (y >= bottom)
        return grid;
    grid.firstRowTop = y;
    // Along the row's top, clear of its text: a line wherever white parts.
    const int line = y + 2;
    // Just a line one pixel wide, with white on both sides, is taken. The loop's bounds leave room
    // for both neighbours.
    for (int x = screen.x + 1; x + 1 < screen.x + width; ++x)
        if (!IsWhite(screen.At(x, line)) && IsWhite(screen.At(x - 1, line)) && IsWhite(screen.At(x + 1, line)))
            grid.lines.push_back(x);
    if (grid.lines.size() < 7)
        return grid;
    // Down the units column's right edge, which short units never reach.
    const int x = grid.lines[3] - 3;
    int end = y;
    while (end < screen.y + screen.height && IsWhite(screen.At(x, end)))
        ++end;
    // The height includes the line below the row, so it is the distance from row to row: white
    // from 100 up to a line at 120 gives 21, and the next row starts at 121.
    grid.rowHeight = end - y + 1;
    // Reaching the bottom of the image means that no line closed the row, so its height is not
    // known.
    grid.found = grid.rowHeight > 10 && end < screen.y + screen.height;
    return grid;
}

bool E2eDataGrid::CellRect(int row, int column, int* x, int* y, int* width, int* height) const
{
    // Column n lies between lines n - 1 and n, so column 0 has no line on its left and is refused.
    // With lines at 50 and 120, column 1 starts at 51 and is 69 wide. The row is not checked
    // against the screen, and the results stay untouched on failure.
    if (!found || column < 1 || column >= static_cast<int>(lines.size()))
        return false;
    *x = lines[column - 1] + 1;
    *width = lines[column] - *x;
    *y = firstRowTop + row * rowHeight;
    *height = rowHeight - 1;
    return true;
}

E2eColour E2eClassify(uint32_t p)
{
    // The bounds are exclusive and leave gaps, so that mixed colours fall to other: (200, 60, 60)
    // is red, (200, 100, 60) is not. The status bar's frame grey of 128 counts as grey.
    int r = E2eRed(p), g = E2eGreen(p), b = E2eBlue(p);
    if (r > 180 && g < 80 && b < 80)
        return E2E_RED;
    if (g > 180 && r < 80 && b < 80)
        return E2E_GREEN;
    if (std::abs(r - g) < 8 && std::abs(g - b) < 8 && r > 100 && r < 160)
        return E2E_GREY;
    return E2E_OTHER;
}

const char* E2eColourName(E2eColour colour)
{
    switch (colour) {
    case E2E_RED: return "red";
    case E2E_GREEN: return "green";
    case E2E_GREY: return "grey";
    default: return "other";
    }
}

/*
 * Acts on an X server as a user and a window manager would, over one display connection shared by
 * the whole process. A caller first waits for a window, found by polling the root's children for a
 * process id and a title, and hands the returned id to the focus and close requests. Pointer,
 * button and key input goes through XTest and is bound to no window, so it lands where the pointer
 * or the focus is. Requests are followed by a sync, so the server has handled them on return. The
 * input, focus and close calls need an open connection.
 */
#include "X11Session.h"

#include <thread>
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvelle::test {

namespace {

Display* Dpy(void* display) {
    return static_cast<Display*>(display);
}

// Format 32 items come back as an array of long, even where long has 64 bits, hence the read
// through unsigned long. A window without the property gives format 0 and does not match.
bool HasPid(Display* display, Window window, pid_t pid) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL,
                                          &type, &format, &count, &remaining, &data) == Success &&
                       data != nullptr && format == 32 && count == 1 &&
                       static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data != nullptr)
        XFree(data);
    return found;
}

bool HasTitle(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    const bool found = XFetchName(display, window, &name) != 0 && name != nullptr && title == name;
    if (name != nullptr)
        XFree(name);
    return found;
}

} // namespace

CX11Session::CX11Session() : m_display(XOpenDisplay(nullptr)) {}

CX11Session::~CX11Session() {
    if (m_display != nullptr)
        XCloseDisplay(Dpy(m_display));
}

// Connects at the first call, not at program start, so DISPLAY must be set by then.
CX11Session& X11() {
    static CX11Session session;
    return session;
}

void CX11Session::Flush() {
    XSync(Dpy(m_display), False);
}

// Examines direct children of the root, which is where top-level windows sit as long as no window
// manager reparents them into frames.
unsigned long CX11Session::FindWindow(pid_t pid, const std::string& title) {
    Display* display = Dpy(m_display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    unsigned long result = 0;
    for (unsigned int i = 0; i < count && result == 0; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && HasPid(display, children[i], pid) &&
            HasTitle(display, children[i], title))
            result = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return result;
}

unsigned long CX11Session::WaitForWindow(pid_t pid, const std::string& title,
                                         std::chrono::milliseconds timeout) {
    if (m_display == nullptr)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const unsigned long window = FindWindow(pid, title); window != 0)
            return window;
        // Checked after a search, so a timeout of zero still looks at the windows once.
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CX11Session::RequestClose(unsigned long window) {
    Display* display = Dpy(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which then decides itself whether to close.
    XSendEvent(display, window, False, NoEventMask, &event);
    Flush();
}

void CX11Session::Focus(unsigned long window) {
    Display* display = Dpy(m_display);
    XRaiseWindow(display, window);
    // The server refuses the focus to a window that is not viewable; WaitForWindow returns
    // viewable ones.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    Flush();
}

void CX11Session::MovePointer(int x, int y) {
    XTestFakeMotionEvent(Dpy(m_display), -1, x, y, CurrentTime);
    Flush();
}

void CX11Session::Button(int button, bool down) {
    XTestFakeButtonEvent(Dpy(m_display), static_cast<unsigned>(button), down ? True : False,
                         CurrentTime);
    Flush();
}

void CX11Session::Click(int button) {
    // Button syncs, so the press has been processed before the release is sent.
    Button(button, true);
    Button(button, false);
}

void CX11Session::PressKey(const std::string& keysym) {
    Display* display = Dpy(m_display);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym.c_str()));
    // Zero means an unknown name or a keysym that no key carries. No modifier is pressed either,
    // so the keysym must be on its key's unshifted level.
    if (code == 0)
        return;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    Flush();
}

void CX11Session::Type(const std::string& text) {
    for (const char c : text) {
        // Letters and digits are their own keysym names; these three characters have words for
        // names.
        switch (c) {
        case ' ':
            PressKey("space");
            break;
        case '.':
            PressKey("period");
            break;
        case '/':
            PressKey("slash");
            break;
        default:
            PressKey(std::string(1, c));
        }
    }
}

std::vector<std::uint32_t> CX11Session::Grab(int x, int y, int width, int height) {
    std::vector<std::uint32_t> pixels;
    if (!m_display || width <= 0 || height <= 0)
        return pixels;
    Display* display = Dpy(m_display);
    XSync(display, False);
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Pixel (column, row) ends up at row * width + column: in a grab 4 wide, (1, 2) is element 9.
    // The mask drops bits above the colour, so 0xFF102030 becomes 0x102030.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
}

} // namespace orvelle::test

/*
 * Gives a test its own X11 client for finding, reading back and closing a program's top-level
 * window, and for counting window maps. Each free function opens a short-lived connection through
 * DisplayPtr, which closes it on every return path, so the calls are independent of each other.
 * X11MapWatcher instead keeps one connection for its whole lifetime, selecting substructure events
 * on the root window so that MapNotify events accumulate. wait_for_map compares the count against
 * its value at call time.
 */
#include "tests/gpu/x11_client.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A failed open gives an empty pointer, which each caller checks before use.
DisplayPtr open(const std::string& name) { return DisplayPtr(XOpenDisplay(name.c_str())); }

}  // namespace

std::vector<uint32_t> read_x11_window(const std::string& display_name, unsigned long window, int width,
                                      int height) {
    auto display = open(display_name);
    if (!display) return {};
    std::vector<uint32_t> pixels;
    XSync(display.get(), False);
    // If the window cannot be fetched, for example because it is gone, the image is null and the
    // result stays empty.
    if (XImage* image = XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
        pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            // Only the low 24 bits of each pixel value are kept, which on a 24- or 32-bit
            // TrueColor visual yields 0xRRGGBB.
            for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
        }
        XDestroyImage(image);
    }
    return pixels;
}

// Only the root's direct children are examined, and the first viewable one whose name matches
// exactly wins. A window with the same name that is still unmapped is skipped.
unsigned long find_x11_window(const std::string& display_name, const std::string& title) {
    auto display = open(display_name);
    if (!display) return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    // A zero status means the tree query failed, and the list of children is left unset.
    if (XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display.get(), children[i], &name) != 0 && name != nullptr) {
            if (title == name && XGetWindowAttributes(display.get(), children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
    }
    // Both the name and the child list are allocated by Xlib and released with XFree.
    if (children != nullptr) XFree(children);
    return found;
}

// The close request is a format-32 WM_PROTOCOLS client message with WM_DELETE_WINDOW in the first
// data slot. With an empty event mask it goes to the window's owning client.
void request_x11_close(const std::string& display_name, unsigned long window) {
    auto display = open(display_name);
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    // The sync makes sure the event leaves before the connection closes on return.
    XSync(display.get(), False);
}

// The watcher has to exist before the program maps its window, since events from before selection
// are never delivered.
X11MapWatcher::X11MapWatcher(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
    if (display_ == nullptr) return;
    auto* display = static_cast<Display*>(display_);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
}

X11MapWatcher::~X11MapWatcher() {
    if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

// XSync first pulls in every event the server has already produced, and then the whole queue is
// drained. The result is -1 without a connection.
int X11MapWatcher::maps_seen() {
    auto* display = static_cast<Display*>(display_);
    if (display == nullptr) return -1;
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) ++maps_;
    }
    return maps_;
}

// The count is snapshotted, then the loop sleeps in poll on the connection's descriptor for the
// remaining time. It wakes on incoming data or on timeout and rechecks both the count and the
// deadline.
bool X11MapWatcher::wait_for_map(std::chrono::milliseconds limit) {
    auto* display = static_cast<Display*>(display_);
    if (display == nullptr) return false;
    const int seen = maps_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (maps_seen() == seen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
    return true;
}

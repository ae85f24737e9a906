#pragma once
// A test's own X11 client: finds, reads back and closes a program's window,
// and watches the root for any window being mapped.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// 0xRRGGBB per pixel, row-major; empty when the window cannot be read.
std::vector<uint32_t> read_x11_window(const std::string& display, unsigned long window, int width, int height);

// The mapped top-level window named `title` (WM_NAME), or 0.
unsigned long find_x11_window(const std::string& display, const std::string& title);

// Sends WM_DELETE_WINDOW, as a desktop's close button does.
void request_x11_close(const std::string& display, unsigned long window);

// Counts MapNotify events on the root's children from creation on.
class X11MapWatcher {
public:
    explicit X11MapWatcher(const std::string& display);
    ~X11MapWatcher();
    X11MapWatcher(const X11MapWatcher&) = delete;
    X11MapWatcher& operator=(const X11MapWatcher&) = delete;
    int maps_seen();
    // Blocks until a window is mapped; false when `limit` passed first.
    bool wait_for_map(std::chrono::milliseconds limit);

private:
    void* display_ = nullptr;
    int maps_ = 0;
};

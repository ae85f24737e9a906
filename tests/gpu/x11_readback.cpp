/*
 * Reads back a window on its own connection: it copies a width by height ZPixmap from the window's
 * origin into row-major 0xRRGGBB values by masking off the top byte. The result is empty when the
 * display cannot be opened or the image cannot be fetched.
 */
#include "tests/gpu/x11_readback.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::vector<uint32_t> read_x11_window(const std::string& display_name, unsigned long window, int width,
                                      int height) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return {};
    std::vector<uint32_t> pixels;
    XSync(display, False);
    if (XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
        pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
        }
        XDestroyImage(image);
    }
    // The connection is closed on both the success path and the failed-fetch path.
    XCloseDisplay(display);
    return pixels;
}

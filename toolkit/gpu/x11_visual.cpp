/*
 * Reads the window's attributes through Xlib and converts their visual to an id; a failed query or
 * missing visual yields 0.
 */
#include "toolkit/gpu/x11_visual.hpp"

#include <X11/Xlib.h>

namespace toolkit::gpu {

unsigned long x11_window_visual(void* display, unsigned long window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(static_cast<Display*>(display), window, &attributes) == 0 ||
        attributes.visual == nullptr) {
        return 0;
    }
    return XVisualIDFromVisual(attributes.visual);
}

}  // namespace toolkit::gpu

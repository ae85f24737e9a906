#pragma once
// The one Xlib query the OpenGL ES renderer needs, kept apart so that Xlib's
// macros reach no other file.

namespace toolkit::gpu {

// The visual id of `window` on `display` (a Display*), or 0 when the window
// cannot be queried.
unsigned long x11_window_visual(void* display, unsigned long window);

}  // namespace toolkit::gpu

#pragma once
// The renderer that needs no GPU: draws into a frame buffer in main memory
// and hands it to the display server (MIT-SHM on X11 through SDL's window
// frame buffer, a wl_shm buffer of its own on Wayland).
#include <memory>

#include "toolkit/renderer.hpp"

namespace toolkit::software {

// Attaches to the window's display. It has nothing to fall back to: a
// display it cannot attach to stops the program.
std::unique_ptr<Renderer> create_software_renderer(const WindowTarget& target);

}  // namespace toolkit::software

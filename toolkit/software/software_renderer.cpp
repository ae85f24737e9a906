/*
 * Picks a presenter from the window's native target: a Wayland target gets a WaylandRenderer with
 * its own shm buffers, and any other target gets an X11Renderer. A failure to attach on Wayland
 * stops the program here instead of being returned.
 */
#include "toolkit/software/software_renderer.hpp"

#include "runtime/fatal.hpp"
#include "toolkit/software/wayland_presenter.hpp"
#include "toolkit/software/x11_presenter.hpp"

namespace toolkit::software {

std::unique_ptr<Renderer> create_software_renderer(const WindowTarget& target) {
    if (const auto* wayland = std::get_if<WaylandTarget>(&target.native)) {
        auto attached = WaylandRenderer::attach(target.sdl_window, static_cast<wl_display*>(wayland->display),
                                                static_cast<wl_surface*>(wayland->surface));
        if (!attached.ok()) runtime::fatal("Attach the software renderer to the display", attached.error());
        return std::move(attached).value();
    }
    return std::make_unique<X11Renderer>(target.sdl_window);
}

}  // namespace toolkit::software

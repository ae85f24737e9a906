#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/renderer.hpp"

struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_surface;

namespace toolkit::software {

// Presents through shared-memory buffers of its own attached to the window's
// wl_surface, since SDL offers no window frame buffer on Wayland. Its
// Wayland objects live on an event queue of their own, so SDL's dispatching
// never sees them.
class WaylandRenderer final : public Renderer {
public:
    // Binds wl_shm; the error says why that failed.
    static runtime::Result<std::unique_ptr<WaylandRenderer>, std::string> attach(SDL_Window* window,
                                                                                wl_display* display,
                                                                                wl_surface* surface);
    WaylandRenderer(SDL_Window* window, wl_display* display, wl_surface* surface);
    ~WaylandRenderer() override;

    runtime::Result<runtime::Ok, std::string> create_surface(PhysicalSize size) override;
    void draw(const DrawList& list, const GlyphAtlas& atlas, PhysicalSize size) override;

    // One wl_buffer over its own memory-mapped file.
    struct Buffer {
        wl_buffer* buffer = nullptr;
        uint32_t* pixels = nullptr;
        size_t bytes = 0;
        PhysicalSize size;
        bool busy = false;  // attached, not yet released by the compositor
        ~Buffer();
    };

private:
    runtime::Result<Buffer*, std::string> free_buffer(PhysicalSize size);

    SDL_Window* window_;
    wl_display* display_;
    wl_surface* surface_;
    wl_event_queue* queue_ = nullptr;
    wl_display* display_wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace toolkit::software

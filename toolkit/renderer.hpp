#pragma once
// The interface every renderer answers. A renderer is created against the
// window's native handles (step "create the renderer" of the run), makes its
// drawing surface once at the loop's first step, and then draws the draw list
// whenever the window needs a frame.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "runtime/result.hpp"
#include "toolkit/draw_list.hpp"

struct SDL_Window;

namespace toolkit {

struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct X11Target {
    void* display = nullptr;  // Display*
    unsigned long window = 0; // Window
};

struct WaylandTarget {
    void* display = nullptr;  // wl_display*
    void* surface = nullptr;  // wl_surface*
};

// The window a renderer draws into: SDL's window (for sizes and SDL's own
// frame buffer) and the native handles to attach surfaces of its own.
struct WindowTarget {
    SDL_Window* sdl_window = nullptr;
    std::variant<X11Target, WaylandTarget> native;
};

class Renderer {
public:
    virtual ~Renderer() = default;

    // Makes the surface frames are drawn on, at the window's physical size.
    // Called once, before the window is shown; a failure is fatal to the run.
    virtual runtime::Result<runtime::Ok, std::string> create_surface(PhysicalSize size) = 0;

    // Draws `list` over `atlas` and presents it. `size` is the window's
    // current physical size; a renderer rebuilds its surface when it changed.
    virtual void draw(const DrawList& list, const GlyphAtlas& atlas, PhysicalSize size) = 0;
};

}  // namespace toolkit

#include "toolkit/software/x11_presenter.hpp"

#include <SDL2/SDL.h>

#include "toolkit/software/raster.hpp"

namespace toolkit::software {

X11Renderer::X11Renderer(SDL_Window* window) : window_(window) {
    // Without this SDL backs the window surface with an OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

runtime::Result<runtime::Ok, std::string> X11Renderer::create_surface(PhysicalSize) {
    if (SDL_GetWindowSurface(window_) == nullptr) {
        return runtime::Failure{std::string("SDL_GetWindowSurface: ") + SDL_GetError()};
    }
    return runtime::Ok{};
}

void X11Renderer::draw(const DrawList& list, const GlyphAtlas& atlas, PhysicalSize) {
    // SDL makes a new surface when the window's size has changed.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    auto width = static_cast<uint32_t>(surface->w);
    auto height = static_cast<uint32_t>(surface->h);
    frame_.resize(size_t{width} * height);
    rasterise(list, atlas, FrameView{frame_.data(), width, height, width});
    SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_ARGB8888, frame_.data(), surface->w * 4,
                      surface->format->format, surface->pixels, surface->pitch);
    SDL_UpdateWindowSurface(window_);
}

}  // namespace toolkit::software

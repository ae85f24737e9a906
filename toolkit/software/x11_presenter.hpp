#pragma once
#include <cstdint>
#include <vector>

#include "toolkit/renderer.hpp"

namespace toolkit::software {

// Presents through SDL's window frame buffer, which on X11 is a shared-memory
// image once SDL is kept from putting OpenGL behind it.
class X11Renderer final : public Renderer {
public:
    explicit X11Renderer(SDL_Window* window);
    runtime::Result<runtime::Ok, std::string> create_surface(PhysicalSize size) override;
    void draw(const DrawList& list, const GlyphAtlas& atlas, PhysicalSize size) override;

private:
    SDL_Window* window_;
    std::vector<uint32_t> frame_;
};

}  // namespace toolkit::software

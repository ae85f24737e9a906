// The reference for the software renderer: SDL's window frame buffer
// (MIT-SHM on X11), filled with the background colour.
#include "bench/window/minimal_window.hpp"

int main() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = create_minimal_window(0);
    if (window == nullptr || SDL_GetWindowSurface(window) == nullptr) return 1;
    SDL_ShowWindow(window);
    run_minimal_window(window, [window] {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x28, 0x2A, 0x36));
        SDL_UpdateWindowSurface(window);
    });
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

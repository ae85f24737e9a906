#pragma once
// What every minimal reference program shares: a hidden 330 by 60 window,
// shown once its drawing is ready, then waiting for the close request.
#include <SDL.h>

inline SDL_Window* create_minimal_window(Uint32 flags) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    return SDL_CreateWindow("Blunderhaus Nitwitzer 11", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 330, 60,
                            SDL_WINDOW_HIDDEN | flags);
}

// Calls `paint` now and on every expose until the window is asked to close.
template <class Paint>
void run_minimal_window(SDL_Window* window, Paint paint) {
    paint();
    SDL_Event event;
    while (SDL_WaitEvent(&event) == 1) {
        if (event.type == SDL_QUIT) break;
        if (event.type != SDL_WINDOWEVENT || event.window.windowID != SDL_GetWindowID(window)) continue;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) break;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) paint();
    }
}

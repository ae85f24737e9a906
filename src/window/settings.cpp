/*
 * Builds the window's settings as a single designated-initializer literal with no inputs.
 */
#include "src/window/settings.hpp"

toolkit::Settings window_settings() {
    // The window is 330 by 60 and cannot be resized. It is decorated and visible, with no size
    // bounds, no icon and an empty application id, and text defaults to size 16.
    return toolkit::Settings{
        .window =
            toolkit::WindowSettings{
                .id = std::nullopt,
                .size = {330.0f, 60.0f},
                .position = toolkit::DefaultPosition{},
                .min_size = std::nullopt,
                .max_size = std::nullopt,
                .visible = true,
                .resizable = false,
                .decorations = true,
                .transparent = false,
                .level = toolkit::Level::Normal,
                .icon = std::nullopt,
                .application_id = "",
                .exit_on_close_request = true,
            },
        .fonts = {},
        .default_font = toolkit::Font{},
        .default_text_size = 16.0f,
        .antialiasing = std::nullopt,
    };
}

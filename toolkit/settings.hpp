#pragma once
// The settings a run is started with: how the window is made, and what the
// renderer draws text with.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/font.hpp"

namespace toolkit {

// Logical pixels.
struct Size {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Point&, const Point&) = default;
};

// Where the window is placed: left to the desktop, centred on the primary
// monitor, or at a given point (logical pixels).
struct DefaultPosition {
    friend bool operator==(const DefaultPosition&, const DefaultPosition&) = default;
};
struct CenteredPosition {
    friend bool operator==(const CenteredPosition&, const CenteredPosition&) = default;
};
using Position = std::variant<DefaultPosition, CenteredPosition, Point>;

enum class Level : uint8_t { Normal, AlwaysOnBottom, AlwaysOnTop };

// A window icon: RGBA pixels, row-major.
struct Icon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    friend bool operator==(const Icon&, const Icon&) = default;
};

struct WindowSettings {
    std::optional<std::string> id;
    Size size;
    Position position = DefaultPosition{};
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool visible = true;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    Level level = Level::Normal;
    std::optional<Icon> icon;
    // The application's name for the desktop (X11 WM_CLASS, Wayland app id).
    std::string application_id;
    bool exit_on_close_request = true;
    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// Multisampling of the GPU renderer's geometry.
enum class Antialiasing : uint8_t { MSAAx2, MSAAx4, MSAAx8, MSAAx16 };

struct Settings {
    WindowSettings window;
    // Font files loaded into the renderer before anything is drawn.
    std::vector<std::vector<uint8_t>> fonts;
    Font default_font;
    float default_text_size = 16.0f;  // logical pixels
    std::optional<Antialiasing> antialiasing;
    friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace toolkit

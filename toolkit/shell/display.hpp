#pragma once
// Which display server the run connects to, decided before the window shell
// starts so that it can never fall back to the other one.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace toolkit::shell {

// Wayland is named either by WAYLAND_DISPLAY or by an inherited WAYLAND_SOCKET.
enum class DisplayServer { WaylandDisplay, WaylandSocket, X11 };

inline constexpr std::string_view NO_DISPLAY_SET =
    "neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set.";

// Looks up an environment variable; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_environment(const char* name);

// Wayland when WAYLAND_DISPLAY, else WAYLAND_SOCKET, is set and not empty;
// otherwise X11 when DISPLAY is. A value that is not valid UTF-8 counts as
// not set. The error is the description of why no server could be chosen.
runtime::Result<DisplayServer, std::string> choose_display(const Environment& environment);

}  // namespace toolkit::shell

/*
 * Picks the display server from three environment variables, checked in a fixed order, through a
 * lookup function that callers can replace; process_environment is the lookup backed by getenv. A
 * variable counts only when it is present, non-empty and strict UTF-8. When none counts, the
 * result is a failure carrying NO_DISPLAY_SET.
 */
#include "toolkit/shell/display.hpp"

#include <cstdint>
#include <cstdlib>

namespace toolkit::shell {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<uint8_t>(text[i]);
        size_t extra = 0;
        uint32_t code = 0;
        uint32_t minimum = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            extra = 1, code = byte & 0x1F, minimum = 0x80;
        } else if ((byte & 0xF0) == 0xE0) {
            extra = 2, code = byte & 0x0F, minimum = 0x800;
        } else if ((byte & 0xF8) == 0xF0) {
            extra = 3, code = byte & 0x07, minimum = 0x10000;
        } else {
            // Continuation bytes (10xxxxxx) in lead position and bytes F8 to FF land here.
            return false;
        }
        // text.size() - i counts the lead byte too, so it must exceed extra: a 3-byte lead on the
        // second-to-last byte leaves 2 <= 2 and fails.
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // minimum catches overlong forms: E0 80 80 decodes to 0, which is below 0x800, so it
        // fails.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool is_set(const Environment& environment, const char* name) {
    std::optional<std::string> value = environment(name);
    // Empty and non-UTF-8 values are treated as unset, so a bad value falls through to the next
    // variable.
    return value && !value->empty() && is_utf8(*value);
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

runtime::Result<DisplayServer, std::string> choose_display(const Environment& environment) {
    // WAYLAND_DISPLAY beats WAYLAND_SOCKET, and both beat DISPLAY, so a session exporting all
    // three gets Wayland.
    if (is_set(environment, "WAYLAND_DISPLAY")) return DisplayServer::WaylandDisplay;
    if (is_set(environment, "WAYLAND_SOCKET")) return DisplayServer::WaylandSocket;
    if (is_set(environment, "DISPLAY")) return DisplayServer::X11;
    return runtime::Failure{std::string(NO_DISPLAY_SET)};
}

}  // namespace toolkit::shell

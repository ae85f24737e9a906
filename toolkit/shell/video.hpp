#pragma once
// The window shell: SDL's video subsystem started for exactly one display
// server, and the windows made on it.
#include <SDL2/SDL.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/shell/display.hpp"
#include "toolkit/shell/os_error.hpp"

namespace toolkit::shell {

// What the event loop stops with when waiting for the window's events fails,
// a lost display connection included.
inline constexpr std::string_view WAIT_FAILED = "Wait for window events";

// What SIGINT and SIGTERM do.
struct QuitSignalActions {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

// SDL's video subsystem, up for the lifetime of the value.
class Video {
public:
    // Connects to `server` and nothing else. `application_id` names the
    // application to the desktop (WM_CLASS, app id); when empty, the shell's
    // own default (the executable's name) stands. A server that cannot be
    // reached is the error. SIGINT and SIGTERM keep the action they had until
    // enter_event_loop, so that a display that never answers cannot hold the
    // process.
    static runtime::Result<Video, OsError> connect(DisplayServer server,
                                                   const std::string& application_id);

    Video(Video&& other) noexcept;
    Video& operator=(Video&&) = delete;
    ~Video();

    DisplayServer server() const { return server_; }
    bool is_wayland() const { return server_ != DisplayServer::X11; }

    // X11: Xft.dpi / 96 from the server's resource database, 1.0 without one.
    // Wayland: 1.0 here; the output scale shows in each window's pixel size.
    float x11_scale() const { return x11_scale_; }

    // From the event loop's start on: SIGINT and SIGTERM become SDL's quit
    // event, and a lost X connection stops the program with WAIT_FAILED.
    void enter_event_loop() const;

private:
    explicit Video(DisplayServer server) : server_(server) {}
    DisplayServer server_;
    float x11_scale_ = 1.0f;
    QuitSignalActions loop_signals_;
    bool owned_ = true;
};

// What the window is made with.
struct WindowAttributes {
    std::string title;
    Size size;  // logical pixels
    Position position;
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool resizable = false;
    bool decorations = true;
    Level level = Level::Normal;
    std::optional<Icon> icon;
};

WindowAttributes window_attributes(const WindowSettings& settings, std::string title);

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

// A window of the shell, hidden until shown.
class Window {
public:
    static runtime::Result<Window, OsError> create(const Video& video, const WindowAttributes& attributes);

    SDL_Window* sdl() const { return window_.get(); }
    Uint32 id() const { return SDL_GetWindowID(window_.get()); }
    WindowTarget target() const;

    // The content area in physical pixels.
    PhysicalSize physical_size() const;
    // Physical pixels per logical pixel.
    float scale_factor() const;

    // Maps the window. On Wayland the compositor is also told the window's
    // fixed size, since the shell sends none for a non-resizable window.
    void show();

    // After a quit event: why the display connection failed, when it did. SDL
    // turns a Wayland compositor that went away into a plain quit event.
    std::optional<std::string> connection_error() const;

private:
    Window(std::unique_ptr<SDL_Window, WindowDeleter> window, bool wayland, float x11_scale,
           WindowAttributes attributes)
        : window_(std::move(window)), wayland_(wayland), x11_scale_(x11_scale),
          attributes_(std::move(attributes)) {}
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    bool wayland_;
    float x11_scale_;
    WindowAttributes attributes_;
};

}  // namespace toolkit::shell

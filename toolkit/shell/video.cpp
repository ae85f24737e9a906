#include "toolkit/shell/video.hpp"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <wayland-client.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/fatal.hpp"

namespace toolkit::shell {
namespace {

OsError sdl_error(std::string place) { return OsError{std::move(place), SDL_GetError()}; }

// Xft.dpi, the desktop's font resolution, over the 96 dots per inch of a
// scale factor of 1. Read on a connection of our own, since SDL's exists only
// once a window does and the window's size depends on the factor.
float read_xft_scale() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1.0f;
    float scale = 1.0f;
    if (const char* resources = XResourceManagerString(display)) {
        XrmInitialize();
        if (XrmDatabase database = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue value{};
            if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
                float dpi = std::strtof(value.addr, nullptr);
                if (std::isfinite(dpi) && dpi > 0.0f) scale = dpi / 96.0f;
            }
            XrmDestroyDatabase(database);
        }
    }
    XCloseDisplay(display);
    return scale;
}

int to_pixels(float logical, float scale) { return static_cast<int>(std::lround(logical * scale)); }

// libwayland takes the descriptor that WAYLAND_SOCKET names as its connection
// without looking at it, and SDL's start-up then crashes on one that is not a
// socket. Values libwayland refuses itself are left to it.
std::optional<OsError> non_socket_wayland_descriptor() {
    const char* value = std::getenv("WAYLAND_SOCKET");
    if (value == nullptr) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || fd < 0 || fd > INT_MAX) return std::nullopt;
    struct stat status {};
    if (::fstat(static_cast<int>(fd), &status) != 0 || S_ISSOCK(status.st_mode)) return std::nullopt;
    return OsError{"WAYLAND_SOCKET", "descriptor " + std::to_string(fd) + " is not a socket"};
}

QuitSignalActions current_quit_signals() {
    QuitSignalActions actions;
    ::sigaction(SIGINT, nullptr, &actions.interrupt);
    ::sigaction(SIGTERM, nullptr, &actions.terminate);
    return actions;
}

void install(const QuitSignalActions& actions) {
    ::sigaction(SIGINT, &actions.interrupt, nullptr);
    ::sigaction(SIGTERM, &actions.terminate, nullptr);
}

// Xlib's own handler prints a line of its own and exits with status 1.
int lost_x_connection(Display* display) {
    runtime::fatal(WAIT_FAILED, std::string("the connection to the X server ") + DisplayString(display) + " was lost");
}

// SDL turns an undefined position into a centred one and asks the window
// manager for that place (USPosition); the default position is the desktop's
// choice, so the normal hints must request none before the window is mapped.
void request_no_position(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(info.info.x11.display, info.info.x11.window, &hints, &supplied) == 0) return;
    hints.flags &= ~(USPosition | PPosition);
    XSetWMNormalHints(info.info.x11.display, info.info.x11.window, &hints);
}

}  // namespace

runtime::Result<Video, OsError> Video::connect(DisplayServer server, const std::string& application_id) {
    // Override, so that an inherited SDL_VIDEODRIVER cannot pick another
    // driver; a single name, so that SDL tries nothing else.
    const char* driver = server == DisplayServer::X11 ? "x11" : "wayland";
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    // libwayland prefers an inherited WAYLAND_SOCKET over WAYLAND_DISPLAY;
    // the display named by WAYLAND_DISPLAY comes first here.
    if (server == DisplayServer::WaylandDisplay) ::unsetenv("WAYLAND_SOCKET");
    if (server == DisplayServer::WaylandSocket) {
        if (auto error = non_socket_wayland_descriptor()) return runtime::Failure{std::move(*error)};
    }
    if (!application_id.empty()) {
        ::setenv("SDL_VIDEO_X11_WMCLASS", application_id.c_str(), 1);
        ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", application_id.c_str(), 1);
    }
    // A close request is the window's event alone, so that a window that
    // stays open on one is not quit behind its back.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A small window must not keep the desktop from blanking or locking.
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1", SDL_HINT_OVERRIDE);

    // SDL's event start-up takes SIGINT and SIGTERM for its quit event, which
    // nobody reads before the event loop runs: while the video start-up
    // waits for the server, they keep their former action.
    const QuitSignalActions inherited = current_quit_signals();
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return runtime::Failure{sdl_error("SDL_InitSubSystem")};
    Video video(server);
    video.loop_signals_ = current_quit_signals();
    install(inherited);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return runtime::Failure{sdl_error("SDL_InitSubSystem")};
    if (server == DisplayServer::X11) video.x11_scale_ = read_xft_scale();
    return video;
}

Video::Video(Video&& other) noexcept
    : server_(other.server_), x11_scale_(other.x11_scale_), loop_signals_(other.loop_signals_),
      owned_(other.owned_) {
    other.owned_ = false;
}

void Video::enter_event_loop() const {
    install(loop_signals_);
    if (server_ == DisplayServer::X11) XSetIOErrorHandler(lost_x_connection);
}

Video::~Video() {
    if (owned_) SDL_Quit();
}

WindowAttributes window_attributes(const WindowSettings& settings, std::string title) {
    return WindowAttributes{
        .title = std::move(title),
        .size = settings.size,
        .position = settings.position,
        .min_size = settings.min_size,
        .max_size = settings.max_size,
        .resizable = settings.resizable,
        .decorations = settings.decorations,
        .level = settings.level,
        .icon = settings.icon,
    };
}

runtime::Result<Window, OsError> Window::create(const Video& video, const WindowAttributes& attributes) {
    // On Wayland SDL scales by the output's factor itself (high-DPI drawable);
    // on X11 it does not, so the window is made at physical size.
    const bool wayland = video.is_wayland();
    const float scale = wayland ? 1.0f : video.x11_scale();
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (wayland) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (attributes.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!attributes.decorations) flags |= SDL_WINDOW_BORDERLESS;
    if (attributes.level == Level::AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;

    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    if (std::holds_alternative<CenteredPosition>(attributes.position)) {
        x = y = SDL_WINDOWPOS_CENTERED;
    } else if (const Point* point = std::get_if<Point>(&attributes.position)) {
        x = to_pixels(point->x, scale);
        y = to_pixels(point->y, scale);
    }

    SDL_Window* window = SDL_CreateWindow(attributes.title.c_str(), x, y, to_pixels(attributes.size.width, scale),
                                          to_pixels(attributes.size.height, scale), flags);
    if (window == nullptr) return runtime::Failure{sdl_error("SDL_CreateWindow")};
    std::unique_ptr<SDL_Window, WindowDeleter> owned(window);
    if (std::holds_alternative<DefaultPosition>(attributes.position)) request_no_position(window);

    if (attributes.min_size) {
        SDL_SetWindowMinimumSize(window, to_pixels(attributes.min_size->width, scale),
                                 to_pixels(attributes.min_size->height, scale));
    }
    if (attributes.max_size) {
        SDL_SetWindowMaximumSize(window, to_pixels(attributes.max_size->width, scale),
                                 to_pixels(attributes.max_size->height, scale));
    }
    if (attributes.icon) {
        const Icon& icon = *attributes.icon;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
            static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
        if (surface == nullptr) return runtime::Failure{sdl_error("SDL_CreateRGBSurfaceWithFormatFrom")};
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
    return Window(std::move(owned), wayland, video.x11_scale(), attributes);
}

WindowTarget Window::target() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    WindowTarget target{.sdl_window = window_.get(), .native = X11Target{}};
    if (!SDL_GetWindowWMInfo(window_.get(), &info)) return target;
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        target.native = WaylandTarget{info.info.wl.display, info.info.wl.surface};
    } else if (info.subsystem == SDL_SYSWM_X11) {
        target.native = X11Target{info.info.x11.display, info.info.x11.window};
    }
    return target;
}

PhysicalSize Window::physical_size() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_.get(), &width, &height);
    return PhysicalSize{static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0))};
}

float Window::scale_factor() const {
    if (!wayland_) return x11_scale_;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_.get(), &width, &height);
    PhysicalSize pixels = physical_size();
    return width > 0 ? static_cast<float>(pixels.width) / static_cast<float>(width) : 1.0f;
}

void Window::show() {
    SDL_ShowWindow(window_.get());
    if (wayland_ && !attributes_.resizable) {
        int width = to_pixels(attributes_.size.width, 1.0f);
        int height = to_pixels(attributes_.size.height, 1.0f);
        SDL_SetWindowMinimumSize(window_.get(), width, height);
        SDL_SetWindowMaximumSize(window_.get(), width, height);
    }
}

std::optional<std::string> Window::connection_error() const {
    // A lost X connection never gets this far: Xlib calls its I/O error
    // handler (Video::enter_event_loop).
    const WindowTarget native = target();
    const auto* wayland = std::get_if<WaylandTarget>(&native.native);
    if (wayland == nullptr) return std::nullopt;
    const int error = wl_display_get_error(static_cast<wl_display*>(wayland->display));
    if (error == 0) return std::nullopt;
    return std::string("the connection to the Wayland compositor failed: ") + std::strerror(error);
}

}  // namespace toolkit::shell

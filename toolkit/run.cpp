#include "toolkit/run.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "toolkit/shell/display.hpp"

namespace toolkit {

std::string diagnostic(const RunError& error) {
    if (const auto* os_error = std::get_if<shell::OsError>(&error.error)) {
        return "WindowCreation(" + shell::diagnostic(*os_error) + ")";
    }
    return "GraphicsCreation(" + diagnostic(std::get<GraphicsError>(error.error)) + ")";
}

namespace detail {
namespace {

std::atomic<bool> run_started{false};

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

LogicalSize logical_size(PhysicalSize size, float scale) {
    return LogicalSize{static_cast<float>(size.width) / scale, static_cast<float>(size.height) / scale};
}

// The window's pixels and the scale factor content is laid out and drawn at.
struct Geometry {
    PhysicalSize pixels;
    float scale = 1.0f;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

Geometry measure(const shell::Window& window, const WindowState& state) {
    return Geometry{window.physical_size(), window.scale_factor() * state.application_scale};
}

void paint(Renderer& renderer, const UserInterface& ui, TextSystem& text_system, const WindowState& state,
           const Geometry& geometry) {
    DrawList list = ui.draw(state.appearance, geometry.scale, text_system);
    renderer.draw(list, text_system.atlas(), geometry.pixels);
}

bool is_close_request(const SDL_Event& event, Uint32 window_id) {
    return event.type == SDL_WINDOWEVENT && event.window.windowID == window_id &&
           event.window.event == SDL_WINDOWEVENT_CLOSE;
}

// Whether the window's size or scale may have changed (relayout), or its
// pixels were lost (repaint).
bool changes_geometry(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) return false;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            return true;
        default:
            return false;
    }
}

bool asks_for_frame(const SDL_Event& event) {
    return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED;
}

// SDL_QUIT: SIGINT or SIGTERM, which end the run as a close request does, or
// a display connection that failed, which is fatal.
void check_quit(const shell::Window& window) {
    if (auto error = window.connection_error()) runtime::fatal(shell::WAIT_FAILED, *error);
}

}  // namespace

shell::Video connect(const WindowSettings& settings) {
    if (run_started.exchange(true)) runtime::fatal("Create event loop", "the run was already started once");
    if (!on_main_thread()) runtime::fatal("Create event loop", "the run must be called on the main thread");
    auto server = shell::choose_display(shell::process_environment);
    if (!server.ok()) runtime::fatal("Create event loop", server.error());
    auto video = shell::Video::connect(server.value(), settings.application_id);
    if (!video.ok()) runtime::fatal("Create event loop", shell::diagnostic(video.error()));
    return std::move(video).value();
}

void run_loop(const shell::Video& video, shell::Window& window, Renderer& renderer, const WindowState& state,
              const std::function<Element()>& view, const Settings& settings) {
    Geometry geometry = measure(window, state);
    if (auto surface = renderer.create_surface(geometry.pixels); !surface.ok()) {
        runtime::fatal("Create surface", surface.error());
    }
    if (settings.window.visible) window.show();
    video.enter_event_loop();
    // fontconfig's configuration and caches take longer to read than the
    // window takes to appear: read them once it is on its way.
    TextSystem text_system = TextSystem::create(settings.default_font, settings.default_text_size);

    // Showing may settle the window's size and scale (the compositor's
    // output), so measure again before the first layout.
    geometry = measure(window, state);
    UserInterface ui = UserInterface::build(view(), logical_size(geometry.pixels, geometry.scale), WidgetState{},
                                            text_system);
    // Wayland sends no expose after showing: paint now.
    paint(renderer, ui, text_system, state, geometry);

    const Uint32 window_id = window.id();
    SDL_Event event;
    for (;;) {
        // Blocks until the next event: an idle window costs no CPU.
        if (SDL_WaitEvent(&event) != 1) runtime::fatal(shell::WAIT_FAILED, SDL_GetError());
        bool repaint = false;
        bool relayout = false;
        do {
            if (event.type == SDL_QUIT) {
                check_quit(window);
                return;
            }
            if (is_close_request(event, window_id) && settings.window.exit_on_close_request) return;
            relayout = relayout || changes_geometry(event);
            repaint = repaint || asks_for_frame(event);
            ui.handle_event(event);
        } while (SDL_PollEvent(&event) == 1);

        if (relayout) {
            Geometry now = measure(window, state);
            if (now != geometry) {
                geometry = now;
                ui.relayout(logical_size(geometry.pixels, geometry.scale), text_system);
                repaint = true;
            }
        }
        if (repaint) paint(renderer, ui, text_system, state, geometry);
    }
}

}  // namespace detail
}  // namespace toolkit

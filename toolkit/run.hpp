#pragma once
// The run operation: connects to the display server, makes the window and its
// renderer, and runs the window on the calling (main) thread until the desktop
// asks to close it.
//
// An application type `App` is default-constructible and answers
//   std::string title() const;  Theme theme() const;  Element view() const;
// and optionally `float scale_factor() const` (1.0 when absent).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "runtime/fatal.hpp"
#include "runtime/result.hpp"
#include "toolkit/element.hpp"
#include "toolkit/renderers.hpp"
#include "toolkit/settings.hpp"
#include "toolkit/shell/os_error.hpp"
#include "toolkit/shell/video.hpp"
#include "toolkit/text_system.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/user_interface.hpp"

namespace toolkit {

// Why a run returned without the window having been closed.
struct RunError {
    enum class Kind { WindowCreation, GraphicsCreation };
    std::variant<shell::OsError, GraphicsError> error;

    Kind kind() const { return error.index() == 0 ? Kind::WindowCreation : Kind::GraphicsCreation; }
};

// The kind, then the carried error in parentheses:
// WindowCreation(OsError { ... }) or GraphicsCreation(GraphicsAdapterNotFound).
std::string diagnostic(const RunError& error);

namespace detail {

// Step 1: the display server chosen from the environment, with the window
// shell started for it alone. Every failure here is fatal ("Create event
// loop"), as is a second run or a run off the main thread.
shell::Video connect(const WindowSettings& settings);

// What the loop keeps of the application between frames.
struct WindowState {
    std::string title;
    Theme theme;
    Appearance appearance;
    float application_scale = 1.0f;
};

// Step 8: makes the drawing surface, shows the window, hands SIGINT, SIGTERM
// and the display connection to the loop, loads the default font, builds the
// content from `view` and paints it, then handles events until a close
// request or a quit.
void run_loop(const shell::Video& video, shell::Window& window, Renderer& renderer, const WindowState& state,
              const std::function<Element()>& view, const Settings& settings);

template <class App>
float application_scale(const App& app) {
    if constexpr (requires { app.scale_factor(); }) {
        return static_cast<float>(app.scale_factor());
    } else {
        return 1.0f;
    }
}

}  // namespace detail

template <class App>
runtime::Result<runtime::Ok, RunError> run(Settings settings) {
    shell::Video video = detail::connect(settings.window);
    const App app{};
    auto window = shell::Window::create(video, shell::window_attributes(settings.window, app.title()));
    if (!window.ok()) return runtime::Failure{RunError{std::move(window).error()}};

    auto renderer = create_renderer(renderer_list(), window->target(), settings);
    if (!renderer.ok()) return runtime::Failure{RunError{renderer.error()}};

    detail::WindowState state;
    state.title = app.title();
    state.theme = app.theme();
    state.appearance = default_style(palette(state.theme));
    state.application_scale = detail::application_scale(app);
    detail::run_loop(video, *window, **renderer, state, [&app] { return app.view(); }, settings);
    return runtime::Ok{};
}

}  // namespace toolkit

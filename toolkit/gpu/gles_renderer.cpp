/*
 * Draws a DrawList with OpenGL ES over EGL into an SDL window on X11 or Wayland.
 * create_gles_renderer opens the EGL display and picks an 8-bit RGB config, then creates the
 * window surface, the context and the shader program in that order, because make_current binds the
 * surface. Each draw uploads the glyph atlas as an alpha texture when its generation or size has
 * changed, then replays clears and scissored glyph runs and swaps. A failed swap rebuilds the
 * surface and draws once more.
 */
#include "toolkit/gpu/gles_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <SDL.h>
#include <wayland-egl.h>

#include <memory>
#include <optional>
#include <vector>

#include "runtime/fatal.hpp"
#include "toolkit/gpu/glyph_geometry.hpp"
#include "toolkit/gpu/x11_visual.hpp"

namespace toolkit::gpu {
namespace {

// GLSL ES 1.00 serves both ES 2 and ES 3 contexts.
constexpr const char* VERTEX_SHADER = R"(
attribute vec2 position;
attribute vec2 texel;
uniform vec2 target_size;
uniform vec2 atlas_size;
varying vec2 atlas_coord;
void main() {
    atlas_coord = texel / atlas_size;
    vec2 clip = position / target_size * 2.0 - 1.0;
    gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);
}
)";

// The atlas is uploaded as GL_ALPHA, so coverage is read from the alpha channel and scales the run
// colour's alpha before blending.
constexpr const char* FRAGMENT_SHADER = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D atlas;
uniform vec4 color;
varying vec2 atlas_coord;
void main() {
    float coverage = texture2D(atlas, atlas_coord).a;
    gl_FragColor = vec4(color.rgb, color.a * coverage);
}
)";

// Reads the most recent EGL error code for the named call, so it must run before any other EGL
// call replaces that code.
std::string egl_error(const char* call) {
    return std::string(call) + " failed with EGL error " + std::to_string(eglGetError());
}

// The EGL display of the window's connection. On Wayland SDL has already
// initialised the same display for its own window surface; terminating it
// then is SDL's job, not ours.
class EglDisplay {
public:
    EglDisplay() = default;
    // `terminate` tells the destructor whether it should call eglTerminate on this display.
    EglDisplay(EGLDisplay display, bool terminate) : display_(display), terminate_(terminate) {}
    // The moved-from object is left with no display, so only one owner can ever terminate it.
    EglDisplay(EglDisplay&& other) noexcept
        : display_(std::exchange(other.display_, EGL_NO_DISPLAY)), terminate_(other.terminate_) {}
    EglDisplay& operator=(EglDisplay&&) = delete;
    ~EglDisplay() {
        if (display_ != EGL_NO_DISPLAY && terminate_) eglTerminate(display_);
    }
    EGLDisplay get() const { return display_; }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    bool terminate_ = false;
};

struct WlEglWindowDeleter {
    void operator()(wl_egl_window* window) const { wl_egl_window_destroy(window); }
};
using WlEglWindow = std::unique_ptr<wl_egl_window, WlEglWindowDeleter>;

// Returns none when EGL has no display for the connection, cannot initialise it, or cannot bind
// the ES API.
std::optional<EglDisplay> open_display(const WindowTarget& target) {
    EGLDisplay display = EGL_NO_DISPLAY;
    if (const auto* x11 = std::get_if<X11Target>(&target.native)) {
        display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11->display, nullptr);
    } else {
        display = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR,
                                        std::get<WaylandTarget>(target.native).display, nullptr);
    }
    if (display == EGL_NO_DISPLAY) return std::nullopt;
    // A display someone else initialised answers queries before we do.
    const bool initialised_elsewhere = eglQueryString(display, EGL_VENDOR) != nullptr;
    if (!eglInitialize(display, nullptr, nullptr)) return std::nullopt;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        // Only a display this call initialised is terminated; one initialised elsewhere is left
        // running.
        if (!initialised_elsewhere) eglTerminate(display);
        return std::nullopt;
    }
    return EglDisplay(display, !initialised_elsewhere);
}

// Yields 0 when the query fails, because the value starts at 0.
EGLint config_value(EGLDisplay display, EGLConfig config, EGLint attribute) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

// An 8-bit RGB window config: on X11 the one of the window's own visual, on
// Wayland an opaque one when there is one.
std::optional<EGLConfig> choose_config(EGLDisplay display, const WindowTarget& target) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    // The first call only counts the matching configs and the second fills a vector of that size;
    // the vector is then cut to the count the second call reports.
    if (!eglChooseConfig(display, wanted, nullptr, 0, &count) || count == 0) return std::nullopt;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (!eglChooseConfig(display, wanted, configs.data(), count, &count)) return std::nullopt;
    configs.resize(static_cast<size_t>(count));

    unsigned long visual = 0;
    if (const auto* x11 = std::get_if<X11Target>(&target.native)) {
        visual = x11_window_visual(x11->display, x11->window);
        if (visual == 0) return std::nullopt;
    }
    std::optional<EGLConfig> chosen;
    for (EGLConfig config : configs) {
        // The minimum sizes in `wanted` also match configs with deeper channels, so exactly 8 bits
        // per channel is checked here.
        if (config_value(display, config, EGL_RED_SIZE) != 8 || config_value(display, config, EGL_GREEN_SIZE) != 8 ||
            config_value(display, config, EGL_BLUE_SIZE) != 8) {
            continue;
        }
        // On X11 only a config whose native visual ID is the window's visual is accepted, with no
        // fallback to any other.
        if (visual != 0) {
            if (static_cast<unsigned long>(config_value(display, config, EGL_NATIVE_VISUAL_ID)) == visual) {
                return config;
            }
            continue;
        }
        // On Wayland an opaque config (no alpha bits) is taken at once; otherwise the first 8-bit
        // config found is kept.
        if (config_value(display, config, EGL_ALPHA_SIZE) == 0) return config;
        if (!chosen) chosen = config;
    }
    return chosen;
}

// Holds the EGL objects, the GL program, buffer and texture, and a record of the last atlas
// uploaded.
class GlesRenderer final : public Renderer {
public:
    GlesRenderer(SDL_Window* window, const WindowTarget& target, EglDisplay display, EGLConfig config)
        : window_(window), target_(target), display_(std::move(display)), config_(config) {}
    ~GlesRenderer() override;
    GlesRenderer(const GlesRenderer&) = delete;
    GlesRenderer& operator=(const GlesRenderer&) = delete;

    bool create_window_surface(PhysicalSize size);
    bool create_context();
    bool build_program();
    std::string renderer_name() const;
    runtime::Result<runtime::Ok, std::string> create_surface(PhysicalSize size) override;
    void draw(const DrawList& list, const GlyphAtlas& atlas, PhysicalSize size) override;

private:
    void destroy_window_surface();
    bool make_current() const;
    void upload_atlas(const GlyphAtlas& atlas);
    void draw_commands(const DrawList& list, PhysicalSize size);

    SDL_Window* window_;
    WindowTarget target_;
    EglDisplay display_;
    EGLConfig config_;
    WlEglWindow wayland_window_;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
    PhysicalSize surface_size_;
    GLuint program_ = 0;
    GLuint vertex_buffer_ = 0;
    GLuint atlas_texture_ = 0;
    GLint position_ = -1;
    GLint texel_ = -1;
    GLint target_size_ = -1;
    GLint atlas_size_ = -1;
    GLint color_ = -1;
    // Describe the last uploaded atlas; upload_atlas compares against them to skip re-uploading an
    // unchanged one.
    bool atlas_valid_ = false;
    int32_t atlas_width_ = 0;
    int32_t atlas_height_ = 0;
    uint64_t atlas_generation_ = 0;
    // Reused for every glyph run, so its capacity carries over between runs and frames.
    std::vector<GlyphVertex> vertices_;
};

// GL objects can be deleted only while the context is current; deleting name 0 is ignored, so this
// also works when build_program stopped early.
GlesRenderer::~GlesRenderer() {
    if (context_ != EGL_NO_CONTEXT) {
        if (make_current()) {
            glDeleteTextures(1, &atlas_texture_);
            glDeleteBuffers(1, &vertex_buffer_);
            glDeleteProgram(program_);
        }
        // The context is unbound before it is destroyed, and the surface is destroyed after it.
        eglMakeCurrent(display_.get(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_.get(), context_);
    }
    destroy_window_surface();
    // Frees EGL's per-thread state for the calling thread.
    eglReleaseThread();
}

void GlesRenderer::destroy_window_surface() {
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_.get(), surface_);
    surface_ = EGL_NO_SURFACE;
    // The wl_egl_window is released only after the EGL surface that was built on it.
    wayland_window_.reset();
}

bool GlesRenderer::create_window_surface(PhysicalSize size) {
    if (const auto* x11 = std::get_if<X11Target>(&target_.native)) {
        // The X11 platform takes a pointer to the window ID, hence the local copy.
        unsigned long window = x11->window;
        surface_ = eglCreatePlatformWindowSurface(display_.get(), config_, &window, nullptr);
    } else {
        auto* wayland_surface = static_cast<wl_surface*>(std::get<WaylandTarget>(target_.native).surface);
        // A size of zero becomes 1 here, so the native window always has a positive size.
        wayland_window_.reset(wl_egl_window_create(wayland_surface, static_cast<int>(std::max(size.width, 1u)),
                                                   static_cast<int>(std::max(size.height, 1u))));
        if (!wayland_window_) return false;
        surface_ = eglCreatePlatformWindowSurface(display_.get(), config_, wayland_window_.get(), nullptr);
    }
    if (surface_ == EGL_NO_SURFACE) {
        // After a failure no native window without an EGL surface is left behind.
        wayland_window_.reset();
        return false;
    }
    // Recording the size lets draw resize the native window only when the size changes.
    surface_size_ = size;
    return true;
}

// OpenGL ES 3 when the driver has it, else 2; the shaders need only 2.
bool GlesRenderer::create_context() {
    // The first version the driver accepts is kept; context_ stays EGL_NO_CONTEXT when both
    // attempts fail.
    for (const EGLint major : {3, 2}) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_NONE};
        context_ = eglCreateContext(display_.get(), config_, EGL_NO_CONTEXT, attributes);
        if (context_ != EGL_NO_CONTEXT) break;
    }
    if (context_ == EGL_NO_CONTEXT || !make_current()) return false;
    // Frames are drawn only when the window needs one; waiting for the
    // display's refresh gains nothing and blocks when the window is hidden.
    eglSwapInterval(display_.get(), 0);
    return true;
}

bool GlesRenderer::make_current() const {
    // The window surface serves as both the draw surface and the read surface.
    return eglMakeCurrent(display_.get(), surface_, surface_, context_) == EGL_TRUE;
}

// Returns 0 when compilation fails, after deleting the shader object.
GLuint compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool GlesRenderer::build_program() {
    const GLuint vertex = compile(GL_VERTEX_SHADER, VERTEX_SHADER);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
    program_ = glCreateProgram();
    if (vertex != 0) glAttachShader(program_, vertex);
    if (fragment != 0) glAttachShader(program_, fragment);
    glLinkProgram(program_);
    // The program keeps its attached shaders after these deletions, and deleting 0 is ignored.
    // Checking for failure only afterwards means a failed build leaves no shader objects behind.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (vertex == 0 || fragment == 0 || linked != GL_TRUE) return false;
    position_ = glGetAttribLocation(program_, "position");
    texel_ = glGetAttribLocation(program_, "texel");
    target_size_ = glGetUniformLocation(program_, "target_size");
    atlas_size_ = glGetUniformLocation(program_, "atlas_size");
    color_ = glGetUniformLocation(program_, "color");
    glUseProgram(program_);
    // The sampler reads texture unit 0, which is where the atlas texture is bound.
    glUniform1i(glGetUniformLocation(program_, "atlas"), 0);

    glGenBuffers(1, &vertex_buffer_);
    glGenTextures(1, &atlas_texture_);
    glBindTexture(GL_TEXTURE_2D, atlas_texture_);
    // Nearest texels only: every quad copies whole texels to whole pixels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Atlas rows are exactly `width` bytes with no padding, so the default 4-byte row alignment
    // would misread any width that is not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // out = colour * coverage + target * (1 - coverage), as the software renderer blends.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Any GL error raised during setup makes the build fail.
    return glGetError() == GL_NO_ERROR;
}

std::string GlesRenderer::renderer_name() const {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Empty when the driver reports no name.
    return name != nullptr ? name : "";
}

runtime::Result<runtime::Ok, std::string> GlesRenderer::create_surface(PhysicalSize size) {
    // Only Wayland needs its native window resized by hand. Recording the size here stops draw
    // from resizing the window again.
    if (wayland_window_) {
        wl_egl_window_resize(wayland_window_.get(), static_cast<int>(size.width), static_cast<int>(size.height),
                             0, 0);
    }
    surface_size_ = size;
    if (!make_current()) return runtime::Failure{egl_error("eglMakeCurrent")};
    return runtime::Ok{};
}

void GlesRenderer::upload_atlas(const GlyphAtlas& atlas) {
    // Skips the upload while the atlas's generation, width and height all match the last upload.
    if (atlas_valid_ && atlas_generation_ == atlas.generation && atlas_width_ == atlas.width &&
        atlas_height_ == atlas.height) {
        return;
    }
    const auto bytes = static_cast<size_t>(atlas.width) * static_cast<size_t>(atlas.height);
    // An empty atlas, or one whose coverage is shorter than width × height, is marked invalid, and
    // draw_commands then skips every glyph run.
    atlas_valid_ = atlas.width > 0 && atlas.height > 0 && atlas.coverage.size() >= bytes;
    if (!atlas_valid_) return;
    glBindTexture(GL_TEXTURE_2D, atlas_texture_);
    // The whole atlas is uploaded again on each change; GL_ALPHA takes one byte per texel,
    // matching the coverage layout.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, atlas.width, atlas.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 atlas.coverage.data());
    atlas_width_ = atlas.width;
    atlas_height_ = atlas.height;
    atlas_generation_ = atlas.generation;
}

void GlesRenderer::draw_commands(const DrawList& list, PhysicalSize size) {
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glUseProgram(program_);
    // The vertex shader maps pixel positions to clip space with y flipped: for an 800×600 target,
    // pixel (0,0) becomes (−1, 1), the top-left corner.
    glUniform2f(target_size_, static_cast<float>(size.width), static_cast<float>(size.height));
    // The shader divides texel coordinates by the atlas size to get texture coordinates between 0
    // and 1.
    glUniform2f(atlas_size_, static_cast<float>(atlas_width_), static_cast<float>(atlas_height_));
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glEnableVertexAttribArray(static_cast<GLuint>(position_));
    glEnableVertexAttribArray(static_cast<GLuint>(texel_));
    for (const auto& command : list.commands) {
        if (const auto* clear = std::get_if<ClearCommand>(&command)) {
            // The scissor test is turned off so the clear covers the whole target.
            glDisable(GL_SCISSOR_TEST);
            glClearColor(clear->color.r, clear->color.g, clear->color.b, clear->color.a);
            glClear(GL_COLOR_BUFFER_BIT);
            continue;
        }
        const auto& run = std::get<GlyphRunCommand>(command);
        const auto clip = clip_pixels(run.clip, size);
        vertices_.clear();
        append_glyph_vertices(run, vertices_);
        // A run is skipped when there is no usable atlas, no glyph vertices or an empty clip.
        if (!atlas_valid_ || vertices_.empty() || clip.width == 0 || clip.height == 0) continue;
        glEnable(GL_SCISSOR_TEST);
        // GL's scissor origin is the bottom-left corner: on a 600-pixel-high target, a clip at y
        // 10 with height 20 gives 600 − 10 − 20 = 570.
        glScissor(clip.x, static_cast<GLint>(size.height) - clip.y - clip.height, clip.width, clip.height);
        glUniform4f(color_, run.color.r, run.color.g, run.color.b, run.color.a);
        // Each run's vertices are streamed into the single buffer, and the attribute pointers are
        // set as offsets into that bound buffer.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(GlyphVertex)),
                     vertices_.data(), GL_STREAM_DRAW);
        glVertexAttribPointer(static_cast<GLuint>(position_), 2, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex),
                              reinterpret_cast<const void*>(offsetof(GlyphVertex, x)));
        glVertexAttribPointer(static_cast<GLuint>(texel_), 2, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex),
                              reinterpret_cast<const void*>(offsetof(GlyphVertex, u)));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
    }
}

void GlesRenderer::draw(const DrawList& list, const GlyphAtlas& atlas, PhysicalSize size) {
    // Hidden windows and zero-sized targets are not drawn at all.
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) == 0) return;
    if (size.width == 0 || size.height == 0) return;
    // One retry: a surface that can no longer be swapped is made again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Only a Wayland native window needs resizing by hand when the size has changed.
        if (size != surface_size_ && wayland_window_) {
            wl_egl_window_resize(wayland_window_.get(), static_cast<int>(size.width),
                                 static_cast<int>(size.height), 0, 0);
        }
        surface_size_ = size;
        upload_atlas(atlas);
        draw_commands(list, size);
        if (eglSwapBuffers(display_.get(), surface_)) return;
        // The error text is captured before the following EGL calls replace the error code.
        const std::string failure = egl_error("eglSwapBuffers");
        // The surface is unbound, keeping the context, so that it can be destroyed.
        eglMakeCurrent(display_.get(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
        destroy_window_surface();
        // If the surface cannot be rebuilt or bound, the program ends with the swap's error.
        if (!create_window_surface(size) || !make_current()) runtime::fatal("Create surface", failure);
    }
}

}  // namespace

runtime::Result<GpuRenderer, GpuFailure> create_gles_renderer(const WindowTarget& target) {
    auto display = open_display(target);
    // Each setup step has its own failure: no display gives NoAdapter, no config gives
    // NoSurfaceFormat, no surface gives NoSurface, and no context or program gives NoDevice.
    if (!display) return runtime::Failure{GpuFailure::NoAdapter};
    const auto config = choose_config(display->get(), target);
    if (!config) return runtime::Failure{GpuFailure::NoSurfaceFormat};
    auto renderer = std::make_unique<GlesRenderer>(target.sdl_window, target, std::move(*display), *config);
    int width = 0;
    int height = 0;
    // The first surface gets the window's current size in physical pixels.
    SDL_GetWindowSizeInPixels(target.sdl_window, &width, &height);
    if (!renderer->create_window_surface({static_cast<uint32_t>(width), static_cast<uint32_t>(height)})) {
        return runtime::Failure{GpuFailure::NoSurface};
    }
    if (!renderer->create_context() || !renderer->build_program()) return runtime::Failure{GpuFailure::NoDevice};
    // Read while the new context is current, which glGetString needs.
    std::string name = renderer->renderer_name();
    return GpuRenderer{std::move(renderer), GpuApi::Gles, std::move(name)};
}

}  // namespace toolkit::gpu

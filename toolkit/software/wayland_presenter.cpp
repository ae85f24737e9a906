/*
 * Presents software-rendered frames on a Wayland surface through wl_shm buffers. attach creates a
 * private event queue, a display wrapper tied to that queue, and a registry that binds the first
 * wl_shm global, settled by one roundtrip on that queue alone. draw takes a released buffer of the
 * frame's size from free_buffer, rasterises into its shared mapping and commits it. The
 * compositor's release event, dispatched from the private queue, clears busy so the buffer can be
 * reused.
 */
#include "toolkit/software/wayland_presenter.hpp"

#include <SDL2/SDL.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "toolkit/software/raster.hpp"

namespace toolkit::software {
namespace {

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto** shm = static_cast<wl_shm**>(data);
    // Only the first wl_shm advertised is bound, at version 1.
    if (*shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
        *shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

// data is the Buffer registered in free_buffer; Buffer's destructor destroys the wl_buffer before
// unmapping, so no release can arrive for a freed Buffer.
void on_release(void* data, wl_buffer*) { static_cast<WaylandRenderer::Buffer*>(data)->busy = false; }

const wl_buffer_listener buffer_listener = {on_release};

// Must be called right after the failing call, before anything else can change errno.
std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// The buffer scale that maps `size` physical pixels onto the window's
// logical size: the output scale, a whole number on Wayland.
int32_t buffer_scale(SDL_Window* window, PhysicalSize size) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    // A window with no logical width yet falls back to scale 1.
    if (width <= 0) return 1;
    // For example, 2560 physical pixels over a 1280-wide window gives 2; a result that rounds to 0
    // is raised to 1.
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(static_cast<double>(size.width) / width)));
}

}  // namespace

WaylandRenderer::Buffer::~Buffer() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pixels != nullptr) ::munmap(pixels, bytes);
}

WaylandRenderer::WaylandRenderer(SDL_Window* window, wl_display* display, wl_surface* surface)
    : window_(window), display_(display), surface_(surface) {}

WaylandRenderer::~WaylandRenderer() {
    // Buffers, shm and registry are destroyed first, so every proxy tied to the queue is gone
    // before the queue itself.
    buffers_.clear();
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    if (display_wrapper_ != nullptr) wl_proxy_wrapper_destroy(display_wrapper_);
    if (queue_ != nullptr) wl_event_queue_destroy(queue_);
}

runtime::Result<std::unique_ptr<WaylandRenderer>, std::string> WaylandRenderer::attach(SDL_Window* window,
                                                                                       wl_display* display,
                                                                                       wl_surface* surface) {
    // SDL may report no Wayland display or surface, and then there is nothing to attach to.
    if (display == nullptr || surface == nullptr) return runtime::Failure{std::string("no Wayland surface")};
    auto renderer = std::make_unique<WaylandRenderer>(window, display, surface);
    renderer->queue_ = wl_display_create_queue(display);
    if (renderer->queue_ == nullptr) return runtime::Failure{errno_text("wl_display_create_queue")};
    renderer->display_wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (renderer->display_wrapper_ == nullptr) return runtime::Failure{errno_text("wl_proxy_create_wrapper")};
    // Proxies made through the wrapper, including the registry and what it binds, inherit the
    // private queue, so SDL's event loop never dispatches their events.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(renderer->display_wrapper_), renderer->queue_);
    renderer->registry_ = wl_display_get_registry(renderer->display_wrapper_);
    if (renderer->registry_ == nullptr) return runtime::Failure{errno_text("wl_display_get_registry")};
    // The listener writes into shm_ through this pointer, which stays valid because the renderer
    // lives on the heap.
    wl_registry_add_listener(renderer->registry_, &registry_listener, &renderer->shm_);
    // The roundtrip returns only after all global events have been delivered, so shm_ is settled
    // by the check below.
    if (wl_display_roundtrip_queue(display, renderer->queue_) < 0) {
        return runtime::Failure{errno_text("wl_display_roundtrip_queue")};
    }
    if (renderer->shm_ == nullptr) return runtime::Failure{std::string("the compositor offers no wl_shm")};
    return renderer;
}

runtime::Result<runtime::Ok, std::string> WaylandRenderer::create_surface(PhysicalSize size) {
    // Allocates a buffer for size in advance without drawing; it stays free for the next draw.
    auto buffer = free_buffer(size);
    if (!buffer.ok()) return runtime::Failure{std::move(buffer).error()};
    return runtime::Ok{};
}

// A released buffer of `size`, made when there is none; released buffers of
// another size are dropped.
runtime::Result<WaylandRenderer::Buffer*, std::string> WaylandRenderer::free_buffer(PhysicalSize size) {
    // Pending release events are dispatched first, so buffers the compositor has let go of are
    // seen as free.
    wl_display_dispatch_queue_pending(display_, queue_);
    // Busy buffers of an old size are kept until released, since the compositor may still be
    // reading them.
    std::erase_if(buffers_, [&](const auto& buffer) { return !buffer->busy && buffer->size != size; });
    for (const auto& buffer : buffers_) {
        if (!buffer->busy) return buffer.get();
    }
    // The cap keeps width * 4 inside int32; for example, width 600000000 exceeds INT32_MAX / 4 =
    // 536870911.
    if (size.width == 0 || size.height == 0 || size.width > INT32_MAX / 4 || size.height > INT32_MAX / 4) {
        return runtime::Failure{std::string("no frame buffer for a window of that size")};
    }
    auto buffer = std::make_unique<Buffer>();
    buffer->size = size;
    size_t stride = size_t{size.width} * 4;
    buffer->bytes = stride * size.height;
    // Each side fits alone, but the product may not: 40000 x 40000 x 4 = 6.4e9 exceeds the int32
    // pool size.
    if (buffer->bytes > INT32_MAX) return runtime::Failure{std::string("frame buffer too large")};
    int fd = ::memfd_create("frame", MFD_CLOEXEC);
    if (fd < 0) return runtime::Failure{errno_text("memfd_create")};
    if (::ftruncate(fd, static_cast<off_t>(buffer->bytes)) != 0) {
        std::string error = errno_text("ftruncate");
        ::close(fd);
        return runtime::Failure{error};
    }
    void* memory = ::mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        std::string error = errno_text("mmap");
        ::close(fd);
        return runtime::Failure{error};
    }
    buffer->pixels = static_cast<uint32_t*>(memory);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(buffer->bytes));
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(size.width),
                                               static_cast<int32_t>(size.height), static_cast<int32_t>(stride),
                                               WL_SHM_FORMAT_ARGB8888);
    // The pool and fd are no longer needed once the buffer exists; the mapping stays valid after
    // close.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    // On this return the unique_ptr's destructor unmaps the memory.
    if (buffer->buffer == nullptr) return runtime::Failure{errno_text("wl_shm_pool_create_buffer")};
    wl_buffer_add_listener(buffer->buffer, &buffer_listener, buffer.get());
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

void WaylandRenderer::draw(const DrawList& list, const GlyphAtlas& atlas, PhysicalSize size) {
    auto found = free_buffer(size);
    // When no buffer can be had, this frame is skipped.
    if (!found.ok()) return;
    Buffer& buffer = *found.value();
    // The stride in pixels equals width, matching the width * 4 bytes given to the pool buffer.
    rasterise(list, atlas, FrameView{buffer.pixels, size.width, size.height, size.width});
    // The scale is set every frame so the buffer keeps mapping onto the window's logical size
    // after the output scale changes.
    wl_surface_set_buffer_scale(surface_, buffer_scale(window_, size));
    wl_surface_attach(surface_, buffer.buffer, 0, 0);
    // The whole surface is damaged every frame.
    wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface_);
    // Marked busy only after the commit; on_release clears it.
    buffer.busy = true;
    // Sends the queued requests without waiting for or dispatching any events.
    wl_display_flush(display_);
}

}  // namespace toolkit::software

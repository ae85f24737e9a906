#pragma once
// The GPU renderer: asks the GPU layer for an adapter that can present to the
// window, Vulkan first, then OpenGL ES through EGL, as UI_GPU_API allows and
// UI_GPU_POWER prefers.
#include <memory>
#include <string>

#include "runtime/result.hpp"
#include "toolkit/renderer.hpp"

namespace toolkit::gpu {

// Why an API gave no renderer; every one of them makes the run try the next
// renderer on its list.
enum class GpuFailure { NoSurface, NoAdapter, NoSurfaceFormat, NoDevice };

enum class GpuApi { Vulkan, Gles };

struct GpuRenderer {
    std::unique_ptr<Renderer> renderer;
    GpuApi api = GpuApi::Vulkan;
    std::string adapter_name;  // as the driver names its device
};

// `antialiasing` is whether the settings ask for multisampling; it only sets
// the default power preference, since glyph quads need no multisampling.
runtime::Result<GpuRenderer, GpuFailure> create_gpu_renderer(const WindowTarget& target,
                                                             bool antialiasing);

}  // namespace toolkit::gpu

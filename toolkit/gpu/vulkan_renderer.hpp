#pragma once
// Draws the draw list through Vulkan on a swapchain of the window's surface.
#include "runtime/result.hpp"
#include "toolkit/gpu/gpu_options.hpp"
#include "toolkit/gpu/gpu_renderer.hpp"
#include "toolkit/renderer.hpp"

namespace toolkit::gpu {

runtime::Result<GpuRenderer, GpuFailure> create_vulkan_renderer(const WindowTarget& target,
                                                                PowerPreference preference);

}  // namespace toolkit::gpu

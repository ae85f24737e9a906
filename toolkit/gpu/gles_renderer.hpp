#pragma once
// Draws the draw list through OpenGL ES on an EGL window surface: the X11
// window itself, or a wl_egl_window on the Wayland surface.
#include "runtime/result.hpp"
#include "toolkit/gpu/gpu_renderer.hpp"
#include "toolkit/renderer.hpp"

namespace toolkit::gpu {

runtime::Result<GpuRenderer, GpuFailure> create_gles_renderer(const WindowTarget& target);

}  // namespace toolkit::gpu

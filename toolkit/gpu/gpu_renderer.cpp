/*
 * Reads UI_GPU_API and UI_GPU_POWER, then tries Vulkan and then OpenGL ES, returning the first
 * renderer that is made.
 */
#include "toolkit/gpu/gpu_renderer.hpp"

#include <cstdlib>

#include "toolkit/gpu/gles_renderer.hpp"
#include "toolkit/gpu/gpu_options.hpp"
#include "toolkit/gpu/vulkan_renderer.hpp"

namespace toolkit::gpu {

runtime::Result<GpuRenderer, GpuFailure> create_gpu_renderer(const WindowTarget& target,
                                                             bool antialiasing) {
    const auto apis = parse_allowed_apis(std::getenv("UI_GPU_API"));
    const auto preference =
        parse_power_preference(std::getenv("UI_GPU_POWER"), default_power_preference(antialiasing));
    // With no API allowed there is no adapter to be found.
    GpuFailure failure = GpuFailure::NoAdapter;
    if (apis.vulkan) {
        // Only Vulkan gets the power preference; the GLES path takes the target alone.
        auto vulkan = create_vulkan_renderer(target, preference);
        if (vulkan) return std::move(vulkan).value();
        failure = vulkan.error();
    }
    if (apis.gles) {
        auto gles = create_gles_renderer(target);
        if (gles) return std::move(gles).value();
        failure = gles.error();
    }
    // The last API tried sets the error reported. For example, if Vulkan fails and GLES is not
    // allowed, Vulkan's own failure is returned.
    return runtime::Failure{failure};
}

}  // namespace toolkit::gpu

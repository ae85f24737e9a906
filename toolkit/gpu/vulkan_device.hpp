#pragma once
// The Vulkan side of the GPU layer: an instance, a surface on the window's
// native handles, the adapter chosen among those that can present to it, its
// surface format and a device with one graphics queue that presents.
#include <cstdint>
#include <string>

#include "runtime/result.hpp"
#include "toolkit/gpu/gpu_options.hpp"
#include "toolkit/gpu/gpu_renderer.hpp"
#include "toolkit/gpu/vulkan_handles.hpp"
#include "toolkit/renderer.hpp"

namespace toolkit::gpu {

struct VulkanDevice {
    vk::Instance instance;
    vk::Surface surface;
    VkPhysicalDevice adapter = VK_NULL_HANDLE;
    std::string adapter_name;
    VkSurfaceFormatKHR surface_format{};
    vk::Device device;
    uint32_t queue_family = 0;
    VkQueue queue = VK_NULL_HANDLE;
};

runtime::Result<VulkanDevice, GpuFailure> open_vulkan_device(const WindowTarget& target,
                                                              PowerPreference preference);

}  // namespace toolkit::gpu

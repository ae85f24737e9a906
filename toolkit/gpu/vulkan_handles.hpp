/*
 * Wraps Vulkan handles in std::unique_ptr with deleters that call the matching destroy function.
 * Instances and devices need nothing else. Surfaces carry their instance in the deleter, and
 * device children carry their device, so each parent must outlive the wrappers made from it.
 */
#pragma once
// Owning wrappers for the Vulkan handles the renderer makes.
#include <vulkan/vulkan.h>

#include <memory>
#include <type_traits>

namespace toolkit::gpu::vk {

struct InstanceDeleter {
    void operator()(VkInstance instance) const { vkDestroyInstance(instance, nullptr); }
};
using Instance = std::unique_ptr<std::remove_pointer_t<VkInstance>, InstanceDeleter>;

struct DeviceDeleter {
    void operator()(VkDevice device) const { vkDestroyDevice(device, nullptr); }
};
using Device = std::unique_ptr<std::remove_pointer_t<VkDevice>, DeviceDeleter>;

// A default-constructed Surface holds no instance, so a surface must be given one when it is
// owned, as create_surface does.
struct SurfaceDeleter {
    VkInstance instance = VK_NULL_HANDLE;
    void operator()(VkSurfaceKHR surface) const { vkDestroySurfaceKHR(instance, surface, nullptr); }
};
using Surface = std::unique_ptr<std::remove_pointer_t<VkSurfaceKHR>, SurfaceDeleter>;

// A handle made from a device and destroyed through it.
template <class Handle, void (*Destroy)(VkDevice, Handle, const VkAllocationCallbacks*)>
struct ChildDeleter {
    VkDevice device = VK_NULL_HANDLE;
    void operator()(Handle handle) const { Destroy(device, handle, nullptr); }
};
// Destroy is a template argument, so each alias is a distinct type whose deleter stores only the
// device.
template <class Handle, void (*Destroy)(VkDevice, Handle, const VkAllocationCallbacks*)>
using Child = std::unique_ptr<std::remove_pointer_t<Handle>, ChildDeleter<Handle, Destroy>>;

using Swapchain = Child<VkSwapchainKHR, vkDestroySwapchainKHR>;
using ImageView = Child<VkImageView, vkDestroyImageView>;
using Image = Child<VkImage, vkDestroyImage>;
using Memory = Child<VkDeviceMemory, vkFreeMemory>;
using Buffer = Child<VkBuffer, vkDestroyBuffer>;
using Framebuffer = Child<VkFramebuffer, vkDestroyFramebuffer>;
using RenderPass = Child<VkRenderPass, vkDestroyRenderPass>;
using ShaderModule = Child<VkShaderModule, vkDestroyShaderModule>;
using PipelineLayout = Child<VkPipelineLayout, vkDestroyPipelineLayout>;
using Pipeline = Child<VkPipeline, vkDestroyPipeline>;
using DescriptorSetLayout = Child<VkDescriptorSetLayout, vkDestroyDescriptorSetLayout>;
using DescriptorPool = Child<VkDescriptorPool, vkDestroyDescriptorPool>;
using Sampler = Child<VkSampler, vkDestroySampler>;
using CommandPool = Child<VkCommandPool, vkDestroyCommandPool>;
using Semaphore = Child<VkSemaphore, vkDestroySemaphore>;
using Fence = Child<VkFence, vkDestroyFence>;

// Binds the handle to its device, for example vk::own<vk::Fence>(device, fence). A null handle is
// never passed to the destroy function, since unique_ptr skips the deleter when empty.
template <class Owned, class Handle>
Owned own(VkDevice device, Handle handle) {
    return Owned(handle, {device});
}

}  // namespace toolkit::gpu::vk

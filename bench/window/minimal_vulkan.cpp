// The reference for the Vulkan renderer: SDL's Vulkan surface, the first
// device that presents to it, and a swapchain image cleared to the
// background colour and presented.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <vector>

#include "bench/window/minimal_window.hpp"

namespace {

// Every handle, null until open creates it; close destroys them in roughly the reverse order. The
// images belong to the swapchain and the command buffer to its pool, so neither is freed alone.
struct Minimal {
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice adapter = VK_NULL_HANDLE;
    uint32_t family = 0;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkSemaphore acquired = VK_NULL_HANDLE;
    VkSemaphore rendered = VK_NULL_HANDLE;
    VkFence done = VK_NULL_HANDLE;
};

// Returns false at the first step that fails, and main then exits. Both enumerations use Vulkan's
// two calls: one for the count, one to fill the list.
bool open(SDL_Window* window, Minimal& m) {
    unsigned count = 0;
    SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr);
    std::vector<const char*> extensions(count);
    SDL_Vulkan_GetInstanceExtensions(window, &count, extensions.data());
    VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .apiVersion = VK_API_VERSION_1_0};
    VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &app,
                              .enabledExtensionCount = count, .ppEnabledExtensionNames = extensions.data()};
    if (vkCreateInstance(&info, nullptr, &m.instance) != VK_SUCCESS) return false;
    if (!SDL_Vulkan_CreateSurface(window, m.instance, &m.surface)) return false;
    uint32_t adapters = 0;
    vkEnumeratePhysicalDevices(m.instance, &adapters, nullptr);
    std::vector<VkPhysicalDevice> list(adapters);
    vkEnumeratePhysicalDevices(m.instance, &adapters, list.data());
    // Takes the first adapter whose queue family 0 can present to the surface; family 0 is also
    // the one the device queue comes from below.
    for (auto* adapter : list) {
        VkBool32 presents = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(adapter, 0, m.surface, &presents);
        if (presents) {
            m.adapter = adapter;
            break;
        }
    }
    if (m.adapter == VK_NULL_HANDLE) return false;
    const float priority = 1.0f;
    // A single queue from family 0 serves both the clear and the present.
    VkDeviceQueueCreateInfo queue{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, .queueFamilyIndex = 0,
                                  .queueCount = 1, .pQueuePriorities = &priority};
    // Without this extension the swapchain calls below are unavailable on the device.
    const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo device{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, .queueCreateInfoCount = 1,
                              .pQueueCreateInfos = &queue, .enabledExtensionCount = 1,
                              .ppEnabledExtensionNames = device_extensions};
    if (vkCreateDevice(m.adapter, &device, nullptr, &m.device) != VK_SUCCESS) return false;
    vkGetDeviceQueue(m.device, 0, 0, &m.queue);
    VkSurfaceCapabilitiesKHR caps;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m.adapter, m.surface, &caps);
    // One image above the minimum lets an acquire proceed while the presentation engine holds its
    // minimum. Transfer use alone is enough because images are only cleared, never drawn into, and
    // FIFO paces presents to the display.
    VkSwapchainCreateInfoKHR swap{.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR, .surface = m.surface,
                                  .minImageCount = caps.minImageCount + 1, .imageFormat = VK_FORMAT_B8G8R8A8_UNORM,
                                  .imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
                                  .imageExtent = caps.currentExtent, .imageArrayLayers = 1,
                                  .imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                  .preTransform = caps.currentTransform,
                                  .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
                                  .presentMode = VK_PRESENT_MODE_FIFO_KHR, .clipped = VK_TRUE};
    if (vkCreateSwapchainKHR(m.device, &swap, nullptr, &m.swapchain) != VK_SUCCESS) return false;
    uint32_t images = 0;
    vkGetSwapchainImagesKHR(m.device, m.swapchain, &images, nullptr);
    m.images.resize(images);
    vkGetSwapchainImagesKHR(m.device, m.swapchain, &images, m.images.data());
    // The reset flag lets vkBeginCommandBuffer implicitly reset the one command buffer that every
    // frame records again.
    VkCommandPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                 .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT};
    vkCreateCommandPool(m.device, &pool, nullptr, &m.pool);
    VkCommandBufferAllocateInfo buffer{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, .commandPool = m.pool,
                                       .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY, .commandBufferCount = 1};
    vkAllocateCommandBuffers(m.device, &buffer, &m.commands);
    VkSemaphoreCreateInfo semaphore{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    vkCreateSemaphore(m.device, &semaphore, nullptr, &m.acquired);
    vkCreateSemaphore(m.device, &semaphore, nullptr, &m.rendered);
    // Created signalled, so the first paint's wait returns at once.
    VkFenceCreateInfo fence{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    vkCreateFence(m.device, &fence, nullptr, &m.done);
    return true;
}

// Moves the whole colour image between layouts; with no source access mask and all stages on both
// sides, it orders everything before against the transfer write after.
void barrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier b{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                           .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT, .oldLayout = from, .newLayout = to,
                           .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED, .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                           .image = image, .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &b);
}

void paint(Minimal& m) {
    // The single command buffer and both semaphores are reused each frame, so the previous submit
    // must be finished first.
    vkWaitForFences(m.device, 1, &m.done, VK_TRUE, UINT64_MAX);
    uint32_t index = 0;
    // A failed acquire skips the frame before the fence is reset, so the next paint's wait still
    // finds it signalled rather than blocking for ever.
    if (vkAcquireNextImageKHR(m.device, m.swapchain, UINT64_MAX, m.acquired, VK_NULL_HANDLE, &index) < 0) return;
    vkResetFences(m.device, 1, &m.done);
    VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(m.commands, &begin);
    // An undefined old layout discards the contents, which is harmless because the whole image is
    // overwritten.
    barrier(m.commands, m.images[index], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // The same background colour as the OpenGL ES and software programs, in 0 to 1 per channel.
    VkClearColorValue color{{0x28 / 255.0f, 0x2A / 255.0f, 0x36 / 255.0f, 1.0f}};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(m.commands, m.images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
    barrier(m.commands, m.images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    vkEndCommandBuffer(m.commands);
    // The clear waits for `acquired` at the transfer stage, signals `rendered` for the present to
    // wait on, and signals the fence for the next paint.
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .waitSemaphoreCount = 1, .pWaitSemaphores = &m.acquired,
                        .pWaitDstStageMask = &stage, .commandBufferCount = 1, .pCommandBuffers = &m.commands,
                        .signalSemaphoreCount = 1, .pSignalSemaphores = &m.rendered};
    vkQueueSubmit(m.queue, 1, &submit, m.done);
    VkPresentInfoKHR present{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR, .waitSemaphoreCount = 1,
                             .pWaitSemaphores = &m.rendered, .swapchainCount = 1, .pSwapchains = &m.swapchain,
                             .pImageIndices = &index};
    vkQueuePresentKHR(m.queue, &present);
}

// Waits for the device to go idle, so nothing in flight still uses a handle being destroyed.
void close(Minimal& m) {
    vkDeviceWaitIdle(m.device);
    vkDestroyFence(m.device, m.done, nullptr);
    vkDestroySemaphore(m.device, m.rendered, nullptr);
    vkDestroySemaphore(m.device, m.acquired, nullptr);
    vkDestroyCommandPool(m.device, m.pool, nullptr);
    vkDestroySwapchainKHR(m.device, m.swapchain, nullptr);
    vkDestroyDevice(m.device, nullptr);
    vkDestroySurfaceKHR(m.instance, m.surface, nullptr);
    vkDestroyInstance(m.instance, nullptr);
}

}  // namespace

int main() {
    // Any failure in creating the window or in open ends with status 1.
    SDL_Window* window = create_minimal_window(SDL_WINDOW_VULKAN);
    Minimal m;
    if (window == nullptr || !open(window, m)) return 1;
    // A present before the window is shown may block: show first.
    SDL_ShowWindow(window);
    run_minimal_window(window, [&m] { paint(m); });
    close(m);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

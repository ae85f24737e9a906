// Vulkan structures are filled with designated initializers; every field left
// out is zero, as the API expects.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "toolkit/gpu/vulkan_device.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "toolkit/gpu/adapter_choice.hpp"

// The platform surface entry points, declared over the native handle types
// alone so that Xlib's macros stay out of this file.
typedef struct _XDisplay Display;
// These must keep the same types as Xlib's own typedefs, since a conflicting redeclaration would
// not compile in a unit that also includes Xlib.
typedef unsigned long Window;
typedef unsigned long VisualID;
struct wl_display;
struct wl_surface;
#include <vulkan/vulkan_wayland.h>
#include <vulkan/vulkan_xlib.h>

namespace toolkit::gpu {
namespace {

// Uses Vulkan's two-call pattern: a count query with a null array, then a fill. The `< VK_SUCCESS`
// test lets VK_INCOMPLETE through. resize then trims the vector to the count the second call
// wrote, which can be smaller than the first.
template <class T, class Query>
std::vector<T> enumerate(Query query) {
    uint32_t count = 0;
    if (query(&count, static_cast<T*>(nullptr)) != VK_SUCCESS) return {};
    std::vector<T> items(count);
    if (query(&count, items.data()) < VK_SUCCESS) return {};
    items.resize(count);
    return items;
}

bool has_extension(const std::vector<VkExtensionProperties>& extensions, const char* name) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [name](const auto& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Any target that does not hold X11Target is taken as Wayland, here and in create_surface.
const char* platform_surface_extension(const WindowTarget& target) {
    return std::holds_alternative<X11Target>(target.native) ? VK_KHR_XLIB_SURFACE_EXTENSION_NAME
                                                            : VK_KHR_WAYLAND_SURFACE_EXTENSION_NAME;
}

// Checks both surface extensions before creating the instance, so a system without them fails
// here. The caller reports that as NoAdapter. It asks for Vulkan 1.0 with no layers.
std::optional<vk::Instance> create_instance(const WindowTarget& target) {
    const auto available = enumerate<VkExtensionProperties>([](uint32_t* count, auto* items) {
        return vkEnumerateInstanceExtensionProperties(nullptr, count, items);
    });
    // The enabledExtensionCount of 2 below must match the length of this array.
    const char* extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, platform_surface_extension(target)};
    for (const char* name : extensions) {
        if (!has_extension(available, name)) return std::nullopt;
    }
    VkApplicationInfo application{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                  .apiVersion = VK_API_VERSION_1_0};
    VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                              .pApplicationInfo = &application,
                              .enabledExtensionCount = 2,
                              .ppEnabledExtensionNames = extensions};
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return std::nullopt;
    return vk::Instance(instance);
}

std::optional<vk::Surface> create_surface(VkInstance instance, const WindowTarget& target) {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    if (const auto* x11 = std::get_if<X11Target>(&target.native)) {
        VkXlibSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR,
                                        .dpy = static_cast<Display*>(x11->display),
                                        .window = x11->window};
        result = vkCreateXlibSurfaceKHR(instance, &info, nullptr, &surface);
    } else {
        const auto& wayland = std::get<WaylandTarget>(target.native);
        VkWaylandSurfaceCreateInfoKHR info{
            .sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR,
            .display = static_cast<wl_display*>(wayland.display),
            .surface = static_cast<wl_surface*>(wayland.surface)};
        result = vkCreateWaylandSurfaceKHR(instance, &info, nullptr, &surface);
    }
    if (result != VK_SUCCESS) return std::nullopt;
    // The deleter keeps the instance because surfaces are destroyed through it. VulkanDevice
    // declares surface after instance, so the surface is destroyed first.
    return vk::Surface(surface, {instance});
}

// Virtual GPUs and any unlisted type become Other.
AdapterKind adapter_kind(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return AdapterKind::Discrete;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return AdapterKind::Integrated;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return AdapterKind::Cpu;
    default: return AdapterKind::Other;
    }
}

// The first queue family that draws and presents to `surface`.
std::optional<uint32_t> presenting_queue_family(VkPhysicalDevice adapter, VkSurfaceKHR surface) {
    // This query returns void, so the lambda reports VK_SUCCESS to fit enumerate's contract.
    const auto families = enumerate<VkQueueFamilyProperties>([adapter](uint32_t* count, auto* items) {
        vkGetPhysicalDeviceQueueFamilyProperties(adapter, count, items);
        return VK_SUCCESS;
    });
    for (uint32_t index = 0; index < families.size(); ++index) {
        VkBool32 presents = VK_FALSE;
        // Surface support is asked only for graphics families. A failing support query skips that
        // family instead of failing the adapter.
        if ((families[index].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 &&
            vkGetPhysicalDeviceSurfaceSupportKHR(adapter, index, surface, &presents) == VK_SUCCESS &&
            presents == VK_TRUE) {
            return index;
        }
    }
    return std::nullopt;
}

bool has_swapchain(VkPhysicalDevice adapter) {
    const auto extensions = enumerate<VkExtensionProperties>([adapter](uint32_t* count, auto* items) {
        return vkEnumerateDeviceExtensionProperties(adapter, nullptr, count, items);
    });
    return has_extension(extensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
}

// An 8-bit UNORM format, so that blending works on the stored byte values
// exactly as the software renderer's does.
std::optional<VkSurfaceFormatKHR> choose_surface_format(VkPhysicalDevice adapter, VkSurfaceKHR surface) {
    const auto formats = enumerate<VkSurfaceFormatKHR>([adapter, surface](uint32_t* count, auto* items) {
        return vkGetPhysicalDeviceSurfaceFormatsKHR(adapter, surface, count, items);
    });
    // Returns the first match in the driver's order. A format in any other colour space, or an
    // sRGB-encoded format, is not accepted.
    for (const auto& format : formats) {
        if ((format.format == VK_FORMAT_B8G8R8A8_UNORM || format.format == VK_FORMAT_R8G8B8A8_UNORM) &&
            format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            return format;
        }
    }
    return std::nullopt;
}

// Creates one queue at priority 1.0, enables no features and enables only the swapchain extension.
// has_swapchain has already confirmed that extension for the adapter chosen.
std::optional<vk::Device> create_device(VkPhysicalDevice adapter, uint32_t queue_family) {
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                  .queueFamilyIndex = queue_family,
                                  .queueCount = 1,
                                  .pQueuePriorities = &priority};
    const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo info{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                            .queueCreateInfoCount = 1,
                            .pQueueCreateInfos = &queue,
                            .enabledExtensionCount = 1,
                            .ppEnabledExtensionNames = extensions};
    VkDevice device = VK_NULL_HANDLE;
    if (vkCreateDevice(adapter, &info, nullptr, &device) != VK_SUCCESS) return std::nullopt;
    return vk::Device(device);
}

}  // namespace

runtime::Result<VulkanDevice, GpuFailure> open_vulkan_device(const WindowTarget& target,
                                                              PowerPreference preference) {
    // Fields are filled in order. An early return destroys `opened`, which releases only the
    // handles made so far, in reverse declaration order.
    VulkanDevice opened;
    auto instance = create_instance(target);
    if (!instance) return runtime::Failure{GpuFailure::NoAdapter};
    opened.instance = std::move(*instance);
    auto surface = create_surface(opened.instance.get(), target);
    if (!surface) return runtime::Failure{GpuFailure::NoSurface};
    opened.surface = std::move(*surface);

    const auto adapters = enumerate<VkPhysicalDevice>([&](uint32_t* count, auto* items) {
        return vkEnumeratePhysicalDevices(opened.instance.get(), count, items);
    });
    std::vector<AdapterDescription> descriptions;
    std::vector<uint32_t> families;
    for (auto* adapter : adapters) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(adapter, &properties);
        const auto family = presenting_queue_family(adapter, opened.surface.get());
        // An adapter is usable only with both a presenting graphics family and the swapchain
        // extension. `families` stores 0 for the other adapters so that its indices line up with
        // `adapters` and `descriptions`.
        descriptions.push_back({adapter_kind(properties.deviceType), family && has_swapchain(adapter)});
        families.push_back(family.value_or(0));
    }
    const auto chosen = choose_adapter(descriptions, preference);
    if (!chosen) return runtime::Failure{GpuFailure::NoAdapter};
    // `chosen` indexes the parallel vectors `adapters` and `families` alike.
    opened.adapter = adapters[*chosen];
    opened.queue_family = families[*chosen];
    // The loop keeps no properties, so they are read again for the chosen adapter's name.
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(opened.adapter, &properties);
    opened.adapter_name = properties.deviceName;

    const auto format = choose_surface_format(opened.adapter, opened.surface.get());
    if (!format) return runtime::Failure{GpuFailure::NoSurfaceFormat};
    opened.surface_format = *format;

    auto device = create_device(opened.adapter, opened.queue_family);
    if (!device) return runtime::Failure{GpuFailure::NoDevice};
    opened.device = std::move(*device);
    // Index 0 is the only queue create_device asked for in this family.
    vkGetDeviceQueue(opened.device.get(), opened.queue_family, 0, &opened.queue);
    return opened;
}

}  // namespace toolkit::gpu

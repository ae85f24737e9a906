// Vulkan structures are filled with designated initializers; every field left
// out is zero, as the API expects.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "toolkit/gpu/vulkan_renderer.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "runtime/fatal.hpp"
#include "toolkit/gpu/glyph_geometry.hpp"
#include "toolkit/gpu/vulkan_device.hpp"

namespace toolkit::gpu {
namespace {

// SPIR-V words for the glyph vertex shader, built into the binary; `sizeof` on the array gives the
// byte count that `shader()` passes as `codeSize`, so it is always a multiple of four.
constexpr uint32_t GLYPH_VERT_SPIRV[] = {
#include "toolkit/gpu/shaders/glyph.vert.inc"
};
// SPIR-V words for the glyph fragment shader, used the same way as the vertex words above.
constexpr uint32_t GLYPH_FRAG_SPIRV[] = {
#include "toolkit/gpu/shaders/glyph.frag.inc"
};

// The push constants both glyph shaders read.
struct FrameConstants {
    // Width of the render target in pixels, filled from the swapchain extent for each glyph run.
    float target_width = 0.0f;
    float target_height = 0.0f;
    // Padding that puts `color` at byte offset 16. This makes the struct 32 bytes, the size of the
    // push-constant range declared in `build_pipeline`.
    float unused[2] = {};
    // The run's RGBA colour, copied from `GlyphRunCommand::color` in `record`.
    float color[4] = {};
};

// Builds the message handed to `runtime::Failure` or `runtime::fatal`: the call's name and the
// numeric `VkResult`.
std::string vk_error(const char* call, VkResult result) {
    return std::string(call) + " failed with VkResult " + std::to_string(static_cast<int>(result));
}

// A buffer in host-visible, coherent memory, mapped for its whole life.
struct HostBuffer {
    // Created with the usage `reserve` was given: vertex data for `vertex_buffer_`, transfer
    // source for `staging_buffer_`.
    vk::Buffer buffer;
    vk::Memory memory;
    // Host pointer to the whole allocation, set by `vkMapMemory` in `reserve`. The memory is
    // coherent, so writes through it need no flush before submission.
    void* mapped = nullptr;
    // Byte size of the current buffer; 0 means no buffer, so the next `reserve` always creates
    // one.
    VkDeviceSize capacity = 0;
};

// The GPU copy of the glyph atlas: a one-byte-per-texel image, its memory and the view bound to
// the single descriptor set.
struct AtlasTexture {
    vk::Image image;
    vk::Memory memory;
    vk::ImageView view;
    // Size the image was created with; `prepare_atlas` compares it with the atlas to decide
    // whether the image can be kept.
    int32_t width = 0;
    int32_t height = 0;
    // Generation of the atlas texels last recorded for upload; empty after any reset of `atlas_`,
    // so the next `record_atlas_upload` copies again.
    std::optional<uint64_t> generation;
};

struct SwapchainImages {
    vk::Swapchain swapchain;
    // Compared with the size passed to `draw`; it can differ from `extent`, which is clamped to
    // the surface's limits.
    PhysicalSize requested;  // the window's size it was made for
    // The clamped size actually used for the images, framebuffers, viewport and render area; zero
    // in either dimension means no swapchain handle was made.
    VkExtent2D extent{};
    // Indexed by the image index from `vkAcquireNextImageKHR`; `views`, `framebuffers` and
    // `rendered` are built in the same order, so one index selects all four.
    std::vector<VkImage> images;
    std::vector<vk::ImageView> views;
    std::vector<vk::Framebuffer> framebuffers;
    std::vector<vk::Semaphore> rendered;  // one per image: presenting waits on it
};

// Where each glyph run's vertices lie in the frame's vertex buffer.
struct RunVertices {
    // Index of the run's first vertex in `vertices_` and the vertex buffer, used as `firstVertex`
    // in `vkCmdDraw`.
    uint32_t first = 0;
    // Number of vertices for the run; 0 makes `record` skip the run.
    uint32_t count = 0;
};

// Draws a `DrawList` into a window with one command buffer, one fence and one acquire semaphore,
// so at most one frame is in flight. `build_pipeline` must succeed before any swapchain is built,
// because the framebuffers use `render_pass_`.
class VulkanRenderer final : public Renderer {
public:
    // Takes ownership of the opened device; the window pointer is kept for `SDL_GetWindowFlags` in
    // `draw`.
    VulkanRenderer(SDL_Window* window, VulkanDevice gpu) : window_(window), gpu_(std::move(gpu)) {}
    // Waits for all GPU work to finish before the members are destroyed. Members are destroyed in
    // reverse declaration order, so `gpu_`, declared before every Vulkan object below, is
    // destroyed after them.
    ~VulkanRenderer() override { vkDeviceWaitIdle(device()); }
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;

    bool build_pipeline();
    runtime::Result<runtime::Ok, std::string> create_surface(PhysicalSize size) override;
    void draw(const DrawList& list, const GlyphAtlas& atlas, PhysicalSize size) override;

private:
    // `OutOfDate` tells `draw` to mark the swapchain stale and try once more.
    enum class FrameResult { Presented, OutOfDate };

    // The logical device handle held by `gpu_`, used by every creation and command call here.
    VkDevice device() const { return gpu_.device.get(); }
    std::optional<uint32_t> memory_type(uint32_t allowed, VkMemoryPropertyFlags flags) const;
    std::optional<vk::Memory> allocate(VkMemoryRequirements needs, VkMemoryPropertyFlags flags) const;
    std::optional<vk::ShaderModule> shader(const uint32_t* code, size_t bytes) const;
    runtime::Result<runtime::Ok, std::string> rebuild_swapchain(PhysicalSize size);
    bool reserve(HostBuffer& buffer, VkDeviceSize bytes, VkBufferUsageFlags usage);
    bool prepare_atlas(const GlyphAtlas& atlas);
    void record_atlas_upload(const GlyphAtlas& atlas);
    std::vector<RunVertices> prepare_vertices(const DrawList& list);
    void record(const DrawList& list, const GlyphAtlas& atlas, uint32_t image);
    FrameResult draw_frame(const DrawList& list, const GlyphAtlas& atlas);

    // Not owned; only its flags are read.
    SDL_Window* window_;
    VulkanDevice gpu_;
    // Render pass, layouts, pipeline, sampler and descriptor objects are made once by
    // `build_pipeline` and do not change when the swapchain is rebuilt.
    vk::RenderPass render_pass_;
    vk::DescriptorSetLayout set_layout_;
    vk::PipelineLayout pipeline_layout_;
    vk::Pipeline pipeline_;
    vk::Sampler sampler_;
    vk::DescriptorPool descriptor_pool_;
    // The only set the pool can hold (`maxSets` is 1). `prepare_atlas` rewrites it whenever the
    // atlas image is replaced.
    VkDescriptorSet descriptor_set_ = VK_NULL_HANDLE;
    vk::CommandPool command_pool_;
    // The single primary command buffer, reset and re-recorded for every frame after the fence
    // wait.
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    // Signalled by each acquire and waited on by the following submit. Reusing it each frame
    // relies on the previous submit having completed, which the fence wait ensures.
    vk::Semaphore image_acquired_;
    // Signalled when a frame's submission completes; `draw_frame` waits on it before touching the
    // command buffer or any buffer the last frame read.
    vk::Fence frame_done_;
    HostBuffer vertex_buffer_;
    // Holds the atlas coverage bytes for the copy into `atlas_.image`. It grows through `reserve`
    // and is never shrunk.
    HostBuffer staging_buffer_;
    AtlasTexture atlas_;
    SwapchainImages swapchain_;
    // Set when acquire or present reports suboptimal, or when a frame comes back out of date; the
    // next `draw` then rebuilds the swapchain even if the size is unchanged.
    bool swapchain_stale_ = false;
    // Scratch list of vertices rebuilt each frame. It is kept as a member so its capacity is
    // reused, then copied into `vertex_buffer_`.
    std::vector<GlyphVertex> vertices_;
};

// Returns the first memory type that `allowed` permits (bit i set allows type i) and whose
// properties include every bit of `flags`. For example, `allowed` = 0b0110 considers only types 1
// and 2, and `flags` = 0 accepts the first of those. Returns empty when none fits.
std::optional<uint32_t> VulkanRenderer::memory_type(uint32_t allowed, VkMemoryPropertyFlags flags) const {
    VkPhysicalDeviceMemoryProperties properties;
    vkGetPhysicalDeviceMemoryProperties(gpu_.adapter, &properties);
    for (uint32_t index = 0; index < properties.memoryTypeCount; ++index) {
        if ((allowed & (1u << index)) != 0 &&
            (properties.memoryTypes[index].propertyFlags & flags) == flags) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<vk::Memory> VulkanRenderer::allocate(VkMemoryRequirements needs,
                                                   VkMemoryPropertyFlags flags) const {
    // `memoryTypeBits` from the resource's requirements limits which types may back it.
    const auto type = memory_type(needs.memoryTypeBits, flags);
    if (!type) return std::nullopt;
    VkMemoryAllocateInfo info{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                              .allocationSize = needs.size,
                              .memoryTypeIndex = *type};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (vkAllocateMemory(device(), &info, nullptr, &memory) != VK_SUCCESS) return std::nullopt;
    // Wraps the new allocation together with the device it belongs to.
    return vk::own<vk::Memory>(device(), memory);
}

// `bytes` is the SPIR-V size in bytes, not in 32-bit words; returns empty if the driver rejects
// the module.
std::optional<vk::ShaderModule> VulkanRenderer::shader(const uint32_t* code, size_t bytes) const {
    VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                  .codeSize = bytes,
                                  .pCode = code};
    VkShaderModule module = VK_NULL_HANDLE;
    if (vkCreateShaderModule(device(), &info, nullptr, &module) != VK_SUCCESS) return std::nullopt;
    return vk::own<vk::ShaderModule>(device(), module);
}

// Everything that does not depend on the swapchain: render pass, pipeline,
// atlas sampler and descriptor set, command buffer and frame sync.
bool VulkanRenderer::build_pipeline() {
    // `loadOp` is DONT_CARE and `initialLayout` is UNDEFINED, so the previous contents of a
    // swapchain image are not kept. A frame shows what its `ClearCommand`s and glyph runs write.
    VkAttachmentDescription color{.format = gpu_.surface_format.format,
                                  .samples = VK_SAMPLE_COUNT_1_BIT,
                                  .loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                  .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
                                  .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                  .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
                                  .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
                                  .finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR};
    // Attachment 0 during the subpass; the pass itself moves the image to `PRESENT_SRC_KHR` at the
    // end, so `record` needs no barrier for presenting.
    VkAttachmentReference color_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
                                 .colorAttachmentCount = 1,
                                 .pColorAttachments = &color_ref};
    // The image is written only once the acquire semaphore has been waited on.
    VkSubpassDependency acquired{.srcSubpass = VK_SUBPASS_EXTERNAL,
                                 .dstSubpass = 0,
                                 .srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                 .dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                 .srcAccessMask = 0,
                                 .dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    // The dependency's source stage matches the `wait_stage` that `draw_frame` gives the acquire
    // semaphore, which ties the first colour write to the acquire.
    VkRenderPassCreateInfo pass_info{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                     .attachmentCount = 1,
                                     .pAttachments = &color,
                                     .subpassCount = 1,
                                     .pSubpasses = &subpass,
                                     .dependencyCount = 1,
                                     .pDependencies = &acquired};
    VkRenderPass pass = VK_NULL_HANDLE;
    if (vkCreateRenderPass(device(), &pass_info, nullptr, &pass) != VK_SUCCESS) return false;
    render_pass_ = vk::own<vk::RenderPass>(device(), pass);

    // Binding 0 is the atlas image and sampler, read only by the fragment shader.
    VkDescriptorSetLayoutBinding atlas_binding{.binding = 0,
                                               .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                               .descriptorCount = 1,
                                               .stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT};
    VkDescriptorSetLayoutCreateInfo set_info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                                             .bindingCount = 1,
                                             .pBindings = &atlas_binding};
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    if (vkCreateDescriptorSetLayout(device(), &set_info, nullptr, &set_layout) != VK_SUCCESS) return false;
    set_layout_ = vk::own<vk::DescriptorSetLayout>(device(), set_layout);

    // One 32-byte range shared by both stages, written once per glyph run in `record`.
    VkPushConstantRange constants{.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                  .offset = 0,
                                  .size = sizeof(FrameConstants)};
    // The set layout sits at set index 0, the index that `vkCmdBindDescriptorSets` uses in
    // `record`.
    VkPipelineLayoutCreateInfo layout_info{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                           .setLayoutCount = 1,
                                           .pSetLayouts = &set_layout,
                                           .pushConstantRangeCount = 1,
                                           .pPushConstantRanges = &constants};
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (vkCreatePipelineLayout(device(), &layout_info, nullptr, &layout) != VK_SUCCESS) return false;
    pipeline_layout_ = vk::own<vk::PipelineLayout>(device(), layout);

    // Both modules must exist for the pipeline to be created. On failure the function returns
    // false and `create_vulkan_renderer` reports `NoDevice`.
    const auto vertex = shader(GLYPH_VERT_SPIRV, sizeof(GLYPH_VERT_SPIRV));
    const auto fragment = shader(GLYPH_FRAG_SPIRV, sizeof(GLYPH_FRAG_SPIRV));
    if (!vertex || !fragment) return false;
    VkPipelineShaderStageCreateInfo stages[] = {
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_VERTEX_BIT,
         .module = vertex->get(),
         .pName = "main"},
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
         .module = fragment->get(),
         .pName = "main"},
    };
    // One interleaved binding; the stride is a whole `GlyphVertex`.
    VkVertexInputBindingDescription binding{0, sizeof(GlyphVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    // Location 0 reads two floats starting at field `x`, location 1 two floats starting at field
    // `u`.
    VkVertexInputAttributeDescription attributes[] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(GlyphVertex, x)},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(GlyphVertex, u)},
    };
    VkPipelineVertexInputStateCreateInfo input{.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
                                               .vertexBindingDescriptionCount = 1,
                                               .pVertexBindingDescriptions = &binding,
                                               .vertexAttributeDescriptionCount = 2,
                                               .pVertexAttributeDescriptions = attributes};
    VkPipelineInputAssemblyStateCreateInfo assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    // Only the counts are fixed here. The viewport and scissor values are dynamic (see below) and
    // set in `record`.
    VkPipelineViewportStateCreateInfo viewport{.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
                                               .viewportCount = 1,
                                               .scissorCount = 1};
    // Culling is off, so the winding that `append_glyph_vertices` produces does not matter.
    VkPipelineRasterizationStateCreateInfo raster{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = VK_CULL_MODE_NONE,
        .frontFace = VK_FRONT_FACE_CLOCKWISE,
        .lineWidth = 1.0f};
    VkPipelineMultisampleStateCreateInfo multisample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    // out = colour * coverage + target * (1 - coverage), as the software renderer blends.
    VkPipelineColorBlendAttachmentState blend{.blendEnable = VK_TRUE,
                                              .srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA,
                                              .dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                              .colorBlendOp = VK_BLEND_OP_ADD,
                                              .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
                                              .dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                              .alphaBlendOp = VK_BLEND_OP_ADD,
                                              .colorWriteMask = VK_COLOR_COMPONENT_R_BIT |
                                                                VK_COLOR_COMPONENT_G_BIT |
                                                                VK_COLOR_COMPONENT_B_BIT |
                                                                VK_COLOR_COMPONENT_A_BIT};
    VkPipelineColorBlendStateCreateInfo blending{.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
                                                 .attachmentCount = 1,
                                                 .pAttachments = &blend};
    // Because the viewport and scissor are dynamic, a resized swapchain needs new framebuffers but
    // not a new pipeline.
    VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
                                             .dynamicStateCount = 2,
                                             .pDynamicStates = dynamic_states};
    VkGraphicsPipelineCreateInfo pipeline_info{.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
                                               .stageCount = 2,
                                               .pStages = stages,
                                               .pVertexInputState = &input,
                                               .pInputAssemblyState = &assembly,
                                               .pViewportState = &viewport,
                                               .pRasterizationState = &raster,
                                               .pMultisampleState = &multisample,
                                               .pColorBlendState = &blending,
                                               .pDynamicState = &dynamic,
                                               .layout = layout,
                                               .renderPass = pass};
    // Built against `pass` and `layout` just created. If it fails, the objects made so far stay in
    // their members.
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(device(), VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline) !=
        VK_SUCCESS) {
        return false;
    }
    pipeline_ = vk::own<vk::Pipeline>(device(), pipeline);

    // Nearest texels only: every quad copies whole texels to whole pixels.
    VkSamplerCreateInfo sampler_info{.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                                     .magFilter = VK_FILTER_NEAREST,
                                     .minFilter = VK_FILTER_NEAREST,
                                     .mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                     .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                     .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                     .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE};
    VkSampler sampler = VK_NULL_HANDLE;
    if (vkCreateSampler(device(), &sampler_info, nullptr, &sampler) != VK_SUCCESS) return false;
    sampler_ = vk::own<vk::Sampler>(device(), sampler);

    // Room for exactly one combined image sampler in one set, the one allocated just below.
    VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo pool_info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                         .maxSets = 1,
                                         .poolSizeCount = 1,
                                         .pPoolSizes = &pool_size};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (vkCreateDescriptorPool(device(), &pool_info, nullptr, &pool) != VK_SUCCESS) return false;
    descriptor_pool_ = vk::own<vk::DescriptorPool>(device(), pool);
    VkDescriptorSetAllocateInfo set_alloc{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                          .descriptorPool = pool,
                                          .descriptorSetCount = 1,
                                          .pSetLayouts = &set_layout};
    // The set is left without an image here; `prepare_atlas` writes it before the first glyph draw
    // can bind it.
    if (vkAllocateDescriptorSets(device(), &set_alloc, &descriptor_set_) != VK_SUCCESS) return false;

    // `RESET_COMMAND_BUFFER` is required because `draw_frame` resets the single command buffer on
    // its own with `vkResetCommandBuffer`.
    VkCommandPoolCreateInfo command_info{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                         .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                         .queueFamilyIndex = gpu_.queue_family};
    VkCommandPool command_pool = VK_NULL_HANDLE;
    if (vkCreateCommandPool(device(), &command_info, nullptr, &command_pool) != VK_SUCCESS) return false;
    command_pool_ = vk::own<vk::CommandPool>(device(), command_pool);
    VkCommandBufferAllocateInfo buffer_info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                            .commandPool = command_pool,
                                            .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                            .commandBufferCount = 1};
    if (vkAllocateCommandBuffers(device(), &buffer_info, &commands_) != VK_SUCCESS) return false;

    VkSemaphoreCreateInfo semaphore_info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    if (vkCreateSemaphore(device(), &semaphore_info, nullptr, &semaphore) != VK_SUCCESS) return false;
    image_acquired_ = vk::own<vk::Semaphore>(device(), semaphore);
    // Created signalled, so the first `draw_frame` passes its fence wait at once instead of
    // blocking forever.
    VkFenceCreateInfo fence_info{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
                                 .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    VkFence fence = VK_NULL_HANDLE;
    if (vkCreateFence(device(), &fence_info, nullptr, &fence) != VK_SUCCESS) return false;
    frame_done_ = vk::own<vk::Fence>(device(), fence);
    return true;
}

// The first swapchain is built by the same path as every later one.
runtime::Result<runtime::Ok, std::string> VulkanRenderer::create_surface(PhysicalSize size) {
    return rebuild_swapchain(size);
}

// A new swapchain at `size` (clamped to what the surface allows), replacing
// the old one. The Wayland surface reports no extent of its own, so the size
// always comes from the window.
runtime::Result<runtime::Ok, std::string> VulkanRenderer::rebuild_swapchain(PhysicalSize size) {
    // Waits for the GPU to go idle so that no submitted frame still uses the framebuffers, views
    // or semaphores that `swapchain_` will drop.
    vkDeviceWaitIdle(device());
    // Cleared before any early return. If rebuilding fails, `draw` stops the program through
    // `runtime::fatal` anyway.
    swapchain_stale_ = false;
    VkSurfaceCapabilitiesKHR caps;
    auto result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_.adapter, gpu_.surface.get(), &caps);
    if (result != VK_SUCCESS) return runtime::Failure{vk_error("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", result)};
    // Example: requested 5000×300 with a maximum extent of 4096×4096 gives 4096×300. A requested
    // 0×0 stays 0 whenever the surface's minimum is 0.
    const VkExtent2D extent{std::clamp(size.width, caps.minImageExtent.width, caps.maxImageExtent.width),
                            std::clamp(size.height, caps.minImageExtent.height, caps.maxImageExtent.height)};
    // Built apart from `swapchain_`, so an early failure return leaves the current swapchain
    // untouched.
    SwapchainImages next;
    next.requested = size;
    next.extent = extent;
    if (extent.width == 0 || extent.height == 0) {
        // A minimised window: no images until it has a size again.
        swapchain_ = std::move(next);
        return runtime::Ok{};
    }
    // One image more than the minimum, e.g. 2 becomes 3; a `maxImageCount` of 0 means no upper
    // limit, so the cap is skipped.
    uint32_t image_count = caps.minImageCount + 1;
    if (caps.maxImageCount != 0) image_count = std::min(image_count, caps.maxImageCount);
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Opaque when supported. Otherwise `x & -x` keeps only the lowest supported bit, e.g. 0b1010
    // becomes 0b0010, so exactly one valid flag is passed.
    if ((caps.supportedCompositeAlpha & alpha) == 0) {
        alpha = static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha &
                                                         -caps.supportedCompositeAlpha);
    }
    // Frames are drawn only when the window needs one, so waiting for the
    // display's refresh gains nothing; and FIFO on Wayland waits for a frame
    // callback that a hidden window never gets. Mailbox never waits.
    uint32_t mode_count = 0;
    // The usual two-call query: first the count, then the list.
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu_.adapter, gpu_.surface.get(), &mode_count, nullptr);
    std::vector<VkPresentModeKHR> modes(mode_count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu_.adapter, gpu_.surface.get(), &mode_count, modes.data());
    // FIFO is the fallback because the Vulkan specification requires every surface to support it.
    const bool mailbox = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end();
    VkSwapchainCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
                                  .surface = gpu_.surface.get(),
                                  .minImageCount = image_count,
                                  .imageFormat = gpu_.surface_format.format,
                                  .imageColorSpace = gpu_.surface_format.colorSpace,
                                  .imageExtent = extent,
                                  .imageArrayLayers = 1,
                                  .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                  .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
                                  .preTransform = caps.currentTransform,
                                  .compositeAlpha = alpha,
                                  .presentMode = mailbox ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_FIFO_KHR,
                                  .clipped = VK_TRUE,
                                  .oldSwapchain = swapchain_.swapchain.get()};
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    result = vkCreateSwapchainKHR(device(), &info, nullptr, &swapchain);
    if (result != VK_SUCCESS) return runtime::Failure{vk_error("vkCreateSwapchainKHR", result)};
    next.swapchain = vk::own<vk::Swapchain>(device(), swapchain);

    uint32_t count = 0;
    // Two-call pattern again; the driver may create more images than `image_count` asked for.
    vkGetSwapchainImagesKHR(device(), swapchain, &count, nullptr);
    next.images.resize(count);
    result = vkGetSwapchainImagesKHR(device(), swapchain, &count, next.images.data());
    if (result != VK_SUCCESS) return runtime::Failure{vk_error("vkGetSwapchainImagesKHR", result)};
    // For each image: a colour view, a framebuffer over that view using `render_pass_`, and the
    // semaphore the submit signals and the present waits on for that image index.
    for (VkImage image : next.images) {
        VkImageViewCreateInfo view_info{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                        .image = image,
                                        .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                        .format = gpu_.surface_format.format,
                                        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
        VkImageView view = VK_NULL_HANDLE;
        result = vkCreateImageView(device(), &view_info, nullptr, &view);
        if (result != VK_SUCCESS) return runtime::Failure{vk_error("vkCreateImageView", result)};
        next.views.push_back(vk::own<vk::ImageView>(device(), view));
        // The framebuffer size must equal `extent`, the same value `record` uses for the render
        // area and viewport.
        VkFramebufferCreateInfo framebuffer_info{.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                                 .renderPass = render_pass_.get(),
                                                 .attachmentCount = 1,
                                                 .pAttachments = &view,
                                                 .width = extent.width,
                                                 .height = extent.height,
                                                 .layers = 1};
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        result = vkCreateFramebuffer(device(), &framebuffer_info, nullptr, &framebuffer);
        if (result != VK_SUCCESS) return runtime::Failure{vk_error("vkCreateFramebuffer", result)};
        next.framebuffers.push_back(vk::own<vk::Framebuffer>(device(), framebuffer));
        VkSemaphoreCreateInfo semaphore_info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore semaphore = VK_NULL_HANDLE;
        result = vkCreateSemaphore(device(), &semaphore_info, nullptr, &semaphore);
        if (result != VK_SUCCESS) return runtime::Failure{vk_error("vkCreateSemaphore", result)};
        next.rendered.push_back(vk::own<vk::Semaphore>(device(), semaphore));
    }
    // Replaces the old views, framebuffers and semaphores only after every new object was created.
    swapchain_ = std::move(next);
    return runtime::Ok{};
}

// Grows the buffer to at least `bytes`, at least doubling: capacity 1000 with a need of 1500
// becomes max(1500, 2000) = 2000. When the buffer is already large enough, nothing changes and the
// contents are kept.
bool VulkanRenderer::reserve(HostBuffer& buffer, VkDeviceSize bytes, VkBufferUsageFlags usage) {
    if (buffer.capacity >= bytes) return true;
    const VkDeviceSize capacity = std::max<VkDeviceSize>(bytes, buffer.capacity * 2);
    // The old buffer is dropped before the new one is made. Callers reach this only after the
    // fence wait, so the GPU no longer reads it. If a later step fails, the buffer stays empty
    // with capacity 0, and the next call tries again.
    buffer = {};
    VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                            .size = capacity,
                            .usage = usage,
                            .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    VkBuffer handle = VK_NULL_HANDLE;
    if (vkCreateBuffer(device(), &info, nullptr, &handle) != VK_SUCCESS) return false;
    HostBuffer next;
    next.buffer = vk::own<vk::Buffer>(device(), handle);
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(device(), handle, &needs);
    // Host-visible so `memcpy` through `mapped` can fill it; coherent so no explicit flush is
    // needed.
    auto memory = allocate(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!memory) return false;
    next.memory = std::move(*memory);
    // Binding must come before mapping. The whole capacity is mapped once and stays mapped for the
    // buffer's life.
    if (vkBindBufferMemory(device(), handle, next.memory.get(), 0) != VK_SUCCESS ||
        vkMapMemory(device(), next.memory.get(), 0, capacity, 0, &next.mapped) != VK_SUCCESS) {
        return false;
    }
    next.capacity = capacity;
    buffer = std::move(next);
    return true;
}

// Makes the atlas image match the atlas's size and points the descriptor at
// it. Called only once the previous frame has finished.
bool VulkanRenderer::prepare_atlas(const GlyphAtlas& atlas) {
    // Same size: the image, its view and the descriptor are reused, and only the texels are
    // uploaded again.
    if (atlas_.image && atlas_.width == atlas.width && atlas_.height == atlas.height) return true;
    // Releases the old image before the new one is made. On any later failure `atlas_` stays
    // empty, which disables glyph drawing in `record`.
    atlas_ = {};
    VkImageCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                           .imageType = VK_IMAGE_TYPE_2D,
                           .format = VK_FORMAT_R8_UNORM,
                           .extent = {static_cast<uint32_t>(atlas.width), static_cast<uint32_t>(atlas.height), 1},
                           .mipLevels = 1,
                           .arrayLayers = 1,
                           .samples = VK_SAMPLE_COUNT_1_BIT,
                           .tiling = VK_IMAGE_TILING_OPTIMAL,
                           .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                           .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                           .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    VkImage image = VK_NULL_HANDLE;
    if (vkCreateImage(device(), &info, nullptr, &image) != VK_SUCCESS) return false;
    AtlasTexture next;
    next.image = vk::own<vk::Image>(device(), image);
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device(), image, &needs);
    // Device-local memory is preferred; flags 0 then accepts any type the image allows.
    auto memory = allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!memory) memory = allocate(needs, 0);
    if (!memory || vkBindImageMemory(device(), image, memory->get(), 0) != VK_SUCCESS) return false;
    next.memory = std::move(*memory);
    VkImageViewCreateInfo view_info{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                    .image = image,
                                    .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                    .format = VK_FORMAT_R8_UNORM,
                                    .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    VkImageView view = VK_NULL_HANDLE;
    if (vkCreateImageView(device(), &view_info, nullptr, &view) != VK_SUCCESS) return false;
    next.view = vk::own<vk::ImageView>(device(), view);
    next.width = atlas.width;
    next.height = atlas.height;
    // The layout named here is the one the second barrier in `record_atlas_upload` leaves the
    // image in before any draw samples it.
    VkDescriptorImageInfo image_info{sampler_.get(), view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                               .dstSet = descriptor_set_,
                               .dstBinding = 0,
                               .descriptorCount = 1,
                               .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               .pImageInfo = &image_info};
    // Safe to update here only because the last frame that used the set has finished, as the
    // function's comment requires.
    vkUpdateDescriptorSets(device(), 1, &write, 0, nullptr);
    atlas_ = std::move(next);
    return true;
}

// Copies the whole atlas through the staging buffer, when its texels changed.
void VulkanRenderer::record_atlas_upload(const GlyphAtlas& atlas) {
    // An empty atlas uploads nothing and leaves `atlas_` as it is.
    if (atlas.width <= 0 || atlas.height <= 0) return;
    // Unchanged generation and size mean the image already holds these texels.
    if (atlas_.image && atlas_.generation == atlas.generation && atlas_.width == atlas.width &&
        atlas_.height == atlas.height) {
        return;
    }
    // One byte per texel, e.g. 512×256 gives 131072 bytes. The product is taken in 64 bits, so it
    // cannot wrap for any `int32_t` sizes.
    const auto bytes = static_cast<VkDeviceSize>(atlas.width) * static_cast<VkDeviceSize>(atlas.height);
    // Too few coverage bytes, or a failed image or staging allocation, clears `atlas_`. Glyph runs
    // then draw nothing this frame, and the next frame retries because the image is empty.
    if (atlas.coverage.size() < bytes || !prepare_atlas(atlas) ||
        !reserve(staging_buffer_, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) {
        atlas_ = {};
        return;
    }
    // The previous frame has finished (fence wait in `draw_frame`), so the staging memory is not
    // being read while it is overwritten.
    std::memcpy(staging_buffer_.mapped, atlas.coverage.data(), bytes);
    // Coming from UNDEFINED discards the old texels, which is fine because the copy overwrites the
    // whole image.
    VkImageMemoryBarrier to_transfer{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                                     .srcAccessMask = 0,
                                     .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                     .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
                                     .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                     .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                     .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                     .image = atlas_.image.get(),
                                     .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    // The source stage makes the transfer wait for earlier fragment-shader reads of the atlas.
    vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &to_transfer);
    // Buffer offset and row length are 0, so rows are read tightly packed, `width` bytes each,
    // matching the layout of `coverage`.
    VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                             .imageExtent = {static_cast<uint32_t>(atlas.width),
                                             static_cast<uint32_t>(atlas.height), 1}};
    // Recorded before `vkCmdBeginRenderPass` in `record`, because copy commands may not be
    // recorded inside a render pass.
    vkCmdCopyBufferToImage(commands_, staging_buffer_.buffer.get(), atlas_.image.get(),
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    VkImageMemoryBarrier to_shader = to_transfer;
    to_shader.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_shader.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    to_shader.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_shader.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Makes the copied texels visible to fragment-shader reads and puts the image in the layout
    // the descriptor names.
    vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &to_shader);
    // Stored when the upload is recorded, not when it executes; `draw_frame` submits the same
    // command buffer right after.
    atlas_.generation = atlas.generation;
}

// Writes every glyph run's vertices into the vertex buffer; a run's entry is
// empty when it has nothing to draw.
std::vector<RunVertices> VulkanRenderer::prepare_vertices(const DrawList& list) {
    // One entry per command, in the same order, so `record` finds a run's vertices by the
    // command's index. Example: [clear, run of 6 vertices, run of 12] gives {0,0}, {0,6}, {6,12}.
    vertices_.clear();
    std::vector<RunVertices> runs(list.commands.size());
    for (size_t i = 0; i < list.commands.size(); ++i) {
        if (const auto* run = std::get_if<GlyphRunCommand>(&list.commands[i])) {
            runs[i].first = static_cast<uint32_t>(vertices_.size());
            // Appends the run's vertices; `count` is the growth of `vertices_` across this call.
            append_glyph_vertices(*run, vertices_);
            runs[i].count = static_cast<uint32_t>(vertices_.size()) - runs[i].first;
        }
    }
    const VkDeviceSize bytes = vertices_.size() * sizeof(GlyphVertex);
    // With no vertices at all, or a failed `reserve`, every entry is returned as {0,0}, so
    // `record` skips every glyph run.
    if (bytes == 0 || !reserve(vertex_buffer_, bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) {
        return std::vector<RunVertices>(list.commands.size());
    }
    // The vertex buffer is not being read here, since the last frame finished before `record` was
    // called.
    std::memcpy(vertex_buffer_.mapped, vertices_.data(), bytes);
    return runs;
}

// Records one whole frame: the atlas upload outside the render pass, then the commands of `list`
// in order inside it. The caller has reset `commands_`.
void VulkanRenderer::record(const DrawList& list, const GlyphAtlas& atlas, uint32_t image) {
    VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                   .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    vkBeginCommandBuffer(commands_, &begin);
    // Must come before `prepare_vertices` and the render pass: it can replace `atlas_`, which
    // `can_draw_glyphs` checks below.
    record_atlas_upload(atlas);
    const auto runs = prepare_vertices(list);
    const VkExtent2D extent = swapchain_.extent;
    VkRenderPassBeginInfo pass{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                               .renderPass = render_pass_.get(),
                               .framebuffer = swapchain_.framebuffers[image].get(),
                               .renderArea = {{0, 0}, extent}};
    vkCmdBeginRenderPass(commands_, &pass, VK_SUBPASS_CONTENTS_INLINE);
    // Covers the full image. Per-run clipping is done with the scissor instead, so the viewport is
    // set once.
    VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                        0.0f, 1.0f};
    vkCmdSetViewport(commands_, 0, 1, &viewport);
    vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_.get());
    // Without an atlas image or a vertex buffer, glyph runs are skipped and only clears are drawn.
    const bool can_draw_glyphs = atlas_.image && vertex_buffer_.buffer;
    if (can_draw_glyphs) {
        const VkDeviceSize offset = 0;
        const VkBuffer buffer = vertex_buffer_.buffer.get();
        vkCmdBindVertexBuffers(commands_, 0, 1, &buffer, &offset);
        vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_.get(), 0, 1,
                                &descriptor_set_, 0, nullptr);
    }
    const PhysicalSize target{extent.width, extent.height};
    for (size_t i = 0; i < list.commands.size(); ++i) {
        // A clear fills the whole image with its colour. `vkCmdClearAttachments` ignores the
        // scissor, so an earlier run's clip does not limit it.
        if (const auto* clear = std::get_if<ClearCommand>(&list.commands[i])) {
            VkClearAttachment attachment{.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT, .colorAttachment = 0};
            attachment.clearValue.color = {{clear->color.r, clear->color.g, clear->color.b, clear->color.a}};
            VkClearRect rect{{{0, 0}, extent}, 0, 1};
            vkCmdClearAttachments(commands_, 1, &attachment, 1, &rect);
            continue;
        }
        // Any command that is not a clear is read as a glyph run.
        const auto& run = std::get<GlyphRunCommand>(list.commands[i]);
        // `clip_pixels` turns the run's clip into a pixel rectangle for the target; an empty
        // rectangle skips the run.
        const auto clip = clip_pixels(run.clip, target);
        if (!can_draw_glyphs || runs[i].count == 0 || clip.width == 0 || clip.height == 0) continue;
        VkRect2D scissor{{clip.x, clip.y}, {static_cast<uint32_t>(clip.width), static_cast<uint32_t>(clip.height)}};
        vkCmdSetScissor(commands_, 0, 1, &scissor);
        // The target size and run colour are pushed per run. The padding stays zero.
        const FrameConstants constants{.target_width = static_cast<float>(extent.width),
                                       .target_height = static_cast<float>(extent.height),
                                       .color = {run.color.r, run.color.g, run.color.b, run.color.a}};
        vkCmdPushConstants(commands_, pipeline_layout_.get(),
                           VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(constants),
                           &constants);
        // Draws the run's slice of the shared vertex buffer, starting at `first`.
        vkCmdDraw(commands_, runs[i].count, 1, runs[i].first, 0);
    }
    vkCmdEndRenderPass(commands_);
    vkEndCommandBuffer(commands_);
}

// Runs one frame: wait for the previous one, acquire, record, submit, present. Returns `OutOfDate`
// when acquire or present reports the swapchain out of date, and stops the program on any other
// error.
VulkanRenderer::FrameResult VulkanRenderer::draw_frame(const DrawList& list, const GlyphAtlas& atlas) {
    VkFence fence = frame_done_.get();
    // After this wait the command buffer, the staging and vertex buffers and the atlas image are
    // free to reuse.
    vkWaitForFences(device(), 1, &fence, VK_TRUE, UINT64_MAX);
    uint32_t image = 0;
    auto result = vkAcquireNextImageKHR(device(), swapchain_.swapchain.get(), UINT64_MAX,
                                        image_acquired_.get(), VK_NULL_HANDLE, &image);
    // Returns before the fence is reset. Resetting it without a submit would leave it unsignalled,
    // and the next wait would block forever.
    if (result == VK_ERROR_OUT_OF_DATE_KHR) return FrameResult::OutOfDate;
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        runtime::fatal("Draw frame", vk_error("vkAcquireNextImageKHR", result));
    }
    // A suboptimal image can still be drawn and presented; the swapchain is rebuilt on the next
    // `draw`.
    if (result == VK_SUBOPTIMAL_KHR) swapchain_stale_ = true;
    vkResetFences(device(), 1, &fence);
    vkResetCommandBuffer(commands_, 0);
    // Called only after the fence reset, so the submit below is what signals the fence again.
    record(list, atlas, image);

    // Only the colour output waits for the acquired image; recorded commands at earlier stages,
    // such as the atlas copy, may run before it.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    const VkSemaphore acquired = image_acquired_.get();
    // The semaphore for this image index, so a present still waiting on another image's semaphore
    // is not disturbed.
    const VkSemaphore rendered = swapchain_.rendered[image].get();
    VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                        .waitSemaphoreCount = 1,
                        .pWaitSemaphores = &acquired,
                        .pWaitDstStageMask = &wait_stage,
                        .commandBufferCount = 1,
                        .pCommandBuffers = &commands_,
                        .signalSemaphoreCount = 1,
                        .pSignalSemaphores = &rendered};
    // The fence signals when this submission completes, which the next `draw_frame` waits on.
    result = vkQueueSubmit(gpu_.queue, 1, &submit, fence);
    if (result != VK_SUCCESS) runtime::fatal("Draw frame", vk_error("vkQueueSubmit", result));
    const VkSwapchainKHR swapchain = swapchain_.swapchain.get();
    VkPresentInfoKHR present{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                             .waitSemaphoreCount = 1,
                             .pWaitSemaphores = &rendered,
                             .swapchainCount = 1,
                             .pSwapchains = &swapchain,
                             .pImageIndices = &image};
    result = vkQueuePresentKHR(gpu_.queue, &present);
    // The fence was submitted, so returning here leaves it in a state the next wait can pass.
    if (result == VK_ERROR_OUT_OF_DATE_KHR) return FrameResult::OutOfDate;
    if (result == VK_SUBOPTIMAL_KHR) swapchain_stale_ = true;
    else if (result != VK_SUCCESS) runtime::fatal("Draw frame", vk_error("vkQueuePresentKHR", result));
    return FrameResult::Presented;
}

void VulkanRenderer::draw(const DrawList& list, const GlyphAtlas& atlas, PhysicalSize size) {
    // A present before the window is shown can block forever (FIFO on Wayland).
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) == 0) return;
    // One retry: a swapchain found out of date is rebuilt and the frame drawn again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Rebuilds when marked stale, when the window size differs from the size the swapchain was
        // made for, or when there is no swapchain, as after a zero-sized rebuild.
        if (swapchain_stale_ || size != swapchain_.requested || !swapchain_.swapchain) {
            auto rebuilt = rebuild_swapchain(size);
            if (!rebuilt) runtime::fatal("Create surface", rebuilt.error());
        }
        // A zero-sized window has no swapchain; nothing is drawn.
        if (!swapchain_.swapchain) return;
        if (draw_frame(list, atlas) == FrameResult::Presented) return;
        // Forces a rebuild on the second attempt. If that attempt is also out of date, the flag
        // stays set and the next `draw` rebuilds again.
        swapchain_stale_ = true;
    }
}

}  // namespace

// Opens a device for the window, builds the swapchain-independent objects, and returns the
// renderer with its API and adapter name. Any failure in `build_pipeline` is reported as
// `NoDevice`.
runtime::Result<GpuRenderer, GpuFailure> create_vulkan_renderer(const WindowTarget& target,
                                                                PowerPreference preference) {
    auto gpu = open_vulkan_device(target, preference);
    if (!gpu) return runtime::Failure{gpu.error()};
    // Copied before `gpu` is moved into the renderer.
    std::string name = gpu->adapter_name;
    auto renderer = std::make_unique<VulkanRenderer>(target.sdl_window, std::move(gpu).value());
    // No swapchain is built here; `create_surface` or the first `draw` builds one.
    if (!renderer->build_pipeline()) return runtime::Failure{GpuFailure::NoDevice};
    return GpuRenderer{std::move(renderer), GpuApi::Vulkan, std::move(name)};
}

}  // namespace toolkit::gpu

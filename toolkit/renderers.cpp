#include "toolkit/renderers.hpp"

#include <cstdlib>

#include "runtime/fatal.hpp"
#include "toolkit/gpu/gpu_renderer.hpp"
#include "toolkit/software/software_renderer.hpp"

namespace toolkit {

std::string diagnostic(const GraphicsError&) { return "GraphicsAdapterNotFound"; }

std::vector<RendererKind> renderer_list() {
    auto list = parse_renderer_list(std::getenv("UI_RENDERER"));
    if (!list.ok()) runtime::fatal(unknown_backend_message(list.error()));
    return std::move(list).value();
}

runtime::Result<std::unique_ptr<Renderer>, GraphicsError> create_renderer(const std::vector<RendererKind>& list,
                                                                          const WindowTarget& target,
                                                                          const Settings& settings) {
    for (RendererKind kind : list) {
        // A GPU renderer without a surface, adapter, surface format or
        // device has failed; the next entry is tried.
        if (kind == RendererKind::Gpu) {
            auto gpu = gpu::create_gpu_renderer(target, settings.antialiasing.has_value());
            if (gpu.ok()) return std::move(gpu->renderer);
            continue;
        }
        // The software renderer never fails back: it stops the program when
        // it cannot attach to the display.
        if (kind == RendererKind::Software) return software::create_software_renderer(target);
    }
    return runtime::Failure{GraphicsError{}};
}

}  // namespace toolkit

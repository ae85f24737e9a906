#include "toolkit/renderers.hpp"

#include "toolkit/software/software_renderer.hpp"

namespace toolkit {

std::string diagnostic(const GraphicsError&) { return "GraphicsAdapterNotFound"; }

std::vector<RendererKind> renderer_list() { return {RendererKind::Software}; }

runtime::Result<std::unique_ptr<Renderer>, GraphicsError> create_renderer(const std::vector<RendererKind>& list,
                                                                          const WindowTarget& target,
                                                                          const Settings&) {
    for (RendererKind kind : list) {
        // The software renderer never fails back: it stops the program when
        // it cannot attach to the display.
        if (kind == RendererKind::Software) return software::create_software_renderer(target);
    }
    return runtime::Failure{GraphicsError{}};
}

}  // namespace toolkit

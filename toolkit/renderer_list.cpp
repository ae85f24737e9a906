/*
 * Turns UI_RENDERER into an ordered list of renderer kinds, stopping at the first entry that names
 * neither renderer.
 */
#include "toolkit/renderer_list.hpp"

#include "toolkit/env_list.hpp"

namespace toolkit {

runtime::Result<std::vector<RendererKind>, std::string> parse_renderer_list(const char* value) {
    if (value == nullptr) return std::vector{RendererKind::Gpu, RendererKind::Software};
    std::vector<RendererKind> kinds;
    for (const auto entry : split_env_list(value)) {
        if (entry == "gpu") {
            kinds.push_back(RendererKind::Gpu);
        } else if (entry == "software") {
            kinds.push_back(RendererKind::Software);
        } else {
            // Only the rejected entry is returned; unknown_backend_message wraps it in quotes for
            // the fatal report.
            return runtime::Failure{std::string(entry)};
        }
    }
    return kinds;
}

std::string unknown_backend_message(const std::string& entry) {
    return "unknown backend value: \"" + entry + "\"";
}

}  // namespace toolkit

#pragma once
// The renderers the run tries, in order, from UI_RENDERER.
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace toolkit {

enum class RendererKind { Gpu, Software };

// `value` is UI_RENDERER's value, or null when it is unset (then the list is
// gpu, software). Entries are comma separated, trimmed and case-sensitive:
// "gpu" or "software". The error is the first entry that names neither,
// trimmed; the empty entry included.
runtime::Result<std::vector<RendererKind>, std::string> parse_renderer_list(const char* value);

// The fatal report's message for an entry that names no renderer.
std::string unknown_backend_message(const std::string& entry);

}  // namespace toolkit

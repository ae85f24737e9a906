#pragma once
// The renderers a run tries, in order, and the error when none serves.
#include <memory>
#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/renderer_list.hpp"
#include "toolkit/settings.hpp"

namespace toolkit {

// The graphics error: no suitable graphics adapter or device was found.
struct GraphicsError {};

// GraphicsAdapterNotFound
std::string diagnostic(const GraphicsError& error);

// The renderers to try, in order, from UI_RENDERER (gpu, software when
// unset). An entry that names no renderer is fatal: "unknown backend value: "
// and the entry in double quotes.
std::vector<RendererKind> renderer_list();

// Keeps the first renderer on `list` that can draw to the window; the error
// when every one of them failed.
runtime::Result<std::unique_ptr<Renderer>, GraphicsError> create_renderer(const std::vector<RendererKind>& list,
                                                                          const WindowTarget& target,
                                                                          const Settings& settings);

}  // namespace toolkit

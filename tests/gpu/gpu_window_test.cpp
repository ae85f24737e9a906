// The program's window through each renderer, on a real X server (Xvfb) and
// a real Wayland compositor (headless sway), with Mesa's lavapipe and
// llvmpipe as the GPU: what the window shows, the fallback when no GPU
// serves, the graphics-creation error and the fatal renderer-list entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/rig/display.hpp"

namespace {

using namespace std::chrono_literals;

// The window's physical size at scale 1; every helper takes the scale.
constexpr uint32_t WIDTH = 330;
constexpr uint32_t HEIGHT = 60;
constexpr uint32_t BACKGROUND = 0x282A36;
constexpr uint32_t TEXT = 0xF8F8F2;

// Loaders pointed at no driver: neither Vulkan nor EGL finds a device.
const rig::Environment NO_VULKAN_DRIVERS{{"VK_ICD_FILENAMES", "/nonexistent/icd.json"},
                                         {"VK_DRIVER_FILES", "/nonexistent/icd.json"}};
const rig::Environment NO_EGL_DRIVERS{{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl.json"},
                                      {"LIBGL_DRIVERS_PATH", "/nonexistent"}};

enum class Server { X11, Wayland };

// A bare Xvfb: without a window manager every window the program maps is a
// child of the root, reported the moment it is mapped.
rig::Xvfb& xvfb() {
    static rig::Xvfb server(rig::WindowManager::Absent);
    return server;
}

rig::Sway& sway() {
    static rig::Sway server;
    return server;
}

rig::Environment program_environment(Server server, const rig::Environment& extra) {
    rig::Environment env =
        rig::merged(rig::base_environment(), server == Server::X11 ? xvfb().environment() : sway().environment());
    // Each case chooses its renderers; unset is the default list.
    env.erase("UI_RENDERER");
#ifdef NITWITZER_LEAK_CHECK_PRELOAD
    // Sanitised build: keep the drivers resident, so that memory of theirs
    // is not reported as leaked once they are unloaded (see the library).
    env["LD_PRELOAD"] = NITWITZER_LEAK_CHECK_PRELOAD;
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    env["LSAN_OPTIONS"] = server == Server::X11 ? "print_suppressions=0"
                                                : "print_suppressions=0:suppressions=" NITWITZER_SOURCE_DIR
                                                  "/tests/gpu/sdl_wayland.supp";
#endif
    return rig::merged(std::move(env), extra);
}

rig::Process start_program(Server server, const rig::Environment& extra) {
    return rig::Process::spawn({NITWITZER_BINARY_DIR "/src/nitwitzer"}, program_environment(server, extra));
}

struct Shot {
    rig::Image pixels;
    std::string errors;
    bool exited_zero = false;
};

bool finished_drawing(const rig::Image& pixels, uint32_t scale) {
    if (pixels.width != WIDTH * scale || pixels.height != HEIGHT * scale) return false;
    bool text = false;
    for (uint32_t y = 0; y < pixels.height; ++y) {
        for (uint32_t x = 0; x < pixels.width; ++x) text = text || pixels.at(x, y) == TEXT;
    }
    return text && pixels.at(pixels.width - 1, pixels.height - 1) == BACKGROUND && pixels.at(0, 0) == BACKGROUND;
}

// Starts the program, waits for its drawn window, reads it back, then asks
// the desktop to close it and waits for the exit.
Shot run_window(Server server, const rig::Environment& extra, uint32_t scale = 1) {
    std::optional<rig::MapWatcher> maps;
    if (server == Server::X11) maps.emplace(xvfb());
    rig::Process program = start_program(server, extra);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // On X11 the program's window is the first one mapped.
    std::optional<unsigned long> x11_window;
    if (maps) x11_window = maps->wait_for_map(20s);
    Shot shot;
    while (std::chrono::steady_clock::now() < deadline && program.running()) {
        if (server == Server::Wayland) {
            shot.pixels = sway().screenshot(program.pid());
        } else if (x11_window) {
            shot.pixels = xvfb().screenshot(*x11_window);
        }
        if (finished_drawing(shot.pixels, scale)) break;
        std::this_thread::sleep_for(20ms);
    }
    if (server == Server::Wayland) {
        sway().kill_window(program.pid());
    } else if (x11_window) {
        xvfb().send_delete_window(*x11_window);
    }
    const auto ending = program.wait(30s);
    shot.exited_zero = ending && ending->exited && ending->status == 0;
    shot.errors = program.err();
    return shot;
}

int channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// The theme's look: background below both text boxes, text-coloured glyph
// cores in each box, and nothing but blends of the two colours anywhere.
void expect_theme_look(const rig::Image& pixels, const std::string& what, uint32_t scale = 1) {
    ASSERT_EQ(pixels.width, WIDTH * scale) << what;
    ASSERT_EQ(pixels.height, HEIGHT * scale) << what;
    for (uint32_t y = 52 * scale; y < pixels.height; ++y) {
        for (uint32_t x = 0; x < pixels.width; ++x) {
            ASSERT_EQ(pixels.at(x, y), BACKGROUND) << what << " at " << x << "," << y;
        }
    }
    auto has_core = [&](uint32_t top, uint32_t bottom) {
        for (uint32_t y = top * scale; y < bottom * scale; ++y) {
            for (uint32_t x = 0; x < pixels.width; ++x) {
                if (pixels.at(x, y) == TEXT) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has_core(0, 31)) << what << ": no glyph core in the title";
    EXPECT_TRUE(has_core(32, 52)) << what << ": no glyph core in the tagline";
    for (uint32_t y = 0; y < pixels.height; ++y) {
        for (uint32_t x = 0; x < pixels.width; ++x) {
            for (int shift : {0, 8, 16}) {
                const int value = channel(pixels.at(x, y), shift);
                ASSERT_GE(value, std::min(channel(BACKGROUND, shift), channel(TEXT, shift)) - 1)
                    << what << " at " << x << "," << y;
                ASSERT_LE(value, std::max(channel(BACKGROUND, shift), channel(TEXT, shift)) + 1)
                    << what << " at " << x << "," << y;
            }
        }
    }
}

// Every pixel of `a` is matched, within two levels a channel, by a pixel of
// `b` at most one pixel away, and the other way round.
void expect_same_picture(const rig::Image& a, const rig::Image& b, const std::string& what) {
    ASSERT_EQ(a.width, b.width) << what;
    ASSERT_EQ(a.height, b.height) << what;
    auto close_to = [](uint32_t p, uint32_t q) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(channel(p, shift) - channel(q, shift)) > 2) return false;
        }
        return true;
    };
    auto covered = [&](const rig::Image& from, const rig::Image& to, uint32_t x, uint32_t y) {
        for (uint32_t ny = y > 0 ? y - 1 : 0; ny <= y + 1 && ny < to.height; ++ny) {
            for (uint32_t nx = x > 0 ? x - 1 : 0; nx <= x + 1 && nx < to.width; ++nx) {
                if (close_to(from.at(x, y), to.at(nx, ny))) return true;
            }
        }
        return false;
    };
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            ASSERT_TRUE(covered(a, b, x, y)) << what << " at " << x << "," << y;
            ASSERT_TRUE(covered(b, a, x, y)) << what << " at " << x << "," << y;
        }
    }
}

// A case with no usable GPU: what it sets, and its name in messages.
struct NoGpu {
    const char* name;
    rig::Environment variables;
};

class GpuWindowTest : public ::testing::TestWithParam<Server> {
protected:
    // What the software renderer shows: the picture every other run must match.
    rig::Image software_picture() {
        const auto shot = run_window(GetParam(), {{"UI_RENDERER", "software"}});
        EXPECT_TRUE(shot.exited_zero) << shot.errors;
        EXPECT_EQ(shot.errors, "");
        expect_theme_look(shot.pixels, "software");
        return shot.pixels;
    }

    // The cases with no usable GPU on this server. On Wayland SDL itself
    // needs EGL for every window, so there the EGL loader keeps its driver.
    std::vector<NoGpu> without_gpu() const {
        std::vector<NoGpu> cases{{"UI_GPU_API=metal", {{"UI_GPU_API", "metal"}}}};
        if (GetParam() == Server::X11) {
            cases.push_back({"no Vulkan or EGL driver", rig::merged(NO_VULKAN_DRIVERS, NO_EGL_DRIVERS)});
        } else {
            cases.push_back(
                {"UI_GPU_API=vulkan, no Vulkan driver", rig::merged(NO_VULKAN_DRIVERS, {{"UI_GPU_API", "vulkan"}})});
        }
        return cases;
    }
};

TEST_P(GpuWindowTest, VulkanOpenGlEsAndSoftwareDrawTheSameWindow) {
    const auto software = software_picture();
    // UI_RENDERER=gpu: a GPU failure would be an error, not a quiet fallback.
    for (const char* api : {"vulkan", "gles"}) {
        const auto shot = run_window(GetParam(), {{"UI_RENDERER", "gpu"}, {"UI_GPU_API", api}});
        EXPECT_TRUE(shot.exited_zero) << api << ": " << shot.errors;
        EXPECT_EQ(shot.errors, "") << api;
        expect_theme_look(shot.pixels, api);
        expect_same_picture(shot.pixels, software, api);
    }
}

TEST_P(GpuWindowTest, WithoutUsableGpuTheDefaultListFallsBackToSoftware) {
    const auto software = software_picture();
    for (const auto& no_gpu : without_gpu()) {
        const auto shot = run_window(GetParam(), no_gpu.variables);
        EXPECT_TRUE(shot.exited_zero) << no_gpu.name << ": " << shot.errors;
        EXPECT_EQ(shot.errors, "") << no_gpu.name;
        expect_same_picture(shot.pixels, software, no_gpu.name);
    }
}

TEST_P(GpuWindowTest, GpuAloneWithoutUsableGpuIsTheGraphicsCreationError) {
    for (const auto& no_gpu : without_gpu()) {
        std::optional<rig::MapWatcher> x11_maps;
        std::optional<rig::Process> sway_windows;
        if (GetParam() == Server::X11) {
            x11_maps.emplace(xvfb());
        } else {
            sway_windows.emplace(sway().watch_windows());
        }
        rig::Process program = start_program(GetParam(), rig::merged(no_gpu.variables, {{"UI_RENDERER", "gpu"}}));
        const auto ending = program.wait(30s);
        ASSERT_TRUE(ending.has_value()) << no_gpu.name;
        EXPECT_TRUE(ending->exited && ending->status == 1)
            << no_gpu.name << ": status " << ending->status << ", signal " << ending->signal;
        EXPECT_EQ(program.err(), "Error: GraphicsCreation(GraphicsAdapterNotFound)\n") << no_gpu.name;
        if (x11_maps) {
            EXPECT_EQ(x11_maps->maps_seen(), 0u) << no_gpu.name;
        }
        if (sway_windows) {
            EXPECT_EQ(sway_windows->out().find("\"new\""), std::string::npos) << no_gpu.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, GpuWindowTest, ::testing::Values(Server::X11, Server::Wayland),
                         [](const auto& server) { return server.param == Server::X11 ? "X11" : "Wayland"; });

// At output scale 2 the window has twice the pixels each way, and every
// renderer draws them all from SDL's drawable size.
class WaylandScale : public ::testing::Test {
protected:
    void SetUp() override { sway().set_scale(2); }
    void TearDown() override { sway().set_scale(1); }
};

TEST_F(WaylandScale, EveryRendererDrawsAtScaleTwo) {
    const auto software = run_window(Server::Wayland, {{"UI_RENDERER", "software"}}, 2);
    EXPECT_TRUE(software.exited_zero) << software.errors;
    expect_theme_look(software.pixels, "software", 2);
    for (const char* api : {"vulkan", "gles"}) {
        const auto shot = run_window(Server::Wayland, {{"UI_RENDERER", "gpu"}, {"UI_GPU_API", api}}, 2);
        EXPECT_TRUE(shot.exited_zero) << api << ": " << shot.errors;
        expect_theme_look(shot.pixels, api, 2);
        expect_same_picture(shot.pixels, software.pixels, api);
    }
}

// SDL makes the program's Wayland window an EGL window before any renderer
// is chosen: it needs a working EGL (Mesa's works in software), and a Vulkan
// driver does not stand in for it. Without EGL the window cannot be created:
// an error and status 1, never a crash.
TEST(WaylandWithoutGpuDrivers, MesasSoftwareEglGivesTheWindowAndNoEglTheWindowCreationError) {
    const rig::Environment nothing_allowed{{"UI_GPU_API", "metal"}};
    const struct {
        const char* name;
        rig::Environment variables;
        bool window;
    } cases[] = {
        {"no Vulkan driver, software list", rig::merged(NO_VULKAN_DRIVERS, {{"UI_RENDERER", "software"}}), true},
        {"no Vulkan driver, no API allowed", rig::merged(NO_VULKAN_DRIVERS, nothing_allowed), true},
        {"no Vulkan or EGL driver, software list",
         rig::merged(rig::merged(NO_VULKAN_DRIVERS, NO_EGL_DRIVERS), {{"UI_RENDERER", "software"}}), false},
        {"no Vulkan or EGL driver, default list", rig::merged(NO_VULKAN_DRIVERS, NO_EGL_DRIVERS), false},
        {"no EGL driver, Vulkan allowed alone", rig::merged(NO_EGL_DRIVERS, {{"UI_GPU_API", "vulkan"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.window) {
            const auto shot = run_window(Server::Wayland, c.variables);
            EXPECT_TRUE(shot.exited_zero) << shot.errors;
            EXPECT_EQ(shot.errors, "");
            expect_theme_look(shot.pixels, c.name);
            continue;
        }
        rig::Process windows = sway().watch_windows();
        rig::Process program = start_program(Server::Wayland, c.variables);
        const auto ending = program.wait(30s);
        ASSERT_TRUE(ending.has_value());
        EXPECT_TRUE(ending->exited && ending->status == 1)
            << "status " << ending->status << ", signal " << ending->signal << ": " << program.err();
        EXPECT_TRUE(program.err().starts_with("Error: WindowCreation(OsError { place: \"SDL_CreateWindow\""))
            << program.err();
        EXPECT_EQ(windows.out().find("\"new\""), std::string::npos);
    }
}

TEST(RendererListEntries, AnEntryNamingNoRendererIsFatal) {
    const struct {
        const char* value;
        const char* entry;
    } cases[] = {{"gpu,", ""}, {"", ""}, {"vulkan", "vulkan"}, {" software , Gpu ", "Gpu"}};
    for (const auto& c : cases) {
        rig::MapWatcher maps(xvfb());
        rig::Process program = start_program(Server::X11, {{"UI_RENDERER", c.value}});
        const auto ending = program.wait(30s);
        ASSERT_TRUE(ending.has_value()) << c.value;
        EXPECT_EQ(ending->signal, SIGABRT) << c.value;
        EXPECT_EQ(program.err(), std::string("fatal error: unknown backend value: \"") + c.entry + "\"\n")
            << c.value;
        EXPECT_EQ(maps.maps_seen(), 0u) << c.value;
    }
}

}  // namespace

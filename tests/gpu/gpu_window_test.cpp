// The program's window through each renderer, on a real X server (Xvfb) and
// a real Wayland compositor (headless sway), with Mesa's lavapipe and
// llvmpipe as the GPU: what the window shows, the fallback when no GPU
// serves, the graphics-creation error and the fatal renderer-list entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/gpu/child_process.hpp"
#include "tests/gpu/sway_server.hpp"
#include "tests/gpu/x11_client.hpp"
#include "tests/gpu/xvfb_server.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* TITLE = "Blunderhaus Nitwitzer 11";
// The window's physical size at scale 1; every helper takes the scale.
constexpr int WIDTH = 330;
constexpr int HEIGHT = 60;
constexpr uint32_t BACKGROUND = 0x282A36;
constexpr uint32_t TEXT = 0xF8F8F2;

// Loaders pointed at no driver: neither Vulkan nor EGL finds a device.
const std::vector<std::string> NO_GPU_DRIVERS{
    "VK_ICD_FILENAMES=/nonexistent/icd.json", "VK_DRIVER_FILES=/nonexistent/icd.json",
    "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl.json", "LIBGL_DRIVERS_PATH=/nonexistent"};

enum class Server { X11, Wayland };

XvfbServer& xvfb() {
    static XvfbServer server;
    return server;
}

SwayServer& sway() {
    static SwayServer server;
    return server;
}

std::string empty_alsa_config() {
    static const std::string path = [] {
        char pattern[] = "/tmp/nitwitzer-alsa-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        return std::string(pattern);
    }();
    return path;
}

std::vector<std::string> program_environment(Server server, const std::vector<std::string>& extra) {
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "ALSA_CONFIG_PATH=" + empty_alsa_config()};
    if (server == Server::X11) {
        env.push_back("DISPLAY=" + xvfb().display());
    } else {
        const auto wayland = sway().client_environment();
        env.insert(env.end(), wayland.begin(), wayland.end());
    }
#ifdef NITWITZER_LEAK_CHECK_PRELOAD
    // Sanitised build: keep the drivers resident, so that memory of theirs
    // is not reported as leaked once they are unloaded (see the library).
    env.push_back("LD_PRELOAD=" NITWITZER_LEAK_CHECK_PRELOAD);
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    env.push_back(server == Server::X11
                      ? "LSAN_OPTIONS=print_suppressions=0"
                      : "LSAN_OPTIONS=print_suppressions=0:suppressions=" NITWITZER_SOURCE_DIR "/tests/gpu/sdl_wayland.supp");
#endif
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::unique_ptr<ChildProcess> start_program(Server server, const std::vector<std::string>& extra) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{NITWITZER_BINARY_DIR "/src/nitwitzer"},
                                          program_environment(server, extra));
}

bool exited_with(const ChildProcess& program, int code) {
    return WIFEXITED(program.status()) && WEXITSTATUS(program.status()) == code;
}

struct Shot {
    std::vector<uint32_t> pixels;
    std::string errors;
    bool exited_zero = false;
};

bool finished_drawing(const std::vector<uint32_t>& pixels, int scale) {
    if (pixels.size() != static_cast<size_t>(WIDTH * HEIGHT * scale * scale)) return false;
    bool text = false;
    for (auto pixel : pixels) text = text || pixel == TEXT;
    return text && pixels.back() == BACKGROUND && pixels.front() == BACKGROUND;
}

// Starts the program, waits for its drawn window, reads it back, then asks
// the desktop to close it and waits for the exit.
Shot run_window(Server server, const std::vector<std::string>& extra, int scale = 1) {
    Shot shot;
    auto program = start_program(server, extra);
    unsigned long x11_window = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && program->running()) {
        const bool shown = server == Server::X11 ? (x11_window = find_x11_window(xvfb().display(), TITLE)) != 0
                                                 : sway().has_window_of(program->pid());
        if (shown) {
            shot.pixels = server == Server::X11 ? read_x11_window(xvfb().display(), x11_window, WIDTH, HEIGHT)
                                                : sway().screenshot(WIDTH, HEIGHT, scale);
            if (finished_drawing(shot.pixels, scale)) break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (server == Server::X11) {
        request_x11_close(xvfb().display(), x11_window);
    } else {
        sway().message({"[pid=" + std::to_string(program->pid()) + "]", "kill"});
    }
    shot.exited_zero = program->wait(30s) && exited_with(*program, 0);
    shot.errors = program->errors();
    return shot;
}

int channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// The theme's look: background below both text boxes, text-coloured glyph
// cores in each box, and nothing but blends of the two colours anywhere.
void expect_theme_look(const std::vector<uint32_t>& pixels, const std::string& what, int scale = 1) {
    const int width = WIDTH * scale;
    const int height = HEIGHT * scale;
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width * height)) << what;
    for (int y = 52 * scale; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(pixels[static_cast<size_t>(y * width + x)], BACKGROUND) << what << " at " << x << "," << y;
        }
    }
    auto has_core = [&](int top, int bottom) {
        for (int y = top * scale; y < bottom * scale; ++y) {
            for (int x = 0; x < width; ++x) {
                if (pixels[static_cast<size_t>(y * width + x)] == TEXT) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has_core(0, 31)) << what << ": no glyph core in the title";
    EXPECT_TRUE(has_core(32, 52)) << what << ": no glyph core in the tagline";
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int value = channel(pixels[i], shift);
            ASSERT_GE(value, std::min(channel(BACKGROUND, shift), channel(TEXT, shift)) - 1) << what << " pixel " << i;
            ASSERT_LE(value, std::max(channel(BACKGROUND, shift), channel(TEXT, shift)) + 1) << what << " pixel " << i;
        }
    }
}

// Every pixel of `a` is matched, within two levels a channel, by a pixel of
// `b` at most one pixel away, and the other way round.
void expect_same_picture(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const std::string& what,
                         int scale = 1) {
    const int width = WIDTH * scale;
    const int height = HEIGHT * scale;
    ASSERT_EQ(a.size(), b.size()) << what;
    auto close_to = [](uint32_t p, uint32_t q) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(channel(p, shift) - channel(q, shift)) > 2) return false;
        }
        return true;
    };
    auto covered = [&](const std::vector<uint32_t>& from, const std::vector<uint32_t>& to, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                if (close_to(from[static_cast<size_t>(y * width + x)], to[static_cast<size_t>(ny * width + nx)])) {
                    return true;
                }
            }
        }
        return false;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_TRUE(covered(a, b, x, y)) << what << " at " << x << "," << y;
            ASSERT_TRUE(covered(b, a, x, y)) << what << " at " << x << "," << y;
        }
    }
}

class GpuWindowTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        if (GetParam() == Server::X11) {
            ASSERT_FALSE(xvfb().display().empty()) << "Xvfb did not start";
        } else {
            ASSERT_TRUE(sway().ready()) << "sway did not start";
        }
    }

    // What the software renderer shows: the picture every other run must match.
    std::vector<uint32_t> software_picture() {
        const auto shot = run_window(GetParam(), {"UI_RENDERER=software"});
        EXPECT_TRUE(shot.exited_zero) << shot.errors;
        EXPECT_EQ(shot.errors, "");
        expect_theme_look(shot.pixels, "software");
        return shot.pixels;
    }

    // The cases with no usable GPU on this server. On Wayland SDL itself
    // needs EGL for every window, so there the EGL loader keeps its driver.
    std::vector<std::vector<std::string>> without_gpu() const {
        std::vector<std::vector<std::string>> cases{{"UI_GPU_API=metal"}};
        if (GetParam() == Server::X11) {
            cases.push_back(NO_GPU_DRIVERS);
        } else {
            cases.push_back({"UI_GPU_API=vulkan", NO_GPU_DRIVERS[0], NO_GPU_DRIVERS[1]});
        }
        return cases;
    }
};

TEST_P(GpuWindowTest, VulkanOpenGlEsAndSoftwareDrawTheSameWindow) {
    const auto software = software_picture();
    // UI_RENDERER=gpu: a GPU failure would be an error, not a quiet fallback.
    for (const char* api : {"UI_GPU_API=vulkan", "UI_GPU_API=gles"}) {
        const auto shot = run_window(GetParam(), {"UI_RENDERER=gpu", api});
        EXPECT_TRUE(shot.exited_zero) << api << ": " << shot.errors;
        EXPECT_EQ(shot.errors, "") << api;
        expect_theme_look(shot.pixels, api);
        expect_same_picture(shot.pixels, software, api);
    }
}

TEST_P(GpuWindowTest, WithoutUsableGpuTheDefaultListFallsBackToSoftware) {
    const auto software = software_picture();
    for (const auto& no_gpu : without_gpu()) {
        const auto shot = run_window(GetParam(), no_gpu);
        EXPECT_TRUE(shot.exited_zero) << no_gpu[0] << ": " << shot.errors;
        EXPECT_EQ(shot.errors, "") << no_gpu[0];
        expect_same_picture(shot.pixels, software, no_gpu[0]);
    }
}

TEST_P(GpuWindowTest, GpuAloneWithoutUsableGpuIsTheGraphicsCreationError) {
    for (auto env : without_gpu()) {
        env.push_back("UI_RENDERER=gpu");
        std::unique_ptr<ChildProcess> sway_windows;
        std::unique_ptr<X11MapWatcher> x11_maps;
        if (GetParam() == Server::X11) {
            x11_maps = std::make_unique<X11MapWatcher>(xvfb().display());
        } else {
            sway_windows = sway().watch_windows();
        }
        auto program = start_program(GetParam(), env);
        ASSERT_TRUE(program->wait(30s)) << env[0];
        EXPECT_TRUE(exited_with(*program, 1)) << env[0] << ": status " << program->status();
        EXPECT_EQ(program->errors(), "Error: GraphicsCreation(GraphicsAdapterNotFound)\n") << env[0];
        if (x11_maps) {
            EXPECT_EQ(x11_maps->maps_seen(), 0) << env[0];
        }
        if (sway_windows) {
            EXPECT_EQ(sway_windows->output().find("\"new\""), std::string::npos) << env[0];
        }
    }
}

// At output scale 2 the window has twice the pixels each way, and every
// renderer draws them all from SDL's drawable size.
TEST(WaylandScale, EveryRendererDrawsAtScaleTwo) {
    ASSERT_TRUE(sway().ready());
    sway().message({"output", "HEADLESS-1", "resolution", "1280x960", "scale", "2"});
    const auto software = run_window(Server::Wayland, {"UI_RENDERER=software"}, 2);
    EXPECT_TRUE(software.exited_zero) << software.errors;
    expect_theme_look(software.pixels, "software", 2);
    for (const char* api : {"UI_GPU_API=vulkan", "UI_GPU_API=gles"}) {
        const auto shot = run_window(Server::Wayland, {"UI_RENDERER=gpu", api}, 2);
        EXPECT_TRUE(shot.exited_zero) << api << ": " << shot.errors;
        expect_theme_look(shot.pixels, api, 2);
        expect_same_picture(shot.pixels, software.pixels, api, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, GpuWindowTest, ::testing::Values(Server::X11, Server::Wayland),
                         [](const auto& server) { return server.param == Server::X11 ? "X11" : "Wayland"; });

TEST(RendererListEntries, AnEntryNamingNoRendererIsFatal) {
    ASSERT_FALSE(xvfb().display().empty());
    const struct {
        const char* value;
        const char* entry;
    } cases[] = {{"gpu,", ""}, {"", ""}, {"vulkan", "vulkan"}, {" software , Gpu ", "Gpu"}};
    for (const auto& c : cases) {
        X11MapWatcher maps(xvfb().display());
        auto program = start_program(Server::X11, {std::string("UI_RENDERER=") + c.value});
        ASSERT_TRUE(program->wait(30s)) << c.value;
        EXPECT_TRUE(WIFSIGNALED(program->status()) && WTERMSIG(program->status()) == SIGABRT) << c.value;
        EXPECT_EQ(program->errors(), std::string("fatal error: unknown backend value: \"") + c.entry + "\"\n")
            << c.value;
        EXPECT_EQ(maps.maps_seen(), 0) << c.value;
    }
}

}  // namespace

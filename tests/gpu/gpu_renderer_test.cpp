// The Vulkan and OpenGL ES renderers on a real X server with Mesa's software
// drivers: what reaches the window's pixels for a draw list, against the
// blend every renderer must produce.
#include <gtest/gtest.h>
// After GoogleTest: SDL's window-manager header brings in Xlib's macros.
#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/rig/display.hpp"
#include "toolkit/gpu/gpu_renderer.hpp"

namespace {

using toolkit::ClearCommand;
using toolkit::Color;
using toolkit::DrawList;
using toolkit::GlyphAtlas;
using toolkit::GlyphQuad;
using toolkit::GlyphRunCommand;
using toolkit::PhysicalSize;

// These match the program's theme colours in 8-bit form; rgb8 packs them back into 0xRRGGBB.
constexpr Color BACKGROUND = Color::from_rgb8(0x28, 0x2A, 0x36);
constexpr Color TEXT = Color::from_rgb8(0xF8, 0xF8, 0xF2);
constexpr Color PRIMARY = Color::from_rgb8(0xBD, 0x93, 0xF9);

uint32_t rgb8(Color c) {
    // Each channel in 0..1 is scaled and rounded, for example 0.5 gives lround(127.5) = 128.
    auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// The reference the renderers must agree with: out = colour * coverage +
// target * (1 - coverage), on whole pixels whose centre lies in the clip.
std::vector<uint32_t> reference(const DrawList& list, const GlyphAtlas& atlas, int width, int height) {
    // The frame starts black. Commands apply in list order, so a later run blends over what
    // earlier ones left.
    std::vector<uint32_t> frame(static_cast<size_t>(width * height), 0);
    for (const auto& command : list.commands) {
        if (const auto* clear = std::get_if<ClearCommand>(&command)) {
            std::fill(frame.begin(), frame.end(), rgb8(clear->color));
            continue;
        }
        const auto& run = std::get<GlyphRunCommand>(command);
        // The interval is half-open on the pixel centre. For the clipped run's x range 26.4 to
        // 29.4, centres 26.5, 27.5 and 28.5 qualify, giving columns 26 to 28. Its y range 4.6 to
        // 8.4 gives rows 5 to 7.
        const auto inside = [](int pixel, float start, float extent) {
            const float centre = static_cast<float>(pixel) + 0.5f;
            return centre >= start && centre < start + extent;
        };
        for (const auto& glyph : run.glyphs) {
            for (int y = glyph.y; y < glyph.y + glyph.height; ++y) {
                for (int x = glyph.x; x < glyph.x + glyph.width; ++x) {
                    // Pixels off the frame are dropped. The corner quad at (width-4, height-4) is
                    // 8 by 8, so only its top-left 4 by 4 lands.
                    if (x < 0 || y < 0 || x >= width || y >= height) continue;
                    if (!inside(x, run.clip.x, run.clip.width) || !inside(y, run.clip.y, run.clip.height)) continue;
                    // The atlas texel sits at the glyph's atlas origin plus the pixel's offset
                    // inside the quad.
                    const uint32_t coverage = atlas.coverage[static_cast<size_t>(
                        (glyph.atlas_y + y - glyph.y) * atlas.width + glyph.atlas_x + x - glyph.x)];
                    uint32_t& pixel = frame[static_cast<size_t>(y * width + x)];
                    const uint32_t src = rgb8(run.color);
                    uint32_t out = 0;
                    for (int shift = 0; shift <= 16; shift += 8) {
                        const uint32_t s = (src >> shift) & 0xFF;
                        const uint32_t d = (pixel >> shift) & 0xFF;
                        // Adding 127 before dividing by 255 rounds to nearest. For example, s=255,
                        // d=0 and coverage 128 give (32640+127)/255 = 128.
                        out |= ((s * coverage + d * (255 - coverage) + 127) / 255) << shift;
                    }
                    pixel = out;
                }
            }
        }
    }
    return frame;
}

// A screenshot's pixels, row-major.
std::vector<uint32_t> pixels_of(const rig::Image& image) {
    // Reading row by row gives the same index layout as reference, y*width + x.
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t{image.width} * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) pixels.push_back(image.at(x, y));
    }
    return pixels;
}

// Largest per-channel difference, and where it is.
struct Difference {
    int channel = 0;
    int x = -1;
    int y = -1;
};

// Only the overlapping length is compared, so callers check sizes themselves. A strict
// greater-than keeps the first position of the largest difference. The index maps back as x = i %
// width, y = i / width. Identical frames give channel 0 at -1,-1.
Difference compare(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected, int width) {
    Difference worst;
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        for (int shift = 0; shift <= 16; shift += 8) {
            const int d = std::abs(static_cast<int>((actual[i] >> shift) & 0xFF) -
                                   static_cast<int>((expected[i] >> shift) & 0xFF));
            if (d > worst.channel) worst = {d, static_cast<int>(i) % width, static_cast<int>(i) / width};
        }
    }
    return worst;
}

// An atlas of a coverage ramp (16 by 4: every fourth value across 0..255
// and back) and a full block (8 by 8), side by side.
GlyphAtlas test_atlas() {
    GlyphAtlas atlas{.width = 32, .height = 8, .coverage = std::vector<uint8_t>(32 * 8, 0), .generation = 1};
    for (int y = 0; y < 4; ++y) {
        // Each column holds four consecutive steps of 4. For example, x=0,y=0 is 3, x=0,y=1 is 7,
        // and x=15,y=3 is (60+3)*4+3 = 255. Rows 4 to 7 of the ramp area stay zero.
        for (int x = 0; x < 16; ++x) atlas.coverage[static_cast<size_t>(y * 32 + x)] = static_cast<uint8_t>((x * 4 + y) * 4 + 3);
    }
    for (int y = 0; y < 8; ++y) {
        // The block fills columns 16 to 23 on every row; columns 24 to 31 stay zero.
        for (int x = 16; x < 24; ++x) atlas.coverage[static_cast<size_t>(y * 32 + x)] = 255;
    }
    return atlas;
}

DrawList test_list(int width, int height) {
    const toolkit::Rect everything{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    // The ramp goes at (3,5), the block at (24,2), and a second block straddles the bottom-right
    // corner to exercise clipping at the frame edge.
    GlyphRunCommand text{TEXT, everything,
                         {GlyphQuad{3, 5, 16, 4, 0, 0}, GlyphQuad{24, 2, 8, 8, 16, 0},
                          GlyphQuad{width - 4, height - 4, 8, 8, 16, 0}}};
    // A second colour over the first, clipped at fractional edges: the
    // pixels whose centres fall inside are drawn, the others keep the text.
    GlyphRunCommand clipped{PRIMARY, {26.4f, 4.6f, 3.0f, 3.8f}, {GlyphQuad{24, 2, 8, 8, 16, 0}}};
    DrawList list;
    // Clear must come first and the clipped run last, or the blend order differs from reference.
    list.commands.reserve(3);
    list.commands.emplace_back(ClearCommand{BACKGROUND});
    list.commands.emplace_back(std::move(text));
    list.commands.emplace_back(std::move(clipped));
    return list;
}

// A hidden SDL window, and the X11 handles the renderer needs. If creation or the WM query fails,
// x11_window stays 0 and target keeps its default. The test asserts that window is non-null.
struct TestWindow {
    SDL_Window* window = nullptr;
    unsigned long x11_window = 0;
    toolkit::WindowTarget target;

    TestWindow(int width, int height) {
        window = SDL_CreateWindow("gpu renderer test", 0, 0, width, height, SDL_WINDOW_HIDDEN);
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo requires the version field to be filled in first.
        SDL_VERSION(&info.version);
        if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)) return;
        x11_window = info.info.x11.window;
        target = {window, toolkit::X11Target{info.info.x11.display, info.info.x11.window}};
    }
    ~TestWindow() {
        if (window != nullptr) SDL_DestroyWindow(window);
    }
    // This is the size in pixels, the size the renderer draws to and the screenshot holds.
    PhysicalSize size() const {
        int width = 0;
        int height = 0;
        SDL_GetWindowSizeInPixels(window, &width, &height);
        return {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    }
};

class GpuRendererTest : public ::testing::TestWithParam<const char*> {
protected:
    // No window manager is used, and DISPLAY is set in the test's own environment so SDL connects
    // to this server.
    static void SetUpTestSuite() {
        server_ = std::make_unique<rig::Xvfb>(rig::WindowManager::Absent);
        setenv("DISPLAY", server_->display().c_str(), 1);
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        // The parameter selects the API through UI_GPU_API before any renderer is created. The
        // overriding hint forces SDL's X11 driver whatever the environment says, and each test
        // initialises and quits SDL on its own.
        setenv("UI_GPU_API", GetParam(), 1);
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_Quit();
        unsetenv("UI_GPU_API");
    }

    // The window's pixels once the server shows the expected frame, or the
    // last ones read when it does not within a few seconds.
    static std::vector<uint32_t> wait_for(const TestWindow& window, const std::vector<uint32_t>& expected, int width) {
        // The server is polled every 30 ms for up to 5 s. SDL_PumpEvents lets SDL handle pending
        // server events between reads. The stop test uses the same tolerance of 1 that the caller
        // asserts.
        std::vector<uint32_t> pixels;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            SDL_PumpEvents();
            pixels = pixels_of(server_->screenshot(window.x11_window));
            if (pixels.size() == expected.size() && compare(pixels, expected, width).channel <= 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        } while (std::chrono::steady_clock::now() < deadline);
        return pixels;
    }

    static inline std::unique_ptr<rig::Xvfb> server_;
};

TEST_P(GpuRendererTest, DrawsTheListLikeTheReferenceBlend) {
    const bool vulkan = std::string(GetParam()) == "vulkan";
    TestWindow window(64, 24);
    ASSERT_NE(window.window, nullptr) << SDL_GetError();
    auto created = toolkit::gpu::create_gpu_renderer(window.target, false);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created->api, vulkan ? toolkit::gpu::GpuApi::Vulkan : toolkit::gpu::GpuApi::Gles);
    // Mesa's software drivers are the real drivers here.
    EXPECT_NE(created->adapter_name.find("llvmpipe"), std::string::npos) << created->adapter_name;
    // This records the adapter name as a property in GoogleTest's report.
    RecordProperty("adapter", created->adapter_name);
    auto& renderer = *created->renderer;
    ASSERT_TRUE(renderer.create_surface(window.size()).ok());

    auto atlas = test_atlas();
    auto list = test_list(64, 24);
    // Nothing may be presented while the window is hidden.
    renderer.draw(list, atlas, window.size());
    SDL_ShowWindow(window.window);
    // The same list is drawn once the window is shown; this is the frame that must reach the
    // screen.
    renderer.draw(list, atlas, window.size());
    auto expected = reference(list, atlas, 64, 24);
    auto pixels = wait_for(window, expected, 64);
    ASSERT_EQ(pixels.size(), expected.size());
    auto worst = compare(pixels, expected, 64);
    EXPECT_LE(worst.channel, 1) << "at " << worst.x << "," << worst.y;

    // New texels under a new generation are uploaded again.
    for (auto& texel : atlas.coverage) texel = static_cast<uint8_t>(255 - texel);
    ++atlas.generation;
    renderer.draw(list, atlas, window.size());
    expected = reference(list, atlas, 64, 24);
    pixels = wait_for(window, expected, 64);
    worst = compare(pixels, expected, 64);
    EXPECT_LE(worst.channel, 1) << "after the atlas changed, at " << worst.x << "," << worst.y;

    // A new window size gives a new swapchain or surface of that size.
    SDL_SetWindowSize(window.window, 96, 40);
    // The window's pixel size is polled for up to 50 times 10 ms until it shows the requested
    // size.
    for (int i = 0; i < 50 && window.size() != PhysicalSize{96, 40}; ++i) {
        SDL_PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(window.size(), (PhysicalSize{96, 40}));
    // The list is rebuilt for the new size, so the clip covers 96 by 40 and the corner block moves
    // to (92,36).
    list = test_list(96, 40);
    renderer.draw(list, atlas, window.size());
    expected = reference(list, atlas, 96, 40);
    pixels = wait_for(window, expected, 96);
    worst = compare(pixels, expected, 96);
    EXPECT_LE(worst.channel, 1) << "after the resize, at " << worst.x << "," << worst.y;
}

// Each test of the suite runs twice, once with "vulkan" and once with "gles" as UI_GPU_API.
INSTANTIATE_TEST_SUITE_P(Apis, GpuRendererTest, ::testing::Values("vulkan", "gles"));

// This test has its own server. Each UI_GPU_API list, including the comma-separated one, must give
// NoAdapter rather than a renderer.
TEST(GpuRendererChoice, OtherSystemsApisAllowNoAdapter) {
    rig::Xvfb server(rig::WindowManager::Absent);
    setenv("DISPLAY", server.display().c_str(), 1);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        // The inner scope destroys the window before SDL_Quit shuts the video subsystem down.
        TestWindow window(32, 32);
        for (const char* apis : {"metal", "dx12, dx11", "webgpu", "opengl"}) {
            setenv("UI_GPU_API", apis, 1);
            const auto created = toolkit::gpu::create_gpu_renderer(window.target, false);
            ASSERT_FALSE(created.ok()) << apis;
            EXPECT_EQ(created.error(), toolkit::gpu::GpuFailure::NoAdapter) << apis;
        }
        unsetenv("UI_GPU_API");
    }
    SDL_Quit();
}

}  // namespace

// Time from start to the window being shown, peak memory and idle wake-ups
// of the main thread, for each renderer of the program against a minimal
// SDL2 program that uses the same API (software frame buffer, Vulkan, OpenGL
// ES), on Xvfb with Mesa's lavapipe and llvmpipe. Medians of several runs;
// the ratios (program / minimal program) come last.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/rig/display.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int RUNS = 7;
constexpr auto IDLE_TIME = 2s;

struct Measurement {
    double shown_ms = 0;
    double peak_mib = 0;
    double idle_wakeups_per_second = 0;
};

long voluntary_switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
    }
    return -1;
}

// One run: from the spawn to the first MapNotify (on a server without a
// window manager, the program's own window being mapped), the idle main
// thread's wake-ups, then the peak memory once the close request ended it.
std::optional<Measurement> measure(const rig::Xvfb& server, const std::string& program,
                                   const rig::Environment& extra) {
    const rig::Environment env = rig::merged(
        {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", server.display()}, {"ALSA_CONFIG_PATH", "/dev/null"}}, extra);
    rig::MapWatcher maps(server);
    const auto start = std::chrono::steady_clock::now();
    rig::Process child = rig::Process::spawn({program}, env);
    const auto window = maps.wait_for_map(20s);
    if (!window) return std::nullopt;
    Measurement m;
    m.shown_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Let the first frame settle, then count how often the idle main thread wakes.
    std::this_thread::sleep_for(300ms);
    const long before = voluntary_switches(child.pid());
    std::this_thread::sleep_for(IDLE_TIME);
    const long after = voluntary_switches(child.pid());
    m.idle_wakeups_per_second = static_cast<double>(after - before) / std::chrono::duration<double>(IDLE_TIME).count();
    server.send_delete_window(*window);
    const auto ending = child.wait(20s);
    if (!ending) return std::nullopt;
    m.peak_mib = static_cast<double>(ending->peak_memory_kib) / 1024.0;
    return m;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::optional<Measurement> median_of_runs(const rig::Xvfb& server, const std::string& program,
                                          const rig::Environment& extra) {
    std::vector<double> shown;
    std::vector<double> peak;
    std::vector<double> wakeups;
    for (int run = 0; run < RUNS; ++run) {
        const auto m = measure(server, program, extra);
        if (!m) return std::nullopt;
        shown.push_back(m->shown_ms);
        peak.push_back(m->peak_mib);
        wakeups.push_back(m->idle_wakeups_per_second);
    }
    return Measurement{median(shown), median(peak), median(wakeups)};
}

struct Row {
    const char* renderer;
    rig::Environment program_env;
    const char* reference;
};

int run() {
    // No window manager: nothing stands between the map request and the map.
    rig::Xvfb server(rig::WindowManager::Absent);
    const Row rows[] = {
        {"software", {{"UI_RENDERER", "software"}}, NITWITZER_BENCH_DIR "/minimal_software"},
        {"vulkan", {{"UI_RENDERER", "gpu"}, {"UI_GPU_API", "vulkan"}}, NITWITZER_BENCH_DIR "/minimal_vulkan"},
        {"gles", {{"UI_RENDERER", "gpu"}, {"UI_GPU_API", "gles"}}, NITWITZER_BENCH_DIR "/minimal_gles"},
    };
    std::vector<std::string> ratios;
    std::printf("%-9s %-9s %10s %10s %14s\n", "renderer", "program", "shown ms", "peak MiB", "idle wakeups/s");
    for (const auto& row : rows) {
        const auto ours = median_of_runs(server, NITWITZER_PROGRAM, row.program_env);
        const auto reference = median_of_runs(server, row.reference, {});
        if (!ours || !reference) {
            std::fprintf(stderr, "%s: a run did not show its window or did not close\n", row.renderer);
            return 1;
        }
        std::printf("%-9s %-9s %10.1f %10.1f %14.2f\n", row.renderer, "ours", ours->shown_ms, ours->peak_mib,
                    ours->idle_wakeups_per_second);
        std::printf("%-9s %-9s %10.1f %10.1f %14.2f\n", row.renderer, "minimal", reference->shown_ms,
                    reference->peak_mib, reference->idle_wakeups_per_second);
        char line[160];
        std::snprintf(line, sizeof line, "ratio %-8s time to shown %.2f, peak memory %.2f (target <= 1.3 each)",
                      row.renderer, ours->shown_ms / reference->shown_ms, ours->peak_mib / reference->peak_mib);
        ratios.emplace_back(line);
    }
    for (const auto& line : ratios) std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace

int main() {
    // A server or a watch that cannot start ends the run with its reason.
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

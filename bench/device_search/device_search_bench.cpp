// Wall time of the device search over 20 devices that fail (busy, missing
// playback side, no usable format, too many channels, invalid) ahead of one
// that plays, against the search over the playing device alone; and the
// cost of each kind of failing device. Each figure is the median of many
// searches, each over a configuration file never read before. The ratio
// comes last.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/audio/output_device.hpp"
#include "tests/rig/alsa_config.hpp"

namespace {

constexpr int RUNS = 101;

struct Kind {
    const char* what;
    rig::VirtualCard card;
};

std::vector<Kind> failing_kinds() {
    return {
            {"busy", {.playback_open_error = "EBUSY", .capture_open_error = "EBUSY"}},
            {"capture only", {.playback_open_error = "ENOENT"}},
            {"24-bit only", {.formats = {"S24_3LE"}}},
            {"over 32 channels", {.channels = rig::Range{33, 64}}},
            {"invalid", {.playback_open_error = "EINVAL", .capture_open_error = "EINVAL"}},
    };
}

// The median wall time in milliseconds of one search over `cards`; exits
// when the search does not choose `expected`.
double search_ms(const std::vector<rig::VirtualCard>& cards, const std::string& expected) {
    rig::AlsaConfig config;
    for (const auto& card : cards) config.card(card);
    std::vector<double> times;
    for (int run = 0; run < RUNS; ++run) {
        config.install();
        auto start = std::chrono::steady_clock::now();
        audio::DeviceSearch search = audio::find_output_device();
        auto end = std::chrono::steady_clock::now();
        if (!search.device || search.device->name != expected) {
            std::fprintf(stderr, "the search did not choose %s\n", expected.c_str());
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::nth_element(times.begin(), times.begin() + RUNS / 2, times.end());
    return times[RUNS / 2];
}

}  // namespace

int main() {
    const rig::VirtualCard plays{.name = "plays"};
    search_ms({plays}, "plays");  // loads the plugin and warms the caches

    const double alone = search_ms({plays}, "plays");
    std::printf("passing device alone:            %8.3f ms\n", alone);

    double worst = 0;
    for (const Kind& kind : failing_kinds()) {
        rig::VirtualCard failing = kind.card;
        failing.name = "failing";
        const double cost = search_ms({failing, plays}, "plays") - alone;
        worst = std::max(worst, cost);
        std::printf("one %-17s device costs:  %8.3f ms\n", kind.what, cost);
    }

    std::vector<rig::VirtualCard> cards;
    const auto kinds = failing_kinds();
    for (int i = 0; i < 20; ++i) {
        rig::VirtualCard failing = kinds[static_cast<size_t>(i) % kinds.size()].card;
        failing.name = "failing" + std::to_string(i);
        cards.push_back(failing);
    }
    cards.push_back(plays);
    const double twenty = search_ms(cards, "plays");
    std::printf("20 failing devices, then it:     %8.3f ms (%.3f ms per failing device)\n", twenty,
                (twenty - alone) / 20);
    std::printf("worst single device: %.3f ms (target: at most 5 ms)\n", worst);
    std::printf("ratio 20 failing + 1 / 1 alone: %.2f (target: at most 3)\n", twenty / alone);
    return 0;
}

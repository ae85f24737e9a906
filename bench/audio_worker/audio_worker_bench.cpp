// The audio thread's cost while the stream plays silence on the paced virtual
// card at 44,100 Hz stereo: its CPU time per minute and its wake-ups per
// second, against one wake-up per period (44,100 / 1,102 frames) and a
// budget of 0.2 % of one core. The reference is a thread that does nothing
// but wake once a period from a timerfd: the floor that the scheduler alone
// costs on this machine.
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "src/audio/output_stream.hpp"
#include "tests/rig/alsa_config.hpp"

namespace {

constexpr double SECONDS = 5.0;
constexpr double PERIOD_FRAMES = 1'102;
constexpr double SAMPLE_RATE = 44'100;
constexpr double CPU_BUDGET = 0.002;

struct ThreadCounters {
    double cpu_seconds = 0;  // time on a CPU, from schedstat (nanoseconds)
    long switches = 0;       // voluntary context switches: one per sleep in poll
};

std::optional<std::filesystem::path> task_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return task.path();
    }
    return std::nullopt;
}

ThreadCounters read_counters(const std::filesystem::path& task) {
    ThreadCounters counters;
    std::ifstream schedstat(task / "schedstat");
    double on_cpu_ns = 0;
    schedstat >> on_cpu_ns;
    counters.cpu_seconds = on_cpu_ns / 1e9;
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:")) counters.switches = std::stol(line.substr(24));
    }
    return counters;
}

// Wakes from a timerfd once a period until stopped.
class ReferenceThread {
public:
    ReferenceThread() : timer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK)) {
        itimerspec spec{};
        long period_ns = static_cast<long>(PERIOD_FRAMES / SAMPLE_RATE * 1e9);
        spec.it_value.tv_nsec = period_ns;
        spec.it_interval.tv_nsec = period_ns;
        timerfd_settime(timer_, 0, &spec, nullptr);
        thread_ = std::thread([this] {
            tid_ = gettid();
            pollfd wait{timer_, POLLIN, 0};
            while (!stop_) {
                if (::poll(&wait, 1, -1) > 0) {
                    uint64_t ticks = 0;
                    [[maybe_unused]] ssize_t got = ::read(timer_, &ticks, sizeof ticks);
                }
            }
        });
        while (tid_ == 0) std::this_thread::yield();
    }
    ~ReferenceThread() {
        stop_ = true;
        thread_.join();
        ::close(timer_);
    }
    std::filesystem::path task() const { return "/proc/self/task/" + std::to_string(tid_); }

private:
    int timer_;
    std::atomic<bool> stop_{false};
    std::atomic<pid_t> tid_{0};
    std::thread thread_;
};

}  // namespace

int main() {
    rig::AlsaConfig config;
    // Without a record or a log, so that only the stream's own work counts.
    config.raw("pcm.card { type virtual_card formats [ S16_LE FLOAT_LE ] hint.description \"Card\" }");
    config.install();
    audio::DeviceSearch search = audio::find_output_device();
    if (!search.device) {
        std::fprintf(stderr, "no virtual card found\n");
        return 1;
    }
    auto opened = audio::open_output_stream(*search.device);
    if (!opened) {
        std::fprintf(stderr, "%s\n", audio::diagnostic(opened.error()).c_str());
        return 1;
    }
    auto task = task_named("nitwitzer-audio");
    if (!task) {
        std::fprintf(stderr, "no audio thread\n");
        return 1;
    }
    ReferenceThread reference;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start

    ThreadCounters before = read_counters(*task);
    ThreadCounters reference_before = read_counters(reference.task());
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(SECONDS));
    ThreadCounters after = read_counters(*task);
    ThreadCounters reference_after = read_counters(reference.task());
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    double cpu_share = (after.cpu_seconds - before.cpu_seconds) / elapsed;
    double reference_share = (reference_after.cpu_seconds - reference_before.cpu_seconds) / elapsed;
    double wakeups = static_cast<double>(after.switches - before.switches) / elapsed;
    double expected_wakeups = SAMPLE_RATE / PERIOD_FRAMES;
    std::printf("audio thread, silence on the paced card, 44100 Hz stereo, %.1f s measured\n", elapsed);
    std::printf("audio thread cpu time per minute: %.1f ms (%.4f %% of one core; budget %.1f %%)\n",
                cpu_share * 60'000, cpu_share * 100, CPU_BUDGET * 100);
    std::printf("reference (bare timerfd wake-up per period) per minute: %.1f ms (%.4f %%)\n",
                reference_share * 60'000, reference_share * 100);
    std::printf("audio thread wake-ups per second: %.1f (one per period: %.1f)\n", wakeups,
                expected_wakeups);
    std::printf("cpu share / budget: %.3f\n", cpu_share / CPU_BUDGET);
    std::printf("cpu time / reference: %.3f\n", cpu_share / reference_share);
    std::printf("wake-ups / periods: %.3f\n", wakeups / expected_wakeups);
    return 0;
}

// The audio thread's cost on the paced virtual card at 44,100 Hz stereo: its
// CPU time per minute and its wake-ups per second while the stream plays
// silence, against one wake-up per period (44,100 / 1,102 frames) and a
// budget of 0.2 % of one core. The reference is a thread that does nothing
// but wake once a period from a timerfd: the floor that the scheduler alone
// costs on this machine. Then the same figures, with the report writer's CPU
// time and the bytes of reports per second, for devices that fail for ever:
// each of them must stay under 1 % of a core.
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/report_queue.hpp"
#include "src/audio/output_stream.hpp"
#include "tests/audio_stream/stream_rig.hpp"
#include "tests/rig/alsa_config.hpp"

namespace {

constexpr double SECONDS = 5.0;
constexpr double PERIOD_FRAMES = 1'102;
constexpr double SAMPLE_RATE = 44'100;
constexpr double CPU_BUDGET = 0.002;
constexpr double FAULT_SECONDS = 3.0;
constexpr double FAULT_CPU_BUDGET = 0.01;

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

struct Figures {
    double cpu_share = 0;         // the audio thread, of one core
    double writer_cpu_share = 0;  // the report writer, of one core
    double wakeups = 0;           // the audio thread's, per second
    double report_bytes = 0;      // per second
};

// Plays silence on a fresh card with `extra` keys for `seconds`, from half a
// second after the start on.
std::optional<Figures> measure(const std::string& extra, double seconds) {
    rig::AlsaConfig config;
    // Without a record or a log, so that only the stream's own work counts.
    config.raw("pcm.card { type virtual_card formats [ S16_LE FLOAT_LE ] " + extra +
               " hint.description \"Card\" }");
    config.install();
    audio::DeviceSearch search = audio::find_output_device();
    if (!search.device) {
        std::fprintf(stderr, "no virtual card found\n");
        return std::nullopt;
    }
    audio::testing::StderrCapture reports;
    auto opened = audio::open_output_stream(*search.device);
    if (!opened) return std::nullopt;
    auto task = task_named("nitwitzer-audio");
    if (!task) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start and the first fault

    auto writer = task_named("report-writer");
    ThreadCounters before = read_counters(*task);
    ThreadCounters writer_before = writer ? read_counters(*writer) : ThreadCounters{};
    size_t bytes_before = reports.text().size();
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    ThreadCounters after = read_counters(*task);
    ThreadCounters writer_after = writer ? read_counters(*writer) : ThreadCounters{};
    size_t bytes_after = reports.text().size();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return Figures{
            .cpu_share = (after.cpu_seconds - before.cpu_seconds) / elapsed,
            .writer_cpu_share = (writer_after.cpu_seconds - writer_before.cpu_seconds) / elapsed,
            .wakeups = static_cast<double>(after.switches - before.switches) / elapsed,
            .report_bytes = static_cast<double>(bytes_after - bytes_before) / elapsed,
    };
}

struct FaultState {
    const char* name;
    const char* extra;
};

const std::vector<FaultState> FAULT_STATES = {
        {"every write fails with EIO", "write_error { from 5 count 1000000000 errno EIO }"},
        {"every write fails with ENODEV", "write_error { from 5 count 1000000000 errno ENODEV }"},
        {"every write fails with ESTRPIPE", "write_error { from 5 count 1000000000 errno ESTRPIPE }"},
        {"every write runs dry (EPIPE)", "write_error { from 5 count 1000000000 errno EPIPE }"},
        {"POLLERR for ever", "poll_error { from 5 count 1000000000 }"},
        {"unplugged (DISCONNECTED)", "disconnect { periods 4 }"},
        {"suspended, resume refused", "suspend { periods 4 refusals 1000000000 }"},
};

}  // namespace

int main() {
    std::optional<Figures> silent;
    double reference_share = 0;
    {
        ReferenceThread reference;
        ThreadCounters reference_before = read_counters(reference.task());
        auto started = std::chrono::steady_clock::now();
        silent = measure("", SECONDS);
        ThreadCounters reference_after = read_counters(reference.task());
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        reference_share = (reference_after.cpu_seconds - reference_before.cpu_seconds) / elapsed;
    }
    if (!silent) {
        std::fprintf(stderr, "the silent stream could not be measured\n");
        return 1;
    }
    double expected_wakeups = SAMPLE_RATE / PERIOD_FRAMES;
    std::printf("audio thread, silence on the paced card, 44100 Hz stereo, %.1f s measured\n", SECONDS);
    std::printf("audio thread cpu time per minute: %.1f ms (%.4f %% of one core; budget %.1f %%)\n",
                silent->cpu_share * 60'000, silent->cpu_share * 100, CPU_BUDGET * 100);
    std::printf("reference (bare timerfd wake-up per period) per minute: %.1f ms (%.4f %%)\n",
                reference_share * 60'000, reference_share * 100);
    std::printf("audio thread wake-ups per second: %.1f (one per period: %.1f)\n", silent->wakeups,
                expected_wakeups);

    std::printf("\ndevices that fail for ever, %.1f s each (budget %.0f %% of one core):\n", FAULT_SECONDS,
                FAULT_CPU_BUDGET * 100);
    std::printf("%-34s %12s %12s %12s %14s\n", "state", "worker %", "writer %", "wake-ups/s", "report B/s");
    std::printf("%-34s %12.4f %12.4f %12.1f %14.0f\n", "silent (no fault)", silent->cpu_share * 100,
                silent->writer_cpu_share * 100, silent->wakeups, silent->report_bytes);
    double worst_fault_share = 0;
    for (const FaultState& state : FAULT_STATES) {
        std::optional<Figures> figures = measure(state.extra, FAULT_SECONDS);
        if (!figures) {
            std::printf("%-34s could not be measured\n", state.name);
            return 1;
        }
        worst_fault_share = std::max(worst_fault_share, figures->cpu_share + figures->writer_cpu_share);
        std::printf("%-34s %12.4f %12.4f %12.1f %14.0f\n", state.name, figures->cpu_share * 100,
                    figures->writer_cpu_share * 100, figures->wakeups, figures->report_bytes);
    }
    runtime::flush_queued_errors(std::chrono::milliseconds(200));

    std::printf("\nworst failing state's cpu share / budget: %.3f\n", worst_fault_share / FAULT_CPU_BUDGET);
    std::printf("cpu share / budget: %.3f\n", silent->cpu_share / CPU_BUDGET);
    std::printf("cpu time / reference: %.3f\n", silent->cpu_share / reference_share);
    std::printf("wake-ups / periods: %.3f\n", silent->wakeups / expected_wakeups);
    return 0;
}

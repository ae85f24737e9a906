// CPU time of decoding the whole embedded clip through ClipDecoder (creation
// and every sample) against `mpg123 -t` on the same file, and of creation
// alone. Each figure is the best of several runs; the ratio comes last.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/audio/clip_decoder.hpp"

// Handed to posix_spawnp so that mpg123 starts with this process's environment, whose PATH is also
// used to find it.
extern char** environ;

namespace {

// Runs of the whole decode and of the reference; each figure keeps the smallest of these, which is
// the least disturbed by other load.
constexpr int RUNS = 11;
// Creation alone is short, so it gets more runs to find its minimum.
constexpr int CREATION_RUNS = 50;

// Counts the CPU time of every thread in this process but none of a child's, which is why mpg123
// is measured through wait4 instead.
double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// Exits on failure, so the timing loops never have to deal with an empty decoder.
audio::ClipDecoder open_or_exit() {
    auto decoder = audio::open_clip_decoder();
    if (!decoder) {
        std::fprintf(stderr, "open_clip_decoder: %s\n", audio::diagnostic(decoder.error()).c_str());
        std::exit(1);
    }
    return std::move(*decoder);
}

// The decoder is destroyed only when the function returns, after the second clock reading, so its
// teardown is not in the figure.
double creation_seconds() {
    const double start = process_cpu_seconds();
    const auto decoder = open_or_exit();
    return process_cpu_seconds() - start;
}

// Creation is timed too, to match mpg123, which also opens the file. The sum of all samples gives
// the loop a result that is used and makes runs comparable; `samples` and `checksum` are
// overwritten each call, so main prints the last run's.
double whole_decode_seconds(uint64_t& samples, int64_t& checksum) {
    const double start = process_cpu_seconds();
    auto decoder = open_or_exit();
    samples = 0;
    checksum = 0;
    while (const auto sample = decoder.next_sample()) {
        ++samples;
        checksum += *sample;
    }
    return process_cpu_seconds() - start;
}

// User and system CPU time of one run of the reference decoder.
double reference_seconds(const std::string& clip) {
    // -t decodes without playing and -q quietens it; stdout and stderr also go to /dev/null so
    // nothing mixes into the report.
    const char* argv[] = {"mpg123", "-q", "-t", clip.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "mpg123", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "cannot start mpg123\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 returns the child's own user and system time, which a clock in this process cannot
    // see.
    wait4(pid, &status, 0, &usage);
    // A signal or a non-zero exit ends the benchmark, because a failed decode's time would be
    // meaningless.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "mpg123 failed\n");
        std::exit(1);
    }
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main() {
    const std::string clip = std::string(NITWITZER_SOURCE_DIR) + "/assets/clip.mp3";

    double creation = 1e9;
    for (int i = 0; i < CREATION_RUNS; ++i) creation = std::min(creation, creation_seconds());

    double ours = 1e9;
    double reference = 1e9;
    uint64_t samples = 0;
    int64_t checksum = 0;
    // The two decoders take turns, so drift in machine load falls on both rather than on one.
    for (int i = 0; i < RUNS; ++i) {
        ours = std::min(ours, whole_decode_seconds(samples, checksum));
        reference = std::min(reference, reference_seconds(clip));
    }

    std::printf("creation (probes and first block): %.3f ms CPU (limit 2 ms)\n", creation * 1e3);
    std::printf("ClipDecoder, whole clip: %.1f ms CPU, %llu samples, checksum %lld\n", ours * 1e3,
                static_cast<unsigned long long>(samples), static_cast<long long>(checksum));
    std::printf("mpg123 -t, whole clip: %.1f ms CPU\n", reference * 1e3);
    std::printf("ratio: %.3f (target <= 1.15)\n", ours / reference);
    return 0;
}

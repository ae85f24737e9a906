// CPU time of rendering the endless clip through the mixer and the fill
// callback, as the audio thread does, in period-sized buffers: at the clip's
// own format (44,100 Hz stereo F32) and at 48,000 Hz I16. The first pass, which
// decodes, is timed apart from a later one, which only reads memory. Prints
// CPU milliseconds per minute of audio, the later pass at 44,100 Hz last.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "src/audio/audio_worker.hpp"
#include "src/audio/clip.hpp"
#include "src/audio/play_clip_forever.hpp"

namespace {

constexpr double CLIP_SECONDS = 4'071'168.0 / 44'100.0;

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct PassTimes {
    double first_ms_per_minute;
    double later_ms_per_minute;
};

PassTimes render(uint32_t rate, audio::SampleType type, size_t sample_bytes) {
    constexpr uint16_t CHANNELS = 2;
    auto shared = std::make_shared<audio::MixerShared>(CHANNELS, rate);
    auto decoder = audio::open_clip_decoder();
    if (!decoder || !audio::play_clip_forever(shared, std::move(*decoder)).ok()) {
        std::fprintf(stderr, "the clip could not be queued\n");
        std::exit(1);
    }
    audio::SampleFill fill(type, audio::Mixer(shared));
    // One 25 ms period per call, as the worker writes it.
    const size_t period_samples = size_t{rate} / 40 * CHANNELS;
    std::vector<uint8_t> buffer(period_samples * sample_bytes);
    const auto periods_per_pass = static_cast<size_t>(CLIP_SECONDS * 40.0) + 1;

    auto pass = [&] {
        const double started = thread_cpu_seconds();
        for (size_t i = 0; i < periods_per_pass; ++i) fill(buffer);
        return (thread_cpu_seconds() - started) * 1000.0 * 60.0 / CLIP_SECONDS;
    };
    PassTimes times{};
    times.first_ms_per_minute = pass();
    times.later_ms_per_minute = pass();
    return times;
}

}  // namespace

int main() {
    const PassTimes other = render(48'000, audio::SampleType::I16, 2);
    std::printf("48,000 Hz I16: first pass %.1f ms, later pass %.1f ms of CPU per minute of audio\n",
                other.first_ms_per_minute, other.later_ms_per_minute);
    const PassTimes own = render(44'100, audio::SampleType::F32, 4);
    std::printf("44,100 Hz F32: first pass %.1f ms of CPU per minute of audio\n", own.first_ms_per_minute);
    std::printf("44,100 Hz F32, later pass: %.1f ms of CPU per minute of audio\n", own.later_ms_per_minute);
    return 0;
}

#pragma once
// The audio device search: the first ALSA PCM that can play, and the
// configuration probe that decides it.
#include <alsa/asoundlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "src/audio/alsa_error.hpp"
#include "src/audio/sample_type.hpp"

namespace audio {

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// A device's open PCMs, one per direction, behind one lock. The holder closes
// what it still has, playback first.
struct PcmHandles {
    std::mutex lock;
    PcmHandle playback;
    PcmHandle capture;
    ~PcmHandles();
};

struct OutputDevice {
    std::string name;
    std::shared_ptr<PcmHandles> handles;
};

struct OutputConfigRange {
    uint16_t channels = 0;
    uint32_t min_rate = 0;
    uint32_t max_rate = 0;
    uint32_t min_buffer_frames = 0;
    uint32_t max_buffer_frames = 0;
    SampleType sample_type = SampleType::F32;
    friend bool operator==(const OutputConfigRange&, const OutputConfigRange&) = default;
};

struct ListConfigsError {
    enum class Kind { DeviceNotAvailable, InvalidArgument, Alsa };
    Kind kind = Kind::Alsa;
    AlsaError alsa;  // only for Kind::Alsa
};
std::string diagnostic(const ListConfigsError& error);

// Lists the playback configurations, opening the playback PCM into the holder
// when its slot is empty.
runtime::Result<std::vector<OutputConfigRange>, ListConfigsError> list_output_configs(
    const OutputDevice& device);

bool can_play(const OutputDevice& device);

struct HintsFree {
    void operator()(void** hints) const { snd_device_name_free_hint(hints); }
};
// ALSA's device-name hint list; kept by `main` until the run has returned.
using DeviceHints = std::unique_ptr<void*, HintsFree>;

struct DeviceSearch {
    DeviceHints hints;
    std::optional<OutputDevice> device;
};

// Walks the PCM hints in ALSA's order and gives the first device that can
// play. A failed snd_device_name_hint is fatal.
DeviceSearch find_output_device();

}  // namespace audio

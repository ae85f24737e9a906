// The configuration probe: what the playback side of a device supports,
// tested value by value on one hardware parameter space.
#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "src/audio/output_device.hpp"

namespace audio {
namespace {

struct FormatRow {
    SampleType sample_type;
    snd_pcm_format_t format;
};

// The probe tests these in this order; no other format is ever reported.
constexpr std::array<FormatRow, 8> PROBED_FORMATS{{
        {SampleType::I8, SND_PCM_FORMAT_S8},
        {SampleType::U8, SND_PCM_FORMAT_U8},
        {SampleType::I16, SND_PCM_FORMAT_S16_LE},
        {SampleType::U16, SND_PCM_FORMAT_U16_LE},
        {SampleType::I32, SND_PCM_FORMAT_S32_LE},
        {SampleType::U32, SND_PCM_FORMAT_U32_LE},
        {SampleType::F32, SND_PCM_FORMAT_FLOAT_LE},
        {SampleType::F64, SND_PCM_FORMAT_FLOAT64_LE},
}};

// Tested one by one when a device's rates are not a continuous range.
constexpr std::array<uint32_t, 13> STANDARD_RATES{5512,  8000,  11025, 16000,  22050,  32000, 44100,
                                                  48000, 64000, 88200, 96000, 176400, 192000};

constexpr unsigned MAX_CHANNELS = 32;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

struct RateRange {
    uint32_t min_rate;
    uint32_t max_rate;
};

template <class T>
using Probed = runtime::Result<T, ListConfigsError>;

// ALSA returns negative error codes, so the sign is flipped before it is stored: a result of -5 is
// kept as 5.
runtime::Failure<ListConfigsError> failed_call(const char* function, int result) {
    return runtime::Failure{ListConfigsError{ListConfigsError::Kind::Alsa, AlsaError{function, -result}}};
}

// ENOENT and EBUSY both mean the device cannot be had now, and EINVAL is an invalid argument. Any
// other code becomes a plain ALSA failure naming snd_pcm_open.
runtime::Failure<ListConfigsError> open_failure(int result) {
    switch (-result) {
        case ENOENT:
        case EBUSY: return runtime::Failure{ListConfigsError{ListConfigsError::Kind::DeviceNotAvailable, {}}};
        case EINVAL: return runtime::Failure{ListConfigsError{ListConfigsError::Kind::InvalidArgument, {}}};
        default: return failed_call("snd_pcm_open", result);
    }
}

// Fills a new parameter space with every configuration the PCM allows. The unique_ptr frees it
// whether this returns the space or fails at snd_pcm_hw_params_any.
Probed<HwParams> full_space(snd_pcm_t* pcm) {
    snd_pcm_hw_params_t* raw = nullptr;
    if (int result = snd_pcm_hw_params_malloc(&raw); result < 0)
        return failed_call("snd_pcm_hw_params_malloc", result);
    HwParams params(raw);
    if (int result = snd_pcm_hw_params_any(pcm, params.get()); result < 0)
        return failed_call("snd_pcm_hw_params_any", result);
    return params;
}

// Each format is tested against the untouched full space, and the result keeps the order of
// PROBED_FORMATS.
std::vector<SampleType> supported_sample_types(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
    std::vector<SampleType> types;
    for (const FormatRow& row : PROBED_FORMATS)
        if (snd_pcm_hw_params_test_format(pcm, params, row.format) >= 0) types.push_back(row.sample_type);
    return types;
}

Probed<std::vector<RateRange>> supported_rates(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
    unsigned min_rate = 0, max_rate = 0;
    if (int result = snd_pcm_hw_params_get_rate_min(params, &min_rate, nullptr); result < 0)
        return failed_call("snd_pcm_hw_params_get_rate_min", result);
    if (int result = snd_pcm_hw_params_get_rate_max(params, &max_rate, nullptr); result < 0)
        return failed_call("snd_pcm_hw_params_get_rate_max", result);
    const std::vector<RateRange> whole{{min_rate, max_rate}};
    // The rates count as continuous when min_rate + 1 is accepted. For example, a device with a
    // minimum of 44100 and a maximum of 48000 that accepts 44101 is reported as the single range
    // 44100 to 48000. One that refuses 44101 is tested rate by rate against STANDARD_RATES.
    if (min_rate == max_rate || snd_pcm_hw_params_test_rate(pcm, params, min_rate + 1, 0) >= 0) return whole;
    std::vector<RateRange> discrete;
    for (uint32_t rate : STANDARD_RATES)
        if (snd_pcm_hw_params_test_rate(pcm, params, rate, 0) >= 0) discrete.push_back({rate, rate});
    // Each accepted standard rate becomes a range of one value. When none is accepted, the plain
    // minimum and maximum pair is reported anyway.
    return discrete.empty() ? whole : discrete;
}

Probed<std::vector<uint16_t>> supported_channels(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
    unsigned min_channels = 0, max_channels = 0;
    if (int result = snd_pcm_hw_params_get_channels_min(params, &min_channels); result < 0)
        return failed_call("snd_pcm_hw_params_get_channels_min", result);
    if (int result = snd_pcm_hw_params_get_channels_max(params, &max_channels); result < 0)
        return failed_call("snd_pcm_hw_params_get_channels_max", result);
    std::vector<uint16_t> counts;
    // Counts above MAX_CHANNELS are never tested, so a device allowing 1 to 64 channels lists at
    // most 1 through 32. A device whose minimum is above 32 lists none.
    for (unsigned channels = min_channels; channels <= std::min(max_channels, MAX_CHANNELS); ++channels)
        if (snd_pcm_hw_params_test_channels(pcm, params, channels) >= 0)
            counts.push_back(static_cast<uint16_t>(channels));
    return counts;
}

// Formats, rates and channel counts are each probed separately against the same full space. The
// result is their cross product, and every entry carries one shared buffer range.
Probed<std::vector<OutputConfigRange>> probe(snd_pcm_t* pcm) {
    auto space = full_space(pcm);
    if (!space) return runtime::Failure{std::move(space).error()};
    snd_pcm_hw_params_t* params = space->get();

    const std::vector<SampleType> sample_types = supported_sample_types(pcm, params);
    auto rates = supported_rates(pcm, params);
    if (!rates) return runtime::Failure{std::move(rates).error()};
    auto channel_counts = supported_channels(pcm, params);
    if (!channel_counts) return runtime::Failure{std::move(channel_counts).error()};

    snd_pcm_uframes_t min_buffer = 0, max_buffer = 0;
    if (int result = snd_pcm_hw_params_get_buffer_size_min(params, &min_buffer); result < 0)
        return failed_call("snd_pcm_hw_params_get_buffer_size_min", result);
    if (int result = snd_pcm_hw_params_get_buffer_size_max(params, &max_buffer); result < 0)
        return failed_call("snd_pcm_hw_params_get_buffer_size_max", result);

    std::vector<OutputConfigRange> configs;
    // Reserves the exact product. For example, 2 types, 2 channel counts and 1 rate range give 4
    // entries, with the type in the outer loop and the rate range in the inner one.
    configs.reserve(sample_types.size() * channel_counts->size() * rates->size());
    for (SampleType sample_type : sample_types)
        for (uint16_t channels : *channel_counts)
            for (const RateRange& range : *rates)
                configs.push_back({channels, range.min_rate, range.max_rate, static_cast<uint32_t>(min_buffer),
                                   static_cast<uint32_t>(max_buffer), sample_type});
    return configs;
}

}  // namespace

// Closes playback before capture explicitly. The members' own destruction would run in reverse
// declaration order, closing capture first.
PcmHandles::~PcmHandles() {
    playback.reset();
    capture.reset();
}

std::string diagnostic(const ListConfigsError& error) {
    switch (error.kind) {
        case ListConfigsError::Kind::DeviceNotAvailable:
            return "DeviceNotAvailable: the requested device is no longer available";
        case ListConfigsError::Kind::InvalidArgument:
            return "InvalidArgument: the device rejected the request as an invalid argument";
        case ListConfigsError::Kind::Alsa: break;
    }
    // Only Kind::Alsa reaches here, with the ALSA diagnostic wrapped as BackendSpecific.
    return "BackendSpecific(\"" + diagnostic(error.alsa) + "\")";
}

runtime::Result<std::vector<OutputConfigRange>, ListConfigsError> list_output_configs(
        const OutputDevice& device) {
    PcmHandles& handles = *device.handles;
    // The lock covers both the open and the probe, so no other user of the same PcmHandles can
    // fill or take the playback slot in between.
    std::lock_guard guard(handles.lock);
    // A PCM already in the slot is probed as it is. One opened here stays in the holder after the
    // probe.
    if (!handles.playback) {
        snd_pcm_t* pcm = nullptr;
        if (int result = snd_pcm_open(&pcm, device.name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
            result < 0)
            return open_failure(result);
        handles.playback.reset(pcm);
    }
    return probe(handles.playback.get());
}

// A failed listing counts as unable to play, and so does an empty list, such as a device that
// accepts none of the probed formats.
bool can_play(const OutputDevice& device) {
    auto configs = list_output_configs(device);
    return configs && !configs->empty();
}

}  // namespace audio

// The device search: the first PCM in ALSA's hint order whose playback side
// has at least one configuration.
#include <cstdlib>
#include <string_view>
#include <utility>

#include "runtime/fatal.hpp"
#include "src/audio/output_device.hpp"

namespace audio {
namespace {

// libasound would print its own diagnostics on standard error; the program
// writes nothing there but its reports.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (byte < 0x80) length = 1;
        else if (byte >= 0xC2 && byte <= 0xDF) length = 2;
        else if (byte == 0xE0) length = 3, low = 0xA0;
        else if (byte == 0xED) length = 3, high = 0x9F;
        else if (byte >= 0xE1 && byte <= 0xEF) length = 3;
        else if (byte == 0xF0) length = 4, low = 0x90;
        else if (byte >= 0xF1 && byte <= 0xF3) length = 4;
        else if (byte == 0xF4) length = 4, high = 0x8F;
        else return false;
        if (text.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

struct FreeCString {
    void operator()(char* text) const { std::free(text); }
};

// One field of a hint: absent when missing or not valid UTF-8.
std::optional<std::string> hint_value(const void* hint, const char* field) {
    std::unique_ptr<char, FreeCString> value(snd_device_name_get_hint(hint, field));
    if (!value) return std::nullopt;
    std::string_view text(value.get());
    if (!valid_utf8(text)) return std::nullopt;
    return std::string(text);
}

PcmHandle open_pcm(const std::string& name, snd_pcm_stream_t stream) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK) < 0) return nullptr;
    return PcmHandle(pcm);
}

// Opens both directions; a device that opens neither is no candidate.
std::optional<OutputDevice> open_candidate(std::string name) {
    PcmHandle playback = open_pcm(name, SND_PCM_STREAM_PLAYBACK);
    PcmHandle capture = open_pcm(name, SND_PCM_STREAM_CAPTURE);
    if (!playback && !capture) return std::nullopt;
    auto handles = std::make_shared<PcmHandles>();
    handles->playback = std::move(playback);
    handles->capture = std::move(capture);
    return OutputDevice{std::move(name), std::move(handles)};
}

}  // namespace

DeviceSearch find_output_device() {
    snd_lib_error_set_handler(ignore_alsa_message);
    void** hints = nullptr;
    if (int result = snd_device_name_hint(-1, "pcm", &hints); result < 0)
        runtime::fatal("cannot list the audio devices", diagnostic(AlsaError{"snd_device_name_hint", -result}));
    DeviceSearch search{DeviceHints(hints), std::nullopt};
    for (void** hint = hints; hint != nullptr && *hint != nullptr; ++hint) {
        std::optional<std::string> name = hint_value(*hint, "NAME");
        if (!name || *name == "null") continue;
        std::optional<OutputDevice> candidate = open_candidate(std::move(*name));
        if (!candidate) continue;
        if (can_play(*candidate)) {
            search.device = std::move(candidate);
            break;
        }
        // A rejected candidate closes its handles before the next hint is read.
    }
    return search;
}

}  // namespace audio

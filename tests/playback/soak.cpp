#include "tests/playback/soak.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "src/audio/output_stream.hpp"
#include "src/audio/play_clip_forever.hpp"
#include "tests/playback/clip_reference.hpp"
#include "tests/rig/alsa_config.hpp"

namespace playback_test {
namespace {

size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Reads until the first sound, and gives what came from the clip's first
// sample on (at most one pass).
std::optional<std::vector<float>> skip_silence(RecordFifo& record, const std::vector<float>& pass, Deadline deadline,
                                               std::string& fault) {
    size_t first_in_pass = 0;
    while (is_zero(pass[first_in_pass])) ++first_in_pass;
    std::vector<float> recording;
    size_t first_sound = 0;
    while (true) {
        std::vector<float> chunk = samples_of<float>(record.read(1 << 16, deadline));
        if (chunk.empty()) {
            fault = "the recording ended in the silence";
            return std::nullopt;
        }
        recording.insert(recording.end(), chunk.begin(), chunk.end());
        while (first_sound < recording.size() && is_zero(recording[first_sound])) ++first_sound;
        if (first_sound == recording.size()) continue;
        if (first_sound < first_in_pass) {
            fault = "the recording starts inside the clip";
            return std::nullopt;
        }
        const size_t start = first_sound - first_in_pass;
        if (recording.size() - start > pass.size()) recording.resize(start + pass.size());
        return std::vector<float>(recording.begin() + static_cast<long>(start), recording.end());
    }
}

// Closes the record before the stream is dropped: a writer blocked on a full
// FIFO would keep the worker from seeing its stop token.
struct CloseFirst {
    RecordFifo& record;
    ~CloseFirst() { record.close(); }
};

}  // namespace

SoakResult soak(size_t passes, Deadline deadline) {
    SoakResult result;
    const std::vector<float> pass = pass_at_clip_rate(decoded_clip());
    if (pass.size() != CLIP_SAMPLES) {
        result.fault = "the clip did not decode";
        return result;
    }

    // The card writes on into the closed FIFO until the stream is dropped;
    // as in the program, that must fail instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    rig::AlsaConfig config;
    rig::VirtualCard card;
    card.name = "card0";
    card.formats = {"FLOAT_LE"};
    card.paced = false;
    config.card(card);
    RecordFifo record(config.record_path(card.name));
    config.install();

    // The stream starts on another thread while this one reads: the worker
    // writes silence at once, and a FIFO nobody reads would block it inside
    // the PCM while the start-up still needs the PCM.
    audio::OutputDevice device{card.name, std::make_shared<audio::PcmHandles>()};
    std::optional<audio::AudioOutput> output;
    std::string start_fault;
    std::thread starter([&] {
        auto opened = audio::open_output_stream(device);
        if (!opened) {
            start_fault = "no stream: " + audio::diagnostic(opened.error());
            return;
        }
        auto decoder = audio::open_clip_decoder();
        if (!decoder || !audio::play_clip_forever(opened->mixer, std::move(*decoder)))
            start_fault = "the clip did not reach the mixer";
        output.emplace(std::move(opened->output));
    });
    CloseFirst close_first{record};
    std::optional<std::vector<float>> head = skip_silence(record, pass, deadline, result.fault);
    starter.join();
    if (!start_fault.empty()) result.fault = start_fault;
    if (!result.fault.empty()) return result;
    if (!std::equal(head->begin(), head->end(), pass.begin(), [](float a, float b) { return same_bits(a, b); })) {
        result.fault = "the first pass starts wrong";
        return result;
    }

    // The rest of each pass is read into one buffer, reused.
    std::vector<uint8_t> bytes(pass.size() * sizeof(float));
    size_t offset = head->size();
    for (size_t index = 0; index < passes; ++index) {
        const size_t wanted = pass.size() - offset;
        if (record.read_into(bytes.data(), wanted * sizeof(float), deadline) != wanted * sizeof(float)) {
            result.fault = "pass " + std::to_string(index) + " was not recorded in time";
            break;
        }
        if (std::memcmp(bytes.data(), pass.data() + offset, wanted * sizeof(float)) != 0) {
            result.fault = "pass " + std::to_string(index) + " differs from the first";
            break;
        }
        offset = 0;
        ++result.passes;
        const size_t resident = resident_bytes();
        if (index == 0)
            result.resident_after_first = resident;
        else
            result.resident_peak_later = std::max(result.resident_peak_later, resident);
    }
    record.close();
    return result;
}

}  // namespace playback_test

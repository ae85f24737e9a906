#pragma once
// WAV, FLAC and Ogg Vorbis streams read through libsndfile over a
// MemoryCursor. Each probe checks its own format's opening bytes first and
// then has libsndfile open the stream, accepting only that format.
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "codec/memory_cursor.hpp"

namespace codec {

enum class SndfileFormat { Wav, Flac, Vorbis };

// The Ogg probe gives up after this many bytes without a page capture pattern.
inline constexpr size_t OGG_SEARCH_LIMIT = 153'600;

// The bytes libsndfile sees: the cursor's data from `base` on.
struct SndfileView {
    MemoryCursor cursor;
    uint64_t base;
};

class SndfileReader {
public:
    // A reader when the stream at the cursor is of `format`; otherwise none,
    // with the cursor back at position 0.
    static std::optional<SndfileReader> probe(SndfileFormat format, MemoryCursor& cursor);

    // Fills `buffer` with whole interleaved sample frames; gives the number
    // of samples written, 0 at the end.
    size_t read(std::span<int16_t> buffer);

    uint16_t channel_count() const { return channels_; }
    uint32_t sample_rate() const { return sample_rate_; }
    // Sample frames in the stream, when the format tells.
    std::optional<uint64_t> frame_count() const { return frames_; }

private:
    struct Closer {
        void operator()(SNDFILE* file) const { sf_close(file); }
    };

    SndfileReader() = default;

    std::unique_ptr<SndfileView> view_;  // libsndfile holds its address
    std::unique_ptr<SNDFILE, Closer> file_;
    uint16_t channels_ = 0;
    uint32_t sample_rate_ = 0;
    std::optional<uint64_t> frames_;
};

}  // namespace codec

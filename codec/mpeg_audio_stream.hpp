#pragma once
// An MPEG audio stream decoded block by block: the frame reader, the Layer
// III decoder and the trimming of a header frame's encoder delay and padding.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/layer3_decoder.hpp"
#include "codec/memory_cursor.hpp"
#include "codec/mpeg_frame_reader.hpp"
#include "runtime/result.hpp"

namespace codec {

struct MpegStreamError {
    enum class Kind {
        Unrecognised,  // no MPEG audio found, or a layer without a decoder
        EndOfStream,   // the data ended while the stream was being set up
        Decoder,       // the decoder could not be made
    };
    Kind kind;
    std::string text;  // the decoder's message
};

// What one step gives: a decoded block, a frame that failed to decode, or the end.
struct MpegBlock {
    enum class Status { Decoded, Failed, End };
    Status status;
    std::span<const float> samples;  // interleaved; valid until the next step
    std::string_view message;        // why the frame failed
};

class MpegAudioStream {
public:
    static runtime::Result<MpegAudioStream, MpegStreamError> open(MemoryCursor cursor);

    // Decodes the next frame. Frames trimmed away entirely are passed over.
    MpegBlock next_block();

    uint16_t channel_count() const { return reader_.track().channel_count(); }
    uint32_t sample_rate() const { return reader_.track().first.sample_rate; }
    size_t max_block_samples() const { return reader_.track().first.samples_per_frame() * channel_count(); }
    // Known only from a header frame's frame count.
    std::optional<std::chrono::nanoseconds> total_duration() const;

private:
    MpegAudioStream(MpegFrameReader reader, Layer3Decoder decoder);

    MpegFrameReader reader_;
    Layer3Decoder decoder_;
    uint64_t keep_from_ = 0;                // sample frame where the output starts
    std::optional<uint64_t> keep_until_;    // and where it ends, when known
    bool ended_ = false;
};

}  // namespace codec

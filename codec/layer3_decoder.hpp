#pragma once
// MPEG Layer III frames decoded one at a time by libmpg123 in feed mode, to
// 32-bit float samples. Each frame is fed whole and gives exactly its own
// block; the bit reservoir carries over from frame to frame.
#include <mpg123.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "codec/mpeg_header.hpp"
#include "runtime/result.hpp"

namespace codec {

class Layer3Decoder {
public:
    // For a stream of this sample rate and channel count (1 or 2).
    static runtime::Result<Layer3Decoder, std::string> create(uint32_t sample_rate, uint16_t channels);

    // Decodes one whole frame to interleaved samples, valid until the next call.
    // A frame of another layer, sample rate or channel count fails, and so
    // does one whose main data begins before the bytes fed so far.
    runtime::Result<std::span<const float>, std::string_view> decode(const FrameHeader& header,
                                                                     std::span<const uint8_t> frame);

private:
    struct Deleter {
        void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
    };

    Layer3Decoder(std::unique_ptr<mpg123_handle, Deleter> handle, uint32_t sample_rate, uint16_t channels)
        : handle_(std::move(handle)), sample_rate_(sample_rate), channels_(channels) {}

    std::unique_ptr<mpg123_handle, Deleter> handle_;
    uint32_t sample_rate_;
    uint16_t channels_;
    uint64_t main_data_fed_ = 0;  // main-data bytes of every frame fed so far
};

}  // namespace codec

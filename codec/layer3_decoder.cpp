#include "codec/layer3_decoder.hpp"

#include <algorithm>

namespace codec {
namespace {

// The farthest back main_data_begin can reach.
constexpr uint64_t MAX_RESERVOIR_BYTES = 511;

// Quiet, no read-ahead past the fed frame, no resync, no change of format
// within the stream, no gapless trimming of its own: the frame reader
// handles tags and header frames.
constexpr long DECODER_FLAGS = MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_NO_FRANKENSTEIN | MPG123_NO_RESYNC |
                               MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2;

uint32_t main_data_begin(const FrameHeader& header, std::span<const uint8_t> frame) {
    const size_t at = header.side_info_offset();
    if (header.version == MpegVersion::Mpeg1) return uint32_t{frame[at]} << 1 | frame[at + 1] >> 7;
    return frame[at];
}

}  // namespace

runtime::Result<Layer3Decoder, std::string> Layer3Decoder::create(uint32_t sample_rate, uint16_t channels) {
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, Deleter> handle(mpg123_new(nullptr, &error));
    if (!handle) return runtime::Failure{std::string(mpg123_plain_strerror(error))};
    mpg123_handle* h = handle.get();
    if ((error = mpg123_param(h, MPG123_FLAGS, DECODER_FLAGS, 0.0)) != MPG123_OK ||
        (error = mpg123_format_none(h)) != MPG123_OK ||
        (error = mpg123_format(h, static_cast<long>(sample_rate), channels == 1 ? MPG123_MONO : MPG123_STEREO,
                               MPG123_ENC_FLOAT_32)) != MPG123_OK ||
        (error = mpg123_open_feed(h)) != MPG123_OK)
        return runtime::Failure{std::string(mpg123_strerror(h))};
    return Layer3Decoder(std::move(handle), sample_rate, channels);
}

runtime::Result<std::span<const float>, std::string_view> Layer3Decoder::decode(const FrameHeader& header,
                                                                                std::span<const uint8_t> frame) {
    // libmpg123 stops for good at a change of format: such frames never reach it.
    if (header.layer != 3 || header.sample_rate != sample_rate_ || (header.mono ? 1 : 2) != channels_)
        return runtime::Failure{std::string_view("frame format differs from the stream's")};

    // libmpg123 gives silence, not an error, for a frame reaching back
    // further than what it holds; it is fed anyway to keep the reservoir whole.
    const bool reaches_too_far = main_data_begin(header, frame) > std::min(main_data_fed_, MAX_RESERVOIR_BYTES);
    mpg123_handle* h = handle_.get();
    if (mpg123_feed(h, frame.data(), frame.size()) != MPG123_OK)
        return runtime::Failure{std::string_view(mpg123_strerror(h))};
    main_data_fed_ += header.frame_bytes - header.side_info_offset() - header.side_info_bytes();

    off_t frame_number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int result = mpg123_decode_frame(h, &frame_number, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) result = mpg123_decode_frame(h, &frame_number, &audio, &bytes);
    if (result != MPG123_OK) return runtime::Failure{std::string_view(mpg123_plain_strerror(result))};
    if (reaches_too_far) return runtime::Failure{std::string_view("main data begins before the bit reservoir")};
    const size_t samples = header.samples_per_frame() * channels_;
    if (audio == nullptr || bytes != samples * sizeof(float))
        return runtime::Failure{std::string_view("frame decoded to an unexpected length")};
    return std::span<const float>(reinterpret_cast<const float*>(audio), samples);
}

}  // namespace codec

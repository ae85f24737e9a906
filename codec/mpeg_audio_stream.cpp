/*
 * Joins the frame reader to the Layer III decoder and trims the output to the sample frames from
 * the encoder delay up to the frame count less the padding. open turns reader errors into stream
 * errors and refuses any stream that is not Layer III. The constructor fixes both bounds once from
 * the track, and next_block applies them to each frame's absolute first sample.
 */
#include "codec/mpeg_audio_stream.hpp"

#include <algorithm>

namespace codec {

runtime::Result<MpegAudioStream, MpegStreamError> MpegAudioStream::open(MemoryCursor cursor) {
    auto reader = MpegFrameReader::open(cursor);
    if (!reader) {
        const auto kind = reader.error() == MpegOpenError::EndOfStream ? MpegStreamError::Kind::EndOfStream
                                                                       : MpegStreamError::Kind::Unrecognised;
        return runtime::Failure{MpegStreamError{kind, {}}};
    }
    const MpegTrack& track = reader->track();
    if (track.first.layer != 3) return runtime::Failure{MpegStreamError{MpegStreamError::Kind::Unrecognised, {}}};
    auto decoder = Layer3Decoder::create(track.first.sample_rate, track.channel_count());
    if (!decoder) return runtime::Failure{MpegStreamError{MpegStreamError::Kind::Decoder, std::move(decoder.error())}};
    return MpegAudioStream(std::move(*reader), std::move(*decoder));
}

MpegAudioStream::MpegAudioStream(MpegFrameReader reader, Layer3Decoder decoder)
    : reader_(std::move(reader)), decoder_(std::move(decoder)) {
    const MpegTrack& track = reader_.track();
    keep_from_ = track.encoder_delay;
    if (track.frame_count) {
        const uint64_t frames = *track.frame_count * track.first.samples_per_frame();
        // Padding larger than the whole length clamps to 0; 100 frames of 1152 with 500 padding
        // keep until sample frame 114700.
        keep_until_ = frames - std::min<uint64_t>(frames, track.encoder_padding);
    }
}

std::optional<std::chrono::nanoseconds> MpegAudioStream::total_duration() const {
    if (!keep_until_) return std::nullopt;
    const uint64_t frames = *keep_until_ - std::min(*keep_until_, keep_from_);
    const uint64_t rate = sample_rate();
    // Seconds and remainder are split so that only the remainder is multiplied by 10^9; 110250
    // frames at 44100 Hz give 2 s plus 500 000 000 ns.
    return std::chrono::seconds(frames / rate) + std::chrono::nanoseconds(frames % rate * 1'000'000'000ull / rate);
}

MpegBlock MpegAudioStream::next_block() {
    const uint64_t per_frame = reader_.track().first.samples_per_frame();
    const size_t channels = channel_count();
    while (!ended_) {
        const auto frame = reader_.next_frame();
        const uint64_t first = frame ? frame->index * per_frame : 0;
        if (!frame || (keep_until_ && first >= *keep_until_)) break;
        // Every frame before the end bound is decoded, even one trimmed away entirely, so the
        // decoder has been fed each earlier frame.
        const auto decoded = decoder_.decode(frame->header, frame->bytes);
        // A failure leaves ended_ unset, so the next call carries on with the following frame.
        if (!decoded) return MpegBlock{MpegBlock::Status::Failed, {}, decoded.error()};
        const uint64_t from = std::max(first, keep_from_);
        const uint64_t until = std::min(first + per_frame, keep_until_.value_or(first + per_frame));
        if (from >= until) continue;
        // With a delay of 576 and 1152 per frame, frame 0 keeps only its samples from 576 onward.
        const auto kept = decoded->subspan((from - first) * channels, (until - from) * channels);
        return MpegBlock{MpegBlock::Status::Decoded, kept, {}};
    }
    ended_ = true;
    return MpegBlock{MpegBlock::Status::End, {}, {}};
}

}  // namespace codec

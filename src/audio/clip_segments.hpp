#pragma once
// The decoded clip as a chain of segments, cut from the decoder once each by
// the first cursor that reaches them and kept for every later pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "src/audio/clip_decoder.hpp"

namespace audio {

// The most samples that one segment holds, and the longest span that the
// mixer source converts in one set-up.
inline constexpr size_t MAX_SEGMENT_SAMPLES = 32'768;

class ClipSegment;
using SegmentRef = std::shared_ptr<ClipSegment>;

// A record of one of three kinds: decoded samples, the part of the clip not
// decoded yet (it holds the decoder), or the end of the clip.
class ClipSegment {
public:
    struct Data {
        Data(std::vector<int16_t> samples_, uint16_t channels_, uint32_t sample_rate_, SegmentRef next_)
            : samples(std::move(samples_)), channels(channels_), sample_rate(sample_rate_),
              next(std::move(next_)) {}
        ~Data();

        const std::vector<int16_t> samples;  // never empty, at most MAX_SEGMENT_SAMPLES
        const uint16_t channels;
        const uint32_t sample_rate;
        std::mutex next_lock;
        SegmentRef next;  // a pending, data or end segment; guarded by next_lock
    };
    struct Pending {
        explicit Pending(ClipDecoder decoder_) : decoder(std::move(decoder_)) {}
        std::mutex decoder_lock;
        std::optional<ClipDecoder> decoder;  // empty once taken; guarded by decoder_lock
    };
    struct End {};

    template <class Kind, class... Args>
    explicit ClipSegment(std::in_place_type_t<Kind> kind, Args&&... args)
        : kind_(kind, std::forward<Args>(args)...) {}

    Data* data() { return std::get_if<Data>(&kind_); }
    const Data* data() const { return std::get_if<Data>(&kind_); }
    Pending* pending() { return std::get_if<Pending>(&kind_); }
    bool is_end() const { return std::holds_alternative<End>(kind_); }

    // The end segment's values: no samples, one channel at 44,100 Hz.
    size_t length() const { return data() ? data()->samples.size() : 0; }
    uint16_t channels() const { return data() ? data()->channels : 1; }
    uint32_t sample_rate() const { return data() ? data()->sample_rate : 44'100; }

private:
    std::variant<Data, Pending, End> kind_;
};

SegmentRef make_end_segment();

// Cuts the next segment from the decoder: one block's worth of samples
// (MAX_SEGMENT_SAMPLES when the decoder knows no block length), with the
// channel count and rate read before the first sample is taken. A data
// segment links to a new pending segment that holds the decoder; when the
// decoder gives nothing, the result is the end segment and the decoder is
// released here.
SegmentRef cut_segment(ClipDecoder decoder);

// A read position in the chain. It never stands on a pending segment, and its
// position is always below its segment's length: it moves on in the same step
// in which it takes a segment's last sample.
class SegmentCursor {
public:
    explicit SegmentCursor(SegmentRef first) : current_(std::move(first)) {}

    std::optional<int16_t> next_sample() {
        int16_t sample = 0;
        if (take_run(1, [&sample](std::span<const int16_t> run) { sample = run.front(); }) == 0) {
            return std::nullopt;
        }
        return sample;
    }

    // Hands up to `most` of the next samples, all from the current segment,
    // to `use` as one span, before the cursor moves on (which may release
    // the segment); gives their count, 0 only at the end segment.
    template <class Use>
    size_t take_run(size_t most, Use&& use) {
        const ClipSegment::Data* data = current_->data();
        if (!data) return 0;
        const size_t count = std::min(most, data->samples.size() - position_);
        use(std::span<const int16_t>(data->samples.data() + position_, count));
        position_ += count;
        if (position_ == data->samples.size()) move_on();
        return count;
    }

    // Samples left in the current segment (0 at the end segment).
    size_t remaining() const { return current_->length() - position_; }
    uint16_t channels() const { return current_->channels(); }
    uint32_t sample_rate() const { return current_->sample_rate(); }
    bool at_end() const { return current_->is_end(); }

private:
    void move_on();

    SegmentRef current_;  // a data segment or the end segment
    size_t position_ = 0;
};

}  // namespace audio

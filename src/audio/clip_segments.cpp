#include "src/audio/clip_segments.hpp"

#include <algorithm>

namespace audio {

// Unlinks the rest of the chain one segment at a time, so that releasing a
// long chain does not recurse once per segment.
ClipSegment::Data::~Data() {
    SegmentRef link = std::move(next);
    while (link && link.use_count() == 1 && link->data()) {
        SegmentRef after = std::move(link->data()->next);
        link = std::move(after);
    }
}

SegmentRef make_end_segment() {
    return std::make_shared<ClipSegment>(std::in_place_type<ClipSegment::End>);
}

SegmentRef cut_segment(ClipDecoder decoder) {
    std::optional<size_t> block_length = decoder.current_block_length();
    size_t count = block_length.value_or(MAX_SEGMENT_SAMPLES);
    if (count == 0) return make_end_segment();
    count = std::min(count, MAX_SEGMENT_SAMPLES);

    const uint16_t channels = decoder.channel_count();
    const uint32_t sample_rate = decoder.sample_rate();

    std::vector<int16_t> samples;
    samples.reserve(count);
    while (samples.size() < count) {
        std::optional<int16_t> sample = decoder.next_sample();
        if (!sample) break;
        samples.push_back(*sample);
    }
    if (samples.empty()) return make_end_segment();
    samples.shrink_to_fit();

    SegmentRef pending =
        std::make_shared<ClipSegment>(std::in_place_type<ClipSegment::Pending>, std::move(decoder));
    return std::make_shared<ClipSegment>(std::in_place_type<ClipSegment::Data>, std::move(samples),
                                         channels, sample_rate, std::move(pending));
}

// The first cursor to reach a pending segment cuts the next segment from its
// decoder and stores it in the link; every later cursor follows the link.
void SegmentCursor::move_on() {
    ClipSegment::Data& data = *current_->data();
    SegmentRef following;
    {
        std::lock_guard next_guard(data.next_lock);
        if (ClipSegment::Pending* pending = data.next->pending()) {
            std::optional<ClipDecoder> decoder;
            {
                std::lock_guard decoder_guard(pending->decoder_lock);
                decoder.swap(pending->decoder);
            }
            data.next = decoder ? cut_segment(std::move(*decoder)) : make_end_segment();
        }
        following = data.next;
    }
    current_ = std::move(following);
    position_ = 0;
}

}  // namespace audio

#pragma once
// Linear interpolation from one sample rate to another, one span at a time.
// Output frame n lies at input position n × from / to; the arithmetic runs in
// cycles of `to` output and `from` input frames, in 32-bit float, with no
// filtering. The input is pulled through a callable `bool(float&)` that gives
// one sample at a time and false at the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio {

// Euclid's greatest common divisor; both must be at least 1.
uint32_t greatest_common_divisor(uint32_t a, uint32_t b);

// Stops the program unless both the source and the target value are at least 1.
void require_at_least_one(uint32_t from, uint32_t to);

class RateConverter {
public:
    // One to one: passes samples through.
    RateConverter() = default;
    template <class Pull>
    RateConverter(uint32_t from_rate, uint32_t to_rate, uint16_t channels, Pull&& pull);

    // Writes the next output sample into `sample`; false at the end of the span.
    template <class Pull>
    bool next_sample(float& sample, Pull&& pull);

    // Between rates that differ: writes into `out` the samples that as many
    // next_sample calls would give, up to `room`; fewer only at the end of
    // the span or where the next frame would not fit whole.
    template <class Pull>
    size_t read(float* out, size_t room, Pull&& pull);

    uint32_t from() const { return from_; }
    uint32_t to() const { return to_; }

private:
    template <class Pull>
    void read_frame(std::vector<float>& frame, Pull& pull);
    template <class Pull>
    void advance_input(Pull& pull);
    // Computes the next output frame into `out` (room for `channels_`) and
    // gives its sample count, 0 at the end of the span.
    template <class Pull>
    size_t next_frame(float* out, Pull& pull);

    uint32_t from_ = 1;
    uint32_t to_ = 1;
    uint16_t channels_ = 1;
    std::vector<float> current_;
    std::vector<float> next_;
    // The output frame being delivered sample by sample: queue_size_ samples,
    // read from queue_head_ on.
    std::vector<float> queue_;
    size_t queue_head_ = 0;
    size_t queue_size_ = 0;
    uint32_t in_pos_ = 0;
    uint32_t out_pos_ = 0;
    // out_pos_ × from_ as a quotient and remainder by to_: the input frame
    // below the output frame and its interpolation weight, kept up to date
    // as out_pos_ steps instead of divided out for every frame.
    uint32_t below_ = 0;
    uint32_t weight_ = 0;
};

template <class Pull>
RateConverter::RateConverter(uint32_t from_rate, uint32_t to_rate, uint16_t channels, Pull&& pull)
    : channels_(channels) {
    require_at_least_one(from_rate, to_rate);
    const uint32_t divisor = greatest_common_divisor(from_rate, to_rate);
    from_ = from_rate / divisor;
    to_ = to_rate / divisor;
    if (from_rate == to_rate) return;
    queue_.resize(channels);
    current_.reserve(channels);
    next_.reserve(channels);
    read_frame(current_, pull);
    read_frame(next_, pull);
}

template <class Pull>
void RateConverter::read_frame(std::vector<float>& frame, Pull& pull) {
    frame.clear();
    while (frame.size() < channels_) {
        float sample = 0.0f;
        if (!pull(sample)) return;
        frame.push_back(sample);
    }
}

template <class Pull>
void RateConverter::advance_input(Pull& pull) {
    ++in_pos_;
    current_.swap(next_);
    read_frame(next_, pull);
}

template <class Pull>
bool RateConverter::next_sample(float& sample, Pull&& pull) {
    if (from_ == to_) return pull(sample);
    if (queue_head_ == queue_size_) {
        queue_size_ = next_frame(queue_.data(), pull);
        queue_head_ = 0;
        if (queue_size_ == 0) return false;
    }
    sample = queue_[queue_head_++];
    return true;
}

template <class Pull>
size_t RateConverter::read(float* out, size_t room, Pull&& pull) {
    size_t done = 0;
    while (done < room && queue_head_ < queue_size_) out[done++] = queue_[queue_head_++];
    while (room - done >= channels_) {
        const size_t count = next_frame(out + done, pull);
        if (count == 0) break;
        done += count;
    }
    return done;
}

template <class Pull>
size_t RateConverter::next_frame(float* out, Pull& pull) {
    if (out_pos_ == to_) {
        out_pos_ = 0;
        below_ = 0;
        weight_ = 0;
        do advance_input(pull);
        while (in_pos_ < from_);
        in_pos_ = 0;
    } else {
        while (in_pos_ < below_) advance_input(pull);
    }

    const auto weight = static_cast<float>(weight_);
    const auto divisor = static_cast<float>(to_);
    const size_t common = current_.size() < next_.size() ? current_.size() : next_.size();
    for (size_t k = 0; k < common; ++k) {
        const float difference = next_[k] - current_[k];
        const float weighted = difference * weight;
        out[k] = current_[k] + weighted / divisor;
    }
    ++out_pos_;
    weight_ += from_;
    while (weight_ >= to_) {
        weight_ -= to_;
        ++below_;
    }
    if (common > 0) return common;

    // The span's last input frame, given once unchanged (none at its end).
    const size_t count = current_.size();
    std::copy(current_.begin(), current_.end(), out);
    current_.clear();
    return count;
}

}  // namespace audio

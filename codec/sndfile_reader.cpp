/*
 * Checks that in-memory bytes open as a WAV, FLAC or Ogg Vorbis stream and reads them through
 * libsndfile as interleaved 16-bit samples. probe first finds where the stream begins from the
 * opening bytes. It then hands libsndfile callbacks over a heap-held view whose positions all
 * count from that start; the view's address is the callbacks' user data. Any refusal rewinds the
 * caller's cursor to 0.
 */
#include "codec/sndfile_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace codec {
namespace {

bool starts_with(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Where libsndfile's view begins, when the opening bytes fit the format.
std::optional<uint64_t> find_start(SndfileFormat format, MemoryCursor& cursor) {
    std::array<uint8_t, 12> head{};
    const size_t count = cursor.read(head);
    const std::span<const uint8_t> bytes(head.data(), count);
    switch (format) {
        case SndfileFormat::Wav:
            if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WAVE")) return 0;
            return std::nullopt;
        case SndfileFormat::Flac:
            // An ID3 tag in front of the stream is refused as well.
            if (starts_with(bytes, 0, "fLaC")) return 0;
            return std::nullopt;
        case SndfileFormat::Vorbis: {
            // The search runs over the raw data rather than the cursor, and only within the first
            // OGG_SEARCH_LIMIT bytes; the first "OggS" found becomes the view's start.
            const auto data = cursor.data().first(std::min<size_t>(cursor.data().size(), OGG_SEARCH_LIMIT));
            constexpr std::string_view pattern = "OggS";
            const auto found = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
            if (found == data.end()) return std::nullopt;
            return static_cast<uint64_t>(found - data.begin());
        }
    }
    return std::nullopt;
}

bool is_format(SndfileFormat format, int sf_format) {
    const int major = sf_format & SF_FORMAT_TYPEMASK;
    switch (format) {
        case SndfileFormat::Wav: return major == SF_FORMAT_WAV;
        case SndfileFormat::Flac: return major == SF_FORMAT_FLAC;
        case SndfileFormat::Vorbis:
            // An Ogg file carrying another codec is refused.
            return major == SF_FORMAT_OGG && (sf_format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
    }
    return false;
}

// libsndfile's virtual I/O over a SndfileView.
SndfileView& view(void* user) { return *static_cast<SndfileView*>(user); }

sf_count_t view_length(void* user) {
    const auto& v = view(user);
    return static_cast<sf_count_t>(v.cursor.length() - v.base);
}

sf_count_t view_tell(void* user) {
    const auto& v = view(user);
    return static_cast<sf_count_t>(v.cursor.position() - v.base);
}

sf_count_t view_seek(sf_count_t offset, int whence, void* user) {
    auto& v = view(user);
    // Any whence other than SEEK_CUR or SEEK_END counts from the view's start.
    sf_count_t origin = 0;
    if (whence == SEEK_CUR) origin = view_tell(user);
    if (whence == SEEK_END) origin = view_length(user);
    sf_count_t target = 0;
    // A target below zero or one that overflows fails with -1, while one past the end is allowed
    // and later reads give 0 bytes. From tell 20, offset -30 at SEEK_CUR gives -10 and fails.
    if (__builtin_add_overflow(origin, offset, &target) || target < 0) return -1;
    v.cursor.seek_to(v.base + static_cast<uint64_t>(target));
    return target;
}

sf_count_t view_read(void* buffer, sf_count_t count, void* user) {
    if (count <= 0) return 0;
    const std::span bytes(static_cast<uint8_t*>(buffer), static_cast<size_t>(count));
    return static_cast<sf_count_t>(view(user).cursor.read(bytes));
}

// Writes are refused by reporting no bytes written.
sf_count_t refuse_write(const void*, sf_count_t, void*) { return 0; }

SF_VIRTUAL_IO view_io() { return SF_VIRTUAL_IO{view_length, view_seek, view_read, refuse_write, view_tell}; }

}  // namespace

std::optional<SndfileReader> SndfileReader::probe(SndfileFormat format, MemoryCursor& cursor) {
    const auto refuse = [&cursor]() -> std::optional<SndfileReader> {
        cursor.seek_to(0);
        return std::nullopt;
    };
    const auto start = find_start(format, cursor);
    if (!start) return refuse();

    SndfileReader reader;
    reader.view_ = std::make_unique<SndfileView>(SndfileView{cursor, *start});
    // find_start moved the cursor past up to 12 bytes, so it is set back to the start before
    // libsndfile reads.
    reader.view_->cursor.seek_to(*start);
    SF_VIRTUAL_IO io = view_io();
    SF_INFO info{};
    reader.file_.reset(sf_open_virtual(&io, SFM_READ, &info, reader.view_.get()));
    if (!reader.file_ || !is_format(format, info.format) || info.channels < 1 || info.channels > UINT16_MAX ||
        info.samplerate < 1)
        return refuse();
    reader.channels_ = static_cast<uint16_t>(info.channels);
    reader.sample_rate_ = static_cast<uint32_t>(info.samplerate);
    // A negative or SF_COUNT_MAX frame count means unknown, and frames_ stays as it was.
    if (info.frames >= 0 && info.frames != SF_COUNT_MAX) reader.frames_ = static_cast<uint64_t>(info.frames);
    return reader;
}

size_t SndfileReader::read(std::span<int16_t> buffer) {
    // Only whole frames are read: a 1001-slot buffer with 2 channels asks for 500 frames and fills
    // at most 1000 slots.
    const sf_count_t frames = static_cast<sf_count_t>(buffer.size() / channels_);
    const sf_count_t got = sf_readf_short(file_.get(), buffer.data(), frames);
    // A result of 0 or below gives 0.
    return got > 0 ? static_cast<size_t>(got) * channels_ : 0;
}

}  // namespace codec

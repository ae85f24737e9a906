// The virtual sound card: an ALSA external I/O plugin that behaves like a
// playback device paced in real time, records every byte written to it and
// fails on demand. libasound loads it for a PCM entry of type virtual_card:
//
//   pcm_type.virtual_card { lib "/abs/path/libvirtual_card.so" }
//   pcm.card0 { type virtual_card  <keys below>  hint.description "Card" }
//
// Keys of the PCM entry (all optional):
//   record PATH          every byte written on the playback side is appended
//                        here, as it arrives
//   log PATH             one line per event is appended here (see below)
//   formats [ "S16_LE" ... ]            formats offered (default [ S16_LE ])
//   access [ "RW_INTERLEAVED" ... ]     access types (default [ RW_INTERLEAVED ])
//   channels N | [ N ... ] | { min N max M }   (default 2)
//   rates N | [ N ... ] | { min N max M }      (default 44100)
//   period_bytes { min N max M }        (default 64 to 1 MiB)
//   buffer_bytes { min N max M }        (default 128 to 4 MiB)
//   periods { min N max M }             (default no bound)
//   paced BOOL           true (default): the hardware position advances by
//                        one period per period of real time since start, a
//                        timerfd ticking once a period is the poll descriptor,
//                        and a drained buffer is an underrun. false: whatever
//                        is written is consumed at once and the descriptor is
//                        always ready (a fast sink; bound loops on it).
//   playback_open_error E, capture_open_error E
//                        that direction's open fails with errno E (a number
//                        or EBUSY, ENOENT, EINVAL, EIO, EPERM, ENODEV, ENXIO)
//   write_error { from N count K errno E }
//                        transfer calls N to N+K-1 (counted from 1 over the
//                        PCM's life) fail with -E (default errno EIO)
//   short_write { frames N count K }
//                        the first K writes that ask for more than N frames
//                        take N frames only: the transfer after them returns
//                        -EAGAIN, so snd_pcm_writei returns N
//   poll_error { from N count K }
//                        revents translations N to N+K-1 report POLLERR
//   poll_descriptors_error { from N count K }
//                        calls N to N+K-1 for the poll descriptors fail with
//                        -EIO
//   disconnect { periods N }
//                        once the device has played N periods it is gone, as
//                        an unplugged USB device: the DISCONNECTED state, the
//                        position frozen, the descriptor ready and reporting
//                        POLLOUT and POLLERR
//   suspend { periods N refusals K }
//                        once the device has played N periods in its first
//                        run it is suspended: the SUSPENDED state, the
//                        position frozen, the descriptor ready and reporting
//                        POLLOUT and POLLERR. The first K resume requests
//                        leave it so (ioplug cannot return their refusal);
//                        the next one runs it on from where it stopped
//   hw_params_error { RATE E ... }
//                        installing hardware parameters at sample rate RATE
//                        fails with -E (each pair a rate and an errno)
//   refuse_tstamp_types [ N ... ]
//                        installing software parameters that enable
//                        timestamps of one of these types (1 MONOTONIC,
//                        2 MONOTONIC_RAW) fails with -EINVAL
//   xrun_pollerr BOOL    false (default): in the XRUN state the descriptor
//                        reports POLLOUT; true: POLLOUT and POLLERR, as
//                        kernel drivers report a stream that ran dry
//   underrun { periods N count K }
//                        in each of the first K runs (start to stop), the
//                        device underruns once it has played N periods
//
// Positions and underruns: the position is counted in whole periods since
// start. The stream underruns like a kernel driver when the free room reaches
// the stop threshold (by default: when the buffer runs dry); the plugin then
// sets the XRUN state and its pointer returns -EPIPE, so snd_pcm_avail and
// snd_pcm_writei fail with EPIPE until snd_pcm_prepare. In the XRUN state the
// descriptor is ready and reports POLLOUT (not POLLERR), so a writer finds the
// EPIPE on its next call. In the prepared state the descriptor is ready while
// at least avail_min frames are free; while running it wakes once a period.
// The capture side is paced alike and delivers silence.
//
// Log lines: "open playback", "open playback error 16", "hw_params S16_LE
// RW_INTERLEAVED channels 2 rate 44100 period 1102 buffer 4408", "sw_params
// avail_min 1102 start_threshold 3306 stop_threshold 4408", "prepare",
// "start", "stop", "underrun", "write error 5", "short write 100",
// "hw_params error rate 44100 errno 5", "sw_params error tstamp_type 2",
// "poll error", "poll descriptors error", "disconnect", "poll disconnected",
// "suspend", "resume refused", "resume", "close playback" (capture alike).
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Bounds {
    unsigned min = 0;
    unsigned max = 0;
};

// A parameter given as a list of values or as a range.
struct Values {
    std::vector<unsigned> list;
    std::optional<Bounds> range;
};

struct Window {
    uint64_t from = 0;  // 1-based; 0 = never
    uint64_t count = 0;
    bool holds(uint64_t n) const { return from != 0 && n >= from && n < from + count; }
};

struct Settings {
    std::string record_path;
    std::string log_path;
    std::vector<unsigned> formats{SND_PCM_FORMAT_S16_LE};
    std::vector<unsigned> access{SND_PCM_ACCESS_RW_INTERLEAVED};
    Values channels{{2}, {}};
    Values rates{{44100}, {}};
    Bounds period_bytes{64, 1 << 20};
    Bounds buffer_bytes{128, 4 << 20};
    std::optional<Bounds> periods;
    bool paced = true;
    bool xrun_pollerr = false;
    int playback_open_error = 0;
    int capture_open_error = 0;
    Window write_error;
    int write_errno = EIO;
    snd_pcm_uframes_t short_write_frames = 0;
    uint64_t short_write_count = 0;
    Window poll_error;
    Window poll_descriptors_error;
    uint64_t disconnect_periods = 0;  // 0: never
    uint64_t suspend_periods = 0;     // 0: never
    uint64_t suspend_refusals = 0;
    uint64_t underrun_periods = 0;
    uint64_t underrun_count = 0;
    std::vector<std::pair<unsigned, int>> hw_params_errors;  // rate, errno
    std::vector<unsigned> refused_tstamp_types;
};

// Config parsing: each reader gives a negative errno on a malformed value.
int read_integer(snd_config_t* node, long& value) {
    if (snd_config_get_integer(node, &value) >= 0) return 0;
    const char* text = nullptr;
    if (snd_config_get_string(node, &text) < 0) return -EINVAL;
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return (*text != '\0' && *end == '\0') ? 0 : -EINVAL;
}

int read_unsigned(snd_config_t* node, unsigned& value) {
    long number = 0;
    if (int err = read_integer(node, number); err < 0) return err;
    if (number < 0) return -EINVAL;
    value = static_cast<unsigned>(number);
    return 0;
}

int read_bool(snd_config_t* node, bool& value) {
    int read = snd_config_get_bool(node);
    if (read < 0) return read;
    value = read != 0;
    return 0;
}

int read_string(snd_config_t* node, std::string& value) {
    const char* text = nullptr;
    if (snd_config_get_string(node, &text) < 0) return -EINVAL;
    value = text;
    return 0;
}

int read_errno(snd_config_t* node, int& value) {
    static constexpr struct {
        std::string_view name;
        int number;
    } NAMES[] = {{"EBUSY", EBUSY}, {"ENOENT", ENOENT}, {"EINVAL", EINVAL}, {"EIO", EIO},
                 {"EPERM", EPERM}, {"ENODEV", ENODEV}, {"ENXIO", ENXIO},  {"EPIPE", EPIPE},
                 {"ESTRPIPE", ESTRPIPE}};
    const char* text = nullptr;
    if (snd_config_get_string(node, &text) >= 0) {
        for (const auto& entry : NAMES)
            if (entry.name == text) return value = entry.number, 0;
    }
    long number = 0;
    if (read_integer(node, number) < 0 || number <= 0) return -EINVAL;
    value = static_cast<int>(number);
    return 0;
}

// Calls `each(id, child)` for every child of a compound node.
template <class Each>
int for_each_child(snd_config_t* node, Each each) {
    if (snd_config_get_type(node) != SND_CONFIG_TYPE_COMPOUND) return -EINVAL;
    snd_config_iterator_t pos, next;
    snd_config_for_each(pos, next, node) {
        snd_config_t* child = snd_config_iterator_entry(pos);
        const char* id = nullptr;
        if (snd_config_get_id(child, &id) < 0) return -EINVAL;
        if (int err = each(std::string_view(id), child); err < 0) return err;
    }
    return 0;
}

int read_bounds(snd_config_t* node, Bounds& bounds) {
    bool has_min = false, has_max = false;
    int err = for_each_child(node, [&](std::string_view id, snd_config_t* child) {
        if (id == "min") return has_min = true, read_unsigned(child, bounds.min);
        if (id == "max") return has_max = true, read_unsigned(child, bounds.max);
        return -EINVAL;
    });
    if (err < 0) return err;
    return has_min && has_max && bounds.min <= bounds.max ? 0 : -EINVAL;
}

int read_values(snd_config_t* node, Values& values) {
    values = {};
    if (snd_config_get_type(node) != SND_CONFIG_TYPE_COMPOUND) {
        unsigned single = 0;
        if (int err = read_unsigned(node, single); err < 0) return err;
        values.list = {single};
        return 0;
    }
    snd_config_t* min_node = nullptr;
    if (snd_config_search(node, "min", &min_node) >= 0) {
        values.range.emplace();
        return read_bounds(node, *values.range);
    }
    int err = for_each_child(node, [&](std::string_view, snd_config_t* child) {
        unsigned value = 0;
        int read = read_unsigned(child, value);
        values.list.push_back(value);
        return read;
    });
    return err < 0 ? err : (values.list.empty() ? -EINVAL : 0);
}

int read_formats(snd_config_t* node, std::vector<unsigned>& formats) {
    formats.clear();
    int err = for_each_child(node, [&](std::string_view, snd_config_t* child) {
        std::string name;
        if (read_string(child, name) < 0) return -EINVAL;
        snd_pcm_format_t format = snd_pcm_format_value(name.c_str());
        if (format == SND_PCM_FORMAT_UNKNOWN) return -EINVAL;
        formats.push_back(static_cast<unsigned>(format));
        return 0;
    });
    return err < 0 ? err : (formats.empty() ? -EINVAL : 0);
}

int read_access(snd_config_t* node, std::vector<unsigned>& access) {
    access.clear();
    int err = for_each_child(node, [&](std::string_view, snd_config_t* child) {
        std::string name;
        if (read_string(child, name) < 0) return -EINVAL;
        for (unsigned value = 0; value <= SND_PCM_ACCESS_LAST; ++value) {
            if (name == snd_pcm_access_name(static_cast<snd_pcm_access_t>(value))) {
                access.push_back(value);
                return 0;
            }
        }
        return -EINVAL;
    });
    return err < 0 ? err : (access.empty() ? -EINVAL : 0);
}

int read_window(snd_config_t* node, Window& window, int* errnum) {
    return for_each_child(node, [&](std::string_view id, snd_config_t* child) {
        long number = 0;
        if (id == "errno" && errnum) return read_errno(child, *errnum);
        if (id != "from" && id != "count") return -EINVAL;
        if (read_integer(child, number) < 0 || number < 0) return -EINVAL;
        (id == "from" ? window.from : window.count) = static_cast<uint64_t>(number);
        return 0;
    });
}

// A compound of non-negative integers, each under one of the keys given.
int read_numbers(snd_config_t* node, std::initializer_list<std::pair<std::string_view, uint64_t*>> keys) {
    return for_each_child(node, [&](std::string_view id, snd_config_t* child) {
        for (auto [key, value] : keys) {
            long number = 0;
            if (key != id) continue;
            if (read_integer(child, number) < 0 || number < 0) return -EINVAL;
            *value = static_cast<uint64_t>(number);
            return 0;
        }
        return -EINVAL;
    });
}

int read_rate_errors(snd_config_t* node, std::vector<std::pair<unsigned, int>>& errors) {
    return for_each_child(node, [&](std::string_view id, snd_config_t* child) {
        char* end = nullptr;
        std::string rate(id);
        unsigned long value = std::strtoul(rate.c_str(), &end, 10);
        if (rate.empty() || *end != '\0') return -EINVAL;
        int errnum = 0;
        if (int err = read_errno(child, errnum); err < 0) return err;
        errors.emplace_back(static_cast<unsigned>(value), errnum);
        return 0;
    });
}

int read_settings(snd_config_t* conf, Settings& s) {
    return for_each_child(conf, [&](std::string_view id, snd_config_t* node) -> int {
        if (id == "comment" || id == "type" || id == "hint") return 0;
        if (id == "record") return read_string(node, s.record_path);
        if (id == "log") return read_string(node, s.log_path);
        if (id == "formats") return read_formats(node, s.formats);
        if (id == "access") return read_access(node, s.access);
        if (id == "channels") return read_values(node, s.channels);
        if (id == "rates") return read_values(node, s.rates);
        if (id == "period_bytes") return read_bounds(node, s.period_bytes);
        if (id == "buffer_bytes") return read_bounds(node, s.buffer_bytes);
        if (id == "periods") return read_bounds(node, s.periods.emplace());
        if (id == "paced") return read_bool(node, s.paced);
        if (id == "xrun_pollerr") return read_bool(node, s.xrun_pollerr);
        if (id == "playback_open_error") return read_errno(node, s.playback_open_error);
        if (id == "capture_open_error") return read_errno(node, s.capture_open_error);
        if (id == "write_error") return read_window(node, s.write_error, &s.write_errno);
        if (id == "poll_error") return read_window(node, s.poll_error, nullptr);
        if (id == "poll_descriptors_error") return read_window(node, s.poll_descriptors_error, nullptr);
        if (id == "disconnect") return read_numbers(node, {{"periods", &s.disconnect_periods}});
        if (id == "suspend") {
            return read_numbers(node, {{"periods", &s.suspend_periods}, {"refusals", &s.suspend_refusals}});
        }
        if (id == "short_write") {
            uint64_t frames = 0;
            int err = read_numbers(node, {{"frames", &frames}, {"count", &s.short_write_count}});
            s.short_write_frames = frames;
            return err;
        }
        if (id == "underrun") {
            return read_numbers(node, {{"periods", &s.underrun_periods}, {"count", &s.underrun_count}});
        }
        if (id == "hw_params_error") return read_rate_errors(node, s.hw_params_errors);
        if (id == "refuse_tstamp_types") {
            return for_each_child(node, [&](std::string_view, snd_config_t* child) {
                unsigned type = 0;
                int err = read_unsigned(child, type);
                s.refused_tstamp_types.push_back(type);
                return err;
            });
        }
        SNDERR("virtual_card: unknown key %s", std::string(id).c_str());
        return -EINVAL;
    });
}

void append_line(const std::string& path, const std::string& line) {
    if (path.empty()) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string text = line + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

const char* direction(snd_pcm_stream_t stream) {
    return stream == SND_PCM_STREAM_PLAYBACK ? "playback" : "capture";
}

int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

struct Card {
    snd_pcm_ioplug_t io{};
    Settings settings;
    int timer_fd = -1;
    int record_fd = -1;
    std::mutex lock;  // callbacks run inside and outside libasound's own lock

    snd_pcm_uframes_t avail_min = 1;
    snd_pcm_uframes_t stop_threshold = 0;
    snd_pcm_uframes_t boundary = 0;

    bool running = false;
    int64_t start_ns = 0;
    uint64_t transferred = 0;  // frames since prepare
    uint64_t transfers = 0;    // transfer calls over the PCM's life
    uint64_t revents_calls = 0;
    uint64_t descriptor_calls = 0;
    uint64_t resume_calls = 0;
    uint64_t runs = 0;
    std::optional<uint64_t> frozen_frames;  // the position, while suspended or disconnected
    bool suspended_once = false;
    uint64_t short_writes = 0;
    bool refuse_next_transfer = false;

    ~Card() {
        if (timer_fd >= 0) ::close(timer_fd);
        if (record_fd >= 0) ::close(record_fd);
    }

    void log(const std::string& line) { append_line(settings.log_path, line); }

    bool playback() const { return io.stream == SND_PCM_STREAM_PLAYBACK; }

    int64_t period_ns() const {
        return static_cast<int64_t>(io.period_size) * 1'000'000'000 / std::max(io.rate, 1u);
    }

    // Frames the device has played (playback) or captured so far in this run.
    uint64_t device_frames() const {
        if (frozen_frames) return *frozen_frames;
        if (!settings.paced) return playback() ? transferred : transferred + io.buffer_size;
        if (!running) return 0;
        auto periods = static_cast<uint64_t>((now_ns() - start_ns) / std::max<int64_t>(period_ns(), 1));
        return periods * io.period_size;
    }

    int64_t avail(uint64_t frames) const {
        auto filled = static_cast<int64_t>(transferred) - static_cast<int64_t>(frames);
        return playback() ? static_cast<int64_t>(io.buffer_size) - filled : -filled;
    }

    bool underrun_due(uint64_t frames) const {
        if (settings.underrun_count != 0 && runs <= settings.underrun_count &&
            frames >= settings.underrun_periods * io.period_size)
            return true;
        if (!settings.paced || stop_threshold >= boundary) return false;
        return avail(frames) >= static_cast<int64_t>(stop_threshold);
    }

    void arm(int64_t first_ns, int64_t interval_ns) {
        itimerspec spec{};
        spec.it_value = {static_cast<time_t>(first_ns / 1'000'000'000), static_cast<long>(first_ns % 1'000'000'000)};
        spec.it_interval = {static_cast<time_t>(interval_ns / 1'000'000'000),
                            static_cast<long>(interval_ns % 1'000'000'000)};
        timerfd_settime(timer_fd, 0, &spec, nullptr);
    }
    void ready_now() { arm(1, 0); }
    void disarm() { arm(0, 0); }

    // Suspends or disconnects the device once it has played far enough;
    // true when it is (now) in one of those states.
    bool stopped_by_fault(uint64_t frames) {
        if (io.state == SND_PCM_STATE_SUSPENDED || io.state == SND_PCM_STATE_DISCONNECTED) return true;
        if (!running) return false;
        auto played = [&](uint64_t periods) { return periods != 0 && frames >= periods * io.period_size; };
        if (played(settings.disconnect_periods)) {
            freeze(SND_PCM_STATE_DISCONNECTED);
            log("disconnect");
            return true;
        }
        if (!suspended_once && played(settings.suspend_periods)) {
            suspended_once = true;
            freeze(SND_PCM_STATE_SUSPENDED);
            log("suspend");
            return true;
        }
        return false;
    }

    void freeze(snd_pcm_state_t state) {
        frozen_frames = device_frames();
        running = false;
        snd_pcm_ioplug_set_state(&io, state);
        ready_now();
    }

    void enter_xrun() {
        running = false;
        snd_pcm_ioplug_set_state(&io, SND_PCM_STATE_XRUN);
        ready_now();
        log("underrun");
    }
};

Card* card_of(snd_pcm_ioplug_t* io) { return static_cast<Card*>(io->private_data); }

int vc_start(snd_pcm_ioplug_t* io) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    card.running = true;
    card.start_ns = now_ns();
    ++card.runs;
    // Started with room to spare, the descriptor is ready at once; after
    // that it ticks once a period.
    bool room = card.avail(0) >= static_cast<int64_t>(card.avail_min);
    if (card.settings.paced) card.arm(room ? 1 : card.period_ns(), card.period_ns());
    card.log("start");
    return 0;
}

int vc_stop(snd_pcm_ioplug_t* io) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    card.running = false;
    if (card.settings.paced) card.disarm();
    card.log("stop");
    return 0;
}

snd_pcm_sframes_t vc_pointer(snd_pcm_ioplug_t* io) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    if (io->state == SND_PCM_STATE_XRUN) return -EPIPE;
    uint64_t frames = card.device_frames();
    uint64_t wrap = card.boundary != 0 ? card.boundary : io->buffer_size;
    if (card.stopped_by_fault(frames)) return static_cast<snd_pcm_sframes_t>(*card.frozen_frames % wrap);
    if (card.running && card.underrun_due(frames)) {
        card.enter_xrun();
        return -EPIPE;
    }
    return static_cast<snd_pcm_sframes_t>(frames % wrap);
}

// Whether the channel areas lie side by side in one buffer, frame after frame.
bool interleaved(const snd_pcm_channel_area_t* areas, unsigned channels, unsigned sample_bits) {
    for (unsigned channel = 0; channel < channels; ++channel) {
        const snd_pcm_channel_area_t& area = areas[channel];
        if (area.addr != areas[0].addr || area.step != channels * sample_bits ||
            area.first != areas[0].first + channel * sample_bits) {
            return false;
        }
    }
    return true;
}

// Appends `size` frames from `areas` at `offset` to the record, interleaved.
void record_frames(Card& card, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                   snd_pcm_uframes_t size) {
    if (card.record_fd < 0) return;
    const unsigned sample_bits = static_cast<unsigned>(snd_pcm_format_physical_width(card.io.format));
    const unsigned sample_bytes = sample_bits / 8;
    const unsigned channels = card.io.channels;
    const size_t frame_bytes = size_t{channels} * sample_bytes;
    const unsigned char* data = nullptr;
    std::vector<unsigned char> bytes;
    if (interleaved(areas, channels, sample_bits)) {
        // The buffer already holds the frames as the record stores them.
        data = static_cast<const unsigned char*>(areas[0].addr) + areas[0].first / 8 + offset * frame_bytes;
    } else {
        bytes.resize(size * frame_bytes);
        unsigned char* out = bytes.data();
        for (snd_pcm_uframes_t frame = offset; frame < offset + size; ++frame) {
            for (unsigned channel = 0; channel < channels; ++channel) {
                const snd_pcm_channel_area_t& area = areas[channel];
                const auto* base = static_cast<const unsigned char*>(area.addr);
                std::memcpy(out, base + (area.first + frame * area.step) / 8, sample_bytes);
                out += sample_bytes;
            }
        }
        data = bytes.data();
    }
    size_t left = size * frame_bytes;
    while (left > 0) {
        ssize_t written = ::write(card.record_fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

snd_pcm_sframes_t vc_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                              snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    const Settings& s = card.settings;
    ++card.transfers;
    if (s.write_error.holds(card.transfers)) {
        card.log("write error " + std::to_string(s.write_errno));
        return -s.write_errno;
    }
    if (card.refuse_next_transfer) {
        card.refuse_next_transfer = false;
        return -EAGAIN;
    }
    if (s.short_write_frames != 0 && card.short_writes < s.short_write_count &&
        size > s.short_write_frames) {
        ++card.short_writes;
        size = s.short_write_frames;
        card.refuse_next_transfer = true;
        card.log("short write " + std::to_string(size));
    }
    if (card.playback())
        record_frames(card, areas, offset, size);
    else
        snd_pcm_areas_silence(areas, offset, io->channels, size, io->format);
    card.transferred += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int vc_hw_params(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    for (auto [rate, errnum] : card.settings.hw_params_errors) {
        if (rate != io->rate) continue;
        card.log("hw_params error rate " + std::to_string(rate) + " errno " + std::to_string(errnum));
        return -errnum;
    }
    card.log(std::string("hw_params ") + snd_pcm_format_name(io->format) + " " +
             snd_pcm_access_name(io->access) + " channels " + std::to_string(io->channels) +
             " rate " + std::to_string(io->rate) + " period " + std::to_string(io->period_size) +
             " buffer " + std::to_string(io->buffer_size));
    return 0;
}

int vc_sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    snd_pcm_tstamp_type_t tstamp_type = SND_PCM_TSTAMP_TYPE_GETTIMEOFDAY;
    snd_pcm_sw_params_get_tstamp_type(params, &tstamp_type);
    snd_pcm_tstamp_t tstamp_mode = SND_PCM_TSTAMP_NONE;
    snd_pcm_sw_params_get_tstamp_mode(params, &tstamp_mode);
    const auto& refused = card.settings.refused_tstamp_types;
    if (tstamp_mode != SND_PCM_TSTAMP_NONE &&
        std::find(refused.begin(), refused.end(), static_cast<unsigned>(tstamp_type)) != refused.end()) {
        card.log("sw_params error tstamp_type " + std::to_string(tstamp_type));
        return -EINVAL;
    }
    snd_pcm_uframes_t start_threshold = 0;
    snd_pcm_sw_params_get_avail_min(params, &card.avail_min);
    snd_pcm_sw_params_get_start_threshold(params, &start_threshold);
    snd_pcm_sw_params_get_stop_threshold(params, &card.stop_threshold);
    snd_pcm_sw_params_get_boundary(params, &card.boundary);
    card.avail_min = std::max<snd_pcm_uframes_t>(card.avail_min, 1);
    card.log("sw_params avail_min " + std::to_string(card.avail_min) + " start_threshold " +
             std::to_string(start_threshold) + " stop_threshold " +
             std::to_string(card.stop_threshold));
    return 0;
}

int vc_prepare(snd_pcm_ioplug_t* io) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    card.running = false;
    card.transferred = 0;
    card.refuse_next_transfer = false;
    if (card.playback() || !card.settings.paced) card.ready_now();
    else card.disarm();
    card.log("prepare");
    return 0;
}

int vc_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfds, unsigned int nfds,
                    unsigned short* revents) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    *revents = 0;
    if (nfds < 1) return -EINVAL;
    ++card.revents_calls;
    if (card.settings.poll_error.holds(card.revents_calls)) {
        card.log("poll error");
        *revents = POLLERR;
        return 0;
    }
    if (!(pfds[0].revents & POLLIN)) return 0;
    const unsigned short ready = card.playback() ? POLLOUT : POLLIN;
    if (!card.settings.paced) {
        *revents = ready;
        return 0;
    }
    uint64_t expirations = 0;
    [[maybe_unused]] ssize_t drained = ::read(card.timer_fd, &expirations, sizeof expirations);
    const unsigned short ran_dry = card.settings.xrun_pollerr ? ready | POLLERR : ready;
    uint64_t frames = card.device_frames();
    if (card.stopped_by_fault(frames)) {
        // Ready with an error until resumed, or for good once unplugged.
        if (io->state == SND_PCM_STATE_DISCONNECTED) card.log("poll disconnected");
        card.ready_now();
        *revents = ready | POLLERR;
        return 0;
    }
    if (io->state == SND_PCM_STATE_XRUN) {
        card.ready_now();
        *revents = ran_dry;
        return 0;
    }
    if (card.running && card.underrun_due(frames)) {
        card.enter_xrun();
        *revents = ran_dry;
        return 0;
    }
    bool wake = card.avail(frames) >= static_cast<int64_t>(card.avail_min);
    if (wake) *revents = ready;
    // Level-triggered while not running: stay ready as long as room is free.
    if (wake && !card.running) card.ready_now();
    return 0;
}

int vc_poll_descriptors_count(snd_pcm_ioplug_t*) { return 1; }

int vc_poll_descriptors(snd_pcm_ioplug_t* io, struct pollfd* pfds, unsigned int space) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    if (card.settings.poll_descriptors_error.holds(++card.descriptor_calls)) {
        card.log("poll descriptors error");
        return -EIO;
    }
    if (space < 1) return 0;
    pfds[0] = pollfd{card.timer_fd, POLLIN | POLLERR | POLLNVAL, 0};
    return 1;
}

// libasound ignores what this returns: a refusal leaves the card suspended.
int vc_resume(snd_pcm_ioplug_t* io) {
    Card& card = *card_of(io);
    std::lock_guard guard(card.lock);
    if (io->state != SND_PCM_STATE_SUSPENDED) return 0;
    if (++card.resume_calls <= card.settings.suspend_refusals) {
        card.log("resume refused");
        return -EAGAIN;
    }
    // On from the frozen position.
    const uint64_t periods = *card.frozen_frames / std::max<snd_pcm_uframes_t>(io->period_size, 1);
    card.start_ns = now_ns() - static_cast<int64_t>(periods) * card.period_ns();
    card.frozen_frames.reset();
    card.running = true;
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_RUNNING);
    card.arm(card.period_ns(), card.period_ns());
    card.log("resume");
    return 0;
}

int vc_close(snd_pcm_ioplug_t* io) {
    std::unique_ptr<Card> card(card_of(io));
    card->log(std::string("close ") + direction(io->stream));
    return 0;
}

const snd_pcm_ioplug_callback_t CALLBACKS = [] {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = vc_start;
    callbacks.stop = vc_stop;
    callbacks.pointer = vc_pointer;
    callbacks.transfer = vc_transfer;
    callbacks.close = vc_close;
    callbacks.hw_params = vc_hw_params;
    callbacks.sw_params = vc_sw_params;
    callbacks.prepare = vc_prepare;
    callbacks.poll_revents = vc_poll_revents;
    callbacks.poll_descriptors_count = vc_poll_descriptors_count;
    callbacks.poll_descriptors = vc_poll_descriptors;
    callbacks.resume = vc_resume;
    return callbacks;
}();

int set_list(snd_pcm_ioplug_t* io, int type, const std::vector<unsigned>& list) {
    return snd_pcm_ioplug_set_param_list(io, type, static_cast<unsigned>(list.size()), list.data());
}

int set_values(snd_pcm_ioplug_t* io, int type, const Values& values) {
    if (values.range) return snd_pcm_ioplug_set_param_minmax(io, type, values.range->min, values.range->max);
    return set_list(io, type, values.list);
}

int set_constraints(Card& card) {
    snd_pcm_ioplug_t* io = &card.io;
    const Settings& s = card.settings;
    int err = set_list(io, SND_PCM_IOPLUG_HW_ACCESS, s.access);
    if (err >= 0) err = set_list(io, SND_PCM_IOPLUG_HW_FORMAT, s.formats);
    if (err >= 0) err = set_values(io, SND_PCM_IOPLUG_HW_CHANNELS, s.channels);
    if (err >= 0) err = set_values(io, SND_PCM_IOPLUG_HW_RATE, s.rates);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, s.period_bytes.min,
                                              s.period_bytes.max);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, s.buffer_bytes.min,
                                              s.buffer_bytes.max);
    if (err >= 0 && s.periods)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, s.periods->min, s.periods->max);
    return err;
}

int open_card(snd_pcm_t** pcmp, const char* name, snd_config_t* conf, snd_pcm_stream_t stream,
              int mode) {
    auto card = std::make_unique<Card>();
    if (int err = read_settings(conf, card->settings); err < 0) {
        SNDERR("virtual_card: bad configuration for %s", name);
        return err;
    }
    const Settings& s = card->settings;
    int fail = stream == SND_PCM_STREAM_PLAYBACK ? s.playback_open_error : s.capture_open_error;
    if (fail != 0) {
        card->log(std::string("open ") + direction(stream) + " error " + std::to_string(fail));
        return -fail;
    }
    card->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (card->timer_fd < 0) return -errno;
    if (stream == SND_PCM_STREAM_PLAYBACK && !s.record_path.empty()) {
        card->record_fd = ::open(s.record_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (card->record_fd < 0) return -errno;
    }
    if (!s.paced) card->ready_now();

    snd_pcm_ioplug_t* io = &card->io;
    io->version = SND_PCM_IOPLUG_VERSION;
    io->name = "virtual card";
    io->flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
    io->poll_fd = card->timer_fd;
    io->poll_events = POLLIN;
    io->mmap_rw = 0;
    io->callback = &CALLBACKS;
    io->private_data = card.get();
    if (int err = snd_pcm_ioplug_create(io, name, stream, mode); err < 0) return err;
    // From here on the PCM owns the card: closing it runs vc_close.
    Card* owned = card.release();
    if (int err = set_constraints(*owned); err < 0) {
        snd_pcm_ioplug_delete(io);
        return err;
    }
    owned->log(std::string("open ") + direction(stream));
    *pcmp = io->pcm;
    return 0;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(virtual_card) {
    (void)root;
    return open_card(pcmp, name, conf, stream, mode);
}

SND_PCM_PLUGIN_SYMBOL(virtual_card)

}  // extern "C"

#pragma once
// A fresh, hermetic ALSA configuration per test: pcm.* entries only (virtual
// cards, null devices, raw text), written at a new path that ALSA_CONFIG_PATH
// then points at, so no system device is ever seen.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rig {

struct Range {
    unsigned min = 0;
    unsigned max = 0;
};

// A card parameter given as a list of values or as a range.
struct Values {
    std::vector<unsigned> list;
    std::optional<Range> range;
    Values(std::initializer_list<unsigned> values) : list(values) {}
    Values(Range bounds) : range(bounds) {}
};

// One PCM entry of type virtual_card; the keys are documented in
// tests/rig/virtual_card.cpp.
struct VirtualCard {
    std::string name{};
    std::string description = "Virtual card";  // hint.description; empty: no hint, not listed
    std::string ioid{};                          // "Input" or "Output": appended as |IOID<ioid>
    std::vector<std::string> formats{"S16_LE"};
    std::vector<std::string> access{"RW_INTERLEAVED"};
    Values channels{2};
    Values rates{44100};
    std::optional<Range> period_bytes{};
    std::optional<Range> buffer_bytes{};
    std::optional<Range> periods{};
    bool paced = true;
    std::string playback_open_error{};  // "EBUSY", "ENOENT", "EINVAL", ... or empty
    std::string capture_open_error{};
    std::string extra{};  // further keys as written, e.g. "write_error { from 3 count 1 errno EIO }"
};

class AlsaConfig {
public:
    // A new directory under the system temporary directory for this config.
    AlsaConfig();
    ~AlsaConfig();
    AlsaConfig(const AlsaConfig&) = delete;
    AlsaConfig& operator=(const AlsaConfig&) = delete;

    AlsaConfig& card(const VirtualCard& card);
    // A listed `null` PCM (ALSA's own type) under `name`.
    AlsaConfig& null_device(const std::string& name = "null");
    // Any text, written as it is (use for pcm.* entries the helpers lack).
    AlsaConfig& raw(const std::string& text);

    // Writes the file at a path never used before, points ALSA_CONFIG_PATH at
    // it and drops libasound's cached global configuration. Returns the path.
    std::filesystem::path install();

    const std::filesystem::path& dir() const { return dir_; }
    // The record and event log of the card named `name`.
    std::filesystem::path record_path(const std::string& name) const;
    std::filesystem::path log_path(const std::string& name) const;
    std::string recorded(const std::string& name) const;
    std::vector<std::string> log(const std::string& name) const;

    // The configuration text so far.
    const std::string& text() const { return text_; }

private:
    std::filesystem::path dir_;
    std::string text_;
    int installs_ = 0;
};

// The config text of a name as an ALSA quoted string: bytes outside printable
// ASCII as octal escapes, so "bad\377name" stays those bytes.
std::string config_string(const std::string& text);

// The absolute path of the built plugin.
std::string virtual_card_library();

}  // namespace rig

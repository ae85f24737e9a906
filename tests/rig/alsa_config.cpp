/*
 * Builds an alsa-lib configuration text in a fresh temporary directory, with one pcm block per
 * virtual card or null device. It installs the text by writing it to a numbered file and pointing
 * ALSA_CONFIG_PATH there. Each card's record and log files sit in the same directory under names
 * derived from the card name, and recorded and log read them back. The directory and everything in
 * it are removed with the object.
 */
#include "tests/rig/alsa_config.hpp"

#include <alsa/asoundlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace rig {
namespace {

// Keeps letters, digits, underscore and hyphen and writes any other byte as % plus two hex digits,
// so "card 0" becomes "card%200"; hex holds those three characters and the terminator.
std::string file_stem(const std::string& name) {
    std::string stem;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '_' || c == '-') {
            stem += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            stem += hex;
        }
    }
    return stem;
}

std::string string_list(const std::vector<std::string>& items) {
    std::string text = "[";
    for (const auto& item : items) {
        text += ' ';
        text += config_string(item);
    }
    return text + " ]";
}

std::string values(const Values& v) {
    // A range, when set, takes precedence over the list.
    if (v.range) return "{ min " + std::to_string(v.range->min) + " max " + std::to_string(v.range->max) + " }";
    std::string text = "[";
    for (unsigned value : v.list) {
        text += ' ';
        text += std::to_string(value);
    }
    return text + " ]";
}

std::string bounds(const char* key, const std::optional<Range>& range) {
    if (!range) return "";
    return std::string("  ") + key + " { min " + std::to_string(range->min) + " max " +
           std::to_string(range->max) + " }\n";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Quotes text for the configuration: a quote or backslash gets a backslash, and control or
// non-ASCII bytes become a backslash and three octal digits, so a line feed becomes \012.
std::string config_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char octal[6];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string virtual_card_library() { return VIRTUAL_CARD_LIBRARY; }

AlsaConfig::AlsaConfig() {
    // mkdtemp replaces the six X characters in place and creates the directory, so each object
    // gets its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "nitwitzer-alsa-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    dir_ = pattern;
    // Every configuration starts by declaring the virtual_card pcm type, loaded from the library
    // path fixed at build time.
    text_ = "pcm_type.virtual_card { lib " + config_string(virtual_card_library()) + " }\n";
}

AlsaConfig::~AlsaConfig() {
    std::error_code ignored;
    // The error_code form is used so that a failed removal does not throw from the destructor.
    std::filesystem::remove_all(dir_, ignored);
}

AlsaConfig& AlsaConfig::card(const VirtualCard& c) {
    std::string entry = "pcm." + config_string(c.name) + " {\n  type virtual_card\n";
    entry += "  record " + config_string(record_path(c.name).string()) + "\n";
    entry += "  log " + config_string(log_path(c.name).string()) + "\n";
    entry += "  formats " + string_list(c.formats) + "\n";
    entry += "  access " + string_list(c.access) + "\n";
    entry += "  channels " + values(c.channels) + "\n";
    entry += "  rates " + values(c.rates) + "\n";
    entry += bounds("period_bytes", c.period_bytes);
    entry += bounds("buffer_bytes", c.buffer_bytes);
    entry += bounds("periods", c.periods);
    if (!c.paced) entry += "  paced false\n";
    // The open error values and extra are added unquoted, as raw configuration syntax.
    if (!c.playback_open_error.empty()) entry += "  playback_open_error " + c.playback_open_error + "\n";
    if (!c.capture_open_error.empty()) entry += "  capture_open_error " + c.capture_open_error + "\n";
    if (!c.extra.empty()) entry += "  " + c.extra + "\n";
    if (!c.description.empty()) {
        std::string description = c.description;
        // The IOID suffix goes inside the description after a bar: description D with ioid Output
        // becomes "D|IOIDOutput".
        if (!c.ioid.empty()) description += "|IOID" + c.ioid;
        entry += "  hint.description " + config_string(description) + "\n";
    }
    text_ += entry + "}\n";
    return *this;
}

AlsaConfig& AlsaConfig::null_device(const std::string& name) {
    text_ += "pcm." + config_string(name) + " { type null hint.description \"Discard all samples\" }\n";
    return *this;
}

AlsaConfig& AlsaConfig::raw(const std::string& text) {
    text_ += text;
    // A line feed is added when missing so that the next appended block starts on its own line.
    if (!text.empty() && text.back() != '\n') text_ += '\n';
    return *this;
}

std::filesystem::path AlsaConfig::install() {
    // Each install writes a new numbered file, asound-1.conf and then asound-2.conf, rather than
    // overwriting the file alsa-lib last read.
    auto path = dir_ / ("asound-" + std::to_string(++installs_) + ".conf");
    {
        std::ofstream out(path, std::ios::binary);
        out << text_;
        if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
    }
    ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    // Frees alsa-lib's cached global configuration so that the next open reads the file now named
    // in ALSA_CONFIG_PATH.
    snd_config_update_free_global();
    return path;
}

std::filesystem::path AlsaConfig::record_path(const std::string& name) const {
    return dir_ / (file_stem(name) + ".raw");
}

std::filesystem::path AlsaConfig::log_path(const std::string& name) const {
    return dir_ / (file_stem(name) + ".log");
}

// Reads the whole record file as bytes; a missing file gives an empty string.
std::string AlsaConfig::recorded(const std::string& name) const { return read_file(record_path(name)); }

std::vector<std::string> AlsaConfig::log(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_path(name)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace rig

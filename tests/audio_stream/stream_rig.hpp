#pragma once
// What the stream tests share: standard error captured into a file, a device
// found on a fresh ALSA configuration, and a bounded wait.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/audio/output_device.hpp"
#include "tests/rig/alsa_config.hpp"

namespace audio::testing {

// Points descriptor 2 at a file until destroyed, so the audio thread's
// reports can be read back.
class StderrCapture {
public:
    StderrCapture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nitwitzer-stderr-XXXXXX").string();
        int fd = ::mkstemp(pattern.data());
        path_ = pattern;
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::filesystem::remove(path_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
};

inline std::string stream_report(const std::string& description) {
    return "an error occurred on output stream: A backend-specific error has occurred: " + description;
}

// Installs `config` and runs the real device search on it.
inline OutputDevice find_device(rig::AlsaConfig& config) {
    config.install();
    DeviceSearch search = find_output_device();
    if (!search.device) throw std::runtime_error("the device search found no card");
    return std::move(*search.device);
}

// Waits until `done` holds; a generous bound guards against hangs only.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline size_t count_lines(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
}

}  // namespace audio::testing

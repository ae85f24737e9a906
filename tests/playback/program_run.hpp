#pragma once
// Running the program as a user would: an Xvfb display, the executable with
// its standard output on a pipe, the window closed as a desktop closes it,
// and a card's record read through a FIFO as it is written.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace playback_test {

using Deadline = std::chrono::steady_clock::time_point;
inline Deadline after(std::chrono::milliseconds span) { return std::chrono::steady_clock::now() + span; }

// An Xvfb server on a free display number, ended with the object.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The executable with the given environment (added to an empty one), its
// standard output and error on pipes. Killed if still running at the end.
class Program {
public:
    Program(const std::string& path, const std::vector<std::string>& environment);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Standard output read so far, reading more until it holds `lines` line
    // feeds or the deadline passes.
    const std::string& output_lines(size_t lines, Deadline deadline);
    // Waits for the exit and gives the wait status; reads the rest of both
    // streams. None when the deadline passes.
    std::optional<int> wait(Deadline deadline);
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }
    pid_t pid() const { return pid_; }

private:
    void drain(bool block_until_closed);

    pid_t pid_ = -1;
    int output_fd_ = -1;
    int error_fd_ = -1;
    std::string output_;
    std::string errors_;
};

// Sends WM_DELETE_WINDOW to the top-level window titled `title` on
// `display`, waiting for it to appear until the deadline.
bool close_window(const std::string& display, const std::string& title, Deadline deadline);

// A FIFO at a card's record path: the card's writes block until they are read,
// so an unpaced card runs at the reader's pace; after close() they fail
// without stopping the writer.
class RecordFifo {
public:
    explicit RecordFifo(const std::filesystem::path& path);
    ~RecordFifo();
    RecordFifo(const RecordFifo&) = delete;
    RecordFifo& operator=(const RecordFifo&) = delete;

    // Exactly `bytes` bytes, or fewer when the deadline passes.
    std::vector<uint8_t> read(size_t bytes, Deadline deadline);
    // The same into `data`; gives the count read.
    size_t read_into(uint8_t* data, size_t bytes, Deadline deadline);
    void close();

private:
    int fd_ = -1;
};

}  // namespace playback_test

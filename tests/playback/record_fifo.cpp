/*
 * Creates a FIFO at a path and reads fixed byte counts from it before a deadline. The read end is
 * non-blocking, so read_into handles two empty states: EAGAIN while a writer holds the FIFO open,
 * waited out with poll in steps of at most 100 ms, and a read of 0 while no writer has it open,
 * waited out with a 5 ms sleep. read wraps read_into and shrinks its vector to the bytes received.
 */
#include "tests/playback/record_fifo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace playback_test {
namespace {

int remaining_ms(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

RecordFifo::RecordFifo(const std::filesystem::path& path) {
    // Any old file at the path is removed so that mkfifo does not fail on an existing name.
    std::filesystem::remove(path);
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
    // Opened without waiting for a writer; every later writer finds a reader.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path.string());
}

RecordFifo::~RecordFifo() { close(); }

void RecordFifo::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::vector<uint8_t> RecordFifo::read(size_t bytes, Deadline deadline) {
    std::vector<uint8_t> out(bytes);
    out.resize(read_into(out.data(), bytes, deadline));
    return out;
}

size_t RecordFifo::read_into(uint8_t* data, size_t bytes, Deadline deadline) {
    size_t filled = 0;
    while (filled < bytes) {
        ssize_t count = ::read(fd_, data + filled, bytes - filled);
        if (count > 0) {
            filled += static_cast<size_t>(count);
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (count < 0 && errno == EAGAIN) {
            pollfd entry{fd_, POLLIN, 0};
            poll(&entry, 1, std::min(remaining_ms(deadline), 100));
        } else {
            // No writer at the moment (between the card's opens).
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return filled;
}

}  // namespace playback_test

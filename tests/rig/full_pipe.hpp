#pragma once
// A pipe whose small buffer is already full, with a blocking write end: a
// writer to it waits, as on a standard error that nobody reads, until the
// read end is drained.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace rig {

class FullPipe {
public:
    FullPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read_end_ = fds[0];
        write_end_ = fds[1];
        ::fcntl(write_end_, F_SETPIPE_SZ, 4096);
        int flags = ::fcntl(write_end_, F_GETFL);
        ::fcntl(write_end_, F_SETFL, flags | O_NONBLOCK);
        const std::string filler(4096, '.');
        while (::write(write_end_, filler.data(), filler.size()) > 0) filler_left_ += filler.size();
        ::fcntl(write_end_, F_SETFL, flags);
    }
    ~FullPipe() {
        ::close(read_end_);
        ::close(write_end_);
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;

    int write_end() const { return write_end_; }

    // Everything written after the filler, read until nothing more arrives
    // for `quiet`.
    std::string drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(500)) {
        std::string text;
        char chunk[4096];
        pollfd wait{read_end_, POLLIN, 0};
        while (::poll(&wait, 1, static_cast<int>(quiet.count())) > 0) {
            ssize_t got = ::read(read_end_, chunk, sizeof chunk);
            if (got <= 0) break;
            text.append(chunk, static_cast<size_t>(got));
        }
        const size_t filler = std::min(filler_left_, text.size());
        filler_left_ -= filler;
        return text.substr(filler);
    }

private:
    int read_end_ = -1;
    int write_end_ = -1;
    size_t filler_left_ = 0;  // filler bytes not read yet
};

}  // namespace rig

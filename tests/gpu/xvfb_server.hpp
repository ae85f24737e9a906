#pragma once
// A private Xvfb for the tests of this folder: started on a free display
// number that it picks itself, stopped when the object goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

class XvfbServer {
public:
    XvfbServer() {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return;
        const std::string fd = std::to_string(pipe_fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                              "-nolisten", "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &quiet, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
        close(pipe_fds[1]);
        char buffer[32] = {};
        size_t used = 0;
        while (used + 1 < sizeof buffer) {
            const auto got = read(pipe_fds[0], buffer + used, sizeof buffer - 1 - used);
            if (got <= 0) break;
            used += static_cast<size_t>(got);
            if (buffer[used - 1] == '\n') break;
        }
        close(pipe_fds[0]);
        if (used > 0) display_ = ":" + std::string(buffer, used - 1);
    }
    ~XvfbServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The executable's first lines for each outcome of the device search, run
// without any display: only what reaches standard output before the window
// matters here.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/rig/alsa_config.hpp"

namespace {

const std::string NO_DEVICE = "No audio devices found, skipping audio playback.\n";
const std::string FOUND = "Audio device found, playing audio.\n";
const std::string BANNER = "Blunderhaus Nitwitzer 11\nOfficially having 0.01% market share!\n";

struct Outcome {
    std::string out, err;
    int status = 0;
};

// Runs the program with ALSA_CONFIG_PATH at `config` and no display
// variables; kills it after 30 s.
Outcome run_program(const std::string& config) {
    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    EXPECT_EQ(::pipe(err_pipe), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) ::unsetenv(name);
        ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        const std::string path = std::string(NITWITZER_BINARY_DIR) + "/src/nitwitzer";
        ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    Outcome run;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int open_pipes = 2;
    while (open_pipes > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    if (open_pipes > 0) ::kill(pid, SIGKILL);
    ::waitpid(pid, &run.status, 0);
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    return run;
}

TEST(DeviceStartup, WithOnlyNullSaysSoBeforeTheBanner) {
    rig::AlsaConfig config;
    Outcome run = run_program(config.null_device().install());
    EXPECT_EQ(run.out.substr(0, NO_DEVICE.size() + BANNER.size()), NO_DEVICE + BANNER);
}

TEST(DeviceStartup, WithAPlayableCardSaysFoundFirst) {
    rig::AlsaConfig config;
    Outcome run = run_program(config.card({.name = "card"}).null_device().install());
    EXPECT_EQ(run.out.substr(0, FOUND.size()), FOUND) << run.err;
}

TEST(DeviceStartup, WithoutADeviceListStopsFatallyBeforePrintingAnything) {
    rig::AlsaConfig config;
    Outcome run = run_program(config.raw("pcm.broken {").install());  // a configuration that does not parse
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("ALSA function 'snd_device_name_hint' failed with error 'Invalid argument (22)'"),
              std::string::npos)
            << run.err;
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
}

}  // namespace

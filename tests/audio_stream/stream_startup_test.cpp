// The executable with a card: the stream plays from before the banner, and a
// stream that cannot be built stops the program after the found line. Run
// without any display, so the program stops at the window; only what comes
// before it matters here.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/rig/alsa_config.hpp"

namespace {

const std::string FOUND = "Audio device found, playing audio.\n";
const std::string BANNER = "Blunderhaus Nitwitzer 11\nOfficially having 0.01% market share!\n";

struct Outcome {
    std::string out, err;
    int status = 0;
    // The card's log when the banner arrived.
    bool saw_banner = false;
    std::vector<std::string> log_at_banner;
};

// Runs the program with ALSA_CONFIG_PATH at `config` and no display
// variables; kills it after 30 s.
Outcome run_program(const std::string& config, const rig::AlsaConfig& card) {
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
                if (i == 0 && !run.saw_banner && run.out.find(BANNER) != std::string::npos) {
                    run.saw_banner = true;
                    run.log_at_banner = card.log("card");
                }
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

TEST(StreamStartup, CardPlaysFromBeforeTheBanner) {
    rig::AlsaConfig config;
    config.card({.name = "card"});
    Outcome run = run_program(config.install(), config);
    EXPECT_EQ(run.out, FOUND + BANNER) << run.err;
    ASSERT_TRUE(run.saw_banner);
    // By the banner the stream is set up and prepared.
    const std::vector<std::string>& log = run.log_at_banner;
    auto hw_params = std::find(log.begin(), log.end(),
                               "hw_params S16_LE RW_INTERLEAVED channels 2 rate 44100 period 1102 buffer 4410");
    ASSERT_NE(hw_params, log.end()) << ::testing::PrintToString(log);
    EXPECT_NE(std::find(hw_params, log.end(), "sw_params avail_min 1102 start_threshold 3308 stop_threshold 4410"),
              log.end());
    EXPECT_NE(std::find(hw_params, log.end(), "prepare"), log.end());
    EXPECT_EQ(std::find(hw_params, log.end(), "close playback"), log.end());
    // The device itself is gone by then, with the capture side it held.
    EXPECT_NE(std::find(hw_params, log.end(), "close capture"), log.end());
}

TEST(StreamStartup, StreamThatCannotBeBuiltStopsAfterTheFoundLine) {
    rig::AlsaConfig config;
    config.card({.name = "card", .access = {"MMAP_INTERLEAVED"}});
    Outcome run = run_program(config.install(), config);
    EXPECT_EQ(run.out, FOUND);
    EXPECT_NE(run.err.find("BuildStreamError(BackendSpecific): ALSA function 'snd_pcm_hw_params_set_access' "
                           "failed with error 'Invalid argument (22)'"),
              std::string::npos)
            << run.err;
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
}

}  // namespace

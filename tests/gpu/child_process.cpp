/*
 * Runs a test's child through posix_spawn with standard input on /dev/null, and standard output
 * and error written to files in a fresh temporary directory, so they can be read during or after
 * the run. running() polls with wait4 and WNOHANG, and once the child is reaped it keeps the wait
 * status and peak resident memory. wait() repeats that poll until a deadline. The destructor kills
 * and reaps a child still alive and removes the directory. run_and_capture chains these for a
 * single run.
 */
#include "tests/gpu/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The result points into `strings`, so `strings` must outlive it. The terminating null is what
// posix_spawn needs, and the const_cast only matches its non-const pointer parameters.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const auto& s : strings) result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    // mkdtemp rewrites the X's in place. If it fails, the constructor returns with pid_ at -1 and
    // directory_ empty, so running() is false and the destructor removes nothing.
    char pattern[] = "/tmp/nitwitzer-child-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    directory_ = pattern;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (directory_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (directory_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto args = pointers(argv);
    auto env = pointers(environment);
    // PATH lookup uses the child's environment as given.
    std::string program = argv.at(0);
    for (const auto& entry : environment) {
        if (program.find('/') != std::string::npos || entry.rfind("PATH=", 0) != 0) continue;
        std::stringstream dirs(entry.substr(5));
        for (std::string dir; std::getline(dirs, dir, ':');) {
            if (access((dir + "/" + argv[0]).c_str(), X_OK) == 0) {
                program = dir + "/" + argv[0];
                break;
            }
        }
    }
    // posix_spawn returns an error number rather than setting errno; any failure leaves pid_ at
    // -1.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // The blocking waitpid after SIGKILL reaps the child, so no zombie outlives the object.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

bool ChildProcess::running() {
    // Once reaped, later calls return false without a system call, because a pid can be waited for
    // only once. On Linux, ru_maxrss is given in kilobytes.
    if (pid_ <= 0 || reaped_) return false;
    rusage usage{};
    if (wait4(pid_, &status_, WNOHANG, &usage) == pid_) {
        reaped_ = true;
        peak_memory_kib_ = usage.ru_maxrss;
    }
    return !reaped_;
}

bool ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        // The child is polled every 5 ms. A child that never started makes running() false at once
        // while reaped_ stays false, so the result is false then too.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return reaped_;
}

void ChildProcess::signal(int number) {
    // After reaping nothing is sent, because the pid may already belong to another process.
    if (pid_ > 0 && !reaped_) kill(pid_, number);
}

std::string ChildProcess::output() const { return slurp(directory_ / "stdout"); }
std::string ChildProcess::errors() const { return slurp(directory_ / "stderr"); }

std::string run_and_capture(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    ChildProcess child(argv, environment);
    // The wait result is ignored: after 20 s whatever output exists is read, and the destructor
    // then kills the child.
    child.wait(std::chrono::seconds(20));
    return child.output();
}

#pragma once
// A child process of a test, with its own environment and its standard
// output and error kept in files.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts `argv[0]` (looked up in PATH) with exactly `environment`.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    ~ChildProcess();  // kills a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the exit; false when `limit` passed first (a hang guard).
    bool wait(std::chrono::milliseconds limit);
    void signal(int number);
    // The wait status (as waitpid gives it).
    int status() const { return status_; }
    // The child's peak resident memory, once it has been reaped.
    long peak_memory_kib() const { return peak_memory_kib_; }
    std::string output() const;
    std::string errors() const;

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    long peak_memory_kib_ = 0;
    std::filesystem::path directory_;
};

// Runs to the end and gives standard output (binary safe).
std::string run_and_capture(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

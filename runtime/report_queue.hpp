#pragma once
// Lines for a descriptor, from threads that must never wait on it: a line is
// queued at once and a writer thread of the queue's own writes the lines in
// order. When the queue is full a line is dropped and counted, and in its
// place the descriptor gets one line saying how many were dropped.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace runtime {

class ReportQueue : public std::enable_shared_from_this<ReportQueue> {
    struct Key {};

public:
    // The writer starts with the first line. It holds the queue itself, so a
    // writer blocked on a descriptor that takes nothing never keeps the
    // process from ending, and never outlives the queue.
    static std::shared_ptr<ReportQueue> create(int fd, size_t capacity);

    // Queues `line` (which ends in a line feed); never blocks on the descriptor.
    void push(std::string_view line);

    // Waits up to `bound` for every line queued so far to be written; false
    // when some are still waiting.
    bool flush(std::chrono::milliseconds bound);

    // Through create only: the writer needs the queue's shared ownership.
    ReportQueue(Key, int fd, size_t capacity) : fd_(fd), capacity_(capacity) {}

private:
    // A line to write, or (with no text) a count of dropped lines.
    struct Entry {
        std::string text;
        uint64_t dropped = 0;
    };

    void start_writer();
    void write_lines();
    std::string text_of(const Entry& entry) const;

    const int fd_;
    const size_t capacity_;
    std::once_flag writer_started_;
    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable written_;
    std::deque<Entry> entries_;
    bool writing_ = false;  // the writer holds an entry that it is writing
};

// Standard error through one process-wide queue of a few dozen lines.
void print_error_queued(std::string_view line);
// Waits up to `bound` for the lines queued for standard error to be written.
bool flush_queued_errors(std::chrono::milliseconds bound);

}  // namespace runtime

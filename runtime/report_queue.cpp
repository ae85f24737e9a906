/*
 * Queues lines in memory so that callers never block on a slow descriptor, and has one detached
 * thread write them in order. The first push starts the thread through call_once. The thread holds
 * a shared_ptr to the queue, so the queue lives as long as the thread. push, flush and the writer
 * share entries_ and writing_ under lock_. queued_ wakes the writer, and written_ wakes flush.
 */
#include "runtime/report_queue.hpp"

#include <pthread.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "runtime/fatal.hpp"
#include "runtime/write_all.hpp"

namespace runtime {
namespace {

constexpr const char* WRITER_THREAD_NAME = "report-writer";

}  // namespace

std::shared_ptr<ReportQueue> ReportQueue::create(int fd, size_t capacity) {
    return std::make_shared<ReportQueue>(Key{}, fd, capacity);
}

void ReportQueue::push(std::string_view line) {
    // The writer starts with the first push, not in create, so a queue that is never used never
    // gets a thread.
    std::call_once(writer_started_, [this] { start_writer(); });
    std::lock_guard guard(lock_);
    // A full queue takes no more text. Overflow lines are counted in one trailing entry with no
    // text, so the queue can hold at most capacity_ + 1 entries.
    if (entries_.size() < capacity_) {
        entries_.push_back(Entry{std::string(line), 0});
    } else if (entries_.back().text.empty()) {
        ++entries_.back().dropped;
    } else {
        entries_.push_back(Entry{{}, 1});
    }
    queued_.notify_one();
}

bool ReportQueue::flush(std::chrono::milliseconds bound) {
    std::unique_lock guard(lock_);
    // The queue is empty as soon as the writer pops its last entry, so writing_ keeps flush
    // waiting until that entry's write has also returned.
    return written_.wait_for(guard, bound, [this] { return entries_.empty() && !writing_; });
}

void ReportQueue::start_writer() {
    try {
        // The lambda copies a shared_ptr, which is why the queue must be built through create.
        std::thread([queue = shared_from_this()] {
            // Named for itself, not after the thread that started it.
            pthread_setname_np(pthread_self(), WRITER_THREAD_NAME);
            queue->write_lines();
        }).detach();
    } catch (const std::system_error& error) {
        fatal("failed to start the error report writer", error.what());
    }
}

void ReportQueue::write_lines() {
    for (;;) {
        std::unique_lock guard(lock_);
        writing_ = false;
        // Notifying only when the queue is empty wakes flush once the line it waited on, and every
        // line before it, has been written.
        if (entries_.empty()) written_.notify_all();
        queued_.wait(guard, [this] { return !entries_.empty(); });
        Entry entry = std::move(entries_.front());
        entries_.pop_front();
        writing_ = true;
        // The lock is released before the write, so a descriptor that blocks never stalls push or
        // flush.
        guard.unlock();
        write_all(fd_, text_of(entry));
    }
}

std::string ReportQueue::text_of(const Entry& entry) const {
    if (!entry.text.empty()) return entry.text;
    // A count entry of 5 becomes "5 error lines dropped while standard error was full\n".
    return std::to_string(entry.dropped) + " error lines dropped while standard error was full\n";
}

namespace {

constexpr size_t STANDARD_ERROR_LINES = 64;

ReportQueue& standard_error_queue() {
    // Destroyed at exit, while a started writer keeps the queue alive.
    static const std::shared_ptr<ReportQueue> queue = ReportQueue::create(STDERR_FILENO, STANDARD_ERROR_LINES);
    return *queue;
}

}  // namespace

void print_error_queued(std::string_view line) { standard_error_queue().push(line); }

bool flush_queued_errors(std::chrono::milliseconds bound) { return standard_error_queue().flush(bound); }

}  // namespace runtime

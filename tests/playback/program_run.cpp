/*
 * Starts and watches processes for a playback test: an Xvfb server whose display number comes back
 * through a pipe, a program whose standard output and error go to non-blocking pipes, and a FIFO
 * reader for a card's record. Program fills output_ and errors_ only when output_lines or wait
 * reads. wait reaps the child, sets pid_ to -1 so the destructor neither kills nor waits again,
 * then drains both pipes. close_window uses its own X connection to find a window by title and
 * send it the close request a window manager would send.
 */
#include "tests/playback/program_run.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

// posix_spawnp is given this process's environment, so Xvfb inherits it.
extern char** environ;

namespace playback_test {
namespace {

// Gives the time left as a poll timeout, clamped to 0 once the deadline has passed, so poll never
// receives a negative value, which it would treat as waiting forever.
int remaining_ms(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The pointers point into `texts`, so they stay valid only while that vector lives unchanged; the
// trailing null ends the argv or envp array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Appends what can be read now; false once the stream is closed.
bool read_available(int fd, std::string& into) {
    char buffer[4096];
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) into.append(buffer, static_cast<size_t>(count));
    // A read of 0 means every writer has closed the pipe; EAGAIN on a non-blocking descriptor
    // means the pipe is open but empty for now.
    return count > 0 || (count < 0 && errno == EAGAIN);
}

std::string window_title(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string title;
    // Asks for _NET_WM_NAME as UTF8_STRING, up to 1024 32-bit units, without deleting it; with
    // 8-bit data, items is the byte count, and a window without the property gives an empty title.
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), items);
    }
    if (data) XFree(data);
    return title;
}

// Depth-first search that checks parent before its children, so the first match in child order
// wins; a failed XQueryTree ends that branch without a match.
std::optional<Window> find_titled(Display* display, Window parent, const std::string& title) {
    if (window_title(display, parent) == title) return parent;
    Window root, up;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) found = find_titled(display, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

Xvfb::Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // -displayfd makes Xvfb choose a free display and write its number and a newline to this
    // descriptor, so the pipe is made without close-on-exec and the child keeps fds[1].
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                                     "-nolisten", "tcp"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = pointers(args);
    int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) throw std::runtime_error("cannot start Xvfb");
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb gave no display");
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        // waitpid blocks until the server has exited, so the display is gone when the object is.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

Program::Program(const std::string& path, const std::vector<std::string>& environment) {
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the child; the dup2 actions give it fresh copies on
    // descriptors 1 and 2, which do not carry that flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> args = {path};
    // The child's environment is only these strings, nothing inherited; copies are made because
    // pointers() needs mutable strings.
    std::vector<std::string> env = environment;
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    int failed = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    output_fd_ = out[0];
    error_fd_ = err[0];
    // Set non-blocking so that read_available returns at once with EAGAIN when nothing is
    // buffered.
    fcntl(output_fd_, F_SETFL, O_NONBLOCK);
    fcntl(error_fd_, F_SETFL, O_NONBLOCK);
    if (failed != 0) {
        // pid_ is reset so the destructor does not signal or wait on a failed spawn; the read ends
        // are already stored, so it still closes them.
        pid_ = -1;
        throw std::runtime_error("cannot start " + path);
    }
}

Program::~Program() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0) ::close(output_fd_);
    if (error_fd_ >= 0) ::close(error_fd_);
}

const std::string& Program::output_lines(size_t lines, Deadline deadline) {
    auto line_feeds = [this] { return static_cast<size_t>(std::count(output_.begin(), output_.end(), '\n')); };
    while (line_feeds() < lines) {
        pollfd entry{output_fd_, POLLIN, 0};
        // A timeout, a poll error or a closed stream ends the loop early, and the caller gets
        // whatever was collected.
        if (poll(&entry, 1, remaining_ms(deadline)) <= 0) break;
        if (!read_available(output_fd_, output_)) break;
    }
    return output_;
}

void Program::drain(bool block_until_closed) {
    bool output_open = true, error_open = true;
    while (output_open || error_open) {
        // poll ignores a descriptor of -1, so a stream that has already closed is no longer
        // watched.
        pollfd entries[2] = {{output_open ? output_fd_ : -1, POLLIN, 0}, {error_open ? error_fd_ : -1, POLLIN, 0}};
        // When blocking, each poll waits up to one second, so draining stops after a quiet second
        // even if a stream is still open; otherwise only data ready now is read.
        if (poll(entries, 2, block_until_closed ? 1'000 : 0) <= 0) return;
        // Any revents value, including a hang-up, leads to a read, and a read of 0 marks that
        // stream closed.
        if (entries[0].revents) output_open = read_available(output_fd_, output_);
        if (entries[1].revents) error_open = read_available(error_fd_, errors_);
    }
}

std::optional<int> Program::wait(Deadline deadline) {
    while (true) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            drain(true);
            return status;
        }
        // Draining while waiting keeps a child that writes a lot from blocking on a full pipe,
        // which would stop it from ever exiting.
        drain(false);
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool close_window(const std::string& display_name, const std::string& title, Deadline deadline) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    std::optional<Window> window;
    // The search runs before the deadline is checked, so an expired deadline still gets one look;
    // retries come every 20 ms.
    while (!(window = find_titled(display, DefaultRootWindow(display), title)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = *window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, the event goes to the client that created the window; XFlush
        // sends it before the connection closes.
        XSendEvent(display, *window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window.has_value();
}

RecordFifo::RecordFifo(const std::filesystem::path& path) {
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

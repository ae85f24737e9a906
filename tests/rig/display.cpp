/*
 * Starts display servers and the processes a test runs under them, then inspects windows through
 * the servers' own command-line tools. Process forks and execs a child whose stdout and stderr go
 * to files in its own temporary directory, and it reaps the child through wait or its destructor.
 * Xvfb (with an optional openbox) and Sway start headless servers, wait until they answer, and
 * find, measure and screenshot a program's window by its pid. MapWatcher takes an Xvfb and counts
 * MapNotify events over its own XCB connection. SilentDisplay accepts X11 or Wayland connections
 * and holds them open without reading or writing on them. poll_until and helper_environment are
 * shared by all of them.
 */
#include "tests/rig/display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace rig {
namespace {

namespace fs = std::filesystem;

// The uid and gid sway runs as; it must match the 65534 passed to setpriv in the Sway constructor.
constexpr uid_t NOBODY = 65534;

// mkdtemp replaces the six trailing X's in the buffer itself, so the edited pattern is the new
// directory, e.g. /tmp/rig-process-a1B2c3; it throws when mkdtemp fails.
fs::path make_temp_dir(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A missing or unreadable file yields an empty string rather than an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates any existing file; write errors are not reported.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs `check` every 20 ms until it gives a value or `timeout` has passed.
template <class Check>
auto poll_until(std::chrono::milliseconds timeout, Check check) -> decltype(check()) {
    // check runs once before the deadline is tested, so a timeout of 0 still makes exactly one
    // attempt; after the deadline the result is a value-initialised, empty optional.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto value = check()) return value;
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(20ms);
    }
}

std::string getenv_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// The helpers run with the test's own PATH and HOME.
Environment helper_environment() {
    // Every other variable of the test is dropped, so children see only what each caller adds on
    // top.
    return Environment{{"PATH", getenv_or("PATH", "/usr/bin:/bin")}, {"HOME", getenv_or("HOME", "/root")}};
}

}  // namespace

// extra wins on a duplicate name; base is taken by value and returned changed.
Environment merged(Environment base, const Environment& extra) {
    for (const auto& [name, value] : extra) base[name] = value;
    return base;
}

// ---------------------------------------------------------------- Process

Process Process::spawn(const std::vector<std::string>& argv, const Environment& environment, Stdout stdout_mode,
                       int inherit_fd, int stderr_fd) {
    // Holds the "out" and "err" files of this child, and is removed when the Process is destroyed.
    fs::path dir = make_temp_dir("rig-process-");
    // envp and argp are built before fork because the child may only make async-signal-safe calls;
    // their pointers stay valid because entries and args live until execvpe replaces the image.
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);
    std::string out_path = (dir / "out").string();
    std::string err_path = (dir / "err").string();

    // The child gets its own process group through setpgid below.
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::setpgid(0, 0);
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Exit status 127 also marks a child that could not set up its files, the same as a failed
        // exec.
        if (in < 0 || out < 0 || err < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(stderr_fd >= 0 ? stderr_fd : err, 2);
        // The read end is closed at once, so the child's first write to stdout meets a pipe
        // without a reader and, with SIGPIPE at its default, kills it.
        if (stdout_mode == Stdout::PipeWithoutReader) {
            int fds[2];
            if (::pipe(fds) != 0) ::_exit(127);
            ::close(fds[0]);
            ::dup2(fds[1], 1);
        } else {
            ::dup2(out, 1);
        }
        // inherit_fd becomes descriptor 3 (Xvfb's -displayfd writes there); every descriptor from
        // 3 or 4 up is closed so the child holds no pipes or sockets of the test.
        if (inherit_fd >= 0) {
            ::dup2(inherit_fd, 3);
            ::close_range(4, ~0u, 0);
        } else {
            ::close_range(3, ~0u, 0);
        }
        // Closed after close_range, so the child starts with no descriptor 1 at all and its writes
        // to stdout fail.
        if (stdout_mode == Stdout::Closed) ::close(1);
        // Every signal a test sends or relies on starts at its default action.
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        // Ignored dispositions and the signal mask survive exec, so they are reset here; handled
        // signals return to default on exec anyway.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM}) ::sigaction(sig, &action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvpe(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    // The Process owns both the pid and the directory.
    return Process(pid, std::move(dir));
}

// The source is left with pid -1 and an empty path, so its destructor neither kills nor removes
// anything.
Process::Process(Process&& other) noexcept
    : pid_(other.pid_), dir_(std::move(other.dir_)), ending_(other.ending_) {
    other.pid_ = -1;
    other.dir_.clear();
}

Process::~Process() {
    // Only a child not yet reaped is killed; waitpid then reaps it so no zombie remains. The
    // signal goes to the pid alone, not its group.
    if (pid_ > 0 && !ending_) {
        // SIGKILL, not SIGTERM: Xvfb can take a SIGTERM just before it goes
        // back to sleep, and then sleeps on until its next timer, the screen
        // saver's, 600 s later.
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Removing the directory also removes out and err, so their text must be read before the
    // Process ends.
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

// The first ending is cached because wait4 can reap a child only once; a second wait4 would find
// no child.
std::optional<Ending> Process::wait(std::chrono::milliseconds timeout) {
    if (ending_) return ending_;
    return poll_until(timeout, [&]() -> std::optional<Ending> {
        int status = 0;
        rusage usage{};
        // With WNOHANG, wait4 returns 0 while the child runs; that and -1 both mean no ending yet.
        if (::wait4(pid_, &status, WNOHANG, &usage) != pid_) return std::nullopt;
        Ending ending;
        // On Linux ru_maxrss is counted in kibibytes.
        ending.peak_memory_kib = usage.ru_maxrss;
        if (WIFEXITED(status)) {
            ending.exited = true;
            ending.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            ending.signal = WTERMSIG(status);
        }
        ending_ = ending;
        return ending;
    });
}

// A zero timeout makes one WNOHANG check, so this never blocks.
bool Process::running() { return !wait(0ms).has_value(); }

std::string Process::out() const { return read_file(dir_ / "out"); }
std::string Process::err() const { return read_file(dir_ / "err"); }

std::string Process::out_lines(size_t lines, std::chrono::milliseconds timeout) const {
    auto first_lines = [&]() -> std::optional<std::string> {
        std::string text = out();
        size_t end = 0;
        for (size_t i = 0; i < lines; ++i) {
            end = text.find('\n', end);
            if (end == std::string::npos) return std::nullopt;
            ++end;
        }
        return text.substr(0, end);
    };
    return poll_until(timeout, first_lines).value_or(out());
}

// Gives stdout only for a clean exit with status 0; a timeout, a signal or a nonzero status yields
// nullopt, and a child still running is killed by the Process destructor on return.
std::optional<std::string> run_command(const std::vector<std::string>& argv, const Environment& environment,
                                       std::chrono::milliseconds timeout) {
    Process process = Process::spawn(argv, environment);
    std::optional<Ending> ending = process.wait(timeout);
    if (!ending || !ending->exited || ending->status != 0) return std::nullopt;
    return process.out();
}

// ---------------------------------------------------------------- Image

uint32_t Image::at(uint32_t x, uint32_t y) const {
    // Pixels are row-major with three bytes each: in an image 4 wide, (1, 2) starts at byte (2 * 4
    // + 1) * 3 = 27, and the result is packed as 0xRRGGBB.
    size_t i = (size_t{y} * width + x) * 3;
    return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
}

// Accepts only binary P6 with maxval 255; any other header or a short pixel block gives an empty
// Image.
Image parse_ppm(const std::string& data) {
    std::istringstream in(data);
    std::string magic;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 0;
    in >> magic >> width >> height >> maxval;
    if (magic != "P6" || maxval != 255 || !in) return {};
    in.get();  // the one white-space byte before the pixels
    Image image{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
    in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
    // A file cut short leaves gcount below the expected size, e.g. fewer than 1280 * 800 * 3 bytes
    // for a full screen.
    if (static_cast<size_t>(in.gcount()) != image.rgb.size()) return {};
    return image;
}

// Whether every pixel has one colour: a window whose first frame has not
// been drawn yet (a painted window never is).
bool uniform(const Image& image) {
    // Each byte is compared with the same channel of the first pixel: for {10, 20, 30, 10, 20,
    // 31}, byte 5 is 31 against byte 2's 30, so the result is false. An empty image counts as
    // uniform.
    for (size_t i = 3; i < image.rgb.size(); ++i) {
        if (image.rgb[i] != image.rgb[i % 3]) return false;
    }
    return true;
}

// The directory is made once per test process by the static initialiser and shared by every later
// call; it is not removed.
Environment base_environment() {
    static const fs::path dir = [] {
        fs::path made = make_temp_dir("rig-env-");
        // No playable device: the only PCM is ALSA's null, which the program skips.
        write_file(made / "alsa.conf", "pcm.null { type null }\n");
        // Leaks inside the state of SDL and the libraries it loads are theirs.
        write_file(made / "lsan.supp", "leak:libSDL2\nleak:libwayland-client\nleak:libX11\nleak:libdbus-1\n");
        return made;
    }();
    // The environment of the program under test: the helpers' PATH and HOME plus the settings
    // below.
    Environment environment = helper_environment();
    environment["ALSA_CONFIG_PATH"] = (dir / "alsa.conf").string();
    // The software renderer: the same pixels on any machine, GPU or none.
    environment["UI_RENDERER"] = "software";
    // print_suppressions=0 keeps the list of matched suppressions out of the report.
    environment["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" + (dir / "lsan.supp").string();
    // Full unwinding, so that allocations from libraries SDL unloads again
    // still show SDL in their stacks.
    environment["ASAN_OPTIONS"] = "fast_unwind_on_malloc=0";
    return environment;
}

// ---------------------------------------------------------------- Xvfb

Xvfb::Xvfb(WindowManager window_manager) {
    // O_CLOEXEC keeps the pipe out of any other child; dup2 to descriptor 3 in the child yields a
    // copy without that flag, so Xvfb still inherits it.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // -displayfd makes Xvfb choose a free display number and write it with a newline to descriptor
    // 3; -noreset keeps the server state when its last client disconnects.
    server_.emplace(Process::spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                    "-noreset"},
                                   helper_environment(), Stdout::Captured, fds[1]));
    ::close(fds[1]);
    std::string number;
    pollfd reader{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Reads in 100 ms polls until a newline arrives, for at most 10 s.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&reader, 1, 100) <= 0) continue;
        char buffer[16];
        ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start: " + server_->err());
    // E.g. "12\n" becomes ":12".
    display_ = ":" + number.substr(0, number.find('\n'));
    if (window_manager == WindowManager::Absent) return;

    window_manager_.emplace(Process::spawn({"openbox"}, environment()));
    // openbox counts as running once the root window carries _NET_SUPPORTING_WM_CHECK, i.e. xprop
    // reports a window id for it.
    auto managed = poll_until(10s, [&]() -> std::optional<bool> {
        auto text = run_command({"xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"}, environment());
        if (text && text->find("window id") != std::string::npos) return true;
        return std::nullopt;
    });
    if (!managed) throw std::runtime_error("openbox did not start: " + window_manager_->err());
}

// Explicit resets stop openbox before the server it is connected to, whatever the order of the
// members.
Xvfb::~Xvfb() {
    window_manager_.reset();
    server_.reset();
}

Environment Xvfb::environment() const { return merged(helper_environment(), {{"DISPLAY", display_}}); }

// Runs one xprop per managed window and compares the whole output, e.g. "_NET_WM_PID = 42\n" for
// pid 42.
bool Xvfb::has_window(pid_t pid) const {
    auto list = run_command({"xprop", "-root", "-notype", "_NET_CLIENT_LIST"}, environment());
    if (!list) return false;
    static const std::regex hex("0x[0-9a-fA-F]+");
    for (std::sregex_iterator it(list->begin(), list->end(), hex), end; it != end; ++it) {
        auto owner = run_command({"xprop", "-id", it->str(), "-notype", "_NET_WM_PID"}, environment());
        if (owner && *owner == "_NET_WM_PID = " + std::to_string(pid) + "\n") return true;
    }
    return false;
}

// Like has_window but polled, and it returns the id: stoul with base 16 accepts the 0x prefix, so
// "0x400007" gives 4194311.
std::optional<unsigned long> Xvfb::find_window(pid_t pid, std::chrono::milliseconds timeout) const {
    return poll_until(timeout, [&]() -> std::optional<unsigned long> {
        auto list = run_command({"xprop", "-root", "-notype", "_NET_CLIENT_LIST"}, environment());
        if (!list) return std::nullopt;
        static const std::regex hex("0x[0-9a-fA-F]+");
        for (std::sregex_iterator it(list->begin(), list->end(), hex), end; it != end; ++it) {
            auto owner = run_command({"xprop", "-id", it->str(), "-notype", "_NET_WM_PID"}, environment());
            if (owner && *owner == "_NET_WM_PID = " + std::to_string(pid) + "\n") {
                return std::stoul(it->str(), nullptr, 16);
            }
        }
        return std::nullopt;
    });
}

// An empty string stands for any failure of xprop.
std::string Xvfb::property(unsigned long window, const std::string& name) const {
    return run_command({"xprop", "-id", std::to_string(window), "-notype", name}, environment()).value_or("");
}

// The title is the greedy match between the quotes of _NET_WM_NAME; width and height come from
// xwininfo, and a field that does not match keeps its WindowInfo default.
WindowInfo Xvfb::info(unsigned long window) const {
    WindowInfo info;
    static const std::regex title("_NET_WM_NAME = \"(.*)\"\n");
    std::smatch match;
    std::string name = property(window, "_NET_WM_NAME");
    if (std::regex_search(name, match, title)) info.title = match[1];
    std::string geometry = run_command({"xwininfo", "-id", std::to_string(window)}, environment()).value_or("");
    static const std::regex width("Width: (\\d+)");
    static const std::regex height("Height: (\\d+)");
    if (std::regex_search(geometry, match, width)) info.width = static_cast<uint32_t>(std::stoul(match[1]));
    if (std::regex_search(geometry, match, height)) info.height = static_cast<uint32_t>(std::stoul(match[1]));
    return info;
}

// Sends the WM_DELETE_WINDOW client message a window manager sends when the user closes a window;
// the result of python3 is ignored.
void Xvfb::send_delete_window(unsigned long window) const {
    static const char* script = R"(
import sys
from Xlib import X, display, protocol
d = display.Display(sys.argv[1])
w = d.create_resource_object('window', int(sys.argv[2]))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
event = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
w.send_event(event, event_mask=X.NoEventMask)
d.sync()  # a round trip: closing right after a flush can lose the request
d.close()
)";
    run_command({"/usr/bin/python3", "-c", script, display_, std::to_string(window)}, environment());
}

Image Xvfb::screenshot(unsigned long window) const {
    // Taken again while the window's first frame is not drawn yet.
    Image image;
    // At most 60 tries 50 ms apart; after the last one the image is returned even if it is still
    // uniform or empty.
    for (int attempt = 0; attempt < 60; ++attempt) {
        auto data = run_command({"import", "-window", std::to_string(window), "-depth", "8", "ppm:-"}, environment());
        image = data ? parse_ppm(*data) : Image{};
        if (!image.rgb.empty() && !uniform(image)) break;
        std::this_thread::sleep_for(50ms);
    }
    return image;
}

// ---------------------------------------------------------------- MapWatcher

// XCB rather than Xlib: its replies can be polled for, so that no wait on
// the server is without a bound.
struct MapWatcher::Connection {
    // xcb_connect stores the screen number named in the display string into screen.
    explicit Connection(const std::string& name) : xcb(xcb_connect(name.c_str(), &screen)) {}
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };
    int screen = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> xcb;  // never null; check xcb_connection_has_error
};

namespace {

// What XCB hands over (events, replies, errors) is the receiver's to free.
struct Free {
    // Used with unique_ptr so each event, reply and error is released with free.
    void operator()(void* block) const { std::free(block); }
};

// Steps to the requested screen, stopping early at the last one, and takes its root window.
xcb_window_t root_of(xcb_connection_t* connection, int screen) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.data->root;
}

}  // namespace

// Selecting SubstructureNotify on the root reports a MapNotify for each top-level window mapped
// afterwards.
MapWatcher::MapWatcher(const Xvfb& server) : connection_(std::make_unique<Connection>(server.display())) {
    xcb_connection_t* connection = connection_->xcb.get();
    if (xcb_connection_has_error(connection)) throw std::runtime_error("cannot connect to " + server.display());
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root_of(connection, connection_->screen), XCB_CW_EVENT_MASK, &mask);
    round_trip(10s);  // the watch stands once the server has the request
}

MapWatcher::~MapWatcher() = default;

void MapWatcher::take_queued_events() {
    // Reads what the socket holds without waiting.
    while (std::unique_ptr<xcb_generic_event_t, Free> event{xcb_poll_for_event(connection_->xcb.get())}) {
        // The high bit marks events produced by SendEvent; masking it off counts those maps too.
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            mapped_.push_back(reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->window);
        }
    }
}

// GetInputFocus serves only as a cheap request with a reply; once its reply arrives, every event
// the server sent before it has been queued.
void MapWatcher::round_trip(std::chrono::milliseconds timeout) {
    // Every event the server sent before its reply to a request comes
    // before that reply.
    xcb_connection_t* connection = connection_->xcb.get();
    const unsigned int request = xcb_get_input_focus(connection).sequence;
    // xcb_poll_for_reply never sends anything itself, so the request must be flushed first.
    xcb_flush(connection);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        take_queued_events();
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Nonzero means a reply or an error has arrived; either is freed at the end of this block.
        if (xcb_poll_for_reply(connection, request, &reply, &error) != 0) {
            std::unique_ptr<void, Free> owned_reply(reply);
            std::unique_ptr<xcb_generic_error_t, Free> owned_error(error);
            // Reading the reply can queue events that arrived with it, and they come before the
            // reply.
            take_queued_events();
            return;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Throws when the deadline has passed or the connection has broken, instead of waiting
        // forever.
        if (xcb_connection_has_error(connection) || left <= 0ms) {
            throw std::runtime_error("the X server did not answer");
        }
        // Sleeps until the socket has data or the remaining time runs out, then checks again.
        pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&socket, 1, static_cast<int>(left.count()));
    }
}

// The round trip first collects every map the server made before this call; the count covers all
// maps since the watcher was built.
size_t MapWatcher::maps_seen() {
    round_trip(10s);
    return mapped_.size();
}

// Returns mapped_.front() without removing it, so after the first map every call returns that same
// window at once.
std::optional<unsigned long> MapWatcher::wait_for_map(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        take_queued_events();
        if (!mapped_.empty()) return mapped_.front();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return std::nullopt;
        pollfd socket{xcb_get_file_descriptor(connection_->xcb.get()), POLLIN, 0};
        ::poll(&socket, 1, static_cast<int>(left.count()));
    }
}

// ---------------------------------------------------------------- Sway

Sway::Sway(int output_scale) {
    // The config disables Xwayland and sets the headless output's scale.
    runtime_dir_ = make_temp_dir("rig-sway-");
    write_file(runtime_dir_ / "config",
               "xwayland disable\noutput HEADLESS-1 scale " + std::to_string(output_scale) + "\n");
    // sway refuses to run as root; its runtime directory must be its own.
    if (::chown(runtime_dir_.c_str(), NOBODY, NOBODY) != 0 ||
        ::chown((runtime_dir_ / "config").c_str(), NOBODY, NOBODY) != 0) {
        throw std::runtime_error("chown failed");
    }
    // Mode 0700, so the runtime directory is private to its owner.
    fs::permissions(runtime_dir_, fs::perms::owner_all);
    // setpriv drops to uid and gid 65534 before running sway; the headless backend with the pixman
    // renderer needs no GPU, and WLR_LIBINPUT_NO_DEVICES lets it start without input devices.
    server_.emplace(Process::spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c",
                                    (runtime_dir_ / "config").string()},
                                   Environment{{"PATH", getenv_or("PATH", "/usr/bin:/bin")},
                                               {"HOME", runtime_dir_.string()},
                                               {"XDG_RUNTIME_DIR", runtime_dir_.string()},
                                               {"WLR_BACKENDS", "headless"},
                                               {"WLR_RENDERER", "pixman"},
                                               {"WLR_LIBINPUT_NO_DEVICES", "1"}}));
    // Ready means sway still runs, both its Wayland and IPC sockets exist, and swaymsg answers
    // get_outputs; otherwise polling goes on for up to 10 s.
    bool ready = poll_until(10s, [&]() -> std::optional<bool> {
        if (!server_->running()) return std::nullopt;
        for (const auto& entry : fs::directory_iterator(runtime_dir_)) {
            std::string name = entry.path().filename().string();
            // The lock file next to the Wayland socket, e.g. wayland-1.lock, is skipped.
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) wayland_display_ = name;
            if (name.starts_with("sway-ipc.")) ipc_socket_ = entry.path();
        }
        if (wayland_display_.empty() || ipc_socket_.empty()) return std::nullopt;
        if (!run_command({"swaymsg", "-s", ipc_socket_.string(), "-t", "get_outputs"}, environment())) {
            return std::nullopt;
        }
        return true;
    }).value_or(false);
    if (!ready) throw std::runtime_error("sway did not start: " + server_->err());
}

// sway is stopped before its sockets' directory is removed.
Sway::~Sway() {
    server_.reset();
    std::error_code ignored;
    fs::remove_all(runtime_dir_, ignored);
}

Environment Sway::environment() const {
    return merged(helper_environment(),
                  {{"XDG_RUNTIME_DIR", runtime_dir_.string()}, {"WAYLAND_DISPLAY", wayland_display_}});
}

std::string Sway::swaymsg(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"swaymsg", "-s", ipc_socket_.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv, environment()).value_or("");
}

void Sway::set_scale(int output_scale) const {
    swaymsg({"output", "HEADLESS-1", "scale", std::to_string(output_scale)});
}

// The Python program is the imports, then the caller's found, then the walk; argv[1] is the IPC
// socket, argv[2] the pid, and later entries are the caller's arguments. The walk searches tiled
// and floating children depth-first, exits 0 after found on the first match and 1 without one;
// exit 1 gives nullopt.
std::optional<std::string> Sway::on_window_node(pid_t pid, const std::string& found,
                                                const std::vector<std::string>& arguments) const {
    static const char* walk = R"(
tree = json.loads(subprocess.run(['swaymsg', '-s', sys.argv[1], '-t', 'get_tree'],
                                 capture_output=True, check=True).stdout)
def walk(node):
    if node.get('pid') == int(sys.argv[2]):
        found(node)
        sys.exit(0)
    for child in node.get('nodes', []) + node.get('floating_nodes', []):
        walk(child)
walk(tree)
sys.exit(1)
)";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", "import json, subprocess, sys\n" + found + walk,
                                     ipc_socket_.string(), std::to_string(pid)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_command(argv, environment());
}

// E.g. a container 500 high, with the window at y 30, 468 high and a border of 2, passes because
// 30 + 468 + 2 = 500; with the title bar not yet counted the sum falls short and found exits 1.
std::optional<Sway::Rect> Sway::window_rect(pid_t pid) const {
    // The content area: its place in layout coordinates (the container's
    // place plus the window's inside it) and the size the client gave its
    // surface, which a forced resize of the container does not change. While
    // sway is still adding the title bar, the container already has room for
    // it but the window's place and border do not show it yet: no place then.
    auto text = on_window_node(pid, R"(
def found(node):
    r, w, g = node['rect'], node['window_rect'], node['geometry']
    border = node['current_border_width'] if node['border'] != 'none' else 0
    if r['height'] != w['y'] + w['height'] + border:
        sys.exit(1)
    print(r['x'] + w['x'], r['y'] + w['y'], g['width'], g['height'], int(node['type'] == 'floating_con'))
    print(node.get('name') or '')
)");
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    Rect rect;
    in >> rect.x >> rect.y >> rect.width >> rect.height >> rect.floating;
    // Skips the newline after the floating flag so getline reads the title line, which may be
    // empty.
    in.get();
    std::getline(in, rect.title);
    if (!in || rect.width <= 0 || rect.height <= 0) return std::nullopt;
    return rect;
}

// Settled means two consecutive polls gave the same position and size; title and floating are not
// compared.
std::optional<WindowInfo> Sway::find_window(pid_t pid, std::chrono::milliseconds timeout) const {
    // A new window is placed in steps (sway adds its title bar after the
    // first layout): wait until its place holds still.
    std::optional<Rect> previous;
    return poll_until(timeout, [&]() -> std::optional<WindowInfo> {
        auto rect = window_rect(pid);
        bool settled = rect && previous && rect->x == previous->x && rect->y == previous->y &&
                       rect->width == previous->width && rect->height == previous->height;
        // A poll without a window also resets previous, so the window must then be seen twice
        // more.
        previous = rect;
        if (!settled) return std::nullopt;
        return WindowInfo{rect->title, static_cast<uint32_t>(rect->width), static_cast<uint32_t>(rect->height),
                          rect->floating};
    });
}

bool Sway::has_window(pid_t pid) const { return window_rect(pid).has_value(); }

// The criterion [pid=N] closes every window that pid has.
void Sway::kill_window(pid_t pid) const { swaymsg({"[pid=" + std::to_string(pid) + "]", "kill"}); }

// Prints the field as JSON, so a missing field reads "null"; trailing newlines are stripped.
std::optional<std::string> Sway::window_field(pid_t pid, const std::string& name) const {
    auto text = on_window_node(pid, R"(
def found(node):
    print(json.dumps(node.get(sys.argv[3])))
)", {name});
    if (!text) return std::nullopt;
    while (!text->empty() && text->back() == '\n') text->pop_back();
    return text;
}

Process Sway::watch_windows() const {
    // Line-buffered, so that each event reaches the file as it comes.
    Process watcher = Process::spawn(
        {"stdbuf", "-oL", "swaymsg", "-s", ipc_socket_.string(), "-m", "-t", "subscribe", R"(["window", "tick"])"},
        environment());
    // A subscription to ticks gets a first tick at once: the watch then stands.
    bool watching = poll_until(10s, [&]() -> std::optional<bool> {
        // The first tick event's payload includes the key "first".
        if (watcher.out().find("\"first\"") == std::string::npos) return std::nullopt;
        return true;
    }).value_or(false);
    if (!watching) throw std::runtime_error("swaymsg did not subscribe: " + watcher.err());
    return watcher;
}

// The geometry has grim's form "x,y wxh", e.g. "10,40 640x480"; the second window_rect compares
// position only.
Image Sway::screenshot(pid_t pid) const {
    // Taken again when the window moved while it was being taken, or when
    // the compositor has not shown its first frame yet (sway then shows its
    // own uniform background there; a painted window is never uniform).
    for (int attempt = 0; attempt < 60; ++attempt) {
        auto rect = window_rect(pid);
        if (!rect) return {};
        std::string geometry = std::to_string(rect->x) + "," + std::to_string(rect->y) + " " +
                               std::to_string(rect->width) + "x" + std::to_string(rect->height);
        auto data = run_command({"grim", "-t", "ppm", "-g", geometry, "-"}, environment());
        auto after = window_rect(pid);
        if (data && after && after->x == rect->x && after->y == rect->y) {
            Image image = parse_ppm(*data);
            // On the last try a uniform image is still returned; a try whose capture failed or
            // whose window moved goes on to the next.
            if (!uniform(image) || attempt == 59) return image;
        }
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// ---------------------------------------------------------------- SilentDisplay

namespace {

// Binds `address` (of `length` bytes) to a new listening stream socket; -1
// when the address is taken.
int listen_at(const sockaddr_un& address, socklen_t length) {
    // Only a failure to create the socket throws; a failed bind or listen, e.g. an address in use,
    // yields -1.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The path must leave at least one byte for a terminating zero in sun_path; a leading zero byte is
// copied as it is.
sockaddr_un unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

}  // namespace

SilentDisplay::Descriptor::~Descriptor() {
    if (fd >= 0) ::close(fd);
}

// A Wayland display is a socket named wayland-silent in a new private directory; passing the full
// size of sockaddr_un keeps the zero-terminated path.
SilentDisplay::SilentDisplay(Kind kind) : kind_(kind) {
    if (kind == Kind::Wayland) {
        runtime_dir_ = make_temp_dir("rig-silent-");
        display_ = "wayland-silent";
        sockaddr_un address = unix_address((runtime_dir_ / display_).string());
        listener_.fd = listen_at(address, sizeof address);
        if (listener_.fd < 0) throw std::runtime_error("cannot listen at " + (runtime_dir_ / display_).string());
        return;
    }
    // Xlib on Linux tries the abstract socket "@/tmp/.X11-unix/X<n>" first.
    // Numbers far above the ones Xvfb's -displayfd picks first.
    for (int number = 700; number < 1000 && listener_.fd < 0; ++number) {
        // The leading zero byte makes the address abstract: no file is created, and the name is
        // exactly these bytes.
        const std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number);
        sockaddr_un address = unix_address(name);
        // The length counts exactly the name's bytes, because zeros past it would become part of
        // an abstract name.
        listener_.fd = listen_at(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()));
        // Set on every try, but the loop stops right after a success, so display_ names the bound
        // number.
        display_ = ":" + std::to_string(number);
    }
    if (listener_.fd < 0) throw std::runtime_error("no free X display number for a silent server");
}

SilentDisplay::~SilentDisplay() {
    // Accepted clients are closed before the directory is removed; listener_ closes afterwards as
    // a member.
    clients_.clear();
    if (!runtime_dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(runtime_dir_, ignored);
    }
}

Environment SilentDisplay::environment() const {
    // Only the variables naming the display; callers merge them onto an environment of their own.
    if (kind_ == Kind::X11) return {{"DISPLAY", display_}};
    return {{"XDG_RUNTIME_DIR", runtime_dir_.string()}, {"WAYLAND_DISPLAY", display_}};
}

// One accepted connection per call; it stays open in clients_ until the SilentDisplay is
// destroyed, and nothing is read from or written to it.
bool SilentDisplay::wait_for_client(std::chrono::milliseconds timeout) {
    pollfd listening{listener_.fd, POLLIN, 0};
    if (::poll(&listening, 1, static_cast<int>(timeout.count())) != 1) return false;
    auto client = std::make_unique<Descriptor>();
    client->fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client->fd < 0) return false;
    clients_.push_back(std::move(client));
    return true;
}

}  // namespace rig

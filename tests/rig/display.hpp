#pragma once
// Display servers for end-to-end tests: Xvfb with or without openbox, and
// headless sway; a child process with captured output; its window's
// properties, close requests as a desktop sends them, screenshots read back
// pixel by pixel, and watches for windows being shown. Every wait is
// bounded, and every server and child is killed by its owner.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rig {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

// `base` with every variable of `extra` set over it.
Environment merged(Environment base, const Environment& extra);

// How the child's standard output is set up.
enum class Stdout { Captured, Closed, PipeWithoutReader };

// How a child ended.
struct Ending {
    bool exited = false;
    int status = 0;  // exit status, when exited
    int signal = 0;  // the signal that ended it, when not
    long peak_memory_kib = 0;  // its peak resident memory
};

// A child process whose standard output and error go to files; killed (and
// reaped) when dropped while it still runs.
class Process {
public:
    // `inherit_fd`, when given, reaches the child as descriptor 3;
    // `stderr_fd`, when given, is its standard error instead of a file.
    static Process spawn(const std::vector<std::string>& argv, const Environment& environment,
                         Stdout stdout_mode = Stdout::Captured, int inherit_fd = -1, int stderr_fd = -1);
    Process(Process&& other) noexcept;
    Process& operator=(Process&&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    // Waits up to `timeout` for the child to end; none when it still runs.
    std::optional<Ending> wait(std::chrono::milliseconds timeout);
    bool running();
    std::string out() const;
    std::string err() const;
    // The first `lines` lines of standard output, waited for up to
    // `timeout`; what there is when they do not all come in time.
    std::string out_lines(size_t lines, std::chrono::milliseconds timeout) const;

private:
    Process(pid_t pid, std::filesystem::path dir) : pid_(pid), dir_(std::move(dir)) {}
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::optional<Ending> ending_;
};

// Runs a helper command to its end (bounded) and gives its standard output;
// none when it failed or did not end in time.
std::optional<std::string> run_command(const std::vector<std::string>& argv, const Environment& environment,
                                       std::chrono::milliseconds timeout = 10s);

// An 8-bit RGB picture.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(uint32_t x, uint32_t y) const;  // 0xRRGGBB
};

// Parses a binary PPM (P6, maxval 255).
Image parse_ppm(const std::string& data);

// The environment a test passes to the program: PATH, HOME, an ALSA
// configuration with no playable device, and the software renderer.
Environment base_environment();

// A content area as the display server reports it.
struct WindowInfo {
    std::string title;
    uint32_t width = 0;
    uint32_t height = 0;
    bool floating = false;  // sway: placed as a floating window, not tiled
};

// Whether openbox manages the windows of an Xvfb (frames, the desktop's
// window list and properties), or none does: then a client's window is a
// child of the root, mapped the moment the client asks.
enum class WindowManager { Openbox, Absent };

// Xvfb on a free display.
class Xvfb {
public:
    explicit Xvfb(WindowManager window_manager = WindowManager::Openbox);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }  // ":N"
    Environment environment() const;  // DISPLAY set

    // The top-level window of process `pid`, waited for up to `timeout`
    // (a managed window: openbox only).
    std::optional<unsigned long> find_window(pid_t pid, std::chrono::milliseconds timeout = 10s) const;
    // Whether any managed window belongs to `pid` now (openbox only).
    bool has_window(pid_t pid) const;
    std::string property(unsigned long window, const std::string& name) const;  // xprop's text
    WindowInfo info(unsigned long window) const;
    void send_delete_window(unsigned long window) const;
    Image screenshot(unsigned long window) const;

private:
    std::optional<Process> server_;
    std::optional<Process> window_manager_;
    std::string display_;
};

// Watches an X display for windows being mapped (MapNotify on the root's
// children) from construction on, through an X connection of its own.
// On a server without a window manager these are the clients' own windows.
// A server that does not answer within 10 s throws.
class MapWatcher {
public:
    explicit MapWatcher(const Xvfb& server);
    ~MapWatcher();
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    // How many windows have been mapped so far.
    size_t maps_seen();
    // The first window mapped, waited for up to `timeout`; none when none was.
    std::optional<unsigned long> wait_for_map(std::chrono::milliseconds timeout);

private:
    struct Connection;
    void take_queued_events();
    // A round trip to the server: every map it made before is then counted.
    void round_trip(std::chrono::milliseconds timeout);

    std::unique_ptr<Connection> connection_;
    std::vector<unsigned long> mapped_;
};

// Headless sway, as an unprivileged user with a runtime directory of its own.
class Sway {
public:
    explicit Sway(int output_scale = 1);
    ~Sway();
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    Environment environment() const;  // XDG_RUNTIME_DIR and WAYLAND_DISPLAY set
    const std::string& wayland_display() const { return wayland_display_; }
    const std::filesystem::path& runtime_dir() const { return runtime_dir_; }

    std::string swaymsg(const std::vector<std::string>& arguments) const;
    void set_scale(int output_scale) const;

    // The window of process `pid` (logical size), waited for up to `timeout`.
    std::optional<WindowInfo> find_window(pid_t pid, std::chrono::milliseconds timeout = 10s) const;
    bool has_window(pid_t pid) const;
    void kill_window(pid_t pid) const;  // the compositor's close request
    // A field of the window's node in sway's tree as JSON text ("true",
    // "false", a number, a quoted string); none when there is no window.
    std::optional<std::string> window_field(pid_t pid, const std::string& name) const;
    // swaymsg subscribed to window events, once the subscription stands: its
    // output has a "new" change for every window that appears from then on.
    Process watch_windows() const;
    // The window's content area, in physical pixels.
    Image screenshot(pid_t pid) const;

private:
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool floating = false;
        std::string title;
    };
    std::optional<Rect> window_rect(pid_t pid) const;
    // Runs Python that defines `found(node)` on the tree node of process
    // `pid`, with `arguments` from sys.argv[3] on; gives what it printed, or
    // none when there is no such node or `found` exits with a failure.
    std::optional<std::string> on_window_node(pid_t pid, const std::string& found,
                                              const std::vector<std::string>& arguments = {}) const;

    std::filesystem::path runtime_dir_;
    std::filesystem::path ipc_socket_;
    std::string wayland_display_;
    std::optional<Process> server_;
};

// A display server that takes connections and never answers: a Wayland
// socket in a runtime directory of its own, or an X display's abstract
// socket. A client's connect succeeds, then it waits for a reply for ever.
class SilentDisplay {
public:
    enum class Kind { Wayland, X11 };
    explicit SilentDisplay(Kind kind);
    ~SilentDisplay();
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    Environment environment() const;  // the variables that name it, and nothing else
    // Whether a client connected, waited for up to `timeout`; its connection
    // is kept open, unanswered.
    bool wait_for_client(std::chrono::milliseconds timeout);

private:
    // A descriptor, closed when dropped.
    struct Descriptor {
        int fd = -1;
        ~Descriptor();
    };
    Kind kind_;
    std::filesystem::path runtime_dir_;
    std::string display_;
    Descriptor listener_;
    std::vector<std::unique_ptr<Descriptor>> clients_;
};

}  // namespace rig

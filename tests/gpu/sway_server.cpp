/*
 * Starts a private headless sway as an unprivileged user in a fresh temporary directory and waits
 * until its Wayland socket and IPC socket both appear there. The other methods then drive that
 * instance: they build environments for clients and for swaymsg and grim, query it through
 * swaymsg, take screenshots parsed from PPM output, and start a window-event subscription. Any
 * failure in the constructor leaves the display name empty, so ready() must be checked before the
 * rest is used. The destructor stops sway and deletes the directory.
 */
#include "tests/gpu/sway_server.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// This is the same id that setpriv switches to below, so sway's user owns the runtime directory.
constexpr uid_t NOBODY = 65534;

// The four whitespace-separated header fields (magic, width, height, maxval) are skipped without
// reading them, followed by the single whitespace byte after maxval. For "P6\n2 1\n255\n" followed
// by 6 bytes, position ends on the last newline at 10 and moves to 11, so the data must be at
// least 17 bytes long. The result is empty when the magic is not P6 or the data is too short.
std::vector<uint32_t> parse_ppm(const std::string& data, int width, int height) {
    // "P6\n<w> <h>\n255\n" then RGB bytes.
    size_t position = 0;
    int fields = 0;
    while (fields < 4 && position < data.size()) {
        while (position < data.size() && std::isspace(static_cast<unsigned char>(data[position]))) ++position;
        while (position < data.size() && !std::isspace(static_cast<unsigned char>(data[position]))) ++position;
        ++fields;
    }
    ++position;
    // Three bytes per pixel, computed in size_t so that large scaled screenshots do not overflow
    // int.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    if (data.compare(0, 2, "P6") != 0 || data.size() < position + bytes) return {};
    std::vector<uint32_t> pixels;
    for (size_t i = position; i < position + bytes; i += 3) {
        // R, G and B are packed into 0xRRGGBB, with the casts through unsigned char keeping bytes
        // above 127 from sign-extending.
        pixels.push_back(static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                         static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
                         static_cast<unsigned char>(data[i + 2]));
    }
    return pixels;
}

}  // namespace

// Every early return leaves wayland_display_ empty, which is what makes ready() false.
SwayServer::SwayServer() {
    char pattern[] = "/tmp/nitwitzer-sway-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    runtime_dir_ = pattern;
    // Sway runs as the unprivileged user, so it can create its sockets in this directory only
    // after the ownership change.
    if (chown(pattern, NOBODY, NOBODY) != 0) return;
    {
        // The inner scope closes and flushes the config file before sway starts and reads it.
        std::ofstream config(runtime_dir_ / "config");
        config << "output HEADLESS-1 resolution 640x480 position 0 0\n"
                  "default_border none\n"
                  "default_floating_border none\n"
                  "for_window [title=\".*\"] floating enable, move absolute position 0 0\n";
    }
    // setpriv drops to the unprivileged user and group and clears supplementary groups. The
    // environment is minimal: a headless backend, the pixman renderer and no input devices.
    sway_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c",
                                 (runtime_dir_ / "config").string()},
        std::vector<std::string>{"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime_dir_.string(),
                                 "HOME=" + runtime_dir_.string(), "WLR_BACKENDS=headless",
                                 "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"});
    // Polls every 10 ms for up to 500 tries, about 5 s, and gives up early if sway exits.
    for (int attempt = 0; attempt < 500 && sway_->running(); ++attempt) {
        std::string display;
        std::string socket;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_, ignored)) {
            const auto name = entry.path().filename().string();
            // A name containing a dot, such as the lock file next to the socket, is not taken as
            // the display.
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) display = name;
            if (name.rfind("sway-ipc.", 0) == 0) socket = entry.path().string();
        }
        if (!display.empty() && !socket.empty()) {
            wayland_display_ = display;
            ipc_socket_ = socket;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// SIGTERM gives sway up to 5 s to exit before the process object is released. The directory is
// removed even when sway never started.
SwayServer::~SwayServer() {
    if (sway_) {
        sway_->signal(SIGTERM);
        sway_->wait(std::chrono::seconds(5));
        sway_.reset();
    }
    std::error_code ignored;
    if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_, ignored);
}

std::vector<std::string> SwayServer::client_environment() const {
    return {"WAYLAND_DISPLAY=" + wayland_display_, "XDG_RUNTIME_DIR=" + runtime_dir_.string()};
}

// SWAYSOCK lets swaymsg find this instance's IPC socket rather than any other sway.
std::vector<std::string> SwayServer::tool_environment() const {
    return {"PATH=/usr/bin:/bin", "SWAYSOCK=" + ipc_socket_, "WAYLAND_DISPLAY=" + wayland_display_,
            "XDG_RUNTIME_DIR=" + runtime_dir_.string()};
}

std::string SwayServer::message(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"swaymsg"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_and_capture(argv, tool_environment());
}

bool SwayServer::has_window_of(pid_t pid) const {
    // This is a plain text search of the get_tree output. The trailing comma keeps pid 12 from
    // matching a window of pid 123.
    return message({"-t", "get_tree"}).find("\"pid\": " + std::to_string(pid) + ",") != std::string::npos;
}

// grim takes the region in logical pixels and -s scales it, so 100 by 50 at scale 2 gives a 200 by
// 100 image, 60000 bytes after the header.
std::vector<uint32_t> SwayServer::screenshot(int width, int height, int scale) const {
    const std::string geometry = "0,0 " + std::to_string(width) + "x" + std::to_string(height);
    return parse_ppm(run_and_capture({"grim", "-g", geometry, "-s", std::to_string(scale), "-t", "ppm", "-"},
                                     tool_environment()),
                     width * scale, height * scale);
}

// The tick subscription produces an immediate event carrying "first", which shows that the
// subscription is live. The wait lasts at most about 5 s, and the watcher is returned even if that
// event never appeared.
std::unique_ptr<ChildProcess> SwayServer::watch_windows() const {
    auto watcher = std::make_unique<ChildProcess>(
        std::vector<std::string>{"stdbuf", "-oL", "swaymsg", "-m", "-t", "subscribe", "[\"window\", \"tick\"]"},
        tool_environment());
    // Subscribing to ticks gives a first tick at once: the watch then stands.
    for (int attempt = 0; attempt < 500 && watcher->output().find("\"first\"") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return watcher;
}

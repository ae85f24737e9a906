#pragma once
// A private headless sway (pixman renderer) for the tests of this folder, run
// as an unprivileged user, since sway refuses root. Every window floats at
// the output's top-left corner without borders, so screenshots can take it
// by position.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/gpu/child_process.hpp"

class SwayServer {
public:
    SwayServer();
    ~SwayServer();
    SwayServer(const SwayServer&) = delete;
    SwayServer& operator=(const SwayServer&) = delete;

    bool ready() const { return !wayland_display_.empty(); }
    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a client.
    std::vector<std::string> client_environment() const;
    // swaymsg with these arguments; its standard output.
    std::string message(const std::vector<std::string>& arguments) const;
    // Whether a window of process `pid` exists.
    bool has_window_of(pid_t pid) const;
    // 0xRRGGBB pixels of the output's top-left `width` by `height` logical
    // pixels, at `scale` physical pixels to one.
    std::vector<uint32_t> screenshot(int width, int height, int scale) const;
    // Starts swaymsg listening for window events, once it listens; its
    // output shows "new" for every window that appears.
    std::unique_ptr<ChildProcess> watch_windows() const;

private:
    std::vector<std::string> tool_environment() const;

    std::filesystem::path runtime_dir_;
    std::unique_ptr<ChildProcess> sway_;
    std::string wayland_display_;
    std::string ipc_socket_;
};

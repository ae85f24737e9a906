#pragma once
// What the X server shows in a window, read back pixel by pixel.
#include <cstdint>
#include <string>
#include <vector>

// 0xRRGGBB per pixel, row-major; empty when the window cannot be read.
std::vector<uint32_t> read_x11_window(const std::string& display, unsigned long window, int width, int height);

#pragma once
// The program under test, what it prints, and what its window must show.
#include <string>
#include <vector>

#include "tests/rig/display.hpp"

namespace e2e {

// Starts the built executable with `environment` (base_environment() plus the
// display variables a test chooses).
rig::Process start(const rig::Environment& environment, const std::vector<std::string>& arguments = {},
                   rig::Stdout stdout_mode = rig::Stdout::Captured);

// Everything standard output holds on a run without a playable audio device
// that gets as far as the window.
std::string expected_stdout();

// The rows of a screenshot that hold glyph pixels, as one run per text.
struct InkRun {
    int first_row = 0;
    int last_row = 0;
    int height() const { return last_row - first_row + 1; }
};

// Checks a screenshot of the content area at `scale`: its size, that every
// pixel is the background, the text colour or a blend of the two, that the
// title's glyphs lie in y 0 to 31.2 and the tagline's in 31.2 to 52 (times
// the scale) with text-coloured pixels in both, that the bottom 8 rows and
// everything right of the texts are background, and that the title's glyphs
// are the taller. Gives the two runs of glyph rows (empty on failure).
std::vector<InkRun> check_window_pixels(const rig::Image& image, int scale);

}  // namespace e2e

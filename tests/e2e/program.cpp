/*
 * Starts the built program, gives the standard output expected without audio devices, and checks
 * window screenshots. check_window_pixels counts every non-background pixel as ink and groups
 * consecutive inked rows into runs. It expects exactly two runs, title then tagline, inside bands
 * scaled by `scale`, each containing the pure text colour and starting near the left edge.
 */
#include "tests/e2e/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace e2e {
namespace {

constexpr uint32_t BACKGROUND = 0x282A36;
constexpr uint32_t TEXT = 0xF8F8F2;

uint32_t channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// Whether each channel lies between the background's and the text's.
bool is_blend(uint32_t pixel) {
    // Shifts 0, 8 and 16 select the three colour bytes. A pixel passes only when each byte lies
    // between the background's and the text's value for that channel, as anti-aliased glyph edges
    // do.
    for (int shift : {0, 8, 16}) {
        uint32_t low = std::min(channel(BACKGROUND, shift), channel(TEXT, shift));
        uint32_t high = std::max(channel(BACKGROUND, shift), channel(TEXT, shift));
        if (channel(pixel, shift) < low || channel(pixel, shift) > high) return false;
    }
    return true;
}

}  // namespace

rig::Process start(const rig::Environment& environment, const std::vector<std::string>& arguments,
                   rig::Stdout stdout_mode) {
    // The executable path comes first, as argv[0], followed by the caller's arguments.
    std::vector<std::string> argv = {NITWITZER_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return rig::Process::spawn(argv, environment, stdout_mode);
}

std::string expected_stdout() {
    return "No audio devices found, skipping audio playback.\n"
           "Blunderhaus Nitwitzer 11\nOfficially having 0.01% market share!\n";
}

std::vector<InkRun> check_window_pixels(const rig::Image& image, int scale) {
    EXPECT_EQ(image.width, 330u * scale);
    EXPECT_EQ(image.height, 60u * scale);
    // A wrong size stops here, because the later checks assume 330 by 60 times the scale, which is
    // 660 by 120 at scale 2.
    if (image.width != 330u * scale || image.height != 60u * scale) return {};

    std::vector<InkRun> runs;
    bool previous_row_inked = false;
    uint32_t rightmost_ink = 0;
    size_t foreign_pixels = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        bool inked = false;
        for (uint32_t x = 0; x < image.width; ++x) {
            uint32_t pixel = image.at(x, y);
            if (pixel == BACKGROUND) continue;
            if (!is_blend(pixel)) ++foreign_pixels;
            inked = true;
            rightmost_ink = std::max(rightmost_ink, x);
        }
        // A run opens on an inked row that follows an uninked one, and each further inked row
        // moves its end down.
        if (inked && !previous_row_inked) runs.push_back({static_cast<int>(y), static_cast<int>(y)});
        if (inked) runs.back().last_row = static_cast<int>(y);
        previous_row_inked = inked;
    }
    EXPECT_EQ(foreign_pixels, 0u) << "pixels neither background, text nor a blend of the two";
    EXPECT_LT(rightmost_ink, image.width - 1) << "the texts reach the right edge";
    EXPECT_EQ(runs.size(), 2u) << "glyph rows should form one band per text";
    if (runs.size() != 2) return {};

    const float title_end = 31.2f * scale;
    const float tagline_end = 52.0f * scale;
    EXPECT_LT(runs[0].last_row, title_end) << "title glyphs below the title's box";
    // At scale 1, title_end is 31.2, so the tagline must start at row 31 or later (31 + 1 ≥ 31.2).
    // At scale 2 the limit is 62.4 and row 62.
    EXPECT_GE(runs[1].first_row + 1, title_end) << "tagline glyphs above the tagline's box";
    // At scale 1, ink must end by row 51, which leaves rows 52 to 59 as background.
    EXPECT_LT(runs[1].last_row, tagline_end) << "glyphs in the bottom 8 rows";
    EXPECT_GT(runs[0].height(), runs[1].height()) << "the title's glyphs should be the taller";

    auto has_text_colour = [&](const InkRun& run) {
        for (int y = run.first_row; y <= run.last_row; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                if (image.at(x, static_cast<uint32_t>(y)) == TEXT) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has_text_colour(runs[0])) << "no #F8F8F2 pixel in the title";
    EXPECT_TRUE(has_text_colour(runs[1])) << "no #F8F8F2 pixel in the tagline";

    // Both texts start at the left edge: ink within the first few pixels.
    for (const InkRun& run : runs) {
        uint32_t leftmost = image.width;
        for (int y = run.first_row; y <= run.last_row; ++y) {
            // The inner bound shrinks to each ink found, so `leftmost` ends as the smallest inked
            // x over all rows of the run.
            for (uint32_t x = 0; x < leftmost; ++x) {
                if (image.at(x, static_cast<uint32_t>(y)) != BACKGROUND) leftmost = x;
            }
        }
        EXPECT_LE(leftmost, 4u * scale) << "a text does not start at the left edge";
    }
    return runs;
}

}  // namespace e2e

// The ALSA error text and its table of error-number descriptions.
#include <gtest/gtest.h>

#include "src/audio/alsa_error.hpp"

namespace {

// Each case covers one edge of the table. Zero, a negative number and 100000 fall outside it,
// while 41, 44, 61, 87 and 116 simply have no entry. All of them read as "Unknown errno", and a
// near neighbour such as 40, 42 or 115 shows the table still works around each gap.
TEST(AlsaErrorText, DescribesEachNumberByTheTable) {
    const struct {
        int errnum;
        const char* description;
    } cases[] = {
            {0, "Unknown errno"},
            {-5, "Unknown errno"},
            {1, "Operation not permitted"},
            {2, "No such file or directory"},
            {11, "Try again"},
            {16, "Device or resource busy"},
            {22, "Invalid argument"},
            {32, "Broken pipe"},
            {40, "Too many symbolic links encountered"},
            {41, "Unknown errno"},
            {42, "No message of desired type"},
            {43, "Identifier removed"},
            {44, "Unknown errno"},
            {61, "Unknown errno"},
            {87, "Unknown errno"},
            {88, "Socket operation on non-socket"},
            {109, "Too many references: cannot splice"},
            {115, "Operation now in progress"},
            {116, "Unknown errno"},
            {100000, "Unknown errno"},
    };
    // The number is streamed into each failure message, so a mismatch names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(audio::errno_description(c.errnum), c.description) << c.errnum;
}

// The function name goes in single quotes, followed by the description with the number in
// parentheses. A number the table lacks, such as 44, still appears after "Unknown errno".
TEST(AlsaErrorText, NamesTheFunctionTheDescriptionAndTheNumber) {
    EXPECT_EQ(audio::diagnostic(audio::AlsaError{"snd_device_name_hint", 2}),
              "ALSA function 'snd_device_name_hint' failed with error 'No such file or directory (2)'");
    EXPECT_EQ(audio::diagnostic(audio::AlsaError{"snd_pcm_open", 44}),
              "ALSA function 'snd_pcm_open' failed with error 'Unknown errno (44)'");
}

}  // namespace

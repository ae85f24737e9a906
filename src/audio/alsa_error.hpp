#pragma once
#include <string>
#include <string_view>

namespace audio {

// A failed libasound (or C library) call: its name and its positive errno.
struct AlsaError {
    std::string function;
    int errnum = 0;
};

// "ALSA function '<function>' failed with error '<description> (<errnum>)'".
std::string diagnostic(const AlsaError& error);

// The short description of an error number ("Unknown errno" outside the table).
std::string_view errno_description(int errnum);

}  // namespace audio

/*
 * Turns a failed call's name and errno into a diagnostic line. It looks up each number's
 * description in a fixed table.
 */
#include "src/audio/alsa_error.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace audio {
namespace {

// Each entry pairs an error number with its short description.
struct ErrnoText {
    int errnum;
    std::string_view text;
};

// The numbers without an entry (41, 44 to 87, and those outside 1 to 115)
// read "Unknown errno".
constexpr auto ERRNO_TEXTS = std::to_array<ErrnoText>({
        {1, "Operation not permitted"},
        {2, "No such file or directory"},
        {3, "No such process"},
        {4, "Interrupted system call"},
        {5, "I/O error"},
        {6, "No such device or address"},
        {7, "Argument list too long"},
        {8, "Exec format error"},
        {9, "Bad file number"},
        {10, "No child processes"},
        {11, "Try again"},
        {12, "Out of memory"},
        {13, "Permission denied"},
        {14, "Bad address"},
        {15, "Block device required"},
        {16, "Device or resource busy"},
        {17, "File exists"},
        {18, "Cross-device link"},
        {19, "No such device"},
        {20, "Not a directory"},
        {21, "Is a directory"},
        {22, "Invalid argument"},
        {23, "File table overflow"},
        {24, "Too many open files"},
        {25, "Not a typewriter"},
        {26, "Text file busy"},
        {27, "File too large"},
        {28, "No space left on device"},
        {29, "Illegal seek"},
        {30, "Read-only file system"},
        {31, "Too many links"},
        {32, "Broken pipe"},
        {33, "Math argument out of domain of func"},
        {34, "Math result not representable"},
        {35, "Resource deadlock would occur"},
        {36, "File name too long"},
        {37, "No record locks available"},
        {38, "Function not implemented"},
        {39, "Directory not empty"},
        {40, "Too many symbolic links encountered"},
        {42, "No message of desired type"},
        {43, "Identifier removed"},
        {88, "Socket operation on non-socket"},
        {89, "Destination address required"},
        {90, "Message too long"},
        {91, "Protocol wrong type for socket"},
        {92, "Protocol not available"},
        {93, "Protocol not supported"},
        {94, "Socket type not supported"},
        {95, "Operation not supported"},
        {96, "Protocol family not supported"},
        {97, "Address family not supported by protocol"},
        {98, "Address already in use"},
        {99, "Cannot assign requested address"},
        {100, "Network is down"},
        {101, "Network is unreachable"},
        {102, "Network dropped connection because of reset"},
        {103, "Software caused connection abort"},
        {104, "Connection reset by peer"},
        {105, "No buffer space available"},
        {106, "Transport endpoint is already connected"},
        {107, "Transport endpoint is not connected"},
        {108, "Cannot send after transport endpoint shutdown"},
        {109, "Too many references: cannot splice"},
        {110, "Connection timed out"},
        {111, "Connection refused"},
        {112, "Host is down"},
        {113, "No route to host"},
        {114, "Operation already in progress"},
        {115, "Operation now in progress"},
});

}  // namespace

// The search is a binary search, so ERRNO_TEXTS must stay sorted by errnum in ascending order with
// no duplicates. An entry added out of order would make lookups miss.
std::string_view errno_description(int errnum) {
    auto found = std::lower_bound(ERRNO_TEXTS.begin(), ERRNO_TEXTS.end(), errnum,
                                  [](const ErrnoText& entry, int n) { return entry.errnum < n; });
    // lower_bound returns the first entry not below errnum. For 41 it lands on 42, which does not
    // match, so the result is "Unknown errno". For 116 or anything larger it returns end(). Zero
    // and negative numbers land on the first entry, 1, and also give "Unknown errno".
    if (found == ERRNO_TEXTS.end() || found->errnum != errnum) return "Unknown errno";
    return found->text;
}

// The result is built from the function name, the table's description and the raw number. For
// example, AlsaError{"snd_pcm_prepare", 16} gives "ALSA function 'snd_pcm_prepare' failed with
// error 'Device or resource busy (16)'". The errnum is expected to be positive. Callers negate
// libasound's negative return codes before building the AlsaError.
std::string diagnostic(const AlsaError& error) {
    std::string text = "ALSA function '";
    text += error.function;
    text += "' failed with error '";
    text += errno_description(error.errnum);
    text += " (";
    // The number is printed even when the description is "Unknown errno", so that an error missing
    // from the table can still be identified.
    text += std::to_string(error.errnum);
    text += ")'";
    return text;
}

}  // namespace audio

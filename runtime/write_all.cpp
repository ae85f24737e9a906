/*
 * Repeats write until all of the text is out or a write fails.
 */
#include "runtime/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace runtime {

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        // A write that accepts nothing ends the loop as EIO instead of retrying it.
        if (written == 0) return EIO;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

}  // namespace runtime

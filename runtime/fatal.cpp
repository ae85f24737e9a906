#include "runtime/fatal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace runtime {
namespace {

// Best effort: a report that cannot be written must not stop the abort.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace

void fatal(std::string_view message) {
    std::string report = "fatal error: ";
    report += message;
    report += '\n';
    write_all(STDERR_FILENO, report);
    std::abort();
}

void fatal(std::string_view message, std::string_view error) {
    std::string text(message);
    text += ": ";
    text += error;
    fatal(text);
}

}  // namespace runtime

#include "runtime/fatal.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/write_all.hpp"

namespace runtime {

void fatal(std::string_view message) {
    std::string report = "fatal error: ";
    report += message;
    report += '\n';
    // Best effort: a report that cannot be written must not stop the abort.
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

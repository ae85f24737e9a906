/*
 * Prepares the process's standard descriptors and signal disposition, then writes text to standard
 * output, where failure is fatal, or to standard error, where it is ignored.
 */
#include "runtime/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fatal.hpp"
#include "runtime/write_all.hpp"

namespace runtime {

void prepare_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails with EBADF only for a closed descriptor; open takes the lowest free
        // number, and since 0 to fd-1 are already open, that is fd itself.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd) std::abort();
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void print(std::string_view text) {
    if (int error = write_all(STDOUT_FILENO, text); error != 0) {
        fatal(std::string("failed printing to stdout: ") + std::strerror(error));
    }
}

void print_error(std::string_view text) { write_all(STDERR_FILENO, text); }

}  // namespace runtime

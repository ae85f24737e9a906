#pragma once
// An error of the window shell: what it reported, and where in the shell.
#include <string>

namespace toolkit::shell {

struct OsError {
    std::string place;    // the shell operation that failed
    std::string message;  // the shell's own description
};

// OsError { place: "...", message: "..." }
std::string diagnostic(const OsError& error);

}  // namespace toolkit::shell

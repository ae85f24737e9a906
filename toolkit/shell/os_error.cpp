/*
 * Formats an OsError on one line, inserting both fields verbatim without escaping.
 */
#include "toolkit/shell/os_error.hpp"

namespace toolkit::shell {

std::string diagnostic(const OsError& error) {
    return "OsError { place: \"" + error.place + "\", message: \"" + error.message + "\" }";
}

}  // namespace toolkit::shell

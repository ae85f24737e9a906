#pragma once
// The process's fatal-error path: one report on standard error, then SIGABRT.
// Nothing is released on the way out: destructors do not run.
#include <string_view>

namespace runtime {

// Writes "fatal error: <message>\n" and aborts.
[[noreturn]] void fatal(std::string_view message);

// Writes "fatal error: <message>: <error>\n" and aborts; `error` is the
// failed step's error in its diagnostic form.
[[noreturn]] void fatal(std::string_view message, std::string_view error);

// Unwraps a result or stops fatally, naming the error's diagnostic form
// (found through an unqualified `diagnostic(error)` call).
template <class R>
decltype(auto) expect(R&& result, std::string_view message) {
    if (!result.ok()) fatal(message, diagnostic(result.error()));
    return std::forward<R>(result).value();
}

}  // namespace runtime

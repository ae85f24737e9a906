#pragma once
// Standard-stream set-up and output for the whole process.
#include <string_view>

namespace runtime {

// Before anything else: opens each of descriptors 0, 1 and 2 that is not open
// on /dev/null (aborting when that fails) and ignores SIGPIPE, so a write to a
// pipe without a reader fails with EPIPE instead of killing the process.
void prepare_standard_streams();

// Writes `text` to standard output at once, as one print (the stream is line
// buffered and every text ends in a line feed). A failed write is fatal:
// "failed printing to stdout: <error text>".
void print(std::string_view text);

// Writes `text` to standard error, ignoring any failure.
void print_error(std::string_view text);

}  // namespace runtime

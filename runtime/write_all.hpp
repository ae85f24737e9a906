#pragma once
#include <string_view>

namespace runtime {

// Writes all of `text` to `fd`, going on after interruptions. Gives 0, or the
// errno of the write that failed.
int write_all(int fd, std::string_view text);

}  // namespace runtime

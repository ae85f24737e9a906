// The program's start-up sequence and its exit status.
#include <string>

#include "runtime/console.hpp"
#include "src/window/app.hpp"

int main() {
    runtime::prepare_standard_streams();
    runtime::print(std::string(TITLE) + "\n" + std::string(TAGLINE) + "\n");
    return 0;
}

// The program's start-up sequence and its exit status.
#include <string>

#include "runtime/console.hpp"

namespace {

constexpr const char* TITLE = "Blunderhaus Nitwitzer 11";
constexpr const char* TAGLINE = "Officially having 0.01% market share!";

}  // namespace

int main() {
    runtime::prepare_standard_streams();
    runtime::print(std::string(TITLE) + "\n" + TAGLINE + "\n");
    return 0;
}

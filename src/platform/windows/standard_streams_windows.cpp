#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/standard_streams.hpp"

namespace sorrelbay::platform {

void use_binary_standard_streams() noexcept {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// Writing to a closed pipe already fails with an error here.
void ignore_broken_pipe_signal() noexcept {}

}  // namespace sorrelbay::platform

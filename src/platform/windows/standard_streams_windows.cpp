#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/standard_streams.hpp"

namespace sorrelbay::platform {

void use_binary_standard_streams() noexcept {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace sorrelbay::platform

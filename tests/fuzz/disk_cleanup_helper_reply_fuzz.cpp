// libFuzzer target for the disk-cleanup helper reply: the whole acceptance (size, decoding,
// correlation) and the decoder alone. An accepted payload written back must be accepted again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/elevation/disk_cleanup_helper_reply.hpp"

using namespace sorrelbay::platform::elevation;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

const std::string kToken(64, 'a');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto decoded = parse_disk_cleanup_helper_response(input);
    auto accepted = accept_disk_cleanup_helper_reply(input, kToken);
    if (accepted) {
        require(decoded.has_value());
        require(decoded->token == kToken);
        const std::string document = disk_cleanup_helper_reply_document(kToken, *accepted);
        auto again = accept_disk_cleanup_helper_reply(document, kToken);
        require(again.has_value());
        require(disk_cleanup_helper_reply_document(kToken, *again) == document);
    } else {
        require(accepted.error().code == sorrelbay::platform::PlatformErrorCode::InvalidData);
        require(!accepted.error().mutation_possible);
    }
    return 0;
}

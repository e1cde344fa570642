// libFuzzer target for the elevation connection's decoders: the response line decoder, the
// helper's request judgement, and the line reader fed in pieces. A decoded response written back
// must decode to the same line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/elevation/elevation_protocol.hpp"
#include "platform/elevation/helper_requests.hpp"

using namespace sorrelbay::platform::elevation;
using sorrelbay::Result;
using sorrelbay::platform::IoError;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Hands the input out in pieces whose sizes come from the input's first byte.
class PieceStream final : public ElevationByteStream {
public:
    PieceStream(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    Result<std::size_t, IoError> receive(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, piece_, bytes_.size()});
        bytes_.copy(buffer, n);
        bytes_.remove_prefix(n);
        return n;
    }
    Result<std::size_t, IoError> send(const char*, std::size_t size) override { return size; }

private:
    std::string_view bytes_;
    std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    auto response = parse_elevation_response(input);
    if (response) {
        const std::string line = elevation_response_line(*response);
        auto again = parse_elevation_response(line);
        require(again.has_value());
        require(elevation_response_line(*again) == line);
    } else {
        require(!response.error().message.empty());
    }
    (void)judge_helper_request_line(input, 4321);

    if (size > 0) {
        PieceStream stream(input.substr(1), 1 + data[0] % 97);
        ElevationLineReader reader(stream);
        for (int i = 0; i < 64; ++i) {
            auto line = reader.read_line();
            if (!line) break;
            require(!line->empty() && line->back() == '\n' && line->size() <= kElevationLineLimit);
            (void)parse_elevation_response(*line);
        }
    }
    return 0;
}

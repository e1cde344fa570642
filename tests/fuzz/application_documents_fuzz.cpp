// libFuzzer target for the documents other programs write about installed applications: the
// packaged-application inventory and the winget export. Besides the sanitizers, it checks that
// every refusal names its problem.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/packaged_application_inventory.hpp"
#include "platform/winget_export.hpp"
#include "fuzz_scratch.hpp"

using sorrelbay::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto inventory = sorrelbay::core::applications::parse_packaged_application_inventory(input);
    if (!inventory) require(!inventory.error().message.empty());
    auto exported = sorrelbay::core::applications::parse_winget_export(input);
    if (!exported) require(!exported.error().message.empty());
    return 0;
}

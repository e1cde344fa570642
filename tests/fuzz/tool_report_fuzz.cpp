// libFuzzer target for the reports that Conda and Docker print and the cleaners read: the decoders
// and the dry-run readers over them, and the Docker size texts. Besides the sanitizers, it checks
// that a reader accepts only what its decoder accepts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/cleanup/cleaners/conda_clean_report.hpp"
#include "core/cleanup/cleaners/docker_disk_usage.hpp"
#include "fuzz_scratch.hpp"

using namespace sorrelbay::core::cleanup;
using sorrelbay::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    auto conda = parse_conda_clean_report(input);
    auto conda_counts = read_conda_dry_run_report(input);
    if (conda_counts) require(conda.has_value() && conda->success);
    if (!conda) require(!conda.error().message.empty());

    auto docker = parse_docker_system_disk_usage(input);
    auto docker_counts = read_docker_disk_usage_report(input);
    if (docker_counts) {
        require(docker.has_value());
        require(docker_counts->items <= docker->build_cache.size());
    }
    if (!docker) require(!docker.error().message.empty());

    // Size texts are short; the whole input stands for one.
    if (size <= 64) (void)parse_docker_size_text(input);
    return 0;
}

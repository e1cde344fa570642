/*
 * Configures the process-wide storage once, with sandbox_root()/app-storage as both bases. If that
 * fails the process aborts, since the dependent tests can't run without it.
 */
#include "support/process_storage.hpp"

#include <cstdlib>

#include "support/sandbox.hpp"

namespace sorrelbay::test {

const core::StoragePaths& sandbox_process_storage() {
    if (auto configured = core::process_storage_slot().get()) return **configured;
    const auto base = sandbox_root() / "app-storage";
    auto paths = core::new_storage_paths(base, base);
    if (!paths || !core::configure_storage_paths(std::move(*paths))) std::abort();
    return **core::process_storage_slot().get();
}

}  // namespace sorrelbay::test

#pragma once

// The process-wide storage paths (operation lock files, history) for tests that go through the
// coordinator or the history store: configured once per test process inside the sandbox.

#include "core/shared/storage_paths.hpp"

namespace sorrelbay::test {

// Configures the paths unless an earlier test did; the configured paths either way.
const core::StoragePaths& sandbox_process_storage();

}  // namespace sorrelbay::test

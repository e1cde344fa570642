#pragma once

// Console facts the front end and the logger need.

namespace sorrelbay::platform {

bool stdout_is_terminal() noexcept;
bool stderr_is_terminal() noexcept;

}  // namespace sorrelbay::platform

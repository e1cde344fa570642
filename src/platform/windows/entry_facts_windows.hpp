#pragma once

#include <windows.h>

#include "platform/entry_facts.hpp"

namespace sorrelbay::platform::win {

// The facts of an opened entry, with its identity, link count and (for a reparse point) tag.
Result<EntryFacts, IoError> facts_of_handle(HANDLE handle);

// A link, reparse point or placeholder is a link; then a directory; anything else a file.
EntryType entry_type_of(std::uint32_t attributes) noexcept;

std::uint64_t file_time_ticks(const FILETIME& time) noexcept;

}  // namespace sorrelbay::platform::win

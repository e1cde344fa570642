#pragma once

#include <sys/stat.h>

#include "platform/entry_facts.hpp"

namespace sorrelbay::platform::posix {

// The facts of a statx record taken without following a link: a link reports the reparse-point
// attribute and the symbolic-link tag. Whether an entry on another mount counts as a link is the
// caller's decision.
EntryFacts facts_from_statx(const struct statx& stx);

}  // namespace sorrelbay::platform::posix

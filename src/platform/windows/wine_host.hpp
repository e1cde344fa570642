#pragma once

// Whether the program runs under Wine. Wine shows a unix symbolic link to a file as the file it
// points to (no reparse-point attribute, in listings or on handles), and deletes that file when
// the link is deleted; a Windows link always carries the attribute. The walks therefore check a
// plain file's place with a final-path query only where this is true, so Windows pays nothing.

namespace sorrelbay::platform::win {

// Asked of the system once per process.
bool runs_under_wine() noexcept;

}  // namespace sorrelbay::platform::win

#pragma once

// Where an opened directory lies, checked without its attributes. Wine shows a unix symbolic link
// to a directory as a plain directory once it is opened (no reparse-point attribute on the handle),
// so a walk that trusted the attributes alone would follow it out of its tree. A directory that a
// walk reached as a name below a directory it holds must lie on that directory's volume, and its
// final path must be that directory's final path followed by the name; otherwise it was reached
// through a link, and the walks refuse it as one. The check costs one final-path query.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/entry_facts.hpp"

namespace sorrelbay::platform::win {

// Where an entry reached as `relative` (one name, or names joined with "\") below a directory whose
// final path is `base` must lie.
std::u16string place_below(std::u16string_view base, std::u16string_view relative);

// True when a final path names `place`: path keys compared, so case and the verbatim prefixes
// ("\\?\", "\\?\UNC\") do not count. An empty place is nowhere.
bool final_path_is(std::u16string_view final_path, std::u16string_view place);

// The error of a directory that is not where the walk reached it.
IoError unreported_link_error();

// Facts of a directory reached through a link the system did not report: a link from here on, with
// no reparse tag, so no walk removes it as a link either (removing it would reach its target).
void mark_unreported_link(EntryFacts& facts) noexcept;

// Where a directory a walk is about to list by path lies: its attributes, volume serial number
// and final path.
struct DirectoryPlace {
    std::uint32_t attributes = 0;
    std::uint32_t volume = 0;
    std::u16string final_path;
};

// Opens the entry at `path` itself (a reparse point is not followed; no access rights asked,
// everything shared, so a measuring walk never stands in another program's way) and reads its
// place. The final path is read only when the entry is a plain directory.
Result<DirectoryPlace, IoError> read_directory_place(const std::filesystem::path& path);

// True when `dir` lies on `root`'s volume at `relative` below it.
bool directory_lies_below(const DirectoryPlace& dir, const DirectoryPlace& root, std::wstring_view relative);

// The names a walk appended to its root's path text: `path` without the root and the separators
// after it.
std::wstring_view walk_path_below_root(std::wstring_view path, std::wstring_view root) noexcept;

}  // namespace sorrelbay::platform::win

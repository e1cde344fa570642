#pragma once

// Where an opened entry lies, checked without its attributes. Wine shows a unix symbolic link to a
// directory as a plain directory once it is opened, and a unix symbolic link to a file as a plain
// file everywhere (no reparse-point attribute on the handle or in the listing), so a walk that
// trusted the attributes alone would follow the one out of its tree and measure or delete what the
// other points to. An entry that a walk reached as a name below a directory it holds must lie on
// that directory's volume, and its final path must be that directory's final path followed by the
// name; otherwise it was reached through a link, and the walks refuse it as one. The check costs
// one final-path query: for every directory, and for files only under Wine (a hard link's final
// path is the one it was opened by, a symbolic link's that of its target).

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

// The error of an entry that is not where the walk reached it.
IoError unreported_link_error();

// Facts of an entry reached through a link the system did not report: a link from here on, with
// no reparse tag, so no walk removes it as a link either (removing it would reach its target).
void mark_unreported_link(EntryFacts& facts) noexcept;

// The facts of an entry opened (a HANDLE, passed as a pointer) at `place` on `volume`: a plain
// directory, or under Wine a plain file, that lies elsewhere is a link.
Result<EntryFacts, IoError> facts_at_place(void* handle, std::uint64_t volume, std::u16string_view place);

// How facts were read by path: Wine's path reads of the attributes mark a unix link to a
// directory (not one to a file), its handles neither.
enum class PathRead : std::uint8_t { attributes, handle };

// Under Wine, marks facts read by path as a link when the entry does not lie at the path (its
// parent's final path followed by its name), where the read cannot have marked it. The ancestors
// are resolved as the system does. Elsewhere the attributes tell, and nothing is asked.
Result<void, IoError> check_place_of_path(const std::filesystem::path& path, PathRead read, EntryFacts& facts);

// Where an entry a walk is about to list or count by path lies: its attributes, volume serial
// number and final path.
struct EntryPlace {
    std::uint32_t attributes = 0;
    std::uint32_t volume = 0;
    std::u16string final_path;
};

// Opens the entry at `path` itself (a reparse point is not followed; no access rights asked,
// everything shared, so a measuring walk never stands in another program's way) and reads its
// place. The final path is read only for a plain directory, and under Wine for a plain file.
Result<EntryPlace, IoError> read_entry_place(const std::filesystem::path& path);

// True when `entry` lies on `root`'s volume at `relative` below it.
bool entry_lies_below(const EntryPlace& entry, const EntryPlace& root, std::wstring_view relative);

// The names a walk appended to its root's path text: `path` without the root and the separators
// after it.
std::wstring_view walk_path_below_root(std::wstring_view path, std::wstring_view root) noexcept;

}  // namespace sorrelbay::platform::win

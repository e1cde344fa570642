/*
 * Finds and measures the deletable units under one model store root, and fingerprints them so a
 * later re-measurement can tell whether anything changed. discover_ai_model_candidates guards the
 * root and lists it with list_directory_sorted. It then lets select_candidate_paths pick paths by
 * the provider's layout and measures each pick with measure_ai_model_candidate, which either
 * fingerprints a single file or walks a directory with fingerprint_ai_model_directory. Each entry
 * fingerprint hashes the final name, the size, the nanosecond last-write time and, for links, the
 * target text. Directory fingerprints hash the ordered child names with their fingerprints, so a
 * change anywhere below alters the candidate's fingerprint, and any unreadable entry, special file
 * or pre-epoch time fails the whole call rather than being skipped.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_candidates.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <span>
#include <system_error>

#include "base/domain_digest.hpp"
#include "base/path_text.hpp"
#include "base/saturating.hpp"
#include "base/text_rules.hpp"
#include "base/utf.hpp"
#include "core/shared/path_guard.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/directory_listing.hpp"
#include "platform/link_target.hpp"
#include "platform/linked_files.hpp"

namespace sorrelbay::core::cleanup::ai_models {

namespace {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::EntryFacts;

constexpr std::string_view kDirectoryDomain = "sorrelbay-ai-model-directory-v1";
constexpr std::string_view kEntryDomain = "sorrelbay-ai-model-entry-v1";
constexpr std::string_view kTimeBeforeEpoch = "last-write time is before the Unix epoch";

// An entry whose attributes include any of the refused ones is treated like a link even when its
// type is not Link.
bool link_like(const EntryFacts& metadata) noexcept { return (metadata.attributes & platform::kRefusedEntryAttributes) != 0; }

// The final name converted to UTF-8, invalid sequences replaced; empty when there is none.
std::string name_text(const fs::path& path) { return util::path_text_lossy(path.filename()); }

// Unlike name_text, gives nothing when the name is not valid text, so such names never match a
// prefix.
std::optional<std::string> strict_name(const fs::path& path) { return util::path_text_strict(path.filename()); }

// The text after the last dot of the final name; none without a dot or when the only dot leads.
std::optional<std::string> strict_extension(const fs::path& path) {
    const fs::path::string_type name = path.filename().native();
    const auto dot = name.rfind(static_cast<fs::path::value_type>('.'));
    // Example: "model.Q4.gguf" gives "gguf", while ".cache" and "README" give none.
    if (dot == fs::path::string_type::npos || dot == 0) return std::nullopt;
    return util::path_text_strict(fs::path(name.substr(dot + 1)));
}

std::optional<std::uint64_t> unix_ms(const EntryFacts& metadata) noexcept {
    if (metadata.modified_seconds < 0) return std::nullopt;
    const auto seconds = static_cast<std::uint64_t>(metadata.modified_seconds);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Seconds above this bound would overflow once multiplied by 1000 and given the sub-second
    // part, so the result saturates at the maximum instead. Example: 1,700,000,000 s and
    // 250,000,000 ns give 1,700,000,000,250 ms.
    if (seconds > (kMax - 999) / 1000) return kMax;
    return seconds * 1000 + metadata.modified_nanoseconds / 1000000;
}

// An absent time leaves newest unchanged; otherwise the larger wins, so a frame with no timed
// entries keeps none.
void take_newest(std::optional<std::uint64_t>& newest, std::optional<std::uint64_t> time) noexcept {
    if (!time) return;
    if (!newest || *time > *newest) newest = time;
}

// Seconds × 10^9 + nanoseconds as an unsigned 128-bit little-endian number.
std::array<std::uint8_t, 16> nanoseconds_le(std::uint64_t seconds, std::uint32_t nanoseconds) noexcept {
    constexpr std::uint64_t kBillion = 1000000000ULL;
    // Seconds are split into 32-bit halves so each product fits in 64 bits. The high product is
    // then shifted by 32 across lo and hi, with a carry when lo wraps, and the nanoseconds are
    // added with a second carry. Example: 5 s and 7 ns give lo 5,000,000,007 and hi 0.
    const std::uint64_t high_part = (seconds >> 32) * kBillion;           // < 2^62
    const std::uint64_t low_part = (seconds & 0xFFFFFFFFULL) * kBillion;  // < 2^62
    std::uint64_t lo = low_part + (high_part << 32);
    std::uint64_t hi = (high_part >> 32) + (lo < low_part ? 1 : 0);
    const std::uint64_t before = lo;
    lo += nanoseconds;
    if (lo < before) ++hi;
    std::array<std::uint8_t, 16> out{};
    // Byte i of lo goes to out[i] and byte i of hi goes to out[8 + i], least significant first.
    for (int i = 0; i < 8; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(lo >> (8 * i));
        out[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(hi >> (8 * i));
    }
    return out;
}

fs::path path_from_utf8(std::string_view text) {
    // The bytes go through char8_t so the provider text is read as UTF-8 rather than in the native
    // narrow encoding.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string link_target_text(const fs::path& target) { return util::path_text_lossy(target); }

// One directory being fingerprinted: its listing, how far it got, and what it has summed.
struct DirectoryFrame {
    fs::path path;
    std::string name;  // the name under which the parent records it
    std::vector<fs::path> entries;
    // Index of the next entry to read; the frame is finished when it equals the entry count.
    std::size_t next = 0;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    std::optional<std::uint64_t> newest;
    std::map<std::string, std::string> fingerprints;  // ordered by the names' UTF-8 bytes

    DirectoryFrame(fs::path directory, std::string recorded_name, std::vector<fs::path> listing)
        : path(std::move(directory)), name(std::move(recorded_name)), entries(std::move(listing)) {}
};

// The map's order makes the digest independent of listing order; an empty directory still gets a
// digest, with no names fed in.
std::string directory_digest(const std::map<std::string, std::string>& fingerprints) {
    util::DomainDigest digest(kDirectoryDomain);
    for (const auto& [name, fingerprint] : fingerprints) {
        digest.text(name);
        digest.bytes(fingerprint);
    }
    return digest.finish_hex();
}

}  // namespace

Result<std::vector<fs::path>, std::string> list_directory_sorted(const fs::path& path, platform::DeletionFileSystem& files) {
    auto listing = files.list_directory_names(path);
    if (!listing) return Unexpected(listing.error().display());
    // A listing that succeeds overall but hits an unreadable entry still fails, so a measurement
    // never rests on a partial listing.
    if (listing->entry_error) return Unexpected(listing->entry_error->display());
    std::vector<fs::path> out;
    for (const fs::path& name : listing->names) {
        // The filter tests the name's text, so staging entries of an unfinished deletion are
        // neither candidates nor counted in a measurement.
        if (!util::path_text_lossy(name).starts_with(platform::kDeletionStagingNamePrefix)) out.push_back(path / name);
    }
    // All paths share the same parent, so this sort orders them by name.
    std::sort(out.begin(), out.end());
    return out;
}

bool is_real_file(const fs::path& path, platform::DeletionFileSystem& files) {
    auto metadata = files.read_entry_facts(path);
    // An entry that cannot be read counts as not a file rather than failing.
    if (!metadata) return false;
    return metadata->type != EntryType::Directory && metadata->type != EntryType::Link && !link_like(*metadata) &&
           (metadata->attributes & platform::kAttributeDirectory) == 0;
}

bool is_real_directory(const fs::path& path, platform::DeletionFileSystem& files) {
    auto metadata = files.read_entry_facts(path);
    return metadata && platform::is_plain_directory(*metadata);
}

bool is_visible_real_subdirectory(const fs::path& path, platform::DeletionFileSystem& files) {
    // A path ending in a separator has no final name and is refused.
    if (!path.has_filename()) return false;
    if (name_text(path).starts_with('.')) return false;
    return is_real_directory(path, files);
}

std::vector<fs::path> next_visible_subdirectories(const std::vector<fs::path>& paths, platform::DeletionFileSystem& files) {
    std::vector<fs::path> out;
    for (const fs::path& path : paths) {
        if (is_visible_real_subdirectory(path, files)) out.push_back(path);
    }
    return out;
}

Result<std::string, std::string> fingerprint_ai_model_entry(const fs::path& path, const EntryFacts& metadata,
                                                            const std::optional<fs::path>& link_target) {
    // Checked first because the time is cast to unsigned just below.
    if (metadata.modified_seconds < 0) return Unexpected(std::string(kTimeBeforeEpoch));
    util::DomainDigest digest(kEntryDomain);
    // Only the final name goes in, so the parent's digest, keyed by that same name, ties the entry
    // to its place.
    digest.bytes(name_text(path));
    digest.u64_le(metadata.size);
    const auto time = nanoseconds_le(static_cast<std::uint64_t>(metadata.modified_seconds), metadata.modified_nanoseconds);
    digest.bytes(std::span<const std::uint8_t>(time));
    // A link target's text changes the fingerprint even when the link's own facts do not.
    if (link_target) digest.bytes(link_target_text(*link_target));
    return digest.finish_hex();
}

Result<AiModelMeasurement, std::string> fingerprint_ai_model_directory(const fs::path& path, platform::DeletionFileSystem& files) {
    auto root_entries = list_directory_sorted(path, files);
    if (!root_entries) return Unexpected(std::move(root_entries.error()));
    // An explicit stack: model trees may be arbitrarily deep.
    std::vector<DirectoryFrame> stack;
    // A file with several hard links counts once, and only with every link inside the candidate.
    platform::LinkedFileTable<std::monostate> linked;
    // The root frame has an empty recorded name; it is never folded into a parent.
    stack.emplace_back(path, std::string(), std::move(*root_entries));
    for (;;) {
        DirectoryFrame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            // Directories' own times are not taken, so the newest time comes only from files and
            // links below. A subtree with neither still adds a fingerprint, but no time, bytes or
            // count.
            AiModelMeasurement done{frame.newest, directory_digest(frame.fingerprints), frame.bytes, frame.file_count};
            if (stack.size() == 1) return done;
            // The name is moved out and done is built before pop_back destroys the frame, after
            // which parent is the new back.
            std::string name = std::move(frame.name);
            stack.pop_back();
            DirectoryFrame& parent = stack.back();
            util::saturating_accumulate(parent.bytes, done.bytes);
            util::saturating_accumulate(parent.file_count, done.file_count);
            take_newest(parent.newest, done.modified_ms);
            parent.fingerprints.insert_or_assign(std::move(name), std::move(done.fingerprint));
            continue;
        }
        // Copied, not referenced, because a directory push below can reallocate the stack and with
        // it this frame's entries.
        const fs::path entry = frame.entries[frame.next++];
        auto metadata = files.read_entry_facts(entry);
        if (!metadata) return Unexpected(metadata.error().display());
        std::string name = name_text(entry);
        if (link_like(*metadata) || metadata->type == EntryType::Link) {
            // Not followed: the link's own facts and its target text are what count.
            auto target = platform::read_link_target(entry);
            if (!target) return Unexpected(target.error().display());
            auto fingerprint = fingerprint_ai_model_entry(entry, *metadata, *target);
            if (!fingerprint) return Unexpected(std::move(fingerprint.error()));
            // Links add a time and a fingerprint but no bytes or file count.
            take_newest(frame.newest, unix_ms(*metadata));
            frame.fingerprints.insert_or_assign(std::move(name), std::move(*fingerprint));
        } else if (metadata->type == EntryType::Directory) {
            auto listing = list_directory_sorted(entry, files);
            if (!listing) return Unexpected(std::move(listing.error()));
            // `frame` is invalidated by the push.
            stack.emplace_back(entry, std::move(name), std::move(*listing));
        } else if (metadata->type == EntryType::File) {
            auto fingerprint = fingerprint_ai_model_entry(entry, *metadata, std::nullopt);
            if (!fingerprint) return Unexpected(std::move(fingerprint.error()));
            util::saturating_accumulate(frame.bytes, linked.bytes_to_count(metadata->identity, metadata->size,
                                                                           platform::measured_link_count(*metadata)));
            util::saturating_accumulate(frame.file_count, 1);
            take_newest(frame.newest, unix_ms(*metadata));
            frame.fingerprints.insert_or_assign(std::move(name), std::move(*fingerprint));
        } else {
            // Any other entry type fails the whole measurement.
            return Unexpected(std::string(kCandidateContainsSpecialFile));
        }
    }
}

Result<AiModelMeasurement, std::string> measure_ai_model_candidate(const fs::path& path, platform::DeletionFileSystem& files) {
    auto metadata = files.read_entry_facts(path);
    if (!metadata) return Unexpected(metadata.error().display());
    if (link_like(*metadata) || metadata->type == EntryType::Link) return Unexpected(std::string(kCandidateRootIsLink));
    if (metadata->type == EntryType::Directory) return fingerprint_ai_model_directory(path, files);
    if (metadata->type != EntryType::File) return Unexpected(std::string(kCandidateRootIsNotRegular));
    auto fingerprint = fingerprint_ai_model_entry(path, *metadata, std::nullopt);
    if (!fingerprint) return Unexpected(std::move(fingerprint.error()));
    // Its other links keep its data.
    const std::uint64_t bytes = platform::measured_link_count(*metadata) <= 1 ? metadata->size : 0;
    // file_count stays 1 even when bytes is 0, so discovery keeps a hard-linked file as a
    // candidate.
    return AiModelMeasurement{unix_ms(*metadata), std::move(*fingerprint), bytes, 1};
}

namespace {

bool has_prefix(const fs::path& path, std::span<const std::string_view> prefixes) {
    const auto name = strict_name(path);
    if (!name) return false;
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return name->starts_with(prefix); });
}

bool has_extension(const fs::path& path, std::span<const std::string_view> extensions) {
    const auto extension = strict_extension(path);
    if (!extension) return false;
    // The text after the last dot is compared ignoring ASCII case, so "GGUF" matches a wanted
    // "gguf".
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](std::string_view wanted) { return util::ascii_equals_ignore_case(*extension, wanted); });
}

// Example: with length 40, forty hexadecimal digits in either case qualify, but one digit more or
// a "g" does not.
bool is_hash_name(const fs::path& path, std::size_t length) {
    const std::string name = name_text(path);
    if (name.size() != length) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

Result<std::vector<fs::path>, std::string> select_candidate_paths(const AiModelProvider& provider, const fs::path& root,
                                                                 const std::vector<fs::path>& listing,
                                                                 platform::DeletionFileSystem& files) {
    std::vector<fs::path> out;
    switch (provider.layout) {
        case AiModelCandidateLayout::PrefixedDirectories:
            for (const fs::path& path : listing) {
                if (has_prefix(path, provider.texts) && is_real_directory(path, files)) out.push_back(path);
            }
            break;
        case AiModelCandidateLayout::MarkedDirectories:
            for (const fs::path& path : listing) {
                if (!is_visible_real_subdirectory(path, files)) continue;
                // texts[0] names a marker file inside the directory; with no texts nothing is
                // selected.
                if (!provider.texts.empty() && is_real_file(path / path_from_utf8(provider.texts[0]), files)) {
                    out.push_back(path);
                }
            }
            break;
        case AiModelCandidateLayout::VisibleDirectories:
            out = next_visible_subdirectories(listing, files);
            break;
        case AiModelCandidateLayout::HashNamedDirectories:
            for (const fs::path& path : listing) {
                if (is_hash_name(path, provider.name_length) && is_visible_real_subdirectory(path, files)) out.push_back(path);
            }
            break;
        case AiModelCandidateLayout::ExtensionFiles:
            for (const fs::path& path : listing) {
                if (has_extension(path, provider.texts) && is_real_file(path, files)) out.push_back(path);
            }
            break;
        case AiModelCandidateLayout::PlainFiles:
            for (const fs::path& path : listing) {
                if (is_real_file(path, files)) out.push_back(path);
            }
            break;
        case AiModelCandidateLayout::NestedDirectories:
            // Two levels: each visible publisher directory is listed and its visible
            // subdirectories become candidates. One unreadable publisher fails the selection.
            for (const fs::path& publisher : next_visible_subdirectories(listing, files)) {
                auto models = list_directory_sorted(publisher, files);
                if (!models) return Unexpected(std::move(models.error()));
                for (fs::path& model : next_visible_subdirectories(*models, files)) out.push_back(std::move(model));
            }
            break;
        case AiModelCandidateLayout::OllamaStore:
            // An empty store root yields no candidate rather than a structure error.
            if (listing.empty()) return out;
            if (!is_real_directory(root / "blobs", files) || !is_real_directory(root / "manifests", files)) {
                return Unexpected(std::string(kOllamaStructureMismatch));
            }
            // The whole root is the single candidate, so no sort is needed.
            out.push_back(root);
            return out;
    }
    // Gives every layout's result ascending path order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

Result<std::vector<AiModelCandidate>, std::string> discover_ai_model_candidates(
    const AiModelProvider& provider, const fs::path& root, const util::CancellationCheck& cancellation,
    const AiModelItemCallback& on_item, const AiModelSampleCallback& on_sample, platform::DeletionFileSystem& files) {
    // The root is refused if a link lies on its way, before anything under it is read.
    if (auto guarded = ensure_root_has_no_links(root); !guarded) return Unexpected(std::move(guarded.error().message));
    auto listing = list_directory_sorted(root, files);
    if (!listing) return Unexpected(std::move(listing.error()));
    auto selected = select_candidate_paths(provider, root, *listing, files);
    if (!selected) return Unexpected(std::move(selected.error()));
    std::vector<AiModelCandidate> out;
    for (const fs::path& path : *selected) {
        // Checked before each candidate; a cancellation discards the candidates measured so far.
        if (cancellation && cancellation()) return Unexpected(std::string(kDiscoveryCancelled));
        if (on_item) on_item(path);
        auto measured = measure_ai_model_candidate(path, files);
        if (!measured) return Unexpected(std::move(measured.error()));
        // on_sample sees every measured path, including those dropped just below.
        if (on_sample) on_sample(path, measured->file_count, measured->bytes);
        // Only empty measurements are dropped, such as an empty directory or one holding only
        // links.
        if (measured->bytes == 0 && measured->file_count == 0) continue;
        out.push_back(AiModelCandidate{measured->modified_ms, path, std::move(measured->fingerprint), measured->bytes,
                                       measured->file_count});
    }
    return out;
}

}  // namespace sorrelbay::core::cleanup::ai_models

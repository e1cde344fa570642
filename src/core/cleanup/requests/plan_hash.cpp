/*
 * Computes the plan hash by feeding SHA-256 a sequence of length-framed fields in a fixed order:
 * the plan id, the mode word, the sorted rule ids, the sorted exclusion paths, then each source
 * selection ordered by rule id with its mode word and sorted paths. The 64-character lower-case
 * hex digest is returned.
 */
#include "core/cleanup/requests/plan_hash.hpp"

#include <algorithm>
#include <array>

namespace sorrelbay::core::cleanup {

namespace {

// std::string compares through char_traits<char>, which orders as unsigned bytes with a prefix
// first: the byte order the hash needs.
std::vector<std::string> sorted_copy(const std::vector<std::string>& texts) {
    // The sort works on a copy, so the caller's vector keeps its order.
    std::vector<std::string> out = texts;
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

void feed_length_prefixed_field(util::Sha256& hash, std::string_view bytes) {
    std::array<std::uint8_t, 8> length{};
    // Writes the length as little-endian bytes; a 5-byte text gives 05 00 00 00 00 00 00 00.
    std::uint64_t n = bytes.size();
    for (std::uint8_t& b : length) {
        b = static_cast<std::uint8_t>(n & 0xFFu);
        n >>= 8;
    }
    hash.update(std::span<const std::uint8_t>(length));
    hash.update(bytes);
}

void hex_text_of_bytes(std::span<const std::uint8_t> bytes, std::string& out) { out += util::hex_lower(bytes); }

std::string compute_execution_plan_hash(const std::string& plan_id, bool dry_run,
                                        const std::vector<std::string>& selected_rule_ids,
                                        const std::vector<std::string>& exclusion_paths,
                                        const std::vector<PlanHashSourceSelection>& source_selections) {
    const std::vector<std::string> rule_ids = sorted_copy(selected_rule_ids);
    const std::vector<std::string> exclusions = sorted_copy(exclusion_paths);

    util::Sha256 hash;
    feed_length_prefixed_field(hash, plan_id);
    // The mode is hashed as a word, so a dry run and an apply of the same request give different
    // hashes.
    feed_length_prefixed_field(hash, dry_run ? "dry-run" : "apply");
    for (const std::string& id : rule_ids) feed_length_prefixed_field(hash, id);
    for (const std::string& path : exclusions) feed_length_prefixed_field(hash, path);

    std::vector<const PlanHashSourceSelection*> selections;
    selections.reserve(source_selections.size());
    for (const PlanHashSourceSelection& s : source_selections) selections.push_back(&s);
    // stable_sort keeps input order between selections that share a rule id, so reordering those
    // alone changes the hash.
    std::stable_sort(selections.begin(), selections.end(),
                     [](const PlanHashSourceSelection* a, const PlanHashSourceSelection* b) {
                         return a->rule_id < b->rule_id;
                     });
    for (const PlanHashSourceSelection* selection : selections) {
        feed_length_prefixed_field(hash, selection->rule_id);
        feed_length_prefixed_field(hash, selection->exclude ? "exclude" : "include");
        // Each selection's paths are sorted on their own before hashing.
        for (const std::string& path : sorted_copy(selection->paths)) feed_length_prefixed_field(hash, path);
    }

    const util::Sha256Digest digest = hash.finish();
    std::string out;
    // The 32-byte digest becomes 64 hex digits.
    hex_text_of_bytes(digest, out);
    return out;
}

}  // namespace sorrelbay::core::cleanup

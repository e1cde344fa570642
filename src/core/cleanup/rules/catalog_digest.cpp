/*
 * Computes a lower-case hex BLAKE3 digest over the metadata of compiled rules. Each rule's fields
 * are fed in a fixed order, and the rules are fed in the order given. The same rules in the same
 * sequence, for the same platform, therefore always give the same text.
 */
#include <array>

#include "core/cleanup/rules/rule_catalog.hpp"
#include "base/blake3.hpp"
#include "base/sha256.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

// Writes the value low byte first, so the hashed bytes do not depend on host byte order: 3 becomes
// 03 00 00 00.
void update_u32_le(util::Blake3& hasher, std::uint32_t value) {
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value >> 16),
                                            static_cast<std::uint8_t>(value >> 24)};
    hasher.update(std::span<const std::uint8_t>(bytes));
}

}  // namespace

std::string compute_catalog_metadata_digest(std::span<const CompiledCleanupRule> rules, SourcePlatform platform) {
    // A compiled rule keeps no platform: both platform fields are the platform compiled for.
    const std::string_view platform_text = source_platform_text(platform);
    util::Blake3 hasher;
    // Reordering the rules changes the digest, because each one is fed in sequence.
    for (const auto& rule : rules) {
        hasher.update(std::string_view(rule.id));
        update_u32_le(hasher, rule.schema_version);
        update_u32_le(hasher, rule.rule_version);
        hasher.update(platform_text);
        hasher.update(cleanup_rule_category_name(rule.category));
        hasher.update(source_lifecycle_text(rule.lifecycle));
        hasher.update(std::string_view(rule.evidence));
        hasher.update(std::string_view(rule.verified_at));
        // The platform text is hashed a second time here.
        hasher.update(platform_text);
    }
    const auto digest = hasher.finalize();
    return util::hex_lower(digest);
}

}  // namespace sorrelbay::core::cleanup::rules

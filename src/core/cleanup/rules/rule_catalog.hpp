#pragma once

// The compiled rule catalog: the embedded rule files decoded once per process, then compiled for
// this machine on every operation (roots depend on the environment and on directory listings),
// validated and fingerprinted.

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/rules/declarative_schema.hpp"
#include "core/cleanup/rules/embedded_rule_files.hpp"
#include "core/cleanup/rules/path_key_rules.hpp"
#include "core/cleanup/rules/root_resolution.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::rules {

using CleanupRuleCatalog = std::vector<CompiledCleanupRule>;
using DeclarativeSourcesResult = Result<std::vector<DeclarativeRuleSource>, std::string>;

// The decoded rule files of a table, per platform, sorted by category name then id (bytes). The
// table is decoded at most once, even when several threads ask at once; a decoding failure is kept
// like a success and handed out on every later call.
class DeclarativeCatalogCache {
public:
    explicit DeclarativeCatalogCache(std::span<const EmbeddedRuleFile> files) noexcept : files_(files) {}
    DeclarativeCatalogCache(const DeclarativeCatalogCache&) = delete;
    DeclarativeCatalogCache& operator=(const DeclarativeCatalogCache&) = delete;

    // The same object on every call.
    const DeclarativeSourcesResult& sources(SourcePlatform platform);

    // Files of every platform in the table.
    std::size_t source_count() const noexcept { return files_.size(); }
    // How often the table was decoded: 0 or 1.
    std::size_t decode_count() const noexcept { return decode_count_.load(); }

private:
    void decode();

    std::span<const EmbeddedRuleFile> files_;
    std::once_flag once_;
    std::array<std::optional<DeclarativeSourcesResult>, 3> by_platform_;
    std::atomic<std::size_t> decode_count_{0};
};

// The process-wide cache over the embedded rule files.
DeclarativeCatalogCache& embedded_declarative_catalog();

// What one compile reads: the environment (whose platform selects the rules), the path identity
// for the validation, and the decoded sources.
struct CatalogCompileContext {
    RootEnvironment environment;
    PathKeyRules path_keys;
    DeclarativeCatalogCache* cache = nullptr;  // none: the embedded catalog
};

// The build target's platform, the process environment and path identity, the embedded catalog.
CatalogCompileContext running_catalog_context();

// One source compiled for the environment's platform: platform check, roots, applicability,
// matcher, verified-platform check, then the record.
Result<CompiledCleanupRule, std::string> compile_declarative_rule_for_platform(const RootEnvironment& environment,
                                                                              const DeclarativeRuleSource& source);

// The platform's rules compiled, not yet validated, in catalog order.
Result<CleanupRuleCatalog, std::string> load_declarative_catalog(const CatalogCompileContext& context);

// Load, validate and fingerprint; the first failure wins and no partial list is returned.
Result<CleanupRuleCatalog, std::string> compile_rule_catalog(const CatalogCompileContext& context);
Result<CleanupRuleCatalog, std::string> compile_rule_catalog();

// BLAKE3 over each rule's id, schema and rule version (4 bytes little-endian each), platform,
// category, lifecycle, evidence, date and verified platform: raw bytes, no separators, no length
// prefixes. 64 lower-case hexadecimal digits.
std::string compute_catalog_metadata_digest(std::span<const CompiledCleanupRule> rules, SourcePlatform platform);

}  // namespace sorrelbay::core::cleanup::rules

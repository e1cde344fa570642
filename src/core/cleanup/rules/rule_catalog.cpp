/*
 * Compiles the declarative rule catalog for one platform. A cache decodes the rule-file table
 * once, splits the sources by platform and sorts them; each operation then compiles those sources
 * against a root environment. load_declarative_catalog takes its cache from the context (the
 * process-wide embedded one when none is given), compiles every source of the environment's
 * platform, and logs counts. compile_rule_catalog adds validation with the context's path keys and
 * logs a metadata digest. Any failure is returned alone, with no partial catalog.
 */
#include "core/cleanup/rules/rule_catalog.hpp"

#include <algorithm>

#include "core/cleanup/rules/catalog_validation.hpp"
#include "core/cleanup/rules/compile_folds.hpp"
#include "core/cleanup/rules/rule_file_validation.hpp"
#include "base/logger.hpp"

namespace sorrelbay::core::cleanup::rules {

namespace {

constexpr std::string_view kRulesTarget = "sorrelbay_core::cleanup::rules";
constexpr std::string_view kCatalogTarget = "sorrelbay_core::cleanup::rules::declarative_catalog";

std::string platform_mismatch(SourcePlatform platform) {
    return "declarative rule platform " + std::string(source_platform_text(platform)) +
           " does not match the current build target";
}

// Compares the category text bytewise, then ids, so rules group by category name regardless of
// enum order.
bool catalog_order_less(const DeclarativeRuleSource& a, const DeclarativeRuleSource& b) {
    const std::string_view ca = source_category_text(a.category);
    const std::string_view cb = source_category_text(b.category);
    if (ca != cb) return ca < cb;
    return a.id < b.id;
}

DeclarativeCatalogCache& cache_of(const CatalogCompileContext& context) {
    // A null cache pointer selects the process-wide embedded catalog.
    return context.cache ? *context.cache : embedded_declarative_catalog();
}

}  // namespace

void DeclarativeCatalogCache::decode() {
    // Counted on entry, so a failed decode also counts as one.
    decode_count_.fetch_add(1);
    std::vector<DeclarativeRuleFileEntry> table;
    table.reserve(files_.size());
    for (const auto& file : files_) table.push_back({file.path, file.text});
    auto parsed = parse_declarative_rule_files(table);
    if (!parsed) {
        // A parse failure is stored in every platform slot, so each platform later reports the
        // same error.
        for (auto& slot : by_platform_) slot.emplace(Unexpected(parsed.error()));
        return;
    }
    std::array<std::vector<DeclarativeRuleSource>, 3> kept;
    for (auto& file : *parsed) {
        // The source's platform value is used as the slot index.
        kept[static_cast<std::size_t>(file.source.platform)].push_back(std::move(file.source));
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Sorting happens once here, so every later caller gets the sources already in catalog
        // order.
        std::stable_sort(kept[i].begin(), kept[i].end(), catalog_order_less);
        by_platform_[i].emplace(std::move(kept[i]));
    }
}

const DeclarativeSourcesResult& DeclarativeCatalogCache::sources(SourcePlatform platform) {
    // call_once runs decode on the first call only, and concurrent callers wait for it. Both
    // branches of decode fill every slot, so the dereference below finds a value.
    std::call_once(once_, [this] { decode(); });
    return *by_platform_[static_cast<std::size_t>(platform)];
}

DeclarativeCatalogCache& embedded_declarative_catalog() {
    // A function-local static is built on first use and initialised once, even under concurrent
    // first calls.
    static DeclarativeCatalogCache cache(embedded_rule_files());
    return cache;
}

CatalogCompileContext running_catalog_context() {
    // The null cache pointer makes compiles use the embedded catalog.
    return CatalogCompileContext{process_root_environment(kRunningPlatform), platform_path_key_rules(), nullptr};
}

Result<CompiledCleanupRule, std::string> compile_declarative_rule_for_platform(const RootEnvironment& environment,
                                                                              const DeclarativeRuleSource& source) {
    // A source for another platform is refused before any root is expanded.
    if (source.platform != environment.platform) return Unexpected(platform_mismatch(source.platform));

    CompiledCleanupRule rule;
    auto expanded = expand_compiled_rule_roots(source.roots, source.id, [&](const DeclarativeRootSource& root) {
        return expand_rule_roots(environment, root);
    });
    if (!expanded) return Unexpected(std::move(expanded).error());
    // Each source root may expand to several paths. They are flattened in source order into one
    // list.
    for (auto& paths : *expanded) {
        for (auto& path : paths) rule.roots.push_back(std::move(path));
    }
    auto applicability = compile_rule_applicability(
        source.applicability, source.id,
        [&](const DeclarativeApplicabilitySource& condition, std::string_view id) {
            return compile_applicability_condition(environment, condition, id);
        });
    if (!applicability) return Unexpected(std::move(applicability).error());
    rule.applicability = std::move(*applicability);
    rule.matcher = compile_declarative_matcher(source.matcher);
    // Checked only after roots, applicability and matcher compile, so an expansion error is
    // reported ahead of a verified-platform mismatch.
    if (source.verification.verified_platform != environment.platform) {
        return Unexpected(platform_mismatch(source.verification.verified_platform));
    }

    rule.id = source.id;
    rule.required_stopped_processes = source.required_stopped_processes;
    rule.evidence = source.verification.evidence;
    rule.verified_at = source.verification.verified_at;
    rule.lifecycle = source.verification.lifecycle;
    rule.schema_version = source.schema_version;
    rule.rule_version = source.rule_version;
    // Every execution kind other than DeleteWholeRoot becomes DeleteMatchingContents.
    rule.execution_kind = source.execution.kind == ExecutionKind::DeleteWholeRoot
                              ? CleanupExecutionKind::DeleteWholeRoot
                              : CleanupExecutionKind::DeleteMatchingContents;
    rule.requires_app_close = source.execution.requires_app_close;
    rule.default_selected = source.default_selected;
    rule.recommended_selected = source.recommendation();
    // Set to false for every rule compiled here.
    rule.owns_directories = false;
    rule.risk = source.risk;
    rule.category = category_of_source(source.category);
    return rule;
}

Result<CleanupRuleCatalog, std::string> load_declarative_catalog(const CatalogCompileContext& context) {
    DeclarativeCatalogCache& cache = cache_of(context);
    const DeclarativeSourcesResult& sources = cache.sources(context.environment.platform);
    // A decode failure is copied out, and the cached error remains for later calls.
    if (!sources) return Unexpected(sources.error());

    CleanupRuleCatalog rules;
    rules.reserve(sources->size());
    for (const auto& source : *sources) {
        auto rule = compile_declarative_rule_for_platform(context.environment, source);
        // The first rule that fails to compile ends the load.
        if (!rule) return Unexpected(std::move(rule).error());
        rules.push_back(std::move(*rule));
    }
    // source_count counts files of every platform, while active_rule_count counts only this
    // platform's compiled rules.
    SORRELBAY_LOG(log::Level::Debug, kCatalogTarget,
                  log::Event("cleanup_declarative_catalog_loaded")
                      .raw("platform", source_platform_text(context.environment.platform))
                      .field("source_count", static_cast<std::uint64_t>(cache.source_count()))
                      .field("active_rule_count", static_cast<std::uint64_t>(rules.size()))
                      .text());
    return rules;
}

Result<CleanupRuleCatalog, std::string> compile_rule_catalog(const CatalogCompileContext& context) {
    auto loaded = load_declarative_catalog(context);
    if (!loaded) return loaded;
    auto validated = validate_compiled_rules(std::move(*loaded), context.path_keys);
    if (!validated) return validated;
    // The digest is computed over the validated rules and used only in this log entry.
    const std::string digest = compute_catalog_metadata_digest(*validated, context.environment.platform);
    SORRELBAY_LOG(log::Level::Debug, kRulesTarget,
                  log::Event("cleanup_rule_catalog_compiled")
                      .field("rule_count", static_cast<std::uint64_t>(validated->size()))
                      .field("schema_version", std::uint64_t{3})
                      .raw("metadata_digest", digest)
                      .text());
    return validated;
}

Result<CleanupRuleCatalog, std::string> compile_rule_catalog() { return compile_rule_catalog(running_catalog_context()); }

}  // namespace sorrelbay::core::cleanup::rules

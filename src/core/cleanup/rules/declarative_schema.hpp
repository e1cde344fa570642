/*
 * Defines the in-memory form of one decoded rule file: root entries, verification data, execution
 * settings, applicability condition trees and matcher trees. It also defines the enumerations,
 * their spellings and the key lists of the rule, root and verification tables. Each text table is
 * indexed by the enumerator's numeric value. The two tree node types are move-only and copy
 * through clone_applicability; their equality operators are defined out of line.
 * DeclarativeRuleSource holds both trees, so it is move-only too, and its defaulted equality
 * compares them through those operators.
 */
#pragma once

// The decoded form of one declarative rule file. Condition and matcher trees own their children;
// copying, comparing and releasing them never recurses, so a crafted file cannot exhaust the
// stack.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/rules/source_enums.hpp"

namespace sorrelbay::core::cleanup::rules {

// One root entry. A Static root resolves its template to exactly one path. Any other kind treats
// the resolved path as a parent whose accepted child directories are combined with each suffix.
struct DeclarativeRootSource {
    std::string template_text;  // the `template` key
    DeclarativeRootKind kind = DeclarativeRootKind::Static;
    // Accepted child names are compared whole and ASCII case-insensitively. Prefixes are matched
    // as case-insensitive prefixes. If include_all_children is set, every plain child directory is
    // accepted.
    std::vector<std::string> child_names;
    std::vector<std::string> child_prefixes;
    bool include_all_children = false;
    // Each accepted child produces one root per suffix. A suffix is split on "/" or "\" and its
    // empty pieces are dropped, so 3 children and 2 suffixes give 6 roots.
    std::vector<std::string> suffixes;
    bool verified_rebuildable = false;

    friend bool operator==(const DeclarativeRootSource&, const DeclarativeRootSource&) = default;
};

struct DeclarativeVerificationSource {
    SourceLifecycle lifecycle = SourceLifecycle::Candidate;
    std::string evidence;
    std::string verified_at;
    SourcePlatform verified_platform = SourcePlatform::Windows;
    std::vector<std::string> references;

    friend bool operator==(const DeclarativeVerificationSource&, const DeclarativeVerificationSource&) = default;
};

enum class ExecutionKind : std::uint8_t { DeleteMatchingContents = 0, DeleteWholeRoot = 1 };
// Indexed by the enumerator value, so kExecutionKindTexts[1] is "deleteWholeRoot".
inline constexpr std::array<std::string_view, 2> kExecutionKindTexts{"deleteMatchingContents", "deleteWholeRoot"};

struct DeclarativeExecutionSource {
    ExecutionKind kind = ExecutionKind::DeleteMatchingContents;
    bool requires_app_close = false;

    friend bool operator==(const DeclarativeExecutionSource&, const DeclarativeExecutionSource&) = default;
};

enum class ApplicabilityKind : std::uint8_t {
    AnyRootExists = 0,
    PathExists = 1,
    ApplicationInstalled = 2,
    ExecutableAvailable = 3,
    ApplicationVersion = 4,
    SystemVersion = 5,
    FileSystemIn = 6,
    CapabilityAvailable = 7,
    ProcessRunning = 8,
    AnyOf = 9,
    AllOf = 10,
    Not = 11,
};
// Entry i spells enumerator i, so AnyOf (9) is "anyOf". There are 12 entries for the values 0 to
// 11.
inline constexpr std::array<std::string_view, 12> kApplicabilityKindTexts{
    "anyRootExists", "pathExists",   "applicationInstalled", "executableAvailable",
    "applicationVersion", "systemVersion", "fileSystemIn", "capabilityAvailable",
    "processRunning", "anyOf", "allOf", "not"};

// One condition node. Only the fields marked for its kind carry meaning. anyOf and allOf nest
// through `items`, and not nests through `item`.
struct DeclarativeApplicabilitySource {
    ApplicabilityKind kind = ApplicabilityKind::AnyRootExists;
    std::string template_text;                   // pathExists: `template`
    std::vector<std::string> identifiers;        // applicationInstalled
    std::vector<std::string> names;              // executableAvailable
    std::string identifier;                      // applicationVersion
    std::optional<std::string> minimum;          // applicationVersion, systemVersion
    std::optional<std::string> maximum_exclusive;
    std::vector<std::string> values;             // fileSystemIn, capabilityAvailable, processRunning
    // Owned children. They are destroyed iteratively by release_children, not by recursive member
    // destructors.
    std::vector<DeclarativeApplicabilitySource> items;     // anyOf, allOf
    std::unique_ptr<DeclarativeApplicabilitySource> item;  // not (never null there)

    DeclarativeApplicabilitySource() = default;
    explicit DeclarativeApplicabilitySource(ApplicabilityKind k) : kind(k) {}
    // The moved-from node is left with an empty `items` and a null `item`, so its destructor has
    // nothing to release.
    DeclarativeApplicabilitySource(DeclarativeApplicabilitySource&&) noexcept = default;
    DeclarativeApplicabilitySource& operator=(DeclarativeApplicabilitySource&& other) noexcept;
    // Copying is disabled; clone_applicability is the only deep copy, and it does not recurse.
    DeclarativeApplicabilitySource(const DeclarativeApplicabilitySource&) = delete;
    DeclarativeApplicabilitySource& operator=(const DeclarativeApplicabilitySource&) = delete;
    // Releases the children before the members are destroyed.
    ~DeclarativeApplicabilitySource();

    void release_children() noexcept;
};

// A deep copy, built with an explicit stack.
DeclarativeApplicabilitySource clone_applicability(const DeclarativeApplicabilitySource& source);
// Walks both trees with an explicit stack and compares every field, including those the kind
// ignores.
bool operator==(const DeclarativeApplicabilitySource& a, const DeclarativeApplicabilitySource& b);

enum class MatcherKind : std::uint8_t {
    All = 0,
    NameEquals = 1,
    NameGlob = 2,
    ExtensionIn = 3,
    PathSegmentIn = 4,
    OlderThan = 5,
    LargerThan = 6,
    SmallerThan = 7,
    MaxDepth = 8,
    AllOf = 9,
    AnyOf = 10,
    Not = 11,
};
// Entry i spells enumerator i, so MatcherKind::MaxDepth (8) is "maxDepth".
inline constexpr std::array<std::string_view, 12> kMatcherKindTexts{
    "all",       "nameEquals", "nameGlob",    "extensionIn", "pathSegmentIn", "olderThan",
    "largerThan", "smallerThan", "maxDepth", "allOf",       "anyOf",         "not"};

// One matcher node. Only the fields marked for its kind carry meaning. allOf and anyOf nest
// through `items`, and not nests through `item`.
struct DeclarativeMatcherSource {
    MatcherKind kind = MatcherKind::All;
    std::vector<std::string> values;  // nameEquals, nameGlob, extensionIn, pathSegmentIn
    // The number fields are stored exactly as decoded; this struct puts no range on them.
    std::uint64_t days = 0;           // olderThan
    std::uint64_t bytes = 0;          // largerThan, smallerThan
    std::uint64_t depth = 0;          // maxDepth
    std::vector<DeclarativeMatcherSource> items;     // allOf, anyOf
    std::unique_ptr<DeclarativeMatcherSource> item;  // not (never null there)

    DeclarativeMatcherSource() = default;
    explicit DeclarativeMatcherSource(MatcherKind k) : kind(k) {}
    DeclarativeMatcherSource(DeclarativeMatcherSource&&) noexcept = default;
    DeclarativeMatcherSource& operator=(DeclarativeMatcherSource&& other) noexcept;
    DeclarativeMatcherSource(const DeclarativeMatcherSource&) = delete;
    DeclarativeMatcherSource& operator=(const DeclarativeMatcherSource&) = delete;
    ~DeclarativeMatcherSource();

    void release_children() noexcept;
};

// An iterative structural comparison of kind, values, days, bytes and depth at every node.
bool operator==(const DeclarativeMatcherSource& a, const DeclarativeMatcherSource& b);

// One whole rule file. It is move-only because its matcher and applicability members cannot be
// copied.
struct DeclarativeRuleSource {
    std::string id;
    std::uint32_t schema_version = 0;
    std::uint32_t rule_version = 0;
    SourcePlatform platform = SourcePlatform::Windows;
    SourceCategory category = SourceCategory::System;
    SourceRisk risk = SourceRisk::Safe;
    bool default_selected = false;
    std::optional<bool> recommended_selected;
    std::vector<std::string> required_stopped_processes;
    std::vector<DeclarativeApplicabilitySource> applicability;
    std::vector<DeclarativeRootSource> roots;
    DeclarativeMatcherSource matcher;
    DeclarativeExecutionSource execution;
    DeclarativeVerificationSource verification;

    // `recommended_selected` when present, else `default_selected`.
    bool recommendation() const noexcept { return recommended_selected.value_or(default_selected); }

    // The defaulted comparison reaches the tree operators declared above through `applicability`
    // and `matcher`.
    friend bool operator==(const DeclarativeRuleSource&, const DeclarativeRuleSource&) = default;
};

// The fourteen keys in declaration order.
inline constexpr std::array<std::string_view, 14> kDeclarativeRuleKeys{
    "id",          "schema_version", "rule_version", "platform", "category", "risk", "default_selected",
    "recommended_selected", "required_stopped_processes", "applicability", "roots", "matcher", "execution",
    "verification"};
// Root table keys, in the order of the DeclarativeRootSource fields.
inline constexpr std::array<std::string_view, 7> kDeclarativeRootKeys{
    "template", "kind", "child_names", "child_prefixes", "include_all_children", "suffixes", "verified_rebuildable"};
// Verification table keys, in the order of the DeclarativeVerificationSource fields.
inline constexpr std::array<std::string_view, 5> kDeclarativeVerificationKeys{
    "lifecycle", "evidence", "verified_at", "verified_platform", "references"};

}  // namespace sorrelbay::core::cleanup::rules

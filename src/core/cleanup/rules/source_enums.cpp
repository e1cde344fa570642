#include "core/cleanup/rules/source_enums.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

template <typename Enum>
util::TomlResult<Enum> from_text(std::string_view text, const util::TomlWordSet& set) {
    auto position = util::match_word(text, set);
    if (!position) return Unexpected(std::move(position).error());
    return static_cast<Enum>(*position);
}

}  // namespace

std::string_view source_platform_text(SourcePlatform platform) noexcept {
    return kSourcePlatformTexts[static_cast<std::size_t>(platform)];
}
std::string_view source_category_text(SourceCategory category) noexcept {
    return kSourceCategoryTexts[static_cast<std::size_t>(category)];
}
std::string_view source_risk_text(SourceRisk risk) noexcept {
    return kSourceRiskTexts[static_cast<std::size_t>(risk)];
}
std::string_view source_lifecycle_text(SourceLifecycle lifecycle) noexcept {
    return kSourceLifecycleTexts[static_cast<std::size_t>(lifecycle)];
}
std::string_view root_kind_text(DeclarativeRootKind kind) noexcept {
    return kDeclarativeRootKindTexts[static_cast<std::size_t>(kind)];
}

util::TomlResult<SourcePlatform> source_platform_from_text(std::string_view text) {
    return from_text<SourcePlatform>(text, kSourcePlatformWords);
}
util::TomlResult<SourceCategory> source_category_from_text(std::string_view text) {
    return from_text<SourceCategory>(text, kSourceCategoryWords);
}
util::TomlResult<SourceRisk> source_risk_from_text(std::string_view text) {
    return from_text<SourceRisk>(text, kSourceRiskWords);
}
util::TomlResult<SourceLifecycle> source_lifecycle_from_text(std::string_view text) {
    return from_text<SourceLifecycle>(text, kSourceLifecycleWords);
}
util::TomlResult<DeclarativeRootKind> root_kind_from_text(std::string_view text) {
    return from_text<DeclarativeRootKind>(text, kDeclarativeRootKindWords);
}

}  // namespace sorrelbay::core::cleanup::rules

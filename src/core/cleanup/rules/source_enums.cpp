/*
 * Maps platform, category and lifecycle values back to their schema words, using each enum's
 * underlying number as the position in the header's matching text array.
 */
#include "core/cleanup/rules/source_enums.hpp"

namespace sorrelbay::core::cleanup::rules {

std::string_view source_platform_text(SourcePlatform platform) noexcept {
    return kSourcePlatformTexts[static_cast<std::size_t>(platform)];
}
std::string_view source_category_text(SourceCategory category) noexcept {
    return kSourceCategoryTexts[static_cast<std::size_t>(category)];
}
std::string_view source_lifecycle_text(SourceLifecycle lifecycle) noexcept {
    return kSourceLifecycleTexts[static_cast<std::size_t>(lifecycle)];
}

}  // namespace sorrelbay::core::cleanup::rules

/*
 * Reserves the output to the input's size and fills it with one trimmed copy per text, in input
 * order.
 */
#include "core/cleanup/requests/trimmed_strings.hpp"

#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup {

std::vector<std::string> collect_trimmed_strings(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.emplace_back(util::trim_white_space(text));
    return out;
}

}  // namespace sorrelbay::core::cleanup

#include "core/cleanup/cleaners/ai_model_store/ai_model_processes.hpp"

#include <memory>
#include <set>

#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "base/unicode_lower.hpp"
#include "platform/facade_walks.hpp"

namespace sorrelbay::core::cleanup::ai_models {

namespace {

bool ends_with_ascii_ignore_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           util::ascii_equals_ignore_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

std::vector<std::string> executable_name_keys(std::string_view text) {
    const std::size_t slash = text.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    std::string key = util::unicode_full_lowercase(util::trim_white_space(last));
    std::vector<std::string> out = {key};
    for (std::string_view suffix : {".exe", ".app"}) {
        if (key.size() > suffix.size() && key.ends_with(suffix)) {
            out.push_back(key.substr(0, key.size() - suffix.size()));
            break;
        }
    }
    return out;
}

AiModelRunningNames running_names_of(const std::vector<platform::RunningProcess>& processes) {
    auto keys = std::make_shared<std::set<std::string, std::less<>>>();
    for (const platform::RunningProcess& process : processes) {
        for (std::string& key : executable_name_keys(process.name)) keys->insert(std::move(key));
        if (!process.image_path) continue;
        for (const auto& component : *process.image_path) {
            const std::string text = util::path_text_lossy(component);
            if (!ends_with_ascii_ignore_case(text, ".app")) continue;
            for (std::string& key : executable_name_keys(text)) keys->insert(std::move(key));
        }
    }
    return [keys](std::span<const std::string_view> names) {
        std::vector<std::string> running;
        for (std::string_view name : names) {
            for (const std::string& key : executable_name_keys(name)) {
                if (keys->contains(key)) {
                    running.emplace_back(name);
                    break;
                }
            }
        }
        return running;
    };
}

AiModelProcessCapture system_ai_model_process_capture() {
    return []() -> Result<AiModelRunningNames, std::string> {
        const util::CancellationCheck never = util::never_cancelled();
        auto snapshot = platform::platform_process_snapshot(&never);
        if (!snapshot) return Unexpected(std::move(snapshot.error().message));
        return running_names_of(snapshot->processes);
    };
}

}  // namespace sorrelbay::core::cleanup::ai_models

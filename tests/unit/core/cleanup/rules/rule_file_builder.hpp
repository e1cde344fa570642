#pragma once

// Builds the text of a rule file from parts, so each test case changes one thing of a valid rule.

#include <string>
#include <vector>

namespace sorrelbay::core::cleanup::rules::fixtures {

struct RuleFileBuilder {
    std::string id = "app.x";
    std::string platform = "windows";
    std::string category = "application";
    std::string schema_version = "3";
    std::string rule_version = "1";
    std::string risk = "\"safe\"";
    std::string default_selected = "false";
    std::string recommended_selected;        // raw value; empty: key left out
    std::string required_stopped_processes;  // raw value; empty: key left out
    std::string extra_top;                   // raw lines placed before the sections
    std::vector<std::string> applicability{"kind = \"anyRootExists\""};  // bodies of [[applicability]]
    std::vector<std::string> roots{"template = \"${local_app_data}/App/Cache\""};  // bodies of [[roots]]
    std::string matcher = "kind = \"all\"";
    std::string execution = "kind = \"deleteMatchingContents\"\nrequires_app_close = false";
    std::string lifecycle = "verified";
    std::string evidence = "The application rebuilds this cache.";
    std::string verified_at = "\"2026-09-17\"";
    std::string verified_platform;  // empty: same as platform
    std::string references = "[\"https://example.com/docs\"]";  // raw value; empty: key left out

    std::string path() const { return platform + "/" + category + "/" + id + ".toml"; }

    std::string text() const {
        std::string out;
        out += "id = \"" + id + "\"\n";
        out += "schema_version = " + schema_version + "\n";
        out += "rule_version = " + rule_version + "\n";
        out += "platform = \"" + platform + "\"\n";
        out += "category = \"" + category + "\"\n";
        out += "risk = " + risk + "\n";
        out += "default_selected = " + default_selected + "\n";
        if (!recommended_selected.empty()) out += "recommended_selected = " + recommended_selected + "\n";
        if (!required_stopped_processes.empty()) {
            out += "required_stopped_processes = " + required_stopped_processes + "\n";
        }
        out += extra_top;
        for (const auto& body : applicability) out += "\n[[applicability]]\n" + body + "\n";
        for (const auto& body : roots) out += "\n[[roots]]\n" + body + "\n";
        out += "\n[matcher]\n" + matcher + "\n";
        out += "\n[execution]\n" + execution + "\n";
        out += "\n[verification]\nlifecycle = \"" + lifecycle + "\"\n";
        out += "evidence = \"" + evidence + "\"\n";
        out += "verified_at = " + verified_at + "\n";
        out += "verified_platform = \"" + (verified_platform.empty() ? platform : verified_platform) + "\"\n";
        if (!references.empty()) out += "references = " + references + "\n";
        return out;
    }
};

}  // namespace sorrelbay::core::cleanup::rules::fixtures

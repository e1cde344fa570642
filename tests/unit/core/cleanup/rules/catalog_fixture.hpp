#pragma once

// A Windows-style environment inside a temporary tree, and a capture of the process logger, for the
// catalog tests of both targets.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/cleanup/rules/root_resolution.hpp"
#include "core/util/logger.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::rules::test {

// USERPROFILE, LOCALAPPDATA, APPDATA, PROGRAMDATA, SystemRoot and ProgramFiles, plus a temporary
// directory, all below one fresh directory. Variables can be changed or removed per test.
class FixtureEnvironment {
public:
    explicit FixtureEnvironment(SourcePlatform platform = SourcePlatform::Windows) : platform_(platform) {
        const auto& base = dir_.path();
        set("USERPROFILE", base / "Users" / "a");
        set("LOCALAPPDATA", base / "Users" / "a" / "AppData" / "Local");
        set("APPDATA", base / "Users" / "a" / "AppData" / "Roaming");
        set("PROGRAMDATA", base / "ProgramData");
        set("SystemRoot", base / "Windows");
        set("ProgramFiles", base / "Program Files");
        set("HOME", base / "home" / "a");
        temp_ = base / "Temp";
    }

    void set(const std::string& name, std::filesystem::path value) { variables_[name] = std::move(value); }
    void remove(const std::string& name) { variables_.erase(name); }
    std::filesystem::path at(const std::string& name) const { return variables_.at(name); }
    const std::filesystem::path& temp() const { return temp_; }
    const std::filesystem::path& root() const { return dir_.path(); }
    void set_account_home(std::optional<std::filesystem::path> home) { account_home_ = std::move(home); }

    RootEnvironment environment() const {
        RootEnvironment environment;
        environment.platform = platform_;
        environment.variable = [vars = variables_](std::string_view name) -> std::optional<std::filesystem::path> {
            const auto found = vars.find(std::string(name));
            if (found == vars.end()) return std::nullopt;
            return found->second;
        };
        environment.temporary_directory = [temp = temp_] { return temp; };
        environment.account_home_directory = [home = account_home_] { return home; };
        return environment;
    }

private:
    sorrelbay::test::TempDir dir_;
    SourcePlatform platform_;
    std::map<std::string, std::filesystem::path> variables_;
    std::filesystem::path temp_;
    std::optional<std::filesystem::path> account_home_;
};

// Routes the process logger, at debug level, into a list of lines while the guard lives.
class CapturedDebugLog {
public:
    CapturedDebugLog() {
        lines().clear();
        log::Config config;
        config.filter = log::Filter::parse("debug");
        log::reconfigure_for_tests(config);
        log::set_sink_for_tests(&capture);
    }
    ~CapturedDebugLog() {
        log::set_sink_for_tests(nullptr);
        log::reconfigure_for_tests(log::Config{});
        lines().clear();
    }
    CapturedDebugLog(const CapturedDebugLog&) = delete;
    CapturedDebugLog& operator=(const CapturedDebugLog&) = delete;

    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }
    // The lines that contain `text`.
    std::vector<std::string> matching(const std::string& text) const {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) out.push_back(line);
        }
        return out;
    }

private:
    static void capture(std::string_view line) { lines().emplace_back(line); }
};

}  // namespace sorrelbay::core::cleanup::rules::test

/*
 * Builds a RootEnvironment for rule compilation tests from a fresh temporary directory, so path
 * resolution sees only paths below it. The constructor fills a map of Windows and POSIX variable
 * names, and tests change or drop entries with set and remove before calling environment().
 * environment() copies the map, the temporary directory path and the account home into the lambdas
 * it returns. Later changes to the fixture therefore do not reach an environment already taken.
 * The account home stays empty until set_account_home is called.
 */
#pragma once

// A Windows-style environment inside a temporary tree, for the catalog tests of both targets.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/cleanup/rules/root_resolution.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::rules::fixtures {

// USERPROFILE, LOCALAPPDATA, APPDATA, PROGRAMDATA, SystemRoot and ProgramFiles, plus a temporary
// directory, all below one fresh directory. Variables can be changed or removed per test.
class FixtureEnvironment {
public:
    // The platform defaults to Windows. Each variable is only a name mapped to a path below the
    // temporary directory.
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
    // std::map::at throws std::out_of_range for a name that was removed or never set.
    std::filesystem::path at(const std::string& name) const { return variables_.at(name); }
    const std::filesystem::path& temp() const { return temp_; }
    const std::filesystem::path& root() const { return dir_.path(); }
    void set_account_home(std::optional<std::filesystem::path> home) { account_home_ = std::move(home); }

    RootEnvironment environment() const {
        RootEnvironment environment;
        environment.platform = platform_;
        environment.variable = [vars = variables_](std::string_view name) -> std::optional<std::filesystem::path> {
            const auto found = vars.find(std::string(name));
            // A name missing from the copied map yields nullopt, which is how remove makes a
            // variable unset.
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

}  // namespace sorrelbay::core::cleanup::rules::fixtures

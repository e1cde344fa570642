/*
 * Checks expansion of %name% references against an ordered variable list and against the process
 * environment, with names matched regardless of case.
 */
#include "platform/environment_expansion.hpp"

#include <gtest/gtest.h>

#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

// Variables are applied in list order over the whole text, so a reference brought in by one value
// is expanded only by variables later in the list: %A% becomes %B%, then b.
TEST(EnvironmentExpansion, ReplacesReferencesVariableByVariable) {
    const std::vector<EnvironmentVariable> environment{
        {"ProgramFiles", "C:\\Program Files"}, {"A", "%B%"}, {"B", "b"}, {"C", "%A%"}, {"windir", "C:\\Windows"}};
    struct Case {
        const char* text;
        const char* expanded;
    };
    // An unknown name, a lone percent sign and an unclosed reference are left as written.
    const Case cases[] = {
        {"%ProgramFiles%\\App\\app.exe", "C:\\Program Files\\App\\app.exe"},
        {"%UNSET_VARIABLE%\\x", "%UNSET_VARIABLE%\\x"},
        {"%windir%;%WINDIR%;%WinDir%", "C:\\Windows;C:\\Windows;C:\\Windows"},
        {"100% sure", "100% sure"},
        {"%PATH", "%PATH"},
        {"%A%", "b"},    // B comes later in the environment and expands A's value
        {"%C%", "%A%"},  // A came earlier than C: its reference is left
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_environment_variables(c.text, environment), c.expanded) << c.text;
}

TEST(EnvironmentExpansion, ReadsTheProcessEnvironment) {
    // The lower-case reference finds the upper-case variable in the process environment.
    test::ScopedEnv variable("SORRELBAY_EXPANSION_TEST", "expanded");
    EXPECT_EQ(expand_environment_variables("x\\%sorrelbay_expansion_test%"), "x\\expanded");
}

}  // namespace
}  // namespace sorrelbay::platform

#pragma once

// Scripted stand-ins for external tools: copies of the fake report tool in a bin folder of the
// test's own, put first on PATH, each with a script folder that decides what a call prints, writes
// and exits with. Never the real tools.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/sandbox.hpp"

namespace sorrelbay::test {

// The stand-in program built beside the tests.
std::filesystem::path fake_tool_program();

// ".exe" on windows, nothing on linux.
extern const char* const kProgramSuffix;

class FakeTools {
public:
    FakeTools();

    // A copy named `name` (plus the program suffix) with an empty script folder.
    std::filesystem::path install(const std::string& name);
    std::filesystem::path script(const std::string& name) const;
    // Call `call` ("0", "1", ... or "default") prints `out` and exits with `code`.
    void reply(const std::string& name, const std::string& call, std::string_view out, int code = 0);
    // One line per call: its arguments joined with blanks.
    std::vector<std::string> argv_lines(const std::string& name) const;

private:
    TempDir dir_;
    std::filesystem::path bin_;
    ScopedEnv path_;
};

}  // namespace sorrelbay::test

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {
namespace {

namespace fs = std::filesystem;

// Pin files come from any project on the disk. Texts the TOML parser would abort on, or run into
// undefined behaviour with, make the pin unreadable and nothing more, in either file.
TEST(ToolchainPins, MalformedTomlMakesThePinUnreadable) {
    const std::string texts[] = {
        "[!",
        "[toolchain]\n[!",
        "\xC3\xA9",
        "[toolchain]\nchannel = \"stable\"\n\xC3\xA9\n",
        "[toolchain]\nchannel = 1979-05-27T'7:32:00\n",
        "[toolchain]\nchannel = \"\"\"stable\\\n  \xC3\xA9\"\"\"\n",
        "[[[toolchain]]]\n",
    };
    test::TempDir tmp;
    int index = 0;
    for (const std::string& text : texts) {
        EXPECT_EQ(toolchain_pin_from_toml_text(text), ToolchainPin::unreadable()) << text;
        const fs::path toml_dir = tmp.path() / "toml" / std::to_string(index);
        fs::create_directories(toml_dir);
        test::write_file(toml_dir / kToolchainTomlFileName, text);
        EXPECT_EQ(read_project_toolchain_pin(toml_dir), ToolchainPin::unreadable()) << text;
        ++index;
    }
    // The legacy file reads TOML when its first line is a table header.
    test::write_file(tmp.path() / kToolchainLegacyFileName, "[!\n");
    EXPECT_EQ(read_project_toolchain_pin(tmp.path()), ToolchainPin::unreadable());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains

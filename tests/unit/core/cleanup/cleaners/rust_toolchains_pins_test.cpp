/*
 * Covers how a toolchain pin is read: from TOML text, from the legacy text file, from the two
 * files of one directory, and across projects by resolve_project_toolchain_channels. A
 * ToolchainPin is pinned with a channel, none, or unreadable. Project resolution merges configured
 * roots with roots from an index loader, walks up from each root to the nearest pinning directory,
 * logs its counts, and fails the whole call on an index failure, a relative root, an unreadable
 * pin or too many ancestors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {
namespace {

namespace fs = std::filesystem;

// Shorthand for the expected pinned value in the tables below.
ToolchainPin pinned(const char* channel) { return ToolchainPin::pinned(channel); }

struct PinCase {
    const char* title;
    std::string text;
    ToolchainPin expected;
};

// Only a string channel under [toolchain], or a first element that is a string in a top-level
// toolchain array, pins; surrounding whitespace, tabs and U+3000 included, is trimmed, and a
// channel that trims to nothing is no pin. Any other form of the toolchain value, a non-string
// channel, broken TOML or a repeated key makes the pin unreadable.
TEST(ToolchainPins, TomlDocuments) {
    const PinCase cases[] = {
        {"channel", "[toolchain]\nchannel = \"nightly-2024-05-01\"\n", pinned("nightly-2024-05-01")},
        {"trimmed", "[toolchain]\nchannel = \" \\u3000stable\\t \"\n", pinned("stable")},
        {"only spaces", "[toolchain]\nchannel = \"   \"\n", ToolchainPin::none()},
        {"no channel key", "[toolchain]\ncomponents = [\"rustfmt\"]\nprofile = \"minimal\"\n", ToolchainPin::none()},
        {"empty document", "", ToolchainPin::none()},
        {"other keys of any kind ignored",
         "when = 1979-05-27T07:32:00Z\nextra = { a = [1, 2.5, true] }\n[toolchain]\nchannel = \"beta\"\n"
         "targets = [\"x\"]\nsince = 2024-01-01\n",
         pinned("beta")},
        {"array form takes its first text", "toolchain = [\"beta\", 3]\n", pinned("beta")},
        {"empty array", "toolchain = []\n", ToolchainPin::unreadable()},
        {"array of a number", "toolchain = [5]\n", ToolchainPin::unreadable()},
        {"toolchain as a plain string", "toolchain = \"stable\"\n", ToolchainPin::unreadable()},
        {"channel as a number", "[toolchain]\nchannel = 5\n", ToolchainPin::unreadable()},
        {"not TOML", "[toolchain\nchannel = \"x\"\n", ToolchainPin::unreadable()},
        {"repeated key", "[toolchain]\nchannel = \"a\"\nchannel = \"b\"\n", ToolchainPin::unreadable()},
    };
    for (const auto& c : cases) EXPECT_EQ(toolchain_pin_from_toml_text(c.text), c.expected) << c.title;
}

// Builds four documents nested thousands of levels deep: a dotted key of 50001 parts, a table
// header of 5001 parts, 5000 nested arrays and 5000 nested inline tables.
TEST(ToolchainPins, CraftedDeepTomlIsRefusedCleanly) {
    std::string dotted = "a";
    for (int i = 0; i < 50000; ++i) dotted += ".a";
    std::string header = "[a";
    for (int i = 0; i < 5000; ++i) header += ".a";
    header += "]\nx = 1\n";
    std::string arrays = "x = ";
    arrays += std::string(5000, '[') + std::string(5000, ']') + "\n";
    std::string inline_tables = "x = ";
    for (int i = 0; i < 5000; ++i) inline_tables += "{ a = ";
    inline_tables += "1" + std::string(5000, '}') + "\n";
    // Each text is tried with and without a trailing " = 1", and both must come back unreadable.
    for (const auto* text : {&dotted, &header, &arrays, &inline_tables}) {
        EXPECT_EQ(toolchain_pin_from_toml_text(*text + " = 1\n"), ToolchainPin::unreadable());
        EXPECT_EQ(toolchain_pin_from_toml_text(*text), ToolchainPin::unreadable());
    }
    // The same document in the legacy file: read as TOML there too.
    EXPECT_EQ(toolchain_pin_from_legacy_text(header), ToolchainPin::unreadable());
}

// The first line that is neither blank nor a "#" comment, trimmed, is the channel, and later lines
// are ignored. When that line is a table header the whole text is read as TOML, so a broken TOML
// form is unreadable, while a bare key/value line pins nothing.
TEST(ToolchainPins, LegacyText) {
    const PinCase cases[] = {
        {"one line", "nightly\n", pinned("nightly")},
        {"comments and blanks first", "\n# pinned for CI\n\r\n   beta-2024-05-01  \r\nstable\n", pinned("beta-2024-05-01")},
        {"only comments", "# one\n  # two\n\n", ToolchainPin::none()},
        {"empty", "", ToolchainPin::none()},
        {"TOML form", "[toolchain]\nchannel = \"nightly-2024-05-01\"\ncomponents = [\"clippy\"]\n",
         pinned("nightly-2024-05-01")},
        {"TOML form after a comment", "# pin\n[toolchain]\nchannel = \"1.79.0\"\n", pinned("1.79.0")},
        {"TOML form without channel", "[toolchain]\nprofile = \"minimal\"\n", ToolchainPin::none()},
        {"broken TOML form", "[toolchain]\nchannel = \n", ToolchainPin::unreadable()},
        {"key/value line", "channel = \"x\"\n", ToolchainPin::none()},
    };
    for (const auto& c : cases) EXPECT_EQ(toolchain_pin_from_legacy_text(c.text), c.expected) << c.title;
}

// The TOML file decides when present; otherwise the legacy file does; an empty or missing
// directory pins nothing.
TEST(ToolchainPins, FilesInOneDirectory) {
    test::TempDir tmp;
    const auto dir = [&](const char* name) {
        fs::create_directories(tmp.path() / name);
        return tmp.path() / name;
    };
    EXPECT_EQ(read_project_toolchain_pin(dir("empty")), ToolchainPin::none());
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "missing"), ToolchainPin::none());

    test::write_file(dir("legacy") / "rust-toolchain", "1.70.0\n");
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "legacy"), pinned("1.70.0"));

    // The TOML file decides alone, even when it pins nothing.
    test::write_file(dir("both") / "rust-toolchain.toml", "[toolchain]\nprofile = \"minimal\"\n");
    test::write_file(tmp.path() / "both" / "rust-toolchain", "1.70.0\n");
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "both"), ToolchainPin::none());

    // A byte that is not UTF-8 makes the whole file unreadable, not just the channel.
    test::write_file(dir("utf8") / "rust-toolchain.toml", "[toolchain]\nchannel = \"st\xff\"\n");
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "utf8"), ToolchainPin::unreadable());

    // Larger than any toolchain file: not read, so the pin cannot be known.
    test::write_file(dir("big") / "rust-toolchain", "stable\n" + std::string(kToolchainFileMaxBytes, '#'));
    // "stable\n" is 7 bytes, so this file is kToolchainFileMaxBytes + 7 bytes and over the cap.
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "big"), ToolchainPin::unreadable());
    // 7 + (kToolchainFileMaxBytes - 7) bytes is exactly the cap, which is still read.
    test::write_file(dir("at-cap") / "rust-toolchain", "stable\n" + std::string(kToolchainFileMaxBytes - 7, '#'));
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "at-cap"), pinned("stable"));

    fs::create_directories(dir("directory") / "rust-toolchain");
    // A directory where the file is expected is unreadable rather than none.
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "directory"), ToolchainPin::unreadable());
}

#if !defined(_WIN32)
// On POSIX, a link or a FIFO as the pin file is unreadable, while links higher in the path are
// followed.
TEST(ToolchainPins, LinksAndPipesAreNotRead) {
    test::TempDir tmp;
    test::write_file(tmp.path() / "target.toml", "[toolchain]\nchannel = \"nightly\"\n");
    fs::create_directories(tmp.path() / "link");
    fs::create_symlink(tmp.path() / "target.toml", tmp.path() / "link" / "rust-toolchain.toml");
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "link"), ToolchainPin::unreadable());

    // A pipe with no writer would block a plain open; it is refused without waiting.
    fs::create_directories(tmp.path() / "fifo");
    // Creates a FIFO with owner read/write only and nobody writing to it.
    ASSERT_EQ(::mkfifo((tmp.path() / "fifo" / "rust-toolchain").c_str(), 0600), 0);
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "fifo"), ToolchainPin::unreadable());

    // A file below a linked directory is an ordinary read: only the last step must not be a link.
    fs::create_directories(tmp.path() / "real");
    test::write_file(tmp.path() / "real" / "rust-toolchain", "beta\n");
    fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "via");
    EXPECT_EQ(read_project_toolchain_pin(tmp.path() / "via"), pinned("beta"));
}
#endif

// The loader returns the fixed list every time and never fails; no_index is the empty list.
ProjectRootIndexLoad index_of(std::vector<fs::path> roots) {
    return [roots = std::move(roots)]() -> Result<std::vector<fs::path>, std::string> { return roots; };
}

ProjectRootIndexLoad no_index() { return index_of({}); }

// Configured roots are passed as strings, the index as paths.
std::string text_of(const fs::path& path) { return path.string(); }

// With no roots at all the call succeeds with an empty set and logs one DEBUG count line and one
// INFO line that ends with the elapsed time.
TEST(ProjectPins, NoRootsGiveAnEmptySet) {
    test::LogCapture log("debug");
    const auto channels = resolve_project_toolchain_channels({}, no_index());
    ASSERT_TRUE(channels.has_value());
    EXPECT_TRUE(channels->empty());
    EXPECT_EQ(log.matching({"DEBUG", "rust_toolchain_project_configs_resolved root_count=0 "
                            "inspected_directory_count=0 protected_channel_count=0"})
                  .size(),
              1u);
    EXPECT_EQ(log.matching({"INFO", "rust_toolchain_project_context_loaded root_count=0 protected_channel_count=0 "
                            "elapsed_ms="})
                  .size(),
              1u);
}

// Tree: base pins "outer", a pins a nightly in its legacy file, and b's TOML file pins nothing, so
// b's walk goes on to base.
TEST(ProjectPins, IndexAndConfiguredRootsWalkUpToTheNearestPin) {
    test::TempDir tmp;
    const fs::path base = tmp.path();
    test::write_file(base / "rust-toolchain.toml", "[toolchain]\nchannel = \"outer\"\n");
    fs::create_directories(base / "a" / "deep");
    fs::create_directories(base / "b");
    // a: nearest pin in a itself; b: its TOML file pins nothing, so the walk goes on to base.
    test::write_file(base / "a" / "rust-toolchain", "nightly-2024-05-01\n");
    test::write_file(base / "b" / "rust-toolchain.toml", "[toolchain]\ncomponents = []\n");

    test::LogCapture log("debug");
    // The roots in the index repeat two configured ones, leaving three distinct roots; missing/x
    // and missing do not exist and read as none, so that walk reaches base.
    const auto channels = resolve_project_toolchain_channels(
        {text_of(base / "a" / "deep"), text_of(base / "b"), text_of(base / "missing" / "x")},
        index_of({base / "b", base / "a" / "deep"}));
    ASSERT_TRUE(channels.has_value());
    EXPECT_EQ(*channels, (std::set<std::string>{"nightly-2024-05-01", "outer"}));
    // Three roots once each; a/deep, a, b, missing/x, missing and base each read once.
    EXPECT_EQ(log.matching({"rust_toolchain_project_configs_resolved root_count=3 inspected_directory_count=6 "
                            "protected_channel_count=2"})
                  .size(),
              1u);
}

// Any one failure ends the call with no result: a failing index loader, which is logged at WARN
// with its message, a relative configured root, a relative root from the index, or an unreadable
// pin.
TEST(ProjectPins, FailuresEndTheWholeCall) {
    test::TempDir tmp;
    {
        test::LogCapture log("warn");
        const auto failed = resolve_project_toolchain_channels(
            {}, []() -> Result<std::vector<fs::path>, std::string> {
                return Unexpected(std::string("project root index exceeds the supported size"));
            });
        EXPECT_FALSE(failed.has_value());
        EXPECT_EQ(log.matching({"WARN", "rust_toolchain_project_index_load_failed error=",
                                "project root index exceeds the supported size"})
                      .size(),
                  1u);
    }
    EXPECT_FALSE(resolve_project_toolchain_channels({"relative/project"}, no_index()).has_value());
    EXPECT_FALSE(resolve_project_toolchain_channels({}, index_of({fs::path("relative")})).has_value());

    // A directory named rust-toolchain and a non-string channel each make their project's pin
    // unreadable.
    fs::create_directories(tmp.path() / "p" / "rust-toolchain");
    fs::create_directories(tmp.path() / "q");
    test::write_file(tmp.path() / "q" / "rust-toolchain.toml", "[toolchain]\nchannel = 1\n");
    EXPECT_FALSE(resolve_project_toolchain_channels({text_of(tmp.path() / "p")}, no_index()).has_value());
    EXPECT_FALSE(resolve_project_toolchain_channels({text_of(tmp.path() / "q")}, no_index()).has_value());
}

// The 70 nested directories are never created, so every step up reads as none until the walk gives
// up after 64 and logs the limit at WARN.
TEST(ProjectPins, AncestorLimit) {
    test::TempDir tmp;
    fs::path deep = tmp.path();
    for (int i = 0; i < 70; ++i) deep /= "d";
    {
        test::LogCapture log("warn");
        EXPECT_FALSE(resolve_project_toolchain_channels({text_of(deep)}, no_index()).has_value());
        EXPECT_EQ(log.matching({"WARN", "rust_toolchain_project_ancestor_limit_reached max_ancestors=64"}).size(), 1u);
    }
    // A pin within the first 64 directories ends the walk before the limit.
    fs::path pinned_dir = tmp.path();
    // tmp plus 7 levels is the 64th directory counting deep itself as the first (70 - 7 + 1 = 64),
    // the last one the limit still reads.
    for (int i = 0; i < 70 - 63; ++i) pinned_dir /= "d";
    fs::create_directories(pinned_dir);
    test::write_file(pinned_dir / "rust-toolchain", "stable\n");
    const auto channels = resolve_project_toolchain_channels({text_of(deep)}, no_index());
    ASSERT_TRUE(channels.has_value());
    EXPECT_EQ(*channels, (std::set<std::string>{"stable"}));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains

/*
 * Exercises check_artifact_protected_contents, which returns a finding string when an artifact
 * directory must be kept and nullopt when it may go. The fixture builds repo/app/target with a
 * .git folder at repo, and swaps only the Git lookup and the command runner for lambdas that count
 * lookups, record each command and return the scripted answer_. The cases show that aggregate,
 * name, Unicode and repository-metadata checks all decide before Git is looked up. Only an
 * artifact inside a repository leads to one ls-files call, whose exit code or runner error becomes
 * the finding text. A real repository and PATH resolution are covered at the end.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_protection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"
#include "platform/developer_tools.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using platform::ControlledCommandError;
using testing_support::canonical_dir;
using testing_support::make_file;

using CommandAnswer = Result<platform::ControlledCommandOutput, ControlledCommandError>;

// Builds a finished command result; an empty stdout with exit code 0 is the answer meaning no
// tracked files.
platform::ControlledCommandOutput output(std::int32_t exit_code, std::string stdout_data = {}) {
    platform::ControlledCommandOutput out;
    out.exit_code = exit_code;
    out.stdout_data = std::move(stdout_data);
    return out;
}

class ArtifactProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        repo_ = canonical_dir(dir_.path()) / "repo";
        artifact_ = repo_ / "app" / "target";
        fs::create_directories(artifact_);
        // The .git folder above the artifact is what makes it count as inside a repository;
        // removing it (as OutsideAnyRepositoryGitIsNotStarted does) means Git is never consulted.
        fs::create_directories(repo_ / ".git");
        // The real services are kept for everything else, so path, name and repository checks run
        // against the sandbox's real file system.
        services_ = system_artifact_protection_services();
        // Each lookup is counted so the early-decision cases can assert that Git was never even
        // resolved; returning nullopt models a machine without Git.
        services_.resolve_git = [this]() -> std::optional<platform::FileIdentity> {
            ++git_lookups_;
            if (!git_available_) return std::nullopt;
            platform::FileIdentity identity;
            identity.path = "git-stand-in";
            return identity;
        };
        // Every command is kept in order with its quiet flag, and the same scripted answer is
        // returned whatever was asked.
        services_.run_command = [this](const platform::ControlledCommand& command, bool quiet) {
            commands_.push_back(command);
            quiet_ = quiet;
            return answer_;
        };
    }

    // A default aggregate has no protected entry and no skipped entries, so only the path and Git
    // checks can produce a finding.
    std::optional<std::string> check(const ArtifactDirectoryAggregate& aggregate = {}) {
        return check_artifact_protected_contents(artifact_, aggregate, util::never_cancelled(), services_);
    }

    test::TempDir dir_;
    fs::path repo_, artifact_;
    ArtifactProtectionServices services_;
    bool git_available_ = true;
    int git_lookups_ = 0;
    // Exit 0 with empty stdout is the ignored-output answer, so a plain check() expects no
    // finding.
    CommandAnswer answer_ = output(0);
    std::vector<platform::ControlledCommand> commands_;
    bool quiet_ = false;
};

// Pins the exact command: literal pathspecs and fsmonitor off, -C into the artifact itself, then
// ls-files --cached -z over "." only, run with an isolated environment, output caps, a 5 second
// timeout and quiet mode.
TEST_F(ArtifactProtectionTest, IgnoredBuildOutputHasNoFinding) {
    EXPECT_FALSE(check());
    ASSERT_EQ(commands_.size(), 1u);
    const auto& command = commands_[0];
    EXPECT_EQ(command.command_id, "project-artifact-tracked-files");
    EXPECT_EQ(command.arguments,
              (std::vector<std::string>{"--no-optional-locks", "--literal-pathspecs", "-c", "core.fsmonitor=false",
                                        "-C", platform::platform_display_path(artifact_), "ls-files", "--cached",
                                        "-z", "--", "."}));
    EXPECT_EQ(command.environment, platform::CommandEnvironmentPolicy::isolated);
    EXPECT_EQ(command.limits.max_stdout_bytes, 1048576u);
    EXPECT_EQ(command.limits.max_stderr_bytes, 8192u);
    EXPECT_EQ(command.limits.timeout, std::chrono::seconds(5));
    EXPECT_TRUE(quiet_);
}

TEST_F(ArtifactProtectionTest, GitAnswersBecomeFindings) {
    struct Case {
        CommandAnswer answer;
        std::optional<std::string> finding;
    };
    // Any non-empty NUL-separated listing (here one entry "a") means tracked files; every non-zero
    // exit code, negative ones included, and each runner error has its own text, with the error
    // named in camelCase.
    const std::vector<Case> cases = {
        {output(0, std::string("a\0", 2)), "artifact contains Git-tracked files"},
        {output(128), "Git artifact inspection exited with 128"},
        {output(-1), "Git artifact inspection exited with -1"},
        {Unexpected(ControlledCommandError::TimedOut), "Git artifact inspection failed: timedOut"},
        {Unexpected(ControlledCommandError::OutputLimitExceeded), "Git artifact inspection failed: outputLimitExceeded"},
        {Unexpected(ControlledCommandError::Cancelled), "Git artifact inspection failed: cancelled"},
        {Unexpected(ControlledCommandError::ExecutableChanged), "Git artifact inspection failed: executableChanged"},
        {output(0), std::nullopt},
    };
    // Only answer_ changes between cases, so each finding depends on that answer alone.
    for (const auto& c : cases) {
        answer_ = c.answer;
        EXPECT_EQ(check(), c.finding);
    }
}

TEST_F(ArtifactProtectionTest, ChecksBeforeGitStartNoGit) {
    ArtifactDirectoryAggregate protected_inside;
    protected_inside.protected_entry = ".git";
    // A protected entry wins even when entries were skipped.
    protected_inside.skipped_count = 3;
    EXPECT_EQ(check(protected_inside), "artifact contains protected authored entry: .git");

    ArtifactDirectoryAggregate incomplete;
    incomplete.skipped_count = 1;
    // Skipped entries alone are not a finding from this check.
    EXPECT_FALSE(check(incomplete));

    // A directory whose own name matches the keypair pattern is refused from its path, with no
    // repository lookup.
    artifact_ = repo_ / "app" / "deploy-keypair.json";
    fs::create_directories(artifact_);
    EXPECT_EQ(check(), "artifact contains repository metadata or a program keypair");

    // None of the three cases reached Git: no lookup and no command.
    EXPECT_TRUE(commands_.empty());
    EXPECT_EQ(git_lookups_, 0);
}

TEST_F(ArtifactProtectionTest, OutsideAnyRepositoryGitIsNotStarted) {
    fs::remove_all(repo_ / ".git");
    EXPECT_FALSE(check());
    EXPECT_EQ(git_lookups_, 0);
    EXPECT_TRUE(commands_.empty());
}

TEST_F(ArtifactProtectionTest, RepositoryMetadataMustBeReadableAndNoLink) {
    auto overrides = std::make_shared<testing_support::FileSystemOverrides>();
    services_.files = testing_support::overridden_file_system(overrides);
    overrides->add_attributes(repo_ / ".git", platform::kAttributeReparsePoint);
    EXPECT_EQ(check(), "repository metadata is a link");
    // Clearing the link attribute leaves only the unreadable probe in play for the next check.
    overrides->added_attributes.clear();
    overrides->unreadable.insert(platform::platform_path_key(repo_ / "app" / ".git"));
    EXPECT_EQ(check(), "access denied by the test");
    EXPECT_TRUE(commands_.empty());
}

// A .git file, as a worktree has, still marks a repository, so with no Git found the artifact is
// refused rather than passed.
TEST_F(ArtifactProtectionTest, WorktreeGitFileCountsAsARepository) {
    fs::remove_all(repo_ / ".git");
    make_file(repo_ / ".git", "gitdir: /elsewhere/.git/worktrees/repo\n");
    git_available_ = false;
    EXPECT_EQ(check(), "Git unavailable for artifact inspection");
}

#if !defined(_WIN32)
// The 0xff byte is not valid UTF-8; the check refuses the path before building any Git command.
TEST_F(ArtifactProtectionTest, PathThatIsNotUnicodeIsKept) {
    artifact_ = repo_ / "app" / "bad\xff";
    fs::create_directories(artifact_);
    EXPECT_EQ(check(), "artifact path is not valid Unicode");
    EXPECT_TRUE(commands_.empty());
}

// A real repository inside the sandbox, and the real runner.
TEST_F(ArtifactProtectionTest, RealGitTellsTrackedFromIgnored) {
    // Uses the real PATH search, so a machine without git skips rather than fails.
    auto git = platform::resolve_git_executable();
    if (!git) GTEST_SKIP() << "git is not installed";
    fs::remove_all(repo_);
    make_file(repo_ / "app" / "Cargo.toml", "[package]\n");
    make_file(repo_ / "app" / "target" / "debug" / "out.bin", "bin");
    make_file(repo_ / "app" / "dist" / "bundle.js", "js");
    // Only target/ is ignored, so after the commit dist/bundle.js is tracked and
    // target/debug/out.bin is not.
    make_file(repo_ / ".gitignore", "target/\n");
    const std::string repo_text = repo_.string();
    const std::string git_text = git->path.string();
    // User name and email are passed with -c so the commit needs no user configuration on the
    // machine.
    const std::string setup = "cd '" + repo_text + "' && '" + git_text + "' init -q . && '" + git_text +
                              "' -c user.email=t@example.invalid -c user.name=t add -A && '" + git_text +
                              "' -c user.email=t@example.invalid -c user.name=t commit -q -m init";
    ASSERT_EQ(std::system(setup.c_str()), 0);

    services_ = system_artifact_protection_services();
    artifact_ = repo_ / "app" / "target";
    EXPECT_FALSE(check());
    artifact_ = repo_ / "app" / "dist";
    EXPECT_EQ(check(), "artifact contains Git-tracked files");
}
#endif

// PATH search takes only absolute entries and only an executable file named git: an empty PATH
// finds nothing, and entries such as "bin" or "." are never resolved against the working
// directory.
TEST(GitExecutable, SearchPathTakesOnlyAbsoluteEntries) {
    test::TempDir dir;
    {
        const test::ScopedEnv path("PATH", "");
        EXPECT_FALSE(platform::resolve_git_executable());
    }
#if !defined(_WIN32)
    make_file(dir.path() / "bin" / "git", "#!/bin/sh\nexit 0\n");
    // Only bin/git gets the execute bit; plain/git comes earlier in PATH but must be passed over.
    fs::permissions(dir.path() / "bin" / "git", fs::perms::owner_all);
    make_file(dir.path() / "plain" / "git", "not a program");
    // The relative entry comes first to show it is skipped, not tried.
    const std::string text = "relative/bin:" + (dir.path() / "plain").string() + ":" + (dir.path() / "bin").string();
    {
        const test::ScopedEnv path("PATH", text.c_str());
        auto found = platform::resolve_git_executable();
        ASSERT_TRUE(found);
        // Compared by equivalence against the canonical path, since the returned path may differ
        // in form from the sandbox path.
        EXPECT_TRUE(platform::platform_paths_equivalent(found->path, canonical_dir(dir.path() / "bin" / "git")));
    }
    const test::ScopedEnv path("PATH", "bin:.");
    EXPECT_FALSE(platform::resolve_git_executable());
#endif
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts

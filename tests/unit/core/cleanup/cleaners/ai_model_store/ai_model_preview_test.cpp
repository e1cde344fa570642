/*
 * Tests the AI model storage preview, which runs every model provider against a machine built
 * inside a temporary folder. For each provider it returns one row, in provider order, and writes
 * the candidates it found into a snapshot store. The fixture's system() bundles four things: a
 * profile lookup, a process-index builder, the hooked file system and that store. Tests change the
 * machine by writing files, clearing profile_available_, replacing or resetting processes_, or
 * installing file-system hooks before calling preview(), then pick rows by rule id with row().
 * Separate tests cover the store's copying and poisoning, exact rule id matching and process-name
 * matching.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_preview.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "ai_model_test_support.hpp"
#include "platform/facade_paths.hpp"
#include "support/log_capture.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::core::cleanup::ai_models {
namespace {

using namespace testing;

// A machine in a temporary folder: a profile, the application data folders and a temporary
// directory, with no model store variable set and a fixed process list.
class AiModelPreview : public ::testing::Test {
protected:
    // Every sandbox folder exists before any test writes into it. When guard_accepts refuses the
    // profile, the test is skipped rather than failed, because the refusal comes from where the
    // sandbox sits and not from the code under test.
    void SetUp() override {
        for (const fs::path& d : {profile(), app_data(), local_app_data(), temp()}) fs::create_directories(d);
        if (!guard_accepts(profile())) GTEST_SKIP() << "the sandbox lies below a mount, which the guard refuses";
    }

    fs::path profile() const { return base_.path() / "home"; }
    fs::path app_data() const { return base_.path() / "appdata"; }
    fs::path local_app_data() const { return base_.path() / "local"; }
    fs::path temp() const { return base_.path() / "tmp"; }

    // Both callbacks read profile_available_ and processes_ through this at call time, so a test
    // can change them between two preview() calls. An empty processes_ optional makes the snapshot
    // fail, which is different from an empty list of processes.
    AiModelPreviewSystem system() {
        return AiModelPreviewSystem{
            [this]() -> std::optional<fs::path> {
                if (!profile_available_) return std::nullopt;
                return profile();
            },
            [this]() -> Result<RunningProcessIndex, std::string> {
                if (!processes_) return Unexpected(std::string("process snapshot failed"));
                return applications::build_running_process_index(platform::ProcessSnapshot{*processes_});
            },
            &file_system_,
            &store_,
        };
    }

    // Each call builds a fresh system(), so the current flags, hooks and files all apply. The two
    // trailing arguments stay default-constructed.
    std::vector<RuleScanResult> preview() { return preview_ai_model_storage(system(), util::never_cancelled(), {}, {}); }

    // Returns the first row whose rule_id matches. It throws instead of returning a reference to
    // nothing, so asking for a provider that has no row fails the test.
    static const RuleScanResult& row(const std::vector<RuleScanResult>& rows, std::string_view rule_id) {
        for (const auto& r : rows) {
            if (r.rule_id == rule_id) return r;
        }
        throw std::logic_error("no row");
    }

    // Members are constructed in declaration order, so base_ must stay above the ScopedEnv members
    // that call base_.path(). In reverse order of destruction, the variables are restored before
    // the temporary folder goes away.
    test::TempDir base_;
    ClearedModelEnvironment cleared_;
    test::ScopedEnv app_data_env_{"APPDATA", text_of(base_.path() / "appdata").c_str()};
    test::ScopedEnv local_env_{"LOCALAPPDATA", text_of(base_.path() / "local").c_str()};
    // TEMP, TMP and TMPDIR all name the same folder, so whichever one the platform's
    // temporary-directory lookup reads leads into the sandbox.
    test::ScopedEnv temp_env_{"TEMP", text_of(base_.path() / "tmp").c_str()};
    test::ScopedEnv tmp_env_{"TMP", text_of(base_.path() / "tmp").c_str()};
    test::ScopedEnv tmpdir_env_{"TMPDIR", text_of(base_.path() / "tmp").c_str()};
    bool profile_available_ = true;
    // Starts as a successful snapshot with no processes; processes_.reset() turns it into a
    // failing one.
    std::optional<std::vector<platform::RunningProcess>> processes_ = std::vector<platform::RunningProcess>{};
    // store_ and file_system_ are passed into system() by address, so they live as long as the
    // fixture. Tests can also inspect store_ after a preview.
    AiModelPreviewSnapshotStore store_;
    test::HookedDeletionFs file_system_;
};

// With nothing on disk, each of the 13 providers gives a notApplicable row in ai_model_providers()
// order. Each still gets a stored snapshot, present but empty, which is distinct from having no
// snapshot.
TEST_F(AiModelPreview, NoStoresGivesThirteenNotApplicableRowsAndEmptySnapshots) {
    const auto rows = preview();
    ASSERT_EQ(rows.size(), 13u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].rule_id);
        EXPECT_EQ(rows[i].rule_id, ai_model_providers()[i].rule_id);
        EXPECT_EQ(rows[i].status, RuleScanStatus::notApplicable);
        EXPECT_FALSE(rows[i].available);
        EXPECT_FALSE(rows[i].selectable);
        EXPECT_EQ(rows[i].category, RuleCategory::ai);
        EXPECT_EQ(rows[i].group, RuleGroup::ai);
        EXPECT_EQ(rows[i].risk, RuleRisk::recoverable);
        // requires_app_close depends only on whether the provider lists process names, even when
        // nothing was found.
        EXPECT_EQ(rows[i].requires_app_close, !ai_model_providers()[i].process_names.empty());
        auto snapshot = store_.lookup(rows[i].rule_id);
        ASSERT_TRUE(snapshot);
        EXPECT_TRUE(snapshot->empty());
    }
}

// The models are a (10 bytes), b (10) and c (20), giving 40 bytes, three files and three sources.
// Sources are ordered by size, so c comes first; a and b tie at 10 and stay in discovery order, a
// then b. The snapshot keeps discovery order a, b, c instead.
TEST_F(AiModelPreview, FoundRowsListSourcesBySizeAndTheSnapshotKeepsDiscoveryOrder) {
    const fs::path hub = profile() / ".cache" / "huggingface" / "hub";
    write_sized(hub / "models--a" / "w", 10);
    write_sized(hub / "models--b" / "w", 10);
    write_sized(hub / "models--c" / "w", 20);
    // Only c gets a fixed time. modified_at_ms is in milliseconds, so 1700000000 s reads back as
    // 1700000000000.
    set_time(hub / "models--c" / "w", std::chrono::seconds(1700000000));
    const auto rows = preview();
    const RuleScanResult& hf = row(rows, "special.ai-model-hugging-face");
    EXPECT_EQ(hf.status, RuleScanStatus::found);
    EXPECT_TRUE(hf.selectable);
    EXPECT_TRUE(hf.available);
    EXPECT_EQ(hf.bytes, 40u);
    EXPECT_EQ(hf.file_count, 3u);
    EXPECT_EQ(hf.source_count, 3u);
    EXPECT_FALSE(hf.sources_truncated);
    EXPECT_FALSE(hf.requires_app_close);
    ASSERT_EQ(hf.sources.size(), 3u);
    // Rows carry display paths from platform_display_path, while the snapshot below holds the raw
    // fs::path values.
    EXPECT_EQ(hf.sources[0].path, platform::platform_display_path(hub / "models--c"));
    EXPECT_EQ(hf.sources[0].modified_at_ms, 1700000000000u);
    EXPECT_EQ(hf.sources[1].path, platform::platform_display_path(hub / "models--a"));
    EXPECT_EQ(hf.sources[2].path, platform::platform_display_path(hub / "models--b"));
    auto snapshot = store_.lookup("special.ai-model-hugging-face");
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->size(), 3u);
    EXPECT_EQ((*snapshot)[0].path, hub / "models--a");
    EXPECT_EQ((*snapshot)[2].path, hub / "models--c");
}

// The store holds 7 + 1 = 8 bytes across blobs and manifests. requires_app_close is already true
// while nothing runs, because the provider has process names.
TEST_F(AiModelPreview, RunningApplicationsMarkTheRowButItStaysSelectable) {
    const fs::path ollama = profile() / ".ollama" / "models";
    write_sized(ollama / "blobs" / "sha256-1", 7);
    write_sized(ollama / "manifests" / "m", 1);

    auto idle = row(preview(), "special.ai-model-ollama");
    EXPECT_EQ(idle.status, RuleScanStatus::found);
    EXPECT_TRUE(idle.running_processes.empty());
    EXPECT_TRUE(idle.requires_app_close);

    // Once an ollama.exe process appears, the status becomes requiresClose, yet the row stays
    // selectable. running_processes lists the provider's names, not the executable name that was
    // seen.
    processes_ = std::vector<platform::RunningProcess>{{"ollama.exe", std::nullopt}};
    auto busy = row(preview(), "special.ai-model-ollama");
    EXPECT_EQ(busy.status, RuleScanStatus::requiresClose);
    EXPECT_TRUE(busy.selectable);
    EXPECT_EQ(busy.running_processes, (std::vector<std::string>{"Ollama", "ollama"}));
    EXPECT_TRUE(busy.requires_app_close);
    EXPECT_EQ(busy.bytes, 8u);
}

// The hub root exists but holds only a directory not named like the models-- entries used
// elsewhere. The row is clean: available, not selectable, 0 bytes, and an empty snapshot is
// stored.
TEST_F(AiModelPreview, ARootWithoutModelsIsClean) {
    fs::create_directories(profile() / ".cache" / "huggingface" / "hub" / "not-a-model");
    auto hf = row(preview(), "special.ai-model-hugging-face");
    EXPECT_EQ(hf.status, RuleScanStatus::clean);
    EXPECT_FALSE(hf.selectable);
    EXPECT_TRUE(hf.available);
    EXPECT_EQ(hf.bytes, 0u);
    auto snapshot = store_.lookup("special.ai-model-hugging-face");
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->empty());
}

// Empty roots are created for the four application providers and a 4-byte whisper file for one
// without applications. Resetting processes_ makes the process callback fail.
TEST_F(AiModelPreview, AFailedProcessSnapshotLimitsOnlyProvidersWithApplications) {
    fs::create_directories(profile() / ".lmstudio" / "models");
    fs::create_directories(profile() / ".ollama" / "models");
    fs::create_directories(local_app_data() / "nomic.ai" / "GPT4All");
    fs::create_directories(app_data() / "Jan" / "data" / "models");
    write_sized(profile() / ".cache" / "whisper" / "base.pt", 4);
    processes_.reset();
    const auto rows = preview();
    for (const RuleScanResult& r : rows) {
        SCOPED_TRACE(r.rule_id);
        // Providers with process names become limited and get no snapshot. The others are scanned
        // normally, so whisper is still found.
        const bool has_applications = !find_ai_model_provider(r.rule_id)->process_names.empty();
        if (has_applications) {
            EXPECT_EQ(r.status, RuleScanStatus::limited);
            EXPECT_TRUE(r.available);
            EXPECT_FALSE(store_.lookup(r.rule_id));
        } else {
            EXPECT_NE(r.status, RuleScanStatus::limited);
        }
    }
    EXPECT_EQ(row(rows, "special.ai-model-whisper").status, RuleScanStatus::found);
}

// The Ollama folder has blobs but no manifests, which the logged reason reports as a structure
// mismatch. The empty snapshot stored beforehand shows that a failure removes an earlier snapshot
// rather than leaving it in place.
TEST_F(AiModelPreview, DiscoveryFailureIsLimitedWithAWarningAndNoSnapshot) {
    write_sized(profile() / ".ollama" / "models" / "blobs" / "b", 3);
    store_.store("special.ai-model-ollama", std::vector<AiModelCandidate>{});
    test::LogCapture logs("warn");
    auto ollama = row(preview(), "special.ai-model-ollama");
    EXPECT_EQ(ollama.status, RuleScanStatus::limited);
    EXPECT_FALSE(ollama.selectable);
    EXPECT_FALSE(store_.lookup("special.ai-model-ollama"));
    // Exactly one warning, carrying the logger target, the provider id and the reason.
    EXPECT_EQ(logs.matching({"WARN", "sorrelbay_core::cleanup::cleaners::ai_model_storage]",
                             "ai_model_preview_failed provider_id=special.ai-model-ollama "
                             "reason=ollamaModelRootStructureMismatch root="})
                  .size(),
              1u);
}

// The profile gets blobs and manifests, so it would look like an Ollama store if the protection
// check did not refuse it first.
TEST_F(AiModelPreview, RootsFromOutsideInputPassTheRootProtection) {
    // A whole "store" in the profile itself, in an ancestor of it, and in a protected folder.
    write_sized(profile() / "blobs" / "b", 3);
    write_sized(profile() / "manifests" / "m", 3);
    write_sized(profile() / "Documents" / "models" / "notes" / "n.txt", 3);
    fs::create_directories(app_data() / "Jan");
    test::write_file(app_data() / "Jan" / "settings.json",
                     "{\"data_folder\":" + json_string(text_of(profile() / "Documents")) + "}");

    struct Case {
        const char* name;
        fs::path root;
    };
    // Each case points OLLAMA_MODELS at a root that the protection must refuse: the profile, an
    // ancestor of it, or the drive root.
    const std::vector<Case> cases = {
        {"the profile", profile()},
        {"an ancestor of the profile", base_.path()},
        {"the volume root", platform::platform_system_drive_root()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnv env("OLLAMA_MODELS", text_of(c.root).c_str());
        // The empty snapshot is stored again each round, so every case shows its own failure
        // removing it.
        store_.store("special.ai-model-ollama", std::vector<AiModelCandidate>{});
        test::LogCapture logs("warn");
        const auto rows = preview();
        EXPECT_EQ(row(rows, "special.ai-model-ollama").status, RuleScanStatus::limited);
        EXPECT_FALSE(store_.lookup("special.ai-model-ollama"));
        EXPECT_EQ(logs.matching({"ai_model_preview_failed provider_id=special.ai-model-ollama reason=cleanup root"})
                      .size(),
                  1u);
        // Jan's settings name a folder inside Documents.
        EXPECT_EQ(row(rows, "special.ai-model-jan").status, RuleScanStatus::limited);
        EXPECT_FALSE(store_.lookup("special.ai-model-jan"));
    }
    // The profile's own files are still there after all three previews.
    EXPECT_TRUE(fs::exists(profile() / "blobs" / "b"));
}

// The second preview stores only models--b, which shows that a preview replaces the earlier
// snapshot and does not merge into it.
TEST_F(AiModelPreview, RepeatedPreviewsReplaceAndPlaceholdersRemoveTheSnapshots) {
    const fs::path hub = profile() / ".cache" / "huggingface" / "hub";
    write_sized(hub / "models--a" / "w", 10);
    preview();
    ASSERT_EQ(store_.lookup("special.ai-model-hugging-face")->size(), 1u);
    fs::remove_all(hub / "models--a");
    write_sized(hub / "models--b" / "w", 10);
    preview();
    auto second = store_.lookup("special.ai-model-hugging-face");
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second)[0].path, hub / "models--b");

    // collect_ai_model_rule_descriptors returns 13 placeholder rows: limited, available, not
    // selectable, with 0 bytes and 0 elapsed. It also removes every snapshot, including the one
    // just stored.
    const auto placeholders = collect_ai_model_rule_descriptors(store_);
    ASSERT_EQ(placeholders.size(), 13u);
    for (const auto& r : placeholders) {
        EXPECT_EQ(r.status, RuleScanStatus::limited);
        EXPECT_TRUE(r.available);
        EXPECT_FALSE(r.selectable);
        EXPECT_EQ(r.bytes, 0u);
        EXPECT_EQ(r.scan_elapsed_ms, 0u);
        EXPECT_FALSE(store_.lookup(r.rule_id));
    }
}

// Without a profile every row is limited, even Jan's, whose settings lookup uses APPDATA. The Jan
// snapshot stored beforehand is removed.
TEST_F(AiModelPreview, WithoutUserFoldersEveryRowIsLimited) {
    store_.store("special.ai-model-jan", std::vector<AiModelCandidate>{});
    profile_available_ = false;
    const auto rows = preview();
    ASSERT_EQ(rows.size(), 13u);
    for (const auto& r : rows) {
        EXPECT_EQ(r.status, RuleScanStatus::limited);
        EXPECT_FALSE(store_.lookup(r.rule_id));
    }
}

// Faults the machine cannot produce on demand, laid over one model's reads by the hooked file
// system: anything that cannot be read limits the row, while a placeholder is simply not a model.
TEST_F(AiModelPreview, UnreadableEntriesLimitTheRowAndPlaceholdersAreNoModels) {
    const fs::path hub = profile() / ".cache" / "huggingface" / "hub";
    write_sized(hub / "models--a" / "w", 10);
    write_sized(hub / "models--b" / "w", 20);
    using Facts = Result<platform::EntryFacts, platform::IoError>;
    using Names = Result<platform::DirectoryNames, platform::IoError>;
    // Builds a fresh PermissionDenied error each time a hook needs one.
    const auto denied = [] {
        return platform::IoError::from_kind(platform::IoErrorKind::PermissionDenied, "denied by the test");
    };
    // Matches on the last path component only, so it applies to models--b itself and, through
    // parent_path(), to its entries.
    const auto in_b = [](const fs::path& p) { return p.filename() == "models--b"; };
    struct Case {
        const char* name;
        std::function<void(test::HookedDeletionFs&)> fault;
        RuleScanStatus status;
        std::uint64_t bytes;
    };
    // The facts of models--b/w become an error, while every other read succeeds.
    const auto file_in_b_unreadable = [&](test::HookedDeletionFs& f) {
        f.on_entry_facts = [&](const fs::path& p, Facts& facts) {
            if (in_b(p.parent_path()) && p.filename() == "w") facts = Unexpected(denied());
        };
    };
    // The listing of models--b succeeds but carries entry_error, meaning it stopped part way. The
    // hook touches only a listing that succeeded.
    const auto listing_of_b_cut_short = [&](test::HookedDeletionFs& f) {
        f.on_directory_names = [&](const fs::path& p, Names& names) {
            if (in_b(p) && names) names->entry_error = denied();
        };
    };
    // The listing of models--b fails outright.
    const auto listing_of_b_refused = [&](test::HookedDeletionFs& f) {
        f.on_directory_names = [&](const fs::path& p, Names& names) {
            if (in_b(p)) names = Unexpected(denied());
        };
    };
    // Adds the recall-on-data-access attribute to models--b's own facts. The row stays found, but
    // b is left out, so only a's 10 bytes count.
    const auto b_is_placeholder = [&](test::HookedDeletionFs& f) {
        f.on_entry_facts = [&](const fs::path& p, Facts& facts) {
            if (in_b(p) && facts) facts->attributes |= platform::kAttributeRecallOnDataAccess;
        };
    };
    // Each read fault reports 0 bytes, not a partial 10, along with a limited status.
    const std::vector<Case> cases{
        {"a file's facts", file_in_b_unreadable, RuleScanStatus::limited, 0},
        {"a listing cut short", listing_of_b_cut_short, RuleScanStatus::limited, 0},
        {"a listing refused", listing_of_b_refused, RuleScanStatus::limited, 0},
        {"a placeholder model", b_is_placeholder, RuleScanStatus::found, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hooks are cleared before each case so faults never stack. They are cleared again after
        // the loop, so the fixture keeps no hook that refers to this body's locals once they go
        // out of scope.
        file_system_.on_entry_facts = nullptr;
        file_system_.on_directory_names = nullptr;
        c.fault(file_system_);
        const auto hf = row(preview(), "special.ai-model-hugging-face");
        EXPECT_EQ(hf.status, c.status);
        EXPECT_EQ(hf.bytes, c.bytes);
        // A snapshot exists exactly when the row is not limited.
        EXPECT_EQ(store_.lookup("special.ai-model-hugging-face").has_value(), c.status != RuleScanStatus::limited);
    }
    file_system_.on_entry_facts = nullptr;
    file_system_.on_directory_names = nullptr;
}

#if !defined(_WIN32)

// .cache/whisper is a directory link to a folder holding a 4-byte model. The preview does not
// follow the link: the row is limited, no snapshot is kept, and the log names the link. The test
// is compiled only off Windows.
TEST_F(AiModelPreview, ALinkedRootIsLimited) {
    const fs::path elsewhere = base_.path() / "elsewhere";
    write_sized(elsewhere / "base.pt", 4);
    fs::create_directories(profile() / ".cache");
    fs::create_directory_symlink(elsewhere, profile() / ".cache" / "whisper");
    test::LogCapture logs("warn");
    auto whisper = row(preview(), "special.ai-model-whisper");
    EXPECT_EQ(whisper.status, RuleScanStatus::limited);
    EXPECT_FALSE(store_.lookup("special.ai-model-whisper"));
    EXPECT_EQ(logs.matching({"ai_model_preview_failed provider_id=special.ai-model-whisper reason=path contains a link"})
                  .size(),
              1u);
}

#endif

// lookup returns a copy of the stored list, and storing nullopt removes the entry.
TEST(AiModelSnapshotStore, StoresCopiesAndStaysPoisoned) {
    AiModelPreviewSnapshotStore store;
    EXPECT_FALSE(store.lookup("special.ai-model-jan"));
    AiModelCandidate candidate;
    candidate.path = "model";
    candidate.bytes = 5;
    store.store("special.ai-model-jan", std::vector<AiModelCandidate>{candidate});
    auto copy = store.lookup("special.ai-model-jan");
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, std::vector<AiModelCandidate>{candidate});
    store.store("special.ai-model-jan", std::nullopt);
    EXPECT_FALSE(store.lookup("special.ai-model-jan"));
    store.store("special.ai-model-jan", std::vector<AiModelCandidate>{candidate});

    // A callback that throws while run_locked_for_tests holds the lock poisons the store. After
    // that, lookups find nothing, even for a rule stored earlier, and a later store for another
    // rule is not kept either.
    EXPECT_THROW(store.run_locked_for_tests([] { throw std::runtime_error("holder died"); }), std::runtime_error);
    EXPECT_TRUE(store.poisoned());
    EXPECT_FALSE(store.lookup("special.ai-model-jan"));
    store.store("special.ai-model-whisper", std::vector<AiModelCandidate>{candidate});
    EXPECT_FALSE(store.lookup("special.ai-model-whisper"));
}

// There are exactly 13 providers. Rule ids match only with exact case and no surrounding spaces,
// and an id from another cleaner finds no provider.
TEST(AiModelProviders, RuleIdentifiersCompareExactly) {
    EXPECT_EQ(ai_model_providers().size(), 13u);
    EXPECT_TRUE(is_ai_model_rule_id("special.ai-model-ollama"));
    EXPECT_TRUE(is_ai_model_rule_id("special.ai-cache-pytorch-hub-repositories"));
    EXPECT_FALSE(is_ai_model_rule_id("special.ai-model-Ollama"));
    EXPECT_FALSE(is_ai_model_rule_id(" special.ai-model-ollama"));
    EXPECT_FALSE(find_ai_model_provider("special.dropbox-cache"));
}

// One process is matched by its name with an .exe suffix, one by an executable path inside
// GPT4All.app, and one despite spaces, a directory and an upper-case extension. With nothing
// running for Jan, its list is empty.
TEST(AiModelProcesses, ApplicationNamesMatchThroughTheRunningProcessIndex) {
    const auto index = applications::build_running_process_index(platform::ProcessSnapshot{
        {{"LM Studio.exe", std::nullopt},
         {"helper", fs::path("/Applications/GPT4All.app/Contents/MacOS/helper")},
         {" C:\\Tools\\Ollama.EXE ", std::nullopt}}});
    const auto running = [&index](std::string_view rule_id) {
        return running_provider_processes(index, *find_ai_model_provider(rule_id));
    };
    EXPECT_EQ(running("special.ai-model-lm-studio"), (std::vector<std::string>{"LM Studio"}));
    EXPECT_EQ(running("special.ai-model-gpt4all"), (std::vector<std::string>{"GPT4All", "gpt4all"}));
    EXPECT_EQ(running("special.ai-model-ollama"), (std::vector<std::string>{"Ollama", "ollama"}));
    EXPECT_TRUE(running("special.ai-model-jan").empty());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::ai_models

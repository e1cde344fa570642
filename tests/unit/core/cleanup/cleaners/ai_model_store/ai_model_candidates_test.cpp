/*
 * Drives AI model discovery and measurement on real temporary trees. Each provider, looked up by
 * rule id, picks its units out of a layout of directories and files, and the unit paths come back
 * in a stable order. Measuring a unit gives its bytes, file count, newest modification time and a
 * digest fingerprint. Links are never followed, and special files, link roots and bad store
 * layouts make measurement fail. The fixture skips every test when the guard refuses the sandbox
 * path.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_candidates.hpp"

#include <gtest/gtest.h>

#include <limits>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "ai_model_test_support.hpp"
#include "base/domain_digest.hpp"

namespace sorrelbay::core::cleanup::ai_models {
namespace {

using namespace testing;
using std::chrono::seconds;

// A fixed whole-second time set on files, so that `modified_ms` and fingerprints come out the same
// on every run.
constexpr seconds kBaseTime{1700000000};

// Passes empty progress callbacks. A failed discovery is recorded as a non-fatal expectation, with
// its error text, and returns an empty list, so the caller's comparison still runs and reports.
// The order of the paths is kept as discovery returned it.
std::vector<fs::path> discovered_paths(const AiModelProvider& p, const fs::path& root) {
    auto found = discover_ai_model_candidates(p, root, util::never_cancelled(), {}, {});
    EXPECT_TRUE(found) << (found ? "" : found.error());
    std::vector<fs::path> out;
    if (found) {
        for (const auto& candidate : *found) out.push_back(candidate.path);
    }
    return out;
}

class AiModelCandidates : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here measures under this directory, so a guard that refuses it would fail
        // them all for reasons unrelated to models.
        if (!guard_accepts(dir_.path())) GTEST_SKIP() << "the sandbox lies below a mount, which the guard refuses";
    }
    const fs::path& root() const { return dir_.path(); }

    test::TempDir dir_;
};

TEST_F(AiModelCandidates, LayoutsSelectTheirUnits) {
    struct Case {
        std::string_view rule_id;
        std::vector<std::string> dirs;
        std::vector<std::string> files;
        std::vector<std::string> expected;
    };
    // For the TensorFlow Hub case: 40 hex characters are selected, while 39 characters, 39 plus
    // the non-hex `g` (40 in all) and a dotted 40-character name are each rejected.
    const std::string hex40(40, 'A');
    // Further cases: PyTorch takes files, with or without an extension, but not directories. A hub
    // repository needs a regular `hubconf.py` file, so `markdir`, where that name is a directory,
    // and `.hidden` are rejected. ModelScope lists `alpha/z` before `org/a` and ignores the loose
    // top-level file.
    const std::vector<Case> cases = {
        // A file with the prefix is not a directory; the prefix is case-sensitive.
        {"special.ai-model-hugging-face", {"models--b", "Models--c"}, {"models--a", "models--b/blob"}, {"models--b"}},
        {"special.ai-model-coqui-tts", {"tts_models--x", "vocoder_models--y", "other"},
         {"tts_models--x/m", "vocoder_models--y/m", "other/m"}, {"tts_models--x", "vocoder_models--y"}},
        // Extensions compare case-insensitively; a leading dot alone is no extension.
        {"special.ai-model-keras", {"dir.h5"}, {"net.H5", "b.keras", "c.hdf5", "net", ".h5", "d.h5x", "dir.h5/f"},
         {"b.keras", "c.hdf5", "net.H5"}},
        {"special.ai-model-pytorch", {"sub"}, {"a.pth", "b", "sub/c"}, {"a.pth", "b"}},
        {"special.ai-cache-pytorch-hub-repositories", {"repo", "plain", ".hidden", "markdir/hubconf.py"},
         {"repo/hubconf.py", "plain/x", ".hidden/hubconf.py"}, {"repo"}},
        {"special.ai-model-jan", {"a", ".b"}, {"a/m", ".b/m", "file"}, {"a"}},
        {"special.ai-model-tensorflow-hub",
         {hex40, std::string(39, 'a'), std::string(39, 'a') + "g", "." + std::string(40, 'b')},
         {hex40 + "/m", std::string(39, 'a') + "/m", std::string(39, 'a') + "g/m", "." + std::string(40, 'b') + "/m"},
         {hex40}},
        // Publisher directories, then their visible model directories, ordered across publishers.
        {"special.ai-model-modelscope", {"org/a", "org/.cache", "alpha/z"}, {"org/a/m", "org/.cache/m", "alpha/z/m", "loose"},
         {"alpha/z", "org/a"}},
    };
    // Each case gets its own tree. Every file is 3 bytes, so no unit is dropped as empty. The
    // comparison is order-sensitive, so it checks the ordering as well as the selection.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule_id));
        test::TempDir tree;
        for (const auto& d : c.dirs) fs::create_directories(tree.path() / d);
        for (const auto& f : c.files) write_sized(tree.path() / f, 3);
        std::vector<fs::path> expected;
        for (const auto& e : c.expected) expected.push_back(tree.path() / e);
        EXPECT_EQ(discovered_paths(provider(c.rule_id), tree.path()), expected);
    }
}

TEST_F(AiModelCandidates, OllamaStoreIsOneCandidateOrAStructureMismatch) {
    const AiModelProvider& ollama = provider("special.ai-model-ollama");
    EXPECT_TRUE(discovered_paths(ollama, root()).empty());  // an empty root is no failure

    // A blobs folder without manifests is not a recognised store layout, which is an error rather
    // than an empty result.
    fs::create_directories(root() / "blobs");
    write_sized(root() / "blobs" / "sha256-1", 10);
    auto mismatch = discover_ai_model_candidates(ollama, root(), util::never_cancelled(), {}, {});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), kOllamaStructureMismatch);

    write_sized(root() / "manifests" / "registry" / "m", 5);
    auto found = discover_ai_model_candidates(ollama, root(), util::never_cancelled(), {}, {});
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 1u);
    // The whole store is one candidate at the root: 10 + 5 = 15 bytes across the two files.
    EXPECT_EQ((*found)[0].path, root());
    EXPECT_EQ((*found)[0].bytes, 15u);
    EXPECT_EQ((*found)[0].file_count, 2u);
}

TEST_F(AiModelCandidates, EmptyUnitsAreDroppedButAZeroByteFileStays) {
    fs::create_directories(root() / "models--empty" / "inner" / "deeper");
    fs::create_directories(root() / "models--zero");
    write_sized(root() / "models--zero" / "weights", 0);
    // `items` records the name of each unit as it is reported; `samples` records each unit's
    // (files, bytes) pair.
    std::vector<std::string> items;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> samples;
    auto found = discover_ai_model_candidates(
        provider("special.ai-model-hugging-face"), root(), util::never_cancelled(),
        [&](const fs::path& p) { items.push_back(text_of(p.filename())); },
        [&](const fs::path&, std::uint64_t files, std::uint64_t bytes) { samples.emplace_back(files, bytes); });
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].path, root() / "models--zero");
    EXPECT_EQ((*found)[0].file_count, 1u);
    // Both were measured and reported, even the one dropped.
    EXPECT_EQ(items, (std::vector<std::string>{"models--empty", "models--zero"}));
    // `models--empty` measured (0, 0) and was dropped. `models--zero` measured one file of 0 bytes
    // and was kept, so a unit is dropped only when it has no files, not when it has no bytes.
    EXPECT_EQ(samples, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {1, 0}}));
}

TEST_F(AiModelCandidates, CancellationAndUnreadableUnitsFailTheWholeDiscovery) {
    write_sized(root() / "models--a" / "f", 1);
    // The cancel predicate always returns true, so discovery stops with `kDiscoveryCancelled` even
    // though a selectable unit exists.
    auto cancelled = discover_ai_model_candidates(provider("special.ai-model-hugging-face"), root(),
                                                  [] { return true; }, {}, {});
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), kDiscoveryCancelled);

    // Only the failure itself is checked; the error text for a missing root is left open.
    auto missing = discover_ai_model_candidates(provider("special.ai-model-hugging-face"), root() / "absent",
                                                util::never_cancelled(), {}, {});
    EXPECT_FALSE(missing);
}

TEST_F(AiModelCandidates, FingerprintFollowsTheDocumentedDigest) {
    const fs::path model = root() / "m";
    write_sized(model / "a", 3);
    set_time(model / "a", kBaseTime, std::chrono::nanoseconds(500));
    auto measured = measure_ai_model_candidate(model);
    ASSERT_TRUE(measured) << measured.error();

    // BLAKE3("sorrelbay-ai-model-entry-v1" | name | u64le size | u128le ns)
    const std::uint64_t ns = static_cast<std::uint64_t>(kBaseTime.count()) * 1000000000ULL + 500;
    // The u128 little-endian time: the low 8 bytes hold `ns` least-significant first, and the
    // upper 8 stay zero from the value initialisation.
    std::array<std::uint8_t, 16> time{};
    for (int i = 0; i < 8; ++i) time[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ns >> (8 * i));
    util::DomainDigest entry("sorrelbay-ai-model-entry-v1");
    entry.bytes("a").u64_le(3).bytes(std::span<const std::uint8_t>(time));
    util::DomainDigest directory("sorrelbay-ai-model-directory-v1");
    // The directory digest takes each child's name followed by that child's entry digest in hex.
    directory.text("a").bytes(entry.finish_hex());
    EXPECT_EQ(measured->fingerprint, directory.finish_hex());
    EXPECT_EQ(measured->bytes, 3u);
    EXPECT_EQ(measured->file_count, 1u);
    // Milliseconds come from the whole seconds only; the 500 ns are too small to show.
    EXPECT_EQ(measured->modified_ms, static_cast<std::uint64_t>(kBaseTime.count()) * 1000);

    // A single file is fingerprinted as one entry.
    auto file = measure_ai_model_candidate(model / "a");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fingerprint, entry.finish_hex());
}

#if !defined(_WIN32)
// A model's bytes come back only where no link outside keeps them; a file linked twice inside
// counts once.
TEST_F(AiModelCandidates, HardLinkedFilesCountOnceAndOnlyWithEveryLinkInside) {
    // `blobs/w` (40 bytes) has a second link inside the model, so it is counted once. `shared` (9
    // bytes) also has a link outside the model, so its bytes are not counted. Each path still
    // counts as a file, which gives 3. Measured alone, `shared` releases 0 bytes.
    const fs::path model = root() / "m";
    write_sized(model / "blobs" / "w", 40);
    fs::create_directories(model / "snapshot");
    fs::create_hard_link(model / "blobs" / "w", model / "snapshot" / "w");
    write_sized(model / "shared", 9);
    fs::create_hard_link(model / "shared", root() / "elsewhere");
    auto measured = measure_ai_model_candidate(model);
    ASSERT_TRUE(measured) << measured.error();
    EXPECT_EQ(measured->bytes, 40u);
    EXPECT_EQ(measured->file_count, 3u);
    auto single = measure_ai_model_candidate(model / "shared");
    ASSERT_TRUE(single) << single.error();
    EXPECT_EQ(single->bytes, 0u);
}
#endif

TEST_F(AiModelCandidates, FingerprintIsStableAndSeesEveryChange) {
    const fs::path model = root() / "m";
    write_sized(model / "sub" / "w1", 4);
    write_sized(model / "w2", 6);
    // Different times on the two files, so the check below shows that `modified_ms` is the newest
    // file's time (base + 5 s).
    set_time(model / "sub" / "w1", kBaseTime);
    set_time(model / "w2", kBaseTime + seconds(5));
    auto first = measure_ai_model_candidate(model);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->bytes, 10u);
    EXPECT_EQ(first->file_count, 2u);
    EXPECT_EQ(first->modified_ms, static_cast<std::uint64_t>((kBaseTime + seconds(5)).count()) * 1000);

    // Reading, and measuring again, change nothing.
    EXPECT_EQ(test::read_file(model / "w2").size(), 6u);
    auto again = measure_ai_model_candidate(model);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);

    // The same tree built in the other order gives the same fingerprint.
    const fs::path twin = root() / "twin";
    write_sized(twin / "w2", 6);
    write_sized(twin / "sub" / "w1", 4);
    set_time(twin / "w2", kBaseTime + seconds(5));
    set_time(twin / "sub" / "w1", kBaseTime);
    auto twin_measured = measure_ai_model_candidate(twin);
    ASSERT_TRUE(twin_measured);
    EXPECT_EQ(twin_measured->fingerprint, first->fingerprint);

    // Applies one change, measures again and reports whether the fingerprint differs from the
    // first measurement; the tree is restored between steps.
    const auto changed = [&](auto&& change) {
        change();
        auto now = measure_ai_model_candidate(model);
        EXPECT_TRUE(now);
        const bool different = now && now->fingerprint != first->fingerprint;
        return different;
    };
    // The smallest time step the file system can record, so even the finest difference in
    // modification time is seen.
    EXPECT_TRUE(changed([&] { set_time(model / "sub" / "w1", kBaseTime, smallest_time_step()); }));
    // Restores the time, and the no-op check after it confirms the baseline is back before the
    // next change.
    set_time(model / "sub" / "w1", kBaseTime);
    EXPECT_FALSE(changed([] {}));
    EXPECT_TRUE(changed([&] { fs::rename(model / "w2", model / "w3"); }));
    // Renaming back updates the directory's own time, yet the following check expects the first
    // fingerprint again, so directory times do not count.
    fs::rename(model / "w3", model / "w2");
    set_time(model / "w2", kBaseTime + seconds(5));
    EXPECT_FALSE(changed([] {}));
    // The time is set back after resizing, so the size alone accounts for the difference.
    EXPECT_TRUE(changed([&] {
        fs::resize_file(model / "w2", 7);
        set_time(model / "w2", kBaseTime + seconds(5));
    }));
    fs::resize_file(model / "w2", 6);
    set_time(model / "w2", kBaseTime + seconds(5));
    // A new 0-byte file with the base time adds no bytes and no newer time, yet it still changes
    // the fingerprint.
    EXPECT_TRUE(changed([&] {
        write_sized(model / "sub" / "new", 0);
        set_time(model / "sub" / "new", kBaseTime);
    }));
}

TEST(AiModelListing, SortsComponentByComponentAndSkipsStagingNames) {
    test::TempDir dir;
    // Expected order: `C` before `a` (uppercase sorts first), `a` before `a.b`; the staging name
    // is left out.
    for (const char* name : {"b", "a", "C", "a.b", ".sorrelbay-delete-1-2"}) fs::create_directories(dir.path() / name);
    auto listed = list_directory_sorted(dir.path());
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> names;
    for (const auto& p : *listed) names.push_back(text_of(p.filename()));
    EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "a.b", "b"}));
    // A missing directory is an error, not an empty list.
    EXPECT_FALSE(list_directory_sorted(dir.path() / "missing"));
}

#if !defined(_WIN32)

TEST_F(AiModelCandidates, LinksAreNeverFollowed) {
    // A real model elsewhere, reachable through links.
    const fs::path elsewhere = root() / "elsewhere";
    write_sized(elsewhere / "big", 1000);

    const fs::path hub = root() / "hub";
    fs::create_directories(hub);
    // A candidate-shaped name that is a link is not selected at all.
    fs::create_directory_symlink(elsewhere, hub / "models--linked");  // a linked candidate is not selected
    write_sized(hub / "models--real" / "w", 5);
    fs::create_directory_symlink(elsewhere, hub / "models--real" / "inner-link");
    auto found = discover_ai_model_candidates(provider("special.ai-model-hugging-face"), hub,
                                              util::never_cancelled(), {}, {});
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].path, hub / "models--real");
    // The link inside adds no bytes and no file...
    EXPECT_EQ((*found)[0].bytes, 5u);
    EXPECT_EQ((*found)[0].file_count, 1u);

    // ...but its target is part of the fingerprint.
    const auto before = (*found)[0].fingerprint;
    fs::remove(hub / "models--real" / "inner-link");
    // The new target does not exist, yet the fingerprint changes, so the link's target text is
    // what gets digested.
    fs::create_directory_symlink(root() / "other-target", hub / "models--real" / "inner-link");
    auto after = measure_ai_model_candidate(hub / "models--real");
    ASSERT_TRUE(after);
    EXPECT_NE(after->fingerprint, before);

    // A candidate that is itself a link is refused, whether asked directly or in a file layout.
    auto linked = measure_ai_model_candidate(hub / "models--linked");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), kCandidateRootIsLink);
    const fs::path checkpoints = root() / "checkpoints";
    fs::create_directories(checkpoints);
    // A file layout ignores a link even when it has a model extension.
    fs::create_symlink(elsewhere / "big", checkpoints / "model.pt");
    EXPECT_TRUE(discovered_paths(provider("special.ai-model-pytorch"), checkpoints).empty());

    // A root that is a link, or lies below one, fails at the guard.
    fs::create_directory_symlink(hub, root() / "hub-link");
    auto through_link = discover_ai_model_candidates(provider("special.ai-model-hugging-face"), root() / "hub-link",
                                                     util::never_cancelled(), {}, {});
    ASSERT_FALSE(through_link);
    // Checks that the error begins with `kPathContainsLink`: `rfind` from position 0 returns 0
    // only for a prefix.
    EXPECT_EQ(through_link.error().rfind(kPathContainsLink, 0), 0u) << through_link.error();

    // A linked publisher folder is not entered, and a linked model folder inside a real one is not
    // selected.
    const fs::path scope = root() / "modelscope";
    fs::create_directories(scope / "org");
    fs::create_directory_symlink(root() / "publisher", scope / "linked-org");
    write_sized(root() / "publisher" / "model" / "w", 4);
    fs::create_directory_symlink(root() / "publisher" / "model", scope / "org" / "linked-model");
    write_sized(scope / "org" / "real" / "w", 2);
    // Only `org/real` is selected: the linked publisher is not entered, and the linked model
    // inside `org` is skipped.
    EXPECT_EQ(discovered_paths(provider("special.ai-model-modelscope"), scope),
              (std::vector<fs::path>{scope / "org" / "real"}));

    // An Ollama store whose blobs folder is a link is not a store.
    const fs::path ollama = root() / "ollama";
    fs::create_directories(ollama / "manifests");
    // With `manifests` real but `blobs` a link, the layout does not count as a store.
    fs::create_directory_symlink(elsewhere, ollama / "blobs");
    auto ollama_found = discover_ai_model_candidates(provider("special.ai-model-ollama"), ollama,
                                                     util::never_cancelled(), {}, {});
    ASSERT_FALSE(ollama_found);
    EXPECT_EQ(ollama_found.error(), kOllamaStructureMismatch);
}

TEST_F(AiModelCandidates, DanglingLinkInsideIsFingerprintedAndSpecialFilesFail) {
    write_sized(root() / "m" / "w", 2);
    fs::create_symlink(root() / "nowhere", root() / "m" / "dangling");
    auto measured = measure_ai_model_candidate(root() / "m");
    ASSERT_TRUE(measured) << measured.error();
    // The dangling link is not counted as a file; only `w` is.
    EXPECT_EQ(measured->file_count, 1u);

    // A FIFO inside a model fails measurement with one error, and a FIFO measured as the root
    // fails with another.
    ASSERT_EQ(::mkfifo((root() / "m" / "pipe").c_str(), 0600), 0);
    auto special = measure_ai_model_candidate(root() / "m");
    ASSERT_FALSE(special);
    EXPECT_EQ(special.error(), kCandidateContainsSpecialFile);
    auto fifo_root = measure_ai_model_candidate(root() / "m" / "pipe");
    ASSERT_FALSE(fifo_root);
    EXPECT_EQ(fifo_root.error(), kCandidateRootIsNotRegular);
}

// 300 nested `d` directories with one file at the bottom; measurement must reach it and count it.
TEST_F(AiModelCandidates, DeepTreesDoNotRecurse) {
    fs::path deep = root() / "deep";
    for (int i = 0; i < 300; ++i) deep /= "d";
    write_sized(deep / "w", 1);
    auto measured = measure_ai_model_candidate(root() / "deep");
    ASSERT_TRUE(measured) << measured.error();
    EXPECT_EQ(measured->file_count, 1u);
}

#endif

}  // namespace
}  // namespace sorrelbay::core::cleanup::ai_models

// libFuzzer target for project-roots.json: the decoder, the writer on what it accepts, and the
// store's load of the file. Besides the sanitizers, it checks that an accepted document is written
// back to bytes that decode to the same document, and that a load never loses the file: it stays
// where it is, or it is moved aside whole as project-roots.invalid.json.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/cleanup/cleaners/project_artifacts/project_root_index.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_root_index_document.hpp"
#include "fuzz_scratch.hpp"

namespace fs = std::filesystem;
using namespace sorrelbay;
using namespace sorrelbay::core::cleanup::cleaners::project_artifacts;
using sorrelbay::fuzz::require;

namespace {

ProjectRootIndexStore& scratch_store() {
    static ProjectRootIndexStore* store = [] {
        static core::StorageSlot slot;
        const fs::path& dir = fuzz::scratch_directory();
        require(slot.configure(core::StoragePaths{dir / "data", dir / "cache", dir / "runtime"}).has_value());
        return new ProjectRootIndexStore(slot);
    }();
    return *store;
}

void check_load(std::string_view input) {
    const fs::path data = fuzz::scratch_directory() / "data";
    fuzz::empty_directory(fuzz::scratch_directory());
    const fs::path index = data / std::string(kProjectRootIndexFileName);
    fuzz::write_scratch_file(index, input);

    auto loaded = scratch_store().load();
    std::string kept;
    if (fuzz::read_scratch_file(index, kept)) {
        require(kept == input);
        if (loaded) require(loaded->size() <= kMaxProjectIndexRoots);
    } else {
        std::string moved;
        require(fuzz::read_scratch_file(data / std::string(kProjectRootIndexInvalidFileName), moved));
        require(moved == input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto document = parse_project_root_index_document(input);
    if (document) {
        auto again = parse_project_root_index_document(serialize_project_root_index(*document));
        require(again.has_value());
        require(*again == *document);
    } else {
        require(!document.error().message.empty());
    }
    check_load(input);
    return 0;
}

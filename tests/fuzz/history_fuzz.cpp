// libFuzzer target for history.json: the document decoder, the writer on what it accepts, and the
// store's load of the file. Besides the sanitizers, it checks that an accepted document is written
// back to bytes that decode to the same document, and that a load never loses the file: it is
// either kept where it is (and its records returned) or moved aside whole as history.invalid.json.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/history/history_decoding.hpp"
#include "core/history/history_file_writing.hpp"
#include "core/history/history_store.hpp"
#include "core/shared/storage_paths.hpp"
#include "fuzz_scratch.hpp"

namespace fs = std::filesystem;
using namespace sorrelbay;
using sorrelbay::fuzz::require;

namespace {

core::StorageSlot& scratch_storage() {
    static core::StorageSlot* slot = [] {
        auto* s = new core::StorageSlot();
        const fs::path& dir = fuzz::scratch_directory();
        require(s->configure(core::StoragePaths{dir / "data", dir / "cache", dir / "runtime"}).has_value());
        return s;
    }();
    return *slot;
}

void check_round_trip(const core::history::HistoryDocument& document) {
    auto bytes = core::history::serialize_history_document(document);
    if (!bytes) return;
    auto again = core::history::parse_history_document_json(*bytes);
    require(again.has_value());
    require(*again == document);
}

void check_load(std::string_view input, bool decodes) {
    const fs::path data = fuzz::scratch_directory() / "data";
    fuzz::empty_directory(fuzz::scratch_directory());
    const fs::path history = data / core::history::kHistoryFileName;
    fuzz::write_scratch_file(history, input);

    auto records = core::history::load_history_records(scratch_storage());
    require(records.has_value());
    std::string kept;
    if (fuzz::read_scratch_file(history, kept)) {
        // Kept only when it decodes; an empty answer then means an empty document.
        require(decodes);
        require(kept == input);
    } else {
        std::string moved;
        require(fuzz::read_scratch_file(data / core::history::kHistoryQuarantineFileName, moved));
        require(moved == input);
        require(records->empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto document = core::history::parse_history_document_json(input);
    if (document) {
        check_round_trip(*document);
    } else {
        require(!document.error().message.empty());
    }
    check_load(input, document.has_value());
    return 0;
}

// libFuzzer target for the strict JSON reader: every entry point runs over the input in text and
// bytes mode. Besides the sanitizers, it checks that every error has a position inside the input,
// that the skipper accepts whatever the buffering path accepts, and that the nesting budget is
// given back after a successful decode.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/packaged_application_inventory.hpp"
#include "platform/winget_export.hpp"
#include "core/history/history_codec.hpp"
#include "core/history/operation_record.hpp"
#include "base/json/json_document.hpp"
#include "base/json/json_enum.hpp"
#include "base/json/json_lists.hpp"
#include "base/json/json_record.hpp"
#include "base/json/json_values.hpp"

using namespace sorrelbay::util::json;
using sorrelbay::Unexpected;

namespace {

namespace history = sorrelbay::core::history;

// Built from history's own accepted values for E, so the enum decoders see the same tables history
// uses.
template <typename E>
JsonEnumTable history_table() {
    return JsonEnumTable{history::HistoryEnum<E>::accepted};
}

void require(bool condition) {
    if (!condition) std::abort();
}

// A success passes. For a failure, line must be at least 1, and line and column must stay at most
// one past the input size: a 10-byte input allows up to 11 for each. The message and its bounded
// text must also be non-empty.
template <typename T>
void check_error(const JsonResult<T>& result, std::string_view input) {
    if (result) return;
    const JsonParseError& error = result.error();
    require(error.line >= 1);
    require(error.line <= input.size() + 1);
    require(error.column <= input.size() + 1);
    require(!error.message.empty());
    require(!bounded_text_of_json_error(error).empty());
}

// Field indices for the switch below: name 0 and count 1 are required by kRequired, while flags 2,
// kind 3 and extra 4 are optional.
constexpr std::string_view kFields[] = {"name", "count", "flags", "kind", "extra"};
constexpr bool kRequired[] = {true, true, false, false, false};

// A record in either form, its fields read by every kind of value reader.
JsonResult<int> decode_record(JsonReader& reader) {
    auto object_form = [&](JsonObjectAccess& access) -> JsonResult<int> {
        JsonRecordFields fields{std::span<const std::string_view>(kFields)};
        while (true) {
            auto more = json_map_has_next_key(access);
            if (!more) return Unexpected(std::move(more).error());
            if (!*more) break;
            auto key = read_json_key(reader);
            if (!key) return Unexpected(std::move(key).error());
            const std::size_t field = fields.match(*key);
            // Unknown keys are skipped with the history skipper, not refused.
            if (field == fields.unknown()) {
                if (auto ok = skip_history_json_field_value(access); !ok) return Unexpected(std::move(ok).error());
                continue;
            }
            // The field is recorded as seen before its value is read; any failure there ends the
            // record with that error.
            if (auto ok = fields.mark_seen(reader, field); !ok) return Unexpected(std::move(ok).error());
            if (auto ok = reader.expect_colon(); !ok) return Unexpected(std::move(ok).error());
            JsonResult<void> value;
            // Each field exercises a different reader: string, optional u64, string list and
            // category enum. extra is buffered as content and then decoded as a privacy item kind,
            // whose result is ignored, so any well-formed value passes there.
            switch (field) {
                case 0:
                    if (auto v = read_history_json_string(reader); !v) value = Unexpected(std::move(v).error());
                    break;
                case 1:
                    if (auto v = history::HistoryCodec<std::optional<std::uint64_t>>::read(reader); !v) {
                        value = Unexpected(std::move(v).error());
                    }
                    break;
                case 2:
                    if (auto v = history::HistoryCodec<std::vector<std::string>>::read(reader); !v) {
                        value = Unexpected(std::move(v).error());
                    }
                    break;
                case 3:
                    if (auto v = decode_json_enum(reader, history_table<history::OperationCategory>()); !v) {
                        value = Unexpected(std::move(v).error());
                    }
                    break;
                default:
                    if (auto v = buffer_history_json_value_as_content(reader); !v) {
                        value = Unexpected(std::move(v).error());
                    } else {
                        (void)decode_json_enum_from_content(*v, history_table<history::PrivacyItemKind>());
                    }
                    break;
            }
            if (!value) return Unexpected(std::move(value).error());
        }
        // Only after the last key can missing required fields be judged.
        if (auto ok = fields.check_required(reader, std::span<const bool>(kRequired)); !ok) {
            return Unexpected(std::move(ok).error());
        }
        return 0;
    };
    // Reads up to three positional elements (bool, u64, optional string); an array that ends
    // sooner is accepted, so [] and [true] both decode.
    auto array_form = [&](JsonArrayAccess& access) -> JsonResult<int> {
        auto more = json_seq_has_next_element(access);
        if (!more) return Unexpected(std::move(more).error());
        if (!*more) return 0;
        if (auto flag = read_history_json_bool(reader); !flag) return Unexpected(std::move(flag).error());
        more = json_seq_has_next_element(access);
        if (!more) return Unexpected(std::move(more).error());
        if (!*more) return 0;
        if (auto count = read_history_json_u64(reader); !count) return Unexpected(std::move(count).error());
        more = json_seq_has_next_element(access);
        if (!more) return Unexpected(std::move(more).error());
        if (!*more) return 0;
        if (auto note = read_history_json_optional_string(reader); !note) return Unexpected(std::move(note).error());
        return 0;
    };
    // The reader's next value decides which form runs, and "struct Fuzz" is passed as the record's
    // name.
    return visit_json_record(reader, "struct Fuzz", object_form, array_form);
}

// The record count serves only as a success value.
JsonResult<int> decode_record_list(JsonReader& reader) {
    auto list = read_json_list(reader, decode_record);
    if (!list) return Unexpected(std::move(list).error());
    return static_cast<int>(list->size());
}

// Every level a decode took was given back: the reader still opens 127 levels, and not a 128th.
bool whole_nesting_budget(JsonReader& reader) {
    // The levels entered here are never released; after this check, run only reads the position.
    for (std::uint8_t level = 1; level < kJsonNestingBudget; ++level) {
        if (!reader.enter_nesting(0)) return false;
    }
    return !reader.enter_nesting(0);
}

// Each decoder gets a fresh reader. On failure, the error goes through reader.locate before
// check_error inspects its line and column.
template <typename Decode>
void run(std::string_view input, JsonInputMode mode, Decode&& decode) {
    JsonReader reader(input, mode);
    auto result = decode(reader);
    if (result) {
        require(whole_nesting_budget(reader));
        require(reader.position() <= input.size());
    } else {
        reader.locate(result.error());
    }
    check_error(result, input);
}

void run_mode(std::string_view input, JsonInputMode mode) {
    // The skipper and the buffering path run over the same input so their acceptance can be
    // compared.
    auto skipped = parse_json_document(input, mode, [](JsonReader& r) { return r.skip_value(); });
    auto buffered = parse_json_document(input, mode, buffer_history_json_value_as_content);
    check_error(skipped, input);
    check_error(buffered, input);
    // Buffering applies the skipper's syntax rules plus the nesting budget and number range.
    if (buffered) require(skipped.has_value());
    if (!skipped) require(!buffered.has_value());

    // Every decoder runs on every input whatever its shape, so most runs exercise refusal paths
    // and their positions.
    run(input, mode, decode_record);
    run(input, mode, decode_record_list);
    run(input, mode, read_history_json_u32);
    run(input, mode, history::HistoryCodec<std::optional<bool>>::read);
    run(input, mode, [](JsonReader& r) { return decode_json_enum(r, history_table<history::ApplicationUninstallReason>()); });
    run(input, mode, history::HistoryCodec<std::optional<history::OptimizationFailureReason>>::read);
    run(input, mode, decode_conda_package_size_map);
    run(input, mode, decode_json_string_list_in_reports);
}

}  // namespace

// Both input modes are tried. The generic value parser and the two application document parsers
// face the same position checks, but not the nesting budget check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    run_mode(input, JsonInputMode::Text);
    run_mode(input, JsonInputMode::Bytes);
    auto value = parse_json_value(input);
    check_error(value, input);
    check_error(sorrelbay::core::applications::parse_winget_export(input), input);
    check_error(sorrelbay::core::applications::parse_packaged_application_inventory(input), input);
    return 0;
}
